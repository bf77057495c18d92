#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer, runs every test,
# then builds the fuzz targets with clang and runs them side by side for a few seconds on
# their seeds (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
[ "$jobs" -gt 8 ] && jobs=8
fuzz_seconds=${FUZZ_SECONDS:-10}

scripts/install-deps.sh

cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DQUOX_SANITIZE=ON
cmake --build build/test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
ctest --test-dir build/test --output-on-failure -j "$jobs"

FUZZ_JOBS=$jobs JOBS=$jobs scripts/fuzz.sh "$fuzz_seconds"
echo "all tests passed"
