#!/usr/bin/env bash
# scripts/soak.sh MINUTES [--tsan]: plays the stress game (tests/soak/make_stress_game.py)
# for MINUTES minutes on its own Xvfb display, driven by random input from xdotool, and
# every one to four minutes either kills it (SIGKILL) or closes it through its window's
# close button, and starts it again; at the end it closes it. Builds with AddressSanitizer
# and UndefinedBehaviorSanitizer in build/test (with --tsan, ThreadSanitizer in build/tsan).
# Findings: a sanitizer report (LeakSanitizer's at each clean exit included) or a signal,
# the window title's counter (the script's heartbeat) standing still for more than 20 s
# while no box is open, a program that does not end when closed, a player file that does
# not load or is older than the last two versions seen after a kill or exit, resident
# memory growing by more than 5 MB after a process's first five minutes (runs of 30
# minutes or more without --tsan, on one process built without a sanitizer: see
# sample_rss). SOAK_SEED=N replays a run.
# Exits 1 on a finding and keeps the program's output, the seed and the last screenshot in
# the folder it names.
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
# The memory stretch's process (see below) runs from a build without a sanitizer: under
# AddressSanitizer the resident size drifts up by about a megabyte a minute from its own
# allocator's churn (quarantine and size-class pools), while the same input on a plain
# build stays flat, so only there does a 5 MB bound say anything about the program.
bin_stretch=""
if [ "$tsan" = 0 ] && [ "$minutes" -ge 30 ]; then
  cmake -S . -B build/soak-release -DCMAKE_BUILD_TYPE=Release -DQUOX_TESTS=OFF \
    -DQUOX_BENCH=OFF >/dev/null
  cmake --build build/soak-release -j "${JOBS:-4}" --target quox >/dev/null
  bin_stretch=$root/build/soak-release/quox
fi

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
  # The program goes before its X server: a lost display would end it through Xlib's exit.
  if [ "$pid" -gt 0 ]; then
    kill_program
  fi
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

# Leaks are checked at each clean exit. SDL unloads the X11 and GL libraries it opened
# before the leak checker runs, which leaves their own allocations without a name to
# suppress them by; preloaded, they stay mapped. libdbus keeps a buffer for the process's
# life. A small quarantine (16 MB instead of 256) keeps the processes' memory lower.
preload=""
if [ "$tsan" = 0 ]; then
  lib=$(dirname "$(readlink -f "$(gcc -print-file-name=libX11.so.6)")")
  preload=$(gcc -print-file-name=libasan.so)
  for l in libX11.so.6 libX11-xcb.so.1 libXext.so.6 libXcursor.so.1 libXi.so.6 libXrandr.so.2 \
    libXss.so.1 libXxf86vm.so.1 libXfixes.so.3 libXrender.so.1 libGL.so.1 libGLX.so.0 \
    libGLX_mesa.so.0 dri/swrast_dri.so; do
    [ -e "$lib/$l" ] && preload="$preload:$lib/$l"
  done
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=16
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp"
run=()
if [ "$tsan" = 1 ] && setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi

findings=()
inputs=0 kills=0 restarts=0 beats=0 boxes_yes=0 boxes_no=0 menus=0 peak_rss=0
clean_exits=0 closes=0 saves=0 loads=0 rss_base=0 rss_after=0 last_sample=0 last_escape=0
rss_over=""
# The memory stretch (runs of 30 minutes or more under AddressSanitizer): from minute 5 to
# minute 25 one process, from the build without a sanitizer, plays on with no kill or close
# and every box answered no (so no quit question ends it), so that its memory can be
# watched for 15 minutes after its own first five. stretch_pid is that process;
# stretch_restarts counts stretch processes that ended all the same; stretch_active says
# that the processes started now are the stretch's.
stretch_from=0 stretch_to=0 stretch_pid=0 stretch_restarts=0 stretch_active=0
if [ "$tsan" = 0 ] && [ "$minutes" -ge 30 ]; then
  stretch_from=300 stretch_to=1500
fi
win=""
title=""
started=0

now() { date +%s; }
finding() {
  local what=$1
  # A program cut off from a server that went away says so; the finding names it too.
  [ -n "${xvfb:-}" ] && ! kill -0 "$xvfb" 2>/dev/null && what="$what (its X server had ended)"
  findings+=("$what")
  echo "soak: FINDING: $what" >&2
}
shot() { [ -n "$win" ] && "$tool" shot "$display" "$win" "$work/last.png" 2>/dev/null || true; }

