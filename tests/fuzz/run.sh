#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzzes for SECONDS (default 60) with JOBS processes (default 1) one target: dialogue (the
# default: the whole dialogue and printout, read whole and in reads of the input's choosing)
# or numbers (the number scanners against formatted input):
#   tests/fuzz/run.sh 60 1 dialogue
# The corpus grows in build-fuzz/corpus-TARGET; a finding is written to build-fuzz/findings/.
# libFuzzer's output goes to build-fuzz/fuzz-TARGET.log: the terminal gets its final lines, or
# the whole log when the run fails.
set -euo pipefail
seconds=${1:-60}
jobs=${2:-1}
target=${3:-dialogue}
seeds=tests/fuzz/seeds
dict=(-dict=tests/fuzz/dialogue.dict)
if [ "$target" = numbers ]; then
    seeds=tests/fuzz/seeds-numbers
    dict=()
fi
cd "$(dirname "$0")/../.."
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "libro_fuzz_$target"
mkdir -p "build-fuzz/corpus-$target" build-fuzz/findings
fork=()
[ "$jobs" -gt 1 ] && fork=(-fork="$jobs")
log=build-fuzz/fuzz-$target.log
# An entry too slow to finish in 10 s is a hang; a finding stops the run with a non-zero status.
if ! "build-fuzz/tests/fuzz/libro_fuzz_$target" "${fork[@]}" "${dict[@]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix=build-fuzz/findings/ "build-fuzz/corpus-$target" \
    "$seeds" >"$log" 2>&1; then
    cat "$log"
    echo "fuzzing $target failed: its whole log is above, and in $log" >&2
    exit 1
fi
# The run's end, without the dictionary that it recommends.
grep -E '^(Done [0-9]+ runs|stat::|INFO: exiting)' "$log"
echo "libFuzzer's whole output is in $log"
