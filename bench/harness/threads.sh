#!/usr/bin/env bash
# Speed and memory of a two-pass encode by thread count, against ffmpeg.
#
# Encodes each clip with Vomex's two-pass mode (-b 6000 -maxbitrate 9000) at
# every thread count of -t and with ffmpeg's mpeg2video in two passes at the
# same rates (once with -threads 1, once with its default threads), and
# prints per run the wall-clock and CPU time (user + system) of the whole
# process, the peak resident memory, the speed-up against one thread and the
# ratio to ffmpeg. Every Vomex stream must be byte-identical to the one of its
# first thread count, or the script fails. With -g it also encodes the first
# 100 frames of the real clip alone, so that the peak memory of a short and a
# long encode can be compared.
#
# Clips: the demo clip (720x576, 100 frames, generated) and, when the shared
# media folder is there, bottle.mp4 converted to 720x576 at 25 fps.
#
# Wall-clock figures need an idle machine: the script prints the load average
# before and after, and keeps the fastest of -r repetitions.
#
# Usage: threads.sh [-t "1 2"] [-r repeats] [-w workdir] [-g] [-n]
#   -t  thread counts (default "1 2"; "0" is every processor)
#   -r  repetitions of each encode, the fastest kept (default 3)
#   -w  folder for clips and streams (default /tmp/vomex-threads)
#   -g  also show that the peak memory does not grow with the clip's length
#   -n  no ffmpeg runs

set -euo pipefail

die() { echo "threads: $*" >&2; exit 1; }

root=$(cd "$(dirname "$0")/../.." && pwd)
thread_counts="1 2"
repeats=3
work=/tmp/vomex-threads
growth=false
with_ffmpeg=true

while getopts "t:r:w:gn" opt; do
    case $opt in
        t) thread_counts=$OPTARG ;;
        r) repeats=$OPTARG ;;
        w) work=$OPTARG ;;
        g) growth=true ;;
        n) with_ffmpeg=false ;;
        *) die "unknown option" ;;
    esac
done
[[ "$repeats" =~ ^[1-9][0-9]*$ ]] || die "-r needs a positive count"
[[ -x /usr/bin/time ]] || die "/usr/bin/time is missing (apt-get install time)"
if $with_ffmpeg || [[ -f "$root/../shared/media/bottle.mp4" ]]; then
    command -v ffmpeg >/dev/null || die "ffmpeg is missing (apt-get install ffmpeg)"
fi

build=$work/build
mkdir -p "$work"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOMEX_BUILD_TESTS=OFF \
    -DVOMEX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target vomex vomex_make_clip >/dev/null
vomex=$build/vomex

clips=()
demo=$work/demo.y4m
[[ -f "$demo" ]] || "$build/tools/vomex_make_clip" "$demo" -size 720x576 -rate 25:1 -frames 100
clips+=("$demo")
bottle_source=$root/../shared/media/bottle.mp4
bottle=$work/bottle.y4m
bottle_100=$work/bottle_100.y4m
if [[ -f "$bottle_source" ]]; then
    if [[ ! -f "$bottle" ]]; then
        ffmpeg -v error -nostdin -y -i "$bottle_source" -vf scale=720:576:flags=lanczos -r 25 \
            -pix_fmt yuv420p "$bottle"
    fi
    clips+=("$bottle")
    if $growth && [[ ! -f "$bottle_100" ]]; then
        ffmpeg -v error -nostdin -y -i "$bottle" -frames:v 100 -pix_fmt yuv420p "$bottle_100"
    fi
fi

# Runs "$@" $repeats times; sets wall, cpu (user + system) and rss (KiB) of the fastest.
measure() {
    wall=""
    for ((i = 0; i < repeats; i++)); do
        /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" ||
            die "failed: $* ($(tail -n 3 "$work/stderr.txt"))"
        read -r w u s m <"$work/time.txt"
        if [[ -z "$wall" ]] || awk -v a="$w" -v b="$wall" 'BEGIN { exit !(a < b) }'; then
            wall=$w
            cpu=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')
            rss=$m
        fi
    done
}

ffmpeg_two_pass() {
    local clip=$1 threads=$2
    local args=(-nostdin -v error -y -i "$clip" -c:v mpeg2video -b:v 6000k -maxrate 9000k
        -bufsize 1835k -passlogfile "$work/ffmpeg_pass")
    [[ -n "$threads" ]] && args+=(-threads "$threads")
    ffmpeg "${args[@]}" -pass 1 -f null /dev/null && ffmpeg "${args[@]}" -pass 2 "$work/ffmpeg.m2v"
}
export -f ffmpeg_two_pass
export work

echo "load before: $(uptime)"
printf '%-14s %-12s %8s %8s %9s %9s %10s\n' clip encoder wall_s cpu_s rss_MiB speedup vs_ffmpeg
for clip in "${clips[@]}"; do
    name=$(basename "$clip" .y4m)
    ffmpeg_single="" ffmpeg_default=""
    if $with_ffmpeg; then
        measure bash -c 'ffmpeg_two_pass "$0" 1' "$clip"
        ffmpeg_single=$wall
        printf '%-14s %-12s %8s %8s %9d %9s %10s\n' "$name" "ffmpeg -t 1" "$wall" "$cpu" \
            $((rss / 1024)) - -
        measure bash -c 'ffmpeg_two_pass "$0" ""' "$clip"
        ffmpeg_default=$wall
        printf '%-14s %-12s %8s %8s %9d %9s %10s\n' "$name" "ffmpeg auto" "$wall" "$cpu" \
            $((rss / 1024)) - -
    fi
    reference="" single=""
    for t in $thread_counts; do
        stream=$work/${name}_t$t.m2v
        measure "$vomex" -i "$clip" -o "$stream" -b 6000 -maxbitrate 9000 -threads "$t"
        if [[ -z "$reference" ]]; then
            reference=$stream
            single=$wall
        else
            cmp -s "$reference" "$stream" || die "$stream differs from $reference"
        fi
        speedup=$(awk -v a="$single" -v b="$wall" 'BEGIN { printf "%.2f", a / b }')
        # Against ffmpeg with one thread for Vomex's first count, with its own default otherwise.
        versus=-
        if $with_ffmpeg; then
            base=$ffmpeg_default
            [[ "$t" == "1" ]] && base=$ffmpeg_single
            versus=$(awk -v f="$base" -v v="$wall" 'BEGIN { printf "%.2f", f / v }')
        fi
        printf '%-14s %-12s %8s %8s %9d %9s %10s\n' "$name" "vomex -t $t" "$wall" "$cpu" \
            $((rss / 1024)) "$speedup" "$versus"
    done
done
if $growth && [[ -f "$bottle_100" ]]; then
    echo "peak memory against clip length (bottle, 100 frames and whole):"
    for t in $thread_counts; do
        for clip in "$bottle_100" "$bottle"; do
            measure "$vomex" -i "$clip" -o "$work/growth.m2v" -b 6000 -maxbitrate 9000 -threads "$t"
            printf '  %-16s -threads %-3s %6d MiB\n' "$(basename "$clip" .y4m)" "$t" $((rss / 1024))
        done
    done
fi
echo "load after: $(uptime)"
echo "vs_ffmpeg: ffmpeg's wall time over Vomex's (above 1: Vomex is faster); for Vomex's first"
echo "thread count against ffmpeg -threads 1, for the others against ffmpeg's default threads."
