#!/usr/bin/env bash
# Sets up, builds, generates the demo clip and encodes it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/install_deps.sh"
cmake -S "$root" -B "$root/build-demo" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOMEX_BUILD_TESTS=OFF \
      -DVOMEX_BUILD_BENCH=OFF -DVOMEX_WERROR=ON >/dev/null
cmake --build "$root/build-demo"
mkdir -p "$root/demo"
"$root/build-demo/tools/vomex_make_clip" "$root/demo/demo.y4m" -size 720x576 -rate 25:1 -frames 100
"$root/build-demo/vomex" -i "$root/demo/demo.y4m" -o "$root/demo/demo.m2v" -b 6000 -maxbitrate 9000 \
    -log "$root/demo/demo.log"
echo "stream written to $root/demo/demo.m2v"