start_program() {
  local exe=$bin pre=$preload
  [ "$stretch_active" = 1 ] && exe=$bin_stretch pre=""
  (cd "$game" && LD_PRELOAD=$pre SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
    XDG_RUNTIME_DIR=$work/run exec "${run[@]}" "$exe") >>"$log" 2>&1 &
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
  [ -n "$win" ] && timeout 5 xdotool windowfocus --sync "$win" 2>/dev/null || true
}

# SIGKILL for the program alone, as a player's kill. A box program it started ends by
# itself when the program ends; one still running 5 s later is a finding, and is ended.
kill_program() {
  local game=$pid waited=0
  [ "$game" -gt 0 ] || return 0
  kill -9 "$game" 2>/dev/null || true
  wait "$game" 2>/dev/null || true
  while pgrep -f "quox-box $game " >/dev/null 2>&1; do
    if ((waited >= 50)); then
      finding "a box program outlived the killed program"
      pkill -9 -f "quox-box $game " 2>/dev/null || true
      break
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

# Dead without our kill: a crash unless it ended by itself with status 0 (the menu's
# exit item, answered yes), which counts as a clean exit and a restart.
check_alive() {
  kill -0 "$pid" 2>/dev/null && return 0
  local status=0
  wait "$pid" || status=$?
  pid=0
  if [ "$status" != 0 ]; then
    finding "the program ended with status $status"
    return 1
  fi
  clean_exits=$((clean_exits + 1))
  check_files "a clean exit" || return 1
  restarts=$((restarts + 1))
  start_program
}

# The player files while the program runs: each file's versions seen (their hashes, in
# order). The atomic write renames a whole file into place, so a hash is always of a
# complete version. A new version of a save slot is a save made.
declare -A last_hash prev_hash seen_hashes
snapshot() {
  local h f
  # Slot 0 may go between the listing and its hash: it is deleted at every start and exit.
  while read -r h f; do
    [ "${last_hash[$f]:-}" = "$h" ] && continue
    prev_hash[$f]=${last_hash[$f]:-}
    last_hash[$f]=$h
    seen_hashes[$f]="${seen_hashes[$f]:-} $h"
    case $f in */savedata.000 | */savedata.---) ;; */savedata.*) saves=$((saves + 1)) ;; esac
  done < <(cd "$game" && find . -type f \( -name System.cn -o -name Already.dat \
    -o -name 'savedata.[0-9][0-9][0-9]' \) -print0 | xargs -0r sha256sum 2>/dev/null)
}

# After a kill or an exit: every player file loads with the program's own loaders, and is
# the last or the one before of the versions seen. A version written after the last
# snapshot is one not seen at all: it passes when it loads. An older version seen, or a
# file gone, is a finding (slot 0, the select point, is deleted at every start and exit).
check_files() {
  if ! "$tool" files "$game" >"$work/files.txt" 2>&1; then
    finding "after $1 a player file does not load: $(tr '\n' ' ' <"$work/files.txt")"
    return 1
  fi
  local f h
  for f in "${!last_hash[@]}"; do
    if [ ! -e "$game/$f" ]; then
      [ "${f##*/}" = savedata.000 ] && continue
      finding "after $1 $f is gone"
      return 1
    fi
    h=$(sha256sum <"$game/$f" | cut -d ' ' -f 1)
    [ "$h" = "${last_hash[$f]}" ] || [ "$h" = "${prev_hash[$f]}" ] && continue
    if [[ " ${seen_hashes[$f]} " == *" $h "* ]]; then
      finding "after $1 $f went back to a version older than the last two seen"
      return 1
    fi
  done
  snapshot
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
  timeout 5 xdotool windowfocus --sync "$box" 2>/dev/null || true
  # Escape in the game window asks whether to quit: answered yes one time in five, so that
  # a run reaches the later stages of the loop (the soak's own closes exit cleanly too).
  local yes=$((RANDOM % 2))
  [ $(($(now) - last_escape)) -le 2 ] && yes=$((RANDOM % 5 == 0))
  in_stretch && yes=0
  if ((yes)); then
    xdotool key --window "$box" Return 2>/dev/null || true
    boxes_yes=$((boxes_yes + 1))
  else
    xdotool key --window "$box" Escape 2>/dev/null || true
    boxes_no=$((boxes_no + 1))
  fi
  sleep 0.3
  timeout 5 xdotool windowfocus --sync "$win" 2>/dev/null || true
  return 0
}

