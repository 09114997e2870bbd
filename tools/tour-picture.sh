#!/bin/sh
# tour-picture.sh FILE --
#     Runs the tour, examples/tour.tcl, with a temporary directory of its own
#     and copies the picture of its schema that it draws there to FILE.
#     Without Graphviz's dot the tour draws no picture, and FILE is left as
#     it is.
set -u
if ! command -v dot >/dev/null 2>&1; then
    echo "Graphviz's dot is not installed: $1 is left as it is"
    exit 0
fi
dir=$(mktemp -d) || exit 1
TMPDIR=$dir tclsh "$(dirname "$0")/../examples/tour.tcl" >/dev/null &&
    cp "$dir/quz-tour-schema.svg" "$1"
status=$?
rm -rf "$dir"
exit $status
