#!/bin/sh
# valgrind-tests.sh BUILD_DIR --
#     Runs every script test file tests/*.test under valgrind's memcheck with
#     tclsh, the package loaded from BUILD_DIR (QUZ_BUILD_DIR), and fails if
#     any run fails (a failed test, an error, a non-zero exit), if valgrind
#     reports a memory error, or if it reports a definite or indirect leak
#     whose allocation stack passes through the package (libquz).
#
#     Two things make the package's memory visible to valgrind:
#
#     - Tcl's allocator hands out small blocks carved from large chunks, so
#       valgrind cannot see a block of it overrun or leak. A small preloaded
#       library (built here from the source below) replaces TclpAlloc,
#       TclpFree and TclpRealloc, through which Tcl_Alloc and friends go, by
#       the C library's functions; libtcl calls them through its PLT, so the
#       preloaded definitions win. Tcl_Obj records still come from Tcl's
#       object cache, so a leaked Tcl_Obj shows only through the memory it
#       owns (its string, the package record behind it).
#     - TCL_FINALIZE_ON_EXIT=1 makes tclsh delete its interpreter and free
#       its caches at exit, so that a record the package failed to release,
#       but that an interpreter variable still reached, becomes a leak.
#
#     Leaks that are Tcl's own are suppressed by tools/valgrind.supp (each
#     entry says why); leaks with no package frame that are not suppressed
#     are listed but do not fail the run.
#
#     Environment: QUZ_VALGRIND_TESTS, a list of test files to run instead of
#     tests/*.test; QUZ_VALGRIND_JOBS, runs at once (default: processors);
#     QUZ_VALGRIND_SHIM=0 keeps Tcl's allocator; QUZ_VALGRIND_FINALIZE=0
#     leaves out the finalisation at exit. Logs are kept in BUILD_DIR/valgrind.
set -u

