#!/usr/bin/env bash
# Installs the dependencies, builds the test configuration (clang with
# AddressSanitizer and UndefinedBehaviorSanitizer, libFuzzer targets) and runs
# the fuzz targets briefly, then the whole test suite, then builds the example
# against the installed package and runs it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/install-deps.sh
jobs="$(nproc)"
# Line tables only: sanitizer reports keep their files and lines, and the
# build's debug information stays small enough for a crowded disk.
cmake -S . -B build-test -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DSANITIZE=address,undefined -DVRQ_FUZZ=ON \
  -DVRQ_FUZZ_SECONDS="${VRQ_FUZZ_SECONDS:-15}" >/dev/null
cmake --build build-test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-test -L fuzz -j "$jobs" --output-on-failure --no-tests=ignore
ctest --test-dir build-test -LE fuzz -j "$jobs" --output-on-failure
scripts/check-package.sh build-test
