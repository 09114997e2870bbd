#!/bin/sh
# run.sh SECONDS [TARGET ...] --
#     Runs each fuzz target (all five by default) for SECONDS seconds, all at
#     once, each on its own corpus directory out/corpus/TARGET, which starts
#     as a copy of the seeds in corpus/TARGET and keeps what the runs add.
#     Crashing inputs go to out/artifacts/TARGET/, logs to out/logs/TARGET.log.
#     Prints the executions of each target; exits non-zero if any target
#     found a fault.
#
#     Environment: FUZZ_WORKERS=N runs N processes per target on the same
#     corpus (default 1); FUZZ_FLAGS adds libFuzzer flags (for instance
#     -use_value_profile=1); FUZZ_FRESH=1 starts the corpora again from the
#     seeds; FUZZ_SKIP_FAULTS=1 leaves out the seeds named fault-* (inputs
#     that reproduce faults not fixed yet), so that a run can look further;
#     FUZZ_BIN=DIR runs the targets built in DIR (make -C fuzz fast builds
#     out/fast/fuzz_expr) on the same corpora and logs.
set -u
here=$(cd "$(dirname "$0")" && pwd)
out=$here/out
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-fuzz_tuple fuzz_relation fuzz_heading fuzz_script fuzz_expr}

bin=${FUZZ_BIN:+$(cd "$FUZZ_BIN" && pwd)}
bin=${bin:-$out}
for t in $targets; do
    if [ ! -x "$bin/$t" ]; then
        echo "run.sh: $bin/$t is missing; build it with 'make fuzz'" >&2
        exit 2
    fi
done

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
[ -f "$here/lsan.supp" ] && export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/lsan.supp:print_suppressions=0}"

mkdir -p "$out/logs"
workers=${FUZZ_WORKERS:-1}
pids=""
for t in $targets; do
    [ "${FUZZ_FRESH:-0}" = 1 ] && rm -rf "$out/corpus/$t"
    mkdir -p "$out/corpus/$t" "$out/artifacts/$t"
    for seed in "$here/corpus/$t"/*; do
        case "${FUZZ_SKIP_FAULTS:-0}:$(basename "$seed")" in
        1:fault-*) rm -f "$out/corpus/$t/$(basename "$seed")" ;;
        *) cp "$seed" "$out/corpus/$t"/ ;;
        esac
    done
    rm -f "$out/logs/$t".*log
    w=1
    while [ $w -le "$workers" ]; do
        "$bin/$t" -max_len=4096 -timeout=60 -rss_limit_mb=3072 -max_total_time="$seconds" \
            -print_final_stats=1 -dict="$here/quz.dict" -artifact_prefix="$out/artifacts/$t/" \
            ${FUZZ_FLAGS:-} "$out/corpus/$t" >"$out/logs/$t.$w.log" 2>&1 &
        pids="$pids $t:$!"
        w=$((w + 1))
    done
done

status=0
failed=""
for entry in $pids; do
    t=${entry%%:*}
    pid=${entry#*:}
    if ! wait "$pid"; then
        status=1
        failed="$failed $t"
    fi
done

for t in $targets; do
    runs=$(cat "$out/logs/$t".*.log | grep 'stat::number_of_executed_units' | awk '{s += $2} END {print s + 0}')
    corpus=$(ls "$out/corpus/$t" | wc -l)
    case " $failed " in
    *" $t "*) result=FAILED ;;
    *) result=ok ;;
    esac
    echo "$t: $result, $runs executions in ${seconds}s x $workers, corpus $corpus files"
    if [ $result = FAILED ]; then
        cat "$out/logs/$t".*.log | grep -A12 '==quz-fuzz==\|ERROR: \(AddressSanitizer\|LeakSanitizer\|libFuzzer\)\|runtime error' | head -40
        ls "$out/artifacts/$t" | sed "s|^|    artifact: $out/artifacts/$t/|"
    fi
done
exit $status
