#!/usr/bin/env bash
# Fuzzes the dialogue for SECONDS (default 60) with JOBS processes (default 1):
#   tests/fuzz/run.sh [SECONDS] [JOBS]
# The corpus grows in build-fuzz/corpus; a finding is written to build-fuzz/findings/.
set -euo pipefail
seconds=${1:-60}
jobs=${2:-1}
cd "$(dirname "$0")/../.."
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLIBRO_TESTS=OFF -DLIBRO_FUZZ=ON >/dev/null
cmake --build build-fuzz --target fuzz_dialogue -j
mkdir -p build-fuzz/corpus build-fuzz/findings
fork=()
[ "$jobs" -gt 1 ] && fork=(-fork="$jobs")
# An entry too slow to finish in 10 s is a hang; a finding stops the run with a non-zero status.
build-fuzz/tests/fuzz/fuzz_dialogue "${fork[@]}" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
    -artifact_prefix=build-fuzz/findings/ build-fuzz/corpus tests/fuzz/seeds
