#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer in build/asan (the tests,
# the benchmarks and the fuzz targets, from the same objects), and runs every
# test (the real-player tests included; run them alone with: ctest --test-dir
# build/asan -L player), then every fuzz target for TW_FUZZ_SECONDS (4)
# seconds (scripts/run-fuzz.sh): a smoke run that catches a target failing at
# once, from a fixed random seed (TW_FUZZ_SEED, 1) so that every machine
# tries the same inputs in the same order; longer runs are
# scripts/run-fuzz.sh's own.
#
# Each phase's start and end go to build/phases.log, and ctest's output to
# build/asan/ctest.log: scripts/ci-figures.sh reads both for its breakdown.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mkdir -p "$here/build"
phases="$here/build/phases.log"
: >"$phases"
phase() { echo "$1 $2 $(date +%s.%N)" >>"$phases"; }

phase setup start
bash "$here/scripts/setup.sh"
# Layers only look down: an include of a header above its own layer fails.
bash "$here/scripts/check-layers.sh"
phase setup end

source "$here/scripts/ccache-env.sh"
source "$here/scripts/python-env.sh"
build="$here/build/asan"

# One build serves the tests and the fuzz targets: clang with AddressSanitizer,
# UBSan and libFuzzer's coverage hooks on every object (TW_FUZZ), the
# fuzzer's runtime linked into the targets alone. Without clang the tests
# build with the default compiler and the fuzz targets are left out, except
# under CI.
fuzz=0
compiler=()
if command -v clang++ >/dev/null 2>&1; then
  fuzz=1
  compiler=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
elif [ "${CI:-}" = true ]; then
  echo "run-tests: clang++ is not installed (scripts/packages.d/fuzz.tests.list)" >&2
  exit 1
else
  echo "run-tests: clang++ is not installed: built with the default compiler, the fuzz targets left out" >&2
fi
# A build folder made by another compiler is made anew.
if [ -f "$build/CMakeCache.txt" ]; then
  have="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")"
  stale=0
  if ((fuzz)); then [[ "$have" == *clang++* ]] || stale=1; else [[ "$have" != *clang* ]] || stale=1; fi
  ((stale == 0)) || rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
phase build start
cmake -S "$here" -B "$build" -G Ninja "${tw_launcher[@]}" "${compiler[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTW_SANITIZE=ON -DTW_FUZZ=$( ((fuzz)) && echo ON || echo OFF) -DTW_BUILD_BENCH=ON >/dev/null
cmake --build "$build"
phase build end

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
phase tests start
# A fresh build folder starts from the costs measured before, so that the
# longest tests start first (scripts/test-costs.txt).
costs="$build/Testing/Temporary/CTestCostData.txt"
if [ ! -f "$costs" ]; then
  mkdir -p "$(dirname "$costs")"
  { grep -v '^#' "$here/scripts/test-costs.txt" | awk 'NF == 2 { print $1, 1, $2 }'; echo ---; } >"$costs"
fi
set +e
# A test that hangs fails after half an hour instead of holding the run
# until CI stops it.
# A suite that fails runs once more: the desktop suites drive a real window
# manager, whose key and focus timing a machine loaded by every other suite
# can upset; the first failure stays in the log.
ctest --test-dir "$build" --output-on-failure --timeout 1800 -j "$(nproc)" --repeat until-pass:2 "$@" 2>&1 | tee "$build/ctest.log"
tests="${PIPESTATUS[0]}"
set -e
phase tests end

if ((fuzz)); then
  phase fuzz-runs start
  bash "$here/scripts/run-fuzz.sh" --build "$build" --reseed --jobs "$(nproc)" --seed "${TW_FUZZ_SEED:-1}" all "${TW_FUZZ_SECONDS:-4}" || tests=1
  phase fuzz-runs end
fi
exit "$tests"
