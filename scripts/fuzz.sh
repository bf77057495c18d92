#!/usr/bin/env bash
# Runs the libFuzzer targets side by side: scripts/fuzz.sh [SECONDS] [TARGETS...]
# Builds build/fuzz with clang when needed, gives every target (all of fuzz/*.cpp unless
# named) a copy of its seeds in a temporary folder, runs them in parallel on the machine's
# cores (FUZZ_JOBS at a time) and prints one line per target: inputs run, inputs per second,
# corpus size and findings. Inputs that crash, leak, hang or run out of memory are kept in
# build/fuzz/findings/<target>/; the script then exits with status 1.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
if [ "$seconds" -lt 1 ]; then
  echo "usage: scripts/fuzz.sh [SECONDS] [TARGETS...]" >&2
  exit 2
fi
build=${FUZZ_BUILD_DIR:-build/fuzz}
jobs=${FUZZ_JOBS:-$(nproc)}
build_jobs=${JOBS:-$(nproc)}
[ "$build_jobs" -gt 8 ] && build_jobs=8

targets=()
if [ $# -gt 0 ]; then
  for t in "$@"; do
    t=$(basename "$t" .cpp)
    [ -e "fuzz/$t.cpp" ] || t=fuzz_$t
    [ -e "fuzz/$t.cpp" ] || { echo "no fuzz target $t (fuzz/*.cpp)" >&2; exit 2; }
    targets+=("$t")
  done
else
  for src in fuzz/*.cpp; do
    [ -e "$src" ] && targets+=("$(basename "$src" .cpp)")
  done
fi
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in fuzz/" >&2; exit 2; }

mkdir -p "$build"
CC=clang CXX=clang++ cmake -S . -B "$build" -DQUOX_FUZZ=ON >"$build.configure.log" 2>&1 || {
  cat "$build.configure.log"
  echo "fuzz build: configure failed" >&2
  exit 1
}
rm -f "$build.configure.log"
cmake --build "$build" -j "$build_jobs" --target "${targets[@]}" >"$build/fuzz-build.log" 2>&1 || {
  tail -n 40 "$build/fuzz-build.log"
  echo "fuzz build failed" >&2
  exit 1
}

for name in "${targets[@]}"; do rm -rf "$build/findings/$name"; done
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
work=$(mktemp -d "${TMPDIR:-/tmp}/quox-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One target: its corpus copy, its log and its findings, all under $work/<name>.
run_one() {
  local name=$1 dir=$work/$1
  mkdir -p "$dir/corpus" "$dir/findings"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name"/. "$dir/corpus"/
  local status=0
  "$build/fuzz/$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/findings/" "$dir/corpus" >"$dir/log" 2>&1 ||
    status=$?
  echo "$status" >"$dir/status"
}

running=0
for name in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$name" &
  running=$((running + 1))
done
wait || true

stat_of() { sed -n "s/^stat::$2: *//p" "$work/$1/log" | tail -n 1; }

failed=0
printf '%-22s %12s %10s %16s %9s\n' target inputs inputs/s corpus findings
for name in "${targets[@]}"; do
  dir=$work/$name
  inputs=$(stat_of "$name" number_of_executed_units)
  rate=$(stat_of "$name" average_exec_per_sec)
  files=$(find "$dir/corpus" -type f | wc -l)
  kib=$(du -sk "$dir/corpus" | cut -f1)
  # libFuzzer also writes slow-unit-* files for slow inputs; those are no finding.
  findings=$(find "$dir/findings" -type f ! -name 'slow-unit-*' | wc -l)
  status=$(cat "$dir/status" 2>/dev/null || echo 1)
  if [ "$status" != 0 ] && [ "$findings" = 0 ]; then findings=1; fi
  printf '%-22s %12s %10s %16s %9s\n' "$name" "${inputs:-?}" "${rate:-?}" \
    "$files files ${kib}K" "$findings"
  if [ "$findings" != 0 ]; then
    failed=1
    keep=$build/findings/$name
    mkdir -p "$keep"
    cp -r "$dir/findings"/. "$keep"/
    cp "$dir/log" "$keep/log"
  fi
done
if [ "$failed" != 0 ]; then
  for name in "${targets[@]}"; do
    [ -f "$build/findings/$name/log" ] || continue
    echo "--- $name (inputs and log kept in $build/findings/$name)"
    grep -v '^#\|^INFO:\|^stat::' "$build/findings/$name/log" | tail -n 40
  done
  exit 1
fi
