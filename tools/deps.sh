#!/bin/sh
# deps.sh [build|test] --
#     Makes sure the tools of one use are present: "build" (the default) what
#     building the package takes, "test" that and GoogleTest for the unit
#     tests, "bench" that and SQLite's Tcl binding, which the benchmarks
#     compare with. On a Debian machine, run as root, missing packages are installed
#     through apt-get; elsewhere they are named and the build stops.
set -u
use=${1:-build}

missing=""
need() { # need <debian-package> <test command...>
    pkg=$1; shift
    "$@" >/dev/null 2>&1 || missing="$missing $pkg"
}

need tcl-dev      test -f /usr/include/tcl8.6/tcl.h -o -f /usr/include/tcl/tcl.h
need tcl          sh -c 'command -v tclsh'
need cmake        sh -c 'command -v cmake'
need g++          sh -c 'command -v g++'
need make         sh -c 'command -v make'
if [ "$use" = test ]; then
    need googletest sh -c 'test -f /usr/include/gtest/gtest.h'
fi
if [ "$use" = bench ]; then
    # SQLite's Tcl binding: the benchmarks compare with it (and skip it when absent).
    need libsqlite3-tcl sh -c 'echo "package require sqlite3" | tclsh'
fi

[ -z "$missing" ] && exit 0

if [ -f /etc/debian_version ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "installing what $use needs:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq || true
    apt-get install -y -qq $missing || { echo "apt-get failed to install:$missing" >&2; exit 1; }
    exit 0
fi

echo "quz needs these packages to $use:$missing" >&2
echo "install them (Debian names given) and run make again" >&2
exit 1
