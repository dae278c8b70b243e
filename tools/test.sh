#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: once as released, once more under
# AddressSanitizer and UndefinedBehaviorSanitizer, the threaded tests (label "threads")
# under ThreadSanitizer, then every fuzz target for a bounded time (VOMEX_FUZZ_SECONDS
# each, 20 by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/install_deps.sh"
jobs=$(nproc)
for variant in release sanitize thread; do
    dir="$root/build-test-$variant"
    flags=(-DCMAKE_BUILD_TYPE=Release)
    targets=()
    tests=()
    case "$variant" in
        sanitize) flags=(-DCMAKE_BUILD_TYPE=Debug -DVOMEX_SANITIZE=ON -DVOMEX_BUILD_BENCH=OFF) ;;
        thread)
            flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOMEX_SANITIZE_THREAD=ON -DVOMEX_BUILD_BENCH=OFF)
            targets=(--target vomex_tests_threads)
            tests=(-L threads)
            ;;
    esac
    echo "=== $variant build"
    cmake -S "$root" -B "$dir" -G Ninja -DVOMEX_WERROR=ON "${flags[@]}" >/dev/null
    cmake --build "$dir" -j "$jobs" "${targets[@]}"
    echo "=== $variant tests"
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure "${tests[@]}"
done
bash "$root/tools/fuzz.sh" "${VOMEX_FUZZ_SECONDS:-20}"
