#!/usr/bin/env bash
# The fuzz pass: every fuzz target of a build, JOBS at a time, each for SECONDS on a scratch copy
# of its seed corpus. Any finding fails the pass: a crash, a sanitizer report (UBSan's included,
# which ends the process in this build), a leak, an input slower than 10 s, more than 2 GiB.
# Usage: run-fuzz.sh BUILD-DIR SECONDS JOBS [TARGET...]   (every fuzz_*.cpp when no target is named)
set -uo pipefail
build=$(cd "$1" && pwd) seconds=$2 jobs=$3
shift 3
source=$(cd "$(dirname "$0")" && pwd)
logs=$build/fuzz-logs
mkdir -p "$logs" "$build/fuzz-artifacts"
if [ $# -gt 0 ]; then
    targets="$*"
else
    targets=$(cd "$source" && ls fuzz_*.cpp | sed 's/\.cpp$//' | sort)
fi
export source build seconds logs
# A sanitizer report ends the process and fails it; leaks are looked for at every input's end.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:report_error_type=1
export ASAN_OPTIONS=detect_leaks=1
export SDL_VIDEODRIVER=dummy

run_one() {
    name=$1
    exe=$build/tests/fuzz/$name
    corpus=$build/corpus/$name
    log=$logs/$name.log
    mkdir -p "$corpus"
    [ -d "$source/corpus/$name" ] && cp -r "$source/corpus/$name/." "$corpus/"
    # Scenarios and tables are read whole for every input and run an engine: short inputs keep
    # the executions many.
    case $name in
        fuzz_scenario | fuzz_tags | fuzz_tag_ini | fuzz_system_ini | fuzz_input) max_len=8192 ;;
        *) max_len=65536 ;;
    esac
    # The targets' scratch folders go below the build: a run that libFuzzer ends leaves them.
    export TMPDIR=$build/fuzz-tmp/$name
    rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"
    start=$(date +%s)
    "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=$max_len \
        -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$name-" "$corpus" >"$log" 2>&1
    rc=$?
    # Belt and braces: a sanitizer report that did not end the process still fails the target.
    if [ $rc -eq 0 ] && grep -q -e 'runtime error:' -e 'ERROR: AddressSanitizer' -e 'ERROR: LeakSanitizer' "$log"; then
        rc=99
    fi
    rm -rf "$TMPDIR"
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    printf '== %s: %s execs in %ss, exit %s\n' "$name" "${execs:-?}" "$(($(date +%s) - start))" "$rc"
    if [ $rc -ne 0 ]; then
        grep -m 5 -e 'ERROR:' -e 'runtime error:' -e 'Test unit written' -e 'SUMMARY' "$log"
        echo "$name FAILED; whole log: $log"
        return 1
    fi
}
export -f run_one

pass_start=$(date +%s)
printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run_one {}'
rc=$?
echo "fuzz pass: $(printf '%s\n' $targets | wc -l) targets, ${seconds}s each, $jobs at a time, $(($(date +%s) - pass_start))s in all"
if [ $rc -ne 0 ]; then
    echo "fuzz pass FAILED"
    exit 1
fi
