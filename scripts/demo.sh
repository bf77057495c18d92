#!/usr/bin/env bash
# Builds the program and plays the demo game in demo/; `scripts/demo.sh minigame` plays the
# rhythm minigame demo in demo/minigame/ instead.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc); [ "$jobs" -gt 8 ] && jobs=8
scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQUOX_TESTS=OFF -DQUOX_BENCH=OFF
cmake --build build/release -j "$jobs" --target quox
bin=$(pwd)/build/release/quox
game=demo
if [ "${1:-}" = minigame ]; then
  game=demo/minigame
  shift
fi
cd "$game"
exec "$bin" "$@"
