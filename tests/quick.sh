#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The quick loop, for every change: clang-format's and clang-tidy's checks as CI makes them,
# then the default preset's build, with warnings as errors, and its tests. It stops at the
# first that fails. Of the tests it shows the failures, with their output, and the summary.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in clang-format clang-tidy; do
    command -v $tool >/dev/null || { echo "$tool is missing; on Debian: apt-get install $tool" >&2; exit 1; }
done
clang-format --dry-run --Werror src/*.cpp tests/*.cpp tests/*.h tests/fuzz/*.cpp tests/fuzz/*.h bench/*.cpp
LIBRO_WERROR=ON cmake --preset default >/dev/null
# Its findings are on standard output; standard error only counts what it did not show.
clang-tidy --quiet -p build --extra-arg=-Wno-unknown-warning-option src/*.cpp 2>build/clang-tidy.log ||
    { cat build/clang-tidy.log >&2; exit 1; }
echo "clang-format: nothing to change; clang-tidy: no finding"
cmake --build --preset default
ctest --preset default | grep -vE '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$'
