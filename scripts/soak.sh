#!/usr/bin/env bash
# scripts/soak.sh MINUTES [--tsan]: plays the stress game (tests/soak/make_stress_game.py)
# for MINUTES minutes on its own Xvfb display, driven by random input from xdotool, and
# kills and restarts it every few minutes. Builds with AddressSanitizer and
# UndefinedBehaviorSanitizer in build/test (with --tsan, ThreadSanitizer in build/tsan).
# Findings: a sanitizer report or a signal, the window title's counter (the script's
# heartbeat) standing still for more than 20 s while no box is open, a player file that
# does not load after a kill, resident memory that grows by more than 5 MB after a run's
# first five minutes. SOAK_SEED=N replays a run. Exits 1 on a finding and keeps the
# program's output, the seed and the last screenshot in the folder it names.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

minutes=${1:-}
tsan=0
[ "${2:-}" = --tsan ] && tsan=1
if ! [[ "$minutes" =~ ^[0-9]+$ ]] || [ "$minutes" -lt 1 ]; then
  echo "usage: scripts/soak.sh MINUTES [--tsan]" >&2
  exit 2
fi
seed=${SOAK_SEED:-$(((RANDOM << 15) | RANDOM))}
echo "soak: seed $seed (SOAK_SEED=$seed scripts/soak.sh $* replays it)"
RANDOM=$seed

scripts/install-deps.sh >/dev/null
if [ "$tsan" = 1 ]; then
  build=build/tsan
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQUOX_TSAN=ON \
    -DQUOX_BENCH=OFF >/dev/null
else
  build=build/test
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQUOX_SANITIZE=ON >/dev/null
fi
cmake --build "$build" -j "${JOBS:-4}" --target quox soak_tool >/dev/null
bin=$root/$build/quox
tool=$root/$build/tests/soak_tool

work=$(mktemp -d /tmp/quox-soak.XXXXXX)
game=$work/game
log=$work/program.log
echo "$seed" >"$work/seed"
python3 tests/soak/make_stress_game.py "$game"
mkdir -m 700 "$work/run"

# The X server picks a free display number and writes it to descriptor 3; -noreset keeps
# it from resetting whenever its last client (each xdotool run) leaves.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" \
  2>/dev/null &
xvfb=$!
pid=0
cleanup() {
  [ "$pid" -gt 0 ] && kill -9 "$pid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 200); do
  grep -q . "$work/display" 2>/dev/null && break
  sleep 0.1
done
display=:$(head -n 1 "$work/display")
export DISPLAY=$display

# The X11 libraries that SDL loads leave allocations the leak checker cannot name.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp"
run=()
if [ "$tsan" = 1 ] && setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi

findings=()
inputs=0 kills=0 restarts=0 beats=0 boxes_yes=0 boxes_no=0 menus=0 peak_rss=0
win=""
title=""
started=0

now() { date +%s; }
finding() {
  findings+=("$1")
  echo "soak: FINDING: $1" >&2
}
shot() { [ -n "$win" ] && "$tool" shot "$display" "$win" "$work/last.png" 2>/dev/null || true; }

start_program() {
  (cd "$game" && SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
    XDG_RUNTIME_DIR=$work/run exec "${run[@]}" "$bin") >>"$log" 2>&1 &
  pid=$!
  win=""
  for _ in $(seq 600); do
    win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1 || true)
    [ -n "$win" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  started=$(now)
  last_beat=$started
  rss_at_five=0
  [ -n "$win" ] && xdotool windowfocus --sync "$win" 2>/dev/null || true
}

# Dead without our kill: a crash unless it ended by itself with status 0 (the menu's
# "quit"), which counts as a restart.
check_alive() {
  kill -0 "$pid" 2>/dev/null && return 0
  local status=0
  wait "$pid" || status=$?
  pid=0
  if [ "$status" != 0 ]; then
    finding "the program ended with status $status"
    return 1
  fi
  restarts=$((restarts + 1))
  start_program
}

sanitizer_report() {
  grep -q -E 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|WARNING: ThreadSanitizer' \
    "$log" 2>/dev/null
}

rss() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0; }

# A box transient for the game window (a confirmation): answered yes or no at random, then
# the focus goes back to the game window (there is no window manager to do it).
answer_box() {
  local box
  box=$("$tool" box "$display" "$win" 2>/dev/null || true)
  [ -z "$box" ] && return 1
  sleep 0.2
  # The stress game is meant to run without a script error.
  if [ "$(xdotool getwindowname "$box" 2>/dev/null || true)" = error ]; then
    "$tool" shot "$display" "$box" "$work/last.png" 2>/dev/null || true
    finding "an error box (see last.png)"
    return 0
  fi
  xdotool windowfocus --sync "$box" 2>/dev/null || true
  if ((RANDOM % 2)); then
    xdotool key --window "$box" Return 2>/dev/null || true
    boxes_yes=$((boxes_yes + 1))
  else
    xdotool key --window "$box" Escape 2>/dev/null || true
    boxes_no=$((boxes_no + 1))
  fi
  sleep 0.3
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  return 0
}

keys() { xdotool key --window "$win" "$@" 2>/dev/null || true; }

