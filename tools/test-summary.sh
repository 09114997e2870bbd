#!/bin/sh
# test-summary.sh BUILD_DIR --
#     Prints, from CTest's log of its last run in BUILD_DIR, what CTest shows
#     of the script tests only when they fail: whether the PostgreSQL tests
#     ran, or why they were skipped, and the closing line of tests/all.tcl,
#     "scripts: N passed, N failed, N skipped".
log=$1/Testing/Temporary/LastTest.log
if [ ! -f "$log" ]; then
    echo "scripts: no CTest log, $log"
    exit 0
fi
grep -E '^store\.test: PostgreSQL tests ' "$log" | tail -n 1
summary=$(grep -E '^scripts: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$log" | tail -n 1)
echo "${summary:-scripts: no summary line in $log (the script tests did not finish)}"
