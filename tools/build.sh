#!/usr/bin/env bash
# tools/build.sh [DIR] [cmake -D options...]: configures DIR (default build/)
# once and builds it. KORRIN_TARGET names one target to build instead of all.
# Quick when nothing changed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}; shift || true
cd "$here"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
fi
cmake --build "$dir" ${KORRIN_TARGET:+--target "$KORRIN_TARGET"} -- -j"$(nproc)"
