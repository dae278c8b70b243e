#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the benchmarks need.
# Runs apt only when something is missing, so repeated runs are quick.
set -euo pipefail
# ffmpeg converts the shared media clip for the thread-identity test and the benchmarks;
# time measures their peak memory.
packages=(build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev
          libbenchmark-dev libavcodec-dev libavutil-dev libmpeg2-4-dev
          libncurses-dev tmux libavformat-dev libswscale-dev libswresample-dev libavfilter-dev ffmpeg time)
# Fuzzing: clang and its libFuzzer runtime. DVD-chain checks: mplex, dvdauthor,
# and lsdvd to list the titles dvdauthor made.
# The batch test runs four jobs at once through GNU parallel.
packages+=(clang-14 libclang-rt-14-dev mjpegtools dvdauthor lsdvd parallel)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