keys() {
  [[ " $* " == *" Escape "* ]] && last_escape=$(now)
  xdotool key --window "$win" "$@" 2>/dev/null || true
}

# A clean exit through the game's own path: the window's close button, the confirmation
# answered yes (any other box open on the way too). The program must end with status 0
# within 30 s; the leak checker then reports at its exit.
close_program() {
  closes=$((closes + 1))
  local t0 box status=0
  t0=$(now)
  "$tool" close "$display" "$win" 2>/dev/null || true
  while kill -0 "$pid" 2>/dev/null; do
    if [ $(($(now) - t0)) -gt 30 ]; then
      shot
      finding "the program did not end within 30 s of its window's close button"
      return 1
    fi
    box=$("$tool" box "$display" "$win" 2>/dev/null || true)
    if [ -n "$box" ]; then
      timeout 5 xdotool windowfocus --sync "$box" 2>/dev/null || true
      xdotool key --window "$box" Return 2>/dev/null || true
    elif [ $((($(now) - t0) % 5)) = 4 ]; then
      # A menu or the history viewer may hold the first request: close them and ask again.
      keys Escape
      "$tool" close "$display" "$win" 2>/dev/null || true
    fi
    sleep 0.5
  done
  wait "$pid" || status=$?
  pid=0
  if [ "$status" != 0 ]; then
    sanitizer_report && finding "a sanitizer report at exit (see program.log)" ||
      finding "the program ended with status $status when closed"
    return 1
  fi
  clean_exits=$((clean_exits + 1))
  check_files "a clean exit"
}

# Resident memory, sampled every 3 s; rss.txt keeps every sample (run seconds, process,
# its age in seconds, kB). A process starts from nothing, so growth is watched within one:
# the stretch's process. Pictures, sounds and movies come and go, so single samples swing
# by tens of MB; what the process keeps is the floor, the lowest sample of each minute of
# its age. The baseline is the highest floor of its minutes 2 to 4; a later floor may
# exceed it by 5 MB at most. Under ThreadSanitizer its own shadow and history memory grow
# with the run, so only the peak is kept there.
in_stretch() {
  [ "$stretch_pid" != 0 ] && [ "$pid" = "$stretch_pid" ] && [ $(($(now) - began)) -lt "$stretch_to" ]
}
floor_minute=-1 floor_kb=0
end_floor() {
  [ "$floor_minute" -lt 2 ] && return 0
  if [ "$floor_minute" -lt 5 ]; then
    [ "$floor_kb" -gt "$rss_base" ] && rss_base=$floor_kb
  elif [ "$rss_base" -gt 0 ]; then
    [ "$floor_kb" -gt "$rss_after" ] && rss_after=$floor_kb
    # Noted, not stopping the run: the other checks go on to the end.
    [ $((floor_kb - rss_base)) -gt 5120 ] && [ -z "$rss_over" ] &&
      rss_over="resident memory: the floor of minute $floor_minute of the stretch's process, $floor_kb kB, is above its floor over its minutes 2 to 4 ($rss_base kB) by more than 5 MB (see rss.txt)"
  fi
  return 0
}
sample_rss() {
  [ $(($(now) - last_sample)) -lt 3 ] && return 0
  last_sample=$(now)
  local r elapsed age
  r=$(rss)
  r=${r:-0}
  [ "$r" -gt "$peak_rss" ] && peak_rss=$r
  elapsed=$(($(now) - began))
  age=$(($(now) - started))
  echo "$elapsed $pid $age $r" >>"$work/rss.txt"
  in_stretch || return 0
  [ "$r" -gt 0 ] || return 0
  if [ $((age / 60)) != "$floor_minute" ]; then
    end_floor
    floor_minute=$((age / 60)) floor_kb=$r
  elif [ "$r" -lt "$floor_kb" ]; then
    floor_kb=$r
  fi
  return 0
}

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

