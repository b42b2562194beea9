#!/usr/bin/env bash
# tools/run.sh [GAME_DIR]: sets up, builds and runs the player on a game folder
# (default: the bundled sample). Without a display it runs under Xvfb.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
game=$(realpath "${1:-$here/samples/hello}")
"$here/tools/setup.sh"
KORRIN_TARGET=korrin-player "$here/tools/build.sh" build
player="$here/build/bin/korrin-player"
if [ -n "${DISPLAY:-}" ]; then
  exec "$player" "$game"
else
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -dpi 96" "$player" "$game"
fi
