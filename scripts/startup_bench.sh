#!/usr/bin/env bash
# Times start-up: from exec to the first presented frame, the demo game against a bare SDL
# program that opens a window of the same size the same way and presents one frame. Both run
# RUNS times (10 by default) in turn under their own Xvfb; prints each run, the medians and
# their ratio. Usage: scripts/startup_bench.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
root=$(pwd)
build=$root/build/startup
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUOX_TESTS=OFF -DQUOX_BENCH=ON >/dev/null
cmake --build "$build" -j 4 --target quox bare_window >/dev/null
quox=$build/quox
bare=$build/bench/bare_window

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The game runs on a copy, so the demo folder gets no save files.
cp -r demo "$work/game"
mkdir -m 700 "$work/runtime"
size=$(sed -n 's/^WindowSize *= *\([0-9]*\) *, *\([0-9]*\).*/\1 \2/p' demo/default.ini)
[ -n "$size" ] || size="640 480"

# Xvfb writes its display number to fd 3 once it takes connections.
exec 3> >(cat >"$work/display")
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(head -n1 "$work/display")
export DISPLAY
export XDG_RUNTIME_DIR=$work/runtime SDL_AUDIODRIVER=dummy QUOX_FIRST_PRESENT=1

# Milliseconds from the time in file $1 (written just before exec) to the first present
# in file $2.
elapsed_ms() {
  local t1
  t1=$(sed -n 's/.*first present \([0-9.]*\).*/\1/p' "$2" | head -n1)
  [ -n "$t1" ] || return 1
  awk -v a="$(cat "$1")" -v b="$t1" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }'
}

run_bare() {
  (
    printf '%s\n' "$EPOCHREALTIME" >"$work/t0"
    # shellcheck disable=SC2086
    exec "$bare" $size 2>"$work/bare_err"
  )
  elapsed_ms "$work/t0" "$work/bare_err"
}

run_quox() {
  rm -f "$work/quox_err"
  (
    cd "$work/game"
    printf '%s\n' "$EPOCHREALTIME" >"$work/t0"
    exec "$quox" 2>"$work/quox_err"
  ) &
  local pid=$!
  for _ in $(seq 400); do
    grep -q 'first present' "$work/quox_err" 2>/dev/null && break
    sleep 0.025
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  elapsed_ms "$work/t0" "$work/quox_err"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One run of each first, not counted: the files are then in the page cache for both.
run_bare >/dev/null
run_quox >/dev/null
: >"$work/bare_ms"
: >"$work/quox_ms"
for i in $(seq "$runs"); do
  b=$(run_bare) || { echo "bare_window presented nothing" >&2; exit 1; }
  q=$(run_quox) || { echo "quox presented nothing:" >&2; cat "$work/quox_err" >&2; exit 1; }
  echo "$b" >>"$work/bare_ms"
  echo "$q" >>"$work/quox_ms"
  printf 'run %2d: bare %7.1f ms  quox %7.1f ms\n' "$i" "$b" "$q"
done
bm=$(median <"$work/bare_ms")
qm=$(median <"$work/quox_ms")
printf 'median exec to first present: bare %.1f ms, quox %.1f ms, ratio %.2f\n' "$bm" "$qm" \
  "$(awk -v q="$qm" -v b="$bm" 'BEGIN { print q / b }')"