began=$(now)
end=$((began + minutes * 60))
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
    # "beat N loads L": L counts the loads the game saw across all its runs.
    [[ "$t" =~ loads\ ([0-9]+)$ ]] && loads=${BASH_REMATCH[1]}
    snapshot
  fi
  if answer_box; then
    [ ${#findings[@]} -gt 0 ] && break
    last_beat=$(now)
  elif [ $(($(now) - last_beat)) -gt 20 ]; then
    shot
    finding "hang: the title stayed at '$title' for more than 20 s with no box open"
    break
  fi
  # The stretch begins with a fresh process; one that ends during it is followed by the next.
  if [ "$stretch_to" -gt 0 ]; then
    el=$(($(now) - began))
    if [ "$el" -ge "$stretch_from" ] && [ "$el" -lt "$stretch_to" ]; then
      if [ "$stretch_pid" = 0 ]; then
        next_kill=0
      elif [ "$pid" != "$stretch_pid" ]; then
        stretch_restarts=$((stretch_restarts + 1))
        stretch_pid=$pid rss_base=0 rss_after=0 floor_minute=-1
      fi
    fi
  fi
  sample_rss || break
  random_input
  ((inputs % 20 == 0)) && shot
  if [ "$(now)" -ge "$next_kill" ]; then
    # One time in three a clean exit, else a kill at a random moment.
    if ((RANDOM % 3 == 0)); then
      close_program || break
    else
      sleep "$((RANDOM % 2)).$((RANDOM % 10))"
      kill_program
      pid=0
      kills=$((kills + 1))
      check_files "kill $kills" || break
    fi
    next_kill=$(($(now) + 60 + RANDOM % 180))
    restarts=$((restarts + 1))
    el=$(($(now) - began))
    if [ "$stretch_to" -gt 0 ] && [ "$stretch_pid" = 0 ] && [ "$el" -ge "$stretch_from" ]; then
      stretch_active=1
    elif [ "$el" -ge "$stretch_to" ]; then
      stretch_active=0
    fi
    start_program
    if [ "$stretch_active" = 1 ] && [ "$stretch_pid" = 0 ]; then
      stretch_pid=$pid
      next_kill=$((began + stretch_to))
      echo "soak: the memory stretch begins with process $pid"
    fi
  fi
done

# The end: a clean exit, with the leak check and the player files' check.
if [ "$pid" -gt 0 ] && kill -0 "$pid" 2>/dev/null; then
  if [ ${#findings[@]} -eq 0 ]; then
    close_program || true
  else
    kill_program
    pid=0
  fi
fi
sanitizer_report && [ ${#findings[@]} -eq 0 ] && finding "a sanitizer report (see program.log)"
[ -n "$rss_over" ] && finding "$rss_over"

slots=$(find "$game" -name 'savedata.[0-9][0-9][0-9]' ! -name savedata.000 | wc -l)
ran=$((($(now) - began + 30) / 60))
echo "soak summary: seed $seed, $ran of $minutes min$([ "$tsan" = 1 ] && echo ', ThreadSanitizer')"
echo "  inputs $inputs, menus opened $menus, boxes answered yes $boxes_yes / no $boxes_no"
echo "  kills $kills, clean exits $clean_exits (closes sent $closes), restarts $restarts"
echo "  saves made $saves (new slot versions seen, $slots slots on disk), loads made $loads (seen by the game)"
echo "  heartbeats $beats (last title '$title')"
if [ "$stretch_pid" = 0 ]; then
  echo "  peak RSS $((peak_rss / 1024)) MB (growth checked in runs of 30 min or more without ThreadSanitizer)"
else
  growth=$((rss_after > rss_base ? rss_after - rss_base : 0))
  echo "  peak RSS $((peak_rss / 1024)) MB; the stretch's process (minutes 5-25, $stretch_restarts ended early):" \
    "floor over its minutes 2-4 $((rss_base / 1024)) MB, highest floor after $((rss_after / 1024)) MB, growth $((growth / 1024)) MB"
fi
if [ ${#findings[@]} -gt 0 ]; then
  echo "  findings: ${#findings[@]}"
  printf '    %s\n' "${findings[@]}"
  echo "  kept: $work (program.log, seed, last.png, rss.txt, game/)"
  exit 1
fi
echo "  findings: none"
rm -rf "$work"