if [ "${1:-}" = "--one" ]; then
    # Internal: run one test file; settings come through the environment.
    test=$2
    name=$(basename "$test" .test)
    log=$VG_WORK/$name.vg.log
    out=$VG_WORK/$name.out
    set -- valgrind --tool=memcheck --leak-check=full --errors-for-leak-kinds=definite,indirect \
        --show-leak-kinds=definite,indirect --error-exitcode=99 --keep-debuginfo=yes --num-callers=40 \
        --log-file="$log"
    [ -f "$VG_SUPP" ] && set -- "$@" --suppressions="$VG_SUPP"
    if [ -n "$VG_SHIM" ]; then
        env LD_PRELOAD="$VG_SHIM" QUZ_BUILD_DIR="$VG_BUILD" "$@" "$VG_TCLSH" "$test" >"$out" 2>&1
    else
        env QUZ_BUILD_DIR="$VG_BUILD" "$@" "$VG_TCLSH" "$test" >"$out" 2>&1
    fi
    rc=$?

    problems=""
    # tcltest reports failures in its summary line, not in the exit status.
    summary=$(grep -E "^[^ ]+:[[:space:]]+Total[[:space:]]+[0-9]+" "$out" | tail -n 1 | tr -s '\t ' '  ')
    failed=$(printf '%s\n' "$summary" | sed -n 's/.*Failed[[:space:]]*\([0-9][0-9]*\).*/\1/p')
    if [ -z "$summary" ]; then
        problems="$problems no-tcltest-summary"
    elif [ "${failed:-0}" != 0 ]; then
        problems="$problems $failed-failed-tests"
    fi
    if [ $rc -ne 0 ] && [ $rc -ne 99 ]; then
        problems="$problems exit-status-$rc"
    fi

    # Leak records: a header line, then the allocation stack up to a line
    # with nothing after the pid. Package leaks have a package frame.
    leaks=$(awk '
        /are (definitely|indirectly) lost in loss record/ { inrec = 1; pkg = 0; next }
        inrec && /^==[0-9]+== *$/ { if (pkg) n++; else other++; inrec = 0; next }
        inrec && (/libquz/ || /quz_[a-z]*\.(cpp|h)/ || /Quz_/) { pkg = 1 }
        END { if (inrec) { if (pkg) n++; else other++ } printf "%d %d\n", n, other }' "$log")
    pkgLeaks=${leaks% *}
    otherLeaks=${leaks#* }
    contexts=$(sed -n 's/.*ERROR SUMMARY: [0-9,]* errors from \([0-9,]*\) contexts.*/\1/p' "$log" | tail -n 1 | tr -d ,)
    errors=$(( ${contexts:-0} - pkgLeaks - otherLeaks ))
    [ -z "$contexts" ] && problems="$problems no-valgrind-summary"
    [ "$errors" -gt 0 ] && problems="$problems $errors-memory-errors"
    [ "$pkgLeaks" -gt 0 ] && problems="$problems $pkgLeaks-package-leaks"

    note=""
    [ "$otherLeaks" -gt 0 ] && note=" ($otherLeaks leak records without a package frame, see $log)"
    if [ -n "$problems" ]; then
        echo "FAIL $name:$problems${summary:+ [$summary]}$note; log $log, output $out"
        exit 1
    fi
    echo "ok   $name${summary:+: $summary}$note"
    exit 0
fi

build=${1:-}
if [ -z "$build" ] || [ ! -d "$build" ]; then
    echo "usage: $0 BUILD_DIR  (a built package directory with pkgIndex.tcl)" >&2
    exit 2
fi
build=$(cd "$build" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)

if ! command -v valgrind >/dev/null 2>&1; then
    if [ -f /etc/debian_version ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
        echo "installing valgrind"
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq valgrind >/dev/null ||
            { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq valgrind; } ||
            { echo "apt-get failed to install valgrind" >&2; exit 1; }
    else
        echo "valgrind is needed (Debian: valgrind)" >&2
        exit 1
    fi
fi
tclsh=$(command -v tclsh8.6 || command -v tclsh)
[ -n "$tclsh" ] || { echo "tclsh is needed" >&2; exit 1; }

work=$build/valgrind
mkdir -p "$work"
rm -f "$work"/*.vg.log "$work"/*.out

shim=""
if [ "${QUZ_VALGRIND_SHIM:-1}" != 0 ]; then
    cat >"$work/tclsysalloc.c" <<'EOF'
/* Tcl's block allocator replaced by the C library's, for valgrind. */
#include <stdlib.h>
char *TclpAlloc(unsigned int size) { return malloc(size ? size : 1); }
void TclpFree(char *block) { free(block); }
char *TclpRealloc(char *block, unsigned int size) { return realloc(block, size ? size : 1); }
EOF
    cc=$(command -v cc || command -v gcc || command -v clang)
    if [ -n "$cc" ] && "$cc" -shared -fPIC -O1 -o "$work/tclsysalloc.so" "$work/tclsysalloc.c"; then
        shim=$work/tclsysalloc.so
    else
        echo "warning: no C compiler for the allocator shim; Tcl's allocator hides most package memory" >&2
    fi
fi

if [ -n "${QUZ_VALGRIND_TESTS:-}" ]; then
    tests=$QUZ_VALGRIND_TESTS
else
    tests=$(ls "$root"/tests/*.test 2>/dev/null)
fi
if [ -z "$tests" ]; then
    echo "valgrind-tests: no test files (tests/*.test) to run"
    exit 0
fi

if [ "${QUZ_VALGRIND_FINALIZE:-1}" != 0 ]; then
    export TCL_FINALIZE_ON_EXIT=1
fi
# Test files leave out what is too slow under valgrind (texts of gigabytes).
export QUZ_UNDER_VALGRIND=1
VG_WORK=$work VG_BUILD=$build VG_SHIM=$shim VG_TCLSH=$tclsh VG_SUPP=$root/tools/valgrind.supp
export VG_WORK VG_BUILD VG_SHIM VG_TCLSH VG_SUPP
jobs=${QUZ_VALGRIND_JOBS:-$(nproc 2>/dev/null || echo 2)}

count=$(printf '%s\n' $tests | wc -l)
echo "valgrind-tests: $count test files, package from $build${shim:+, Tcl allocator replaced}"
printf '%s\n' $tests | xargs -n 1 -P "$jobs" sh "$0" --one >"$work/summary.txt"
status=$?
sort "$work/summary.txt"
if [ $status -ne 0 ]; then
    echo "valgrind-tests: FAILED"
    exit 1
fi
echo "valgrind-tests: all $count passed"
exit 0
