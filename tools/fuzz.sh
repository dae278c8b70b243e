#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for the given number of seconds
# (default 20) from its seed corpus in tests/fuzz/corpus. New inputs go to a
# scratch folder, so the seeds stay as committed; a finding stops the script
# and is kept in build-fuzz/findings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
dir="$root/build-fuzz"
echo "=== fuzz build"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVOMEX_FUZZ=ON -DVOMEX_BUILD_TESTS=OFF -DVOMEX_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" --target vomex_fuzzers -j "$(nproc)"
mkdir -p "$dir/findings"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for name in y4m ini chapter command_line statistics d2v media d2v_files; do
    echo "=== fuzzing $name for ${seconds}s"
    mkdir -p "$scratch/$name"
    log="$scratch/$name.log"
    if ! "$dir/tests/fuzz/vomex_fuzz_$name" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/findings/$name-" \
        "$scratch/$name" "$root/tests/fuzz/corpus/$name" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzz target $name found a fault (input kept in $dir/findings)"
        exit 1
    fi
    grep -E "^stat::(number_of_executed_units|new_units_added)" "$log"
done
echo "fuzzing: no finding"
