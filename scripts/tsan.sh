#!/usr/bin/env bash
# Builds the tests with clang's ThreadSanitizer in build/tsan (Debug at -O1) and runs every
# test, the end-to-end tests under Xvfb included. The first data race, lock-order inversion
# or other thread error ends the process that found it; each report is kept in
# build/tsan/reports/ and printed, and the script exits with status 1. Known races inside
# third-party libraries are listed, each with its reason, in scripts/tsan.supp.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
[ "$jobs" -gt 8 ] && jobs=8
build=build/tsan

scripts/install-deps.sh

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQUOX_TSAN=ON \
  -DQUOX_BENCH=OFF
cmake --build "$build" -j "$jobs"

reports=$PWD/$build/reports
rm -rf "$reports"
mkdir -p "$reports"
# log_path gives every process its own report file, so a race in the program that an
# end-to-end test starts is seen even where the test does not look at its exit status.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp:log_path=$reports/tsan"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
# clang 14's ThreadSanitizer cannot place its shadow memory on kernels that randomise
# mappings with more bits than it knows; the tests run without address randomisation.
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi
status=0
"${run[@]}" ctest --test-dir "$build" --output-on-failure -j "$jobs" || status=$?

found=$(find "$reports" -type f | sort)
if [ -n "$found" ]; then
  for f in $found; do
    echo "--- $f"
    cat "$f"
  done
  echo "ThreadSanitizer reported $(echo "$found" | wc -l) problem(s); reports in $reports" >&2
  exit 1
fi
[ "$status" = 0 ] || exit "$status"
echo "no thread errors"
