#!/usr/bin/env bash
# Builds the benchmarks optimised, beside the program in build/release
# (build/release/bench/<name>_bench); the test command builds them sanitized
# in build/asan/bench, good for comparisons within one run only. Google
# Benchmark and the libraries they compare with come with the tests'
# packages (scripts/setup.sh tests).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh" tests

source "$here/scripts/ccache-env.sh"
build="$here/build/release"
cmake -S "$here" -B "$build" -G Ninja "${tw_launcher[@]}" -DCMAKE_BUILD_TYPE=Release -DTW_BUILD_TESTS=OFF -DTW_BUILD_BENCH=ON >/dev/null
cmake --build "$build"
