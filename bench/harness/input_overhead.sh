#!/usr/bin/env bash
# Decoding cost of the media file input.
#
# A 720x576 clip is encoded to MPEG-2 in an MPEG program stream (a DVD-like
# source), and that stream is decoded once more by ffmpeg into YUV4MPEG2: the
# same frames the media file source delivers. vomex then encodes both in two
# passes (-b 5000 -maxbitrate 8000). The two streams must be identical byte
# for byte (same frames in, same stream out); the figure is the share of the
# media-file encode's CPU time (user + system, from /usr/bin/time) that goes
# to reading the MPEG-2 file: (cpu(.mpg) - cpu(.y4m)) / cpu(.mpg). Each encode
# runs `runs` times and the least CPU time counts, the run least disturbed by
# other work on the machine.
#
# Usage: input_overhead.sh [frames (default 250)] [runs (default 3)] [vomex options...]
# (the options are added to both encodes, e.g. -profile best).

set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/vomex-input-overhead.XXXXXX)
trap 'rm -rf "$work"' EXIT
die() {
    echo "input_overhead: $*" >&2
    exit 1
}
# shellcheck source=measure.sh
source "$root/bench/harness/measure.sh"

frames=${1:-250}
runs=${2:-3}
options=("${@:3}")
harness_tools
build=$(harness_build)

"$build/tools/vomex_make_clip" "$work/clip.y4m" -size 720x576 -rate 25:1 -frames "$frames" >/dev/null
ffmpeg -v error -nostdin -i "$work/clip.y4m" -c:v mpeg2video -b:v 6M -maxrate 9M -bufsize 1835k \
    -g 12 -bf 2 -flags +ildct+ilme -f vob -y "$work/clip.mpg"
ffmpeg -v error -nostdin -i "$work/clip.mpg" -fps_mode passthrough -pix_fmt yuv420p \
    -f yuv4mpegpipe -y "$work/decoded.y4m"

# Least CPU seconds (user + system) of `runs` two-pass encodes of $1 into $2.
least_cpu() {
    local input=$1 output=$2 best="" cpu
    for ((run = 0; run < runs; run++)); do
        /usr/bin/time -f "%U %S" -o "$work/time.txt" \
            "$build/vomex" -i "$input" -o "$output" -b 5000 -maxbitrate 8000 "${options[@]}" \
            >/dev/null 2>"$work/encode.txt" || die "encoding $input failed: $(tail -3 "$work/encode.txt")"
        cpu=$(awk '{ printf "%.2f", $1 + $2 }' "$work/time.txt")
        if [[ -z "$best" ]] || awk -v a="$cpu" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$cpu
        fi
    done
    echo "$best"
}

y4m_cpu=$(least_cpu "$work/decoded.y4m" "$work/from_y4m.m2v")
mpg_cpu=$(least_cpu "$work/clip.mpg" "$work/from_mpg.m2v")
cmp -s "$work/from_y4m.m2v" "$work/from_mpg.m2v" ||
    die "the two inputs gave different streams: the media file source delivered other frames"

printf '%-34s %10s\n' "two-pass encode, ${frames} frames 720x576 ${options[*]}" "CPU s"
printf '%-34s %10s\n' "from YUV4MPEG2 (decoded.y4m)" "$y4m_cpu"
printf '%-34s %10s\n' "from MPEG-2 program stream (.mpg)" "$mpg_cpu"
awk -v y="$y4m_cpu" -v m="$mpg_cpu" \
    'BEGIN { printf "%-34s %9.1f%%  (target: under 15%%)\n", "decoding overhead", (m - y) * 100 / m }'
echo "streams identical: yes"
