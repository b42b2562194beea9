#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine.
# Idempotent: when nothing is missing it only checks and returns.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build ccache pkg-config git python3 xvfb xauth
  libglfw3-dev libglew-dev zlib1g-dev libfreetype-dev libcurl4-openssl-dev
  libwebsockets-dev libsqlite3-dev sqlite3 libopenal-dev libmpg123-dev libvorbis-dev
  libpng-dev libjpeg-dev libtiff-dev libwebp-dev libtinyxml2-dev libminizip-dev
  rapidjson-dev uthash-dev libgtest-dev libgmock-dev libbenchmark-dev libglm-dev
  libgl1-mesa-dri mesa-utils zip unzip xdotool clang-14 libclang-rt-14-dev
  nginx-light nodejs openssl curl
  sox lame vorbis-tools mpg123
  glslang-tools
  python3-pil python3-numpy imagemagick webp
  valgrind
  fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# apt-get needs root; a developer who is not root gets sudo.
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo

updated=0
apt_update() { [ "$updated" = 1 ] || { $sudo apt-get update -qq; updated=1; }; }

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt_update
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}" >/dev/null
fi

# V8 10.2 comes from Debian's libnode, unpacked beside the build rather than
# installed (the system Node.js ships other V8 headers we must never see).
v8dir="$here/build/third_party/libnode"
if [ ! -f "$v8dir/.unpacked" ]; then
  apt_update
  tmp=$(mktemp -d)
  (cd "$tmp" && apt-get download -qq libnode108 libnode-dev)
  rm -rf "$v8dir" && mkdir -p "$v8dir"
  for deb in "$tmp"/*.deb; do dpkg -x "$deb" "$v8dir"; done
  rm -rf "$tmp"
  touch "$v8dir/.unpacked"
fi

# libnode108's own library dependencies.
if [ ! -f "$v8dir/.deps" ]; then
  apt_update
  deps=$(apt-cache depends libnode108 | awk '/Depends:/ {print $2}' | grep -v '^<' | grep -v -E '^(nodejs|libnode)' || true)
  need=()
  for d in $deps; do
    dpkg-query -W -f='${Status}' "$d" 2>/dev/null | grep -q "install ok installed" || need+=("$d")
  done
  if [ ${#need[@]} -gt 0 ]; then
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends "${need[@]}" >/dev/null
  fi
  touch "$v8dir/.deps"
fi

# npm packages of the test peers (servers the tests start on 127.0.0.1): every
# committed lock file under tests/ gets its node_modules, again when the lock
# changed (their install scripts do not run: the peers need none). Debian's
# nodejs comes without npm.
if ! command -v npm >/dev/null 2>&1; then
  apt_update
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends npm >/dev/null
fi
while IFS= read -r lock; do
  peers=$(dirname "$lock")
  stamp="$peers/node_modules/.installed"
  if [ ! -f "$stamp" ] || [ "$lock" -nt "$stamp" ]; then
    (cd "$peers" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
    mkdir -p "$peers/node_modules" && touch "$stamp"
  fi
done < <(find "$here/tests" -name package-lock.json -not -path "*/node_modules/*")

# The DragonBones peer ships TypeScript sources: compiled once into build/ of
# its folder (again when its lock changed).
db_peer="$here/tests/korrin/editor-support/dragonbones-runtime/peer"
if [ -d "$db_peer/node_modules/dragonbones-runtime" ] &&
   { [ ! -f "$db_peer/build/dragonBones.js" ] || [ "$db_peer/package-lock.json" -nt "$db_peer/build/dragonBones.js" ]; }; then
  (cd "$db_peer" && node node_modules/typescript/bin/tsc -p node_modules/dragonbones-runtime/DragonBones/tsconfig.json \
     --outFile build/dragonBones.js --declaration false --noUnusedLocals false --noUnusedParameters false >/dev/null)
fi