random_input() {
  local x=$((RANDOM % 640)) y=$((RANDOM % 480))
  case $((RANDOM % 20)) in
  0 | 1 | 2 | 3) xdotool mousemove --window "$win" $x $y click --window "$win" 1 2>/dev/null || true ;;
  4) xdotool mousemove --window "$win" $x $y click --window "$win" --repeat 2 --delay 80 1 \
    2>/dev/null || true ;;
  5) xdotool click --window "$win" --repeat $((1 + RANDOM % 3)) 4 2>/dev/null || true ;;
  6) xdotool click --window "$win" --repeat $((1 + RANDOM % 3)) 5 2>/dev/null || true ;;
  7 | 8) keys Return ;;
  9) keys space ;;
  10) keys Escape ;;
  11)
    local arrows=(Up Down Left Right)
    keys "${arrows[RANDOM % 4]}"
    ;;
  12)
    xdotool keydown --window "$win" Control_L 2>/dev/null || true
    sleep "0.$((2 + RANDOM % 8))"
    xdotool keyup --window "$win" Control_L 2>/dev/null || true
    ;;
  13 | 14)
    # The menu: a random item, down a random submenu (the save and load slots among them).
    menus=$((menus + 1))
    xdotool mousemove --window "$win" $x $y click --window "$win" 3 2>/dev/null || true
    sleep 0.3
    local seq=() i
    for ((i = RANDOM % 6; i > 0; i--)); do seq+=(Down); done
    seq+=(Right)
    for ((i = RANDOM % 6; i > 0; i--)); do seq+=(Down); done
    if ((RANDOM % 4)); then seq+=(Return); else seq+=(Escape Escape); fi
    for k in "${seq[@]}"; do
      keys "$k"
      sleep 0.1
    done
    ;;
  15) xdotool windowsize "$win" $((320 + RANDOM % 700)) $((240 + RANDOM % 520)) 2>/dev/null || true ;;
  16) keys --repeat $((2 + RANDOM % 8)) --delay 30 Return ;;
  17) keys ctrl+Return ;;
  18) ((RANDOM % 3)) || keys alt+Return ;; # full screen and back
  *) sleep 0.2 ;;
  esac
  inputs=$((inputs + 1))
}

end=$(($(now) + minutes * 60))
next_kill=$(($(now) + 60 + RANDOM % 180))
start_program
echo "soak: display $display, output in $work"

while [ "$(now)" -lt "$end" ] && [ ${#findings[@]} -eq 0 ]; do
  check_alive || break
  if sanitizer_report; then
    # The sanitizer ends the program once its report is written out in full.
    for _ in $(seq 600); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    finding "a sanitizer report (see program.log)"
    break
  fi
  if [ -z "$win" ]; then
    finding "the program showed no window"
    break
  fi
  t=$(xdotool getwindowname "$win" 2>/dev/null || true)
  if [ -n "$t" ] && [ "$t" != "$title" ]; then
    title=$t
    beats=$((beats + 1))
    last_beat=$(now)
  fi
  if answer_box; then
    [ ${#findings[@]} -gt 0 ] && break
    last_beat=$(now)
  elif [ $(($(now) - last_beat)) -gt 20 ]; then
    shot
    finding "hang: the title stayed at '$title' for more than 20 s with no box open"
    break
  fi
  r=$(rss)
  r=${r:-0}
  [ "$r" -gt "$peak_rss" ] && peak_rss=$r
  age=$(($(now) - started))
  if [ "$age" -ge 300 ]; then
    if [ "$rss_at_five" = 0 ]; then
      rss_at_five=$r
    elif [ $((r - rss_at_five)) -gt 5120 ]; then
      finding "resident memory grew from $rss_at_five kB to $r kB after five minutes"
      break
    fi
  fi
  random_input
  ((inputs % 20 == 0)) && shot
  if [ "$(now)" -ge "$next_kill" ]; then
    sleep "$((RANDOM % 2)).$((RANDOM % 10))"
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=0
    kills=$((kills + 1))
    if ! "$tool" files "$game" >"$work/files.txt" 2>&1; then
      finding "after kill $kills a player file does not load: $(tr '\n' ' ' <"$work/files.txt")"
      break
    fi
    next_kill=$(($(now) + 60 + RANDOM % 180))
    restarts=$((restarts + 1))
    start_program
  fi
done

# The end: the program is stopped and every player file must still load.
if [ "$pid" -gt 0 ] && kill -0 "$pid" 2>/dev/null; then
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=0
  "$tool" files "$game" >"$work/files.txt" 2>&1 ||
    finding "at the end a player file does not load: $(tr '\n' ' ' <"$work/files.txt")"
fi
sanitizer_report && [ ${#findings[@]} -eq 0 ] && finding "a sanitizer report (see program.log)"

slots=$(find "$game" -name 'savedata.[0-9]*' | wc -l)
echo "soak summary: seed $seed, $minutes min$([ "$tsan" = 1 ] && echo ', ThreadSanitizer')"
echo "  inputs $inputs, menus opened $menus, boxes answered yes $boxes_yes / no $boxes_no"
echo "  kills $kills, restarts $restarts, heartbeats $beats (last title '$title')"
echo "  save slots on disk $slots, peak RSS $((peak_rss / 1024)) MB"
if [ ${#findings[@]} -gt 0 ]; then
  echo "  findings: ${#findings[@]}"
  printf '    %s\n' "${findings[@]}"
  echo "  kept: $work (program.log, seed, last.png, game/)"
  exit 1
fi
echo "  findings: none"
rm -rf "$work"
