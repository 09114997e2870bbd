#!/bin/sh
# deps.sh [build|test|bench|install] --
#     Makes sure the tools of one use are present: "build" (the default) what
#     building the package and its manual takes (SQLite's C library, through
#     which quz::util writes attached relvars; tcllib's doctools renders the
#     man pages), "test" that and GoogleTest for the unit tests, TDBC
#     with its SQLite and PostgreSQL drivers for quz::util, a PostgreSQL
#     server for its tests and SQLite's Tcl binding, which the aggregate
#     tests compare with, "bench" TDBC and SQLite's Tcl binding, which the
#     benchmarks compare with, "install" TDBC, which quz::util needs where it
#     is installed, beside tcllib. On a Debian machine, run as root, missing
#     packages are installed through apt-get; elsewhere they are named and
#     the build stops. "test" also needs Graphviz: a test renders a schema
#     picture with its dot.
set -u
use=${1:-build}

missing=""
need() { # need <debian-package> <test command...>
    pkg=$1; shift
    "$@" >/dev/null 2>&1 || missing="$missing $pkg"
}
# tclsh reading a script from its input exits with 0 even after an error.
tclpkg() { # tclpkg <debian-package> <tcl package>
    need "$1" sh -c "echo 'exit [catch {package require $2}]' | tclsh"
}

need tcl-dev      test -f /usr/include/tcl8.6/tcl.h -o -f /usr/include/tcl/tcl.h
need tcl          sh -c 'command -v tclsh'
need cmake        sh -c 'command -v cmake'
need g++          sh -c 'command -v g++'
need make         sh -c 'command -v make'
# quz::util writes attached relvars through SQLite's C library.
need libsqlite3-dev test -f /usr/include/sqlite3.h
# The manual is written in tcllib's doctools; quz::util's tables and CSV
# use tcllib as well.
tclpkg tcllib doctools
if [ "$use" = test ]; then
    need googletest sh -c 'test -f /usr/include/gtest/gtest.h'
fi
if [ "$use" = test ] || [ "$use" = bench ] || [ "$use" = install ]; then
    # quz::util: databases through TDBC.
    tclpkg tcl8.6-tdbc tdbc
    tclpkg tcl8.6-tdbc-sqlite3 tdbc::sqlite3
    tclpkg tcl8.6-tdbc-postgres tdbc::postgres
fi
if [ "$use" = test ]; then
    # The database tests start a throwaway PostgreSQL server of their own.
    need postgresql sh -c 'command -v initdb || ls /usr/lib/postgresql/*/bin/initdb'
    need graphviz sh -c 'command -v dot'
fi
if [ "$use" = test ] || [ "$use" = bench ]; then
    # SQLite's Tcl binding: the aggregate tests and the benchmarks compare with it.
    tclpkg libsqlite3-tcl sqlite3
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
