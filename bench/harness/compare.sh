#!/usr/bin/env bash
# Encodes one YUV4MPEG2 clip with Vomex and with ffmpeg's mpeg2video encoder
# under the same constraints (GOP 15 with 2 B-pictures, one thread, the same
# maximum bitrate and a 1,835,008-bit VBV buffer, the same average bitrate),
# decodes both and prints frames, bitrate, PSNR, SSIM and CPU time side by side.
#
# Not part of the test suite: it needs ffmpeg and takes minutes on real clips.
#
#   bench/harness/compare.sh [options] CLIP.y4m
#   bench/harness/compare.sh [options] --demo     generated 720x576 clip, 100 frames
#   bench/harness/compare.sh [options] --bottle   ../shared/media/bottle.mp4, 250 frames
#
# Options:
#   --mode mbr|cq|2pass  Vomex rate control (default mbr): constant quantizer
#                        with maximum-bitrate check, plain constant quantizer,
#                        or two passes at --bitrate
#   --quant Q            quantizer of the constant-quantizer modes (default 4)
#   --maxrate KBPS       maximum bitrate in kbit/s (default 9000)
#   --bitrate KBPS       average bitrate of the two-pass mode (default 6000)
#   --vomex PATH         the vomex binary (default $VOMEX, else built in build-harness/)
#   --work DIR           where the streams and logs go (default a new temporary folder)
#
# In the constant-quantizer modes ffmpeg is given Vomex's measured bitrate as
# its average (-b:v), so both streams spend about the same number of bits.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
mode=mbr
quant=4
maxrate=9000
bitrate=6000
vomex=${VOMEX:-}
work=""
clip=""
make_clip=""

usage() {
    sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
    exit "${1:-2}"
}

while (($#)); do
    case "$1" in
        --mode) mode=$2; shift 2 ;;
        --quant) quant=$2; shift 2 ;;
        --maxrate) maxrate=$2; shift 2 ;;
        --bitrate) bitrate=$2; shift 2 ;;
        --vomex) vomex=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        --demo) make_clip=demo; shift ;;
        --bottle) make_clip=bottle; shift ;;
        -h|--help) usage 0 ;;
        -*) echo "unknown option $1" >&2; usage ;;
        *) clip=$1; shift ;;
    esac
done
case "$mode" in mbr|cq|2pass) ;; *) echo "unknown mode $mode" >&2; usage ;; esac
[[ -n "$clip" || -n "$make_clip" ]] || usage

die() { echo "compare.sh: $*" >&2; exit 1; }

if ! command -v ffmpeg >/dev/null || ! command -v ffprobe >/dev/null; then
    echo "installing ffmpeg..." >&2
    apt-get install -y ffmpeg >/dev/null || die "ffmpeg is missing and could not be installed"
fi

if [[ -z "$work" ]]; then work=$(mktemp -d /tmp/vomex_compare.XXXXXX); fi
mkdir -p "$work"
work=$(cd "$work" && pwd)

build_tools() {
    local dir=$root/build-harness
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOMEX_BUILD_TESTS=OFF \
        -DVOMEX_BUILD_BENCH=OFF >/dev/null
    cmake --build "$dir" --target vomex vomex_make_clip -j2 >/dev/null
    echo "$dir"
}
if [[ -z "$vomex" ]]; then vomex=$(build_tools)/vomex; fi
[[ -x "$vomex" ]] || die "no vomex binary at $vomex"

case "$make_clip" in
    demo)
        clip=$work/demo.y4m
        if [[ ! -f "$clip" ]]; then
            make_clip_tool=$(dirname "$vomex")/tools/vomex_make_clip
            [[ -x "$make_clip_tool" ]] || make_clip_tool=$(build_tools)/tools/vomex_make_clip
            "$make_clip_tool" "$clip" -size 720x576 -frames 100
        fi ;;
    bottle)
        clip=$work/bottle_576.y4m
        source_video=$root/../shared/media/bottle.mp4
        [[ -f "$source_video" ]] || die "no $source_video"
        if [[ ! -f "$clip" ]]; then
            ffmpeg -v error -y -i "$source_video" -vf scale=720:576:flags=lanczos -r 25 \
                -frames:v 250 -pix_fmt yuv420p "$clip"
        fi ;;
esac
[[ -f "$clip" ]] || die "no clip $clip"

# Frame rate from the YUV4MPEG2 header, frame count from the container.
header=$(head -c 200 "$clip" | head -n 1)
[[ "$header" == YUV4MPEG2* ]] || die "$clip is not a YUV4MPEG2 file"
rate=$(sed -n 's/.* F\([0-9]*:[0-9]*\).*/\1/p' <<<"$header")
[[ -n "$rate" ]] || die "no frame rate in the header of $clip"
fps=$(awk -F: '{ printf "%.6f", $1 / $2 }' <<<"$rate")
frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets \
    -of csv=p=0 "$clip" | head -n 1 | tr -dc 0-9)

# Runs a command and leaves its user + system CPU seconds in $cpu.
cpu=0
timed() {
    local TIMEFORMAT='%U %S' t
    t=$( { time "$@" >/dev/null 2>>"$work/stderr.txt"; } 2>&1 ) || return 1
    cpu=$(awk '{ printf "%.2f", $1 + $2 }' <<<"$t")
}

kbps_of() {  # stream, frames
    local bytes
    bytes=$(stat -c %s "$1")
    awk -v b="$bytes" -v f="$2" -v r="$fps" 'BEGIN { printf "%.0f", b * 8 * r / f / 1000 }'
}

# Vomex. Standard input is not a terminal, so it runs without its interactive view.
vomex_stream=$work/vomex.m2v
ini=$work/vomex.ini
case "$mode" in
    mbr) printf '*CQ_MAXBITRATE %s\n' "$quant" >"$ini"; rate_args=(-maxbitrate "$maxrate") ;;
    cq) printf '*CQ %s\n' "$quant" >"$ini"; rate_args=(-maxbitrate "$maxrate") ;;
    2pass) : >"$ini"; rate_args=(-b "$bitrate" -maxbitrate "$maxrate") ;;
esac
: >"$work/stderr.txt"
timed "$vomex" -i "$clip" -o "$vomex_stream" -ini "$ini" "${rate_args[@]}" -gop 15 2 \
    -log "$work/vomex.log" </dev/null || die "vomex failed, see $work/stderr.txt"
vomex_cpu=$cpu

# ffmpeg at the same average bitrate. It refuses an average above its
# maximum: the plain constant-quantizer mode has no maximum, so ffmpeg's is
# raised to the average; in the maximum-bitrate mode a stream whose groups
# could not all get under the maximum is matched at the maximum.
note=""
ffmpeg_maxrate=$maxrate
if [[ "$mode" == 2pass ]]; then
    target=$bitrate
else
    target=$(kbps_of "$vomex_stream" "$frames")
fi
if ((target > maxrate)); then
    if [[ "$mode" == cq ]]; then
        ffmpeg_maxrate=$target
        note="ffmpeg maximum raised to the average, ${target} kbit/s"
    else
        note="Vomex averaged ${target} kbit/s, over the maximum; ffmpeg is given the maximum"
        target=$maxrate
    fi
fi
ffmpeg_stream=$work/ffmpeg.m2v
timed ffmpeg -v error -y -threads 1 -i "$clip" -c:v mpeg2video -threads 1 -g 15 -bf 2 \
    -b:v "${target}k" -maxrate "${ffmpeg_maxrate}k" -bufsize 1835008 -f mpeg2video \
    "$ffmpeg_stream" </dev/null || die "ffmpeg failed, see $work/stderr.txt"
ffmpeg_cpu=$cpu

# Decoding: errors, picture count, then PSNR and SSIM against the source.
measure() {  # stream -> "frames errors kbps psnr_y psnr_avg ssim"
    local stream=$1 decoded errors metrics
    errors=$(ffmpeg -v error -threads 1 -i "$stream" -f null - 2>&1 </dev/null | wc -l)
    decoded=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries \
        stream=nb_read_frames -of csv=p=0 "$stream" | head -n 1 | tr -dc 0-9)
    metrics=$(ffmpeg -hide_banner -threads 1 -i "$stream" -i "$clip" -lavfi \
        '[0:v]split[a][b];[1:v]split[c][d];[a][c]psnr;[b][d]ssim' -f null - 2>&1 </dev/null)
    awk -v n="$decoded" -v e="$errors" -v k="$(kbps_of "$stream" "$decoded")" '
        /Parsed_psnr/ { for (i = 1; i <= NF; ++i) { split($i, kv, ":");
                          if (kv[1] == "y") y = kv[2]; if (kv[1] == "average") a = kv[2] } }
        /Parsed_ssim/ { for (i = 1; i <= NF; ++i) { split($i, kv, ":");
                          if (kv[1] == "All") s = kv[2] } }
        END { printf "%s %s %s %s %s %s", n, e, k, y, a, s }' <<<"$metrics"
}
read -r v_frames v_errors v_kbps v_psnr_y v_psnr_avg v_ssim <<<"$(measure "$vomex_stream")"
read -r f_frames f_errors f_kbps f_psnr_y f_psnr_avg f_ssim <<<"$(measure "$ffmpeg_stream")"

echo
echo "clip: $clip ($frames frames, $rate fps)"
echo "vomex mode: $mode, quantizer $quant, maximum ${maxrate} kbit/s; ffmpeg average ${target} kbit/s"
if [[ -n "$note" ]]; then echo "note: $note"; fi
printf '%-10s %7s %7s %9s %8s %9s %7s %8s %9s\n' encoder frames errors "kbit/s" "PSNR-Y" \
    "PSNR-avg" SSIM "CPU s" "fps(CPU)"
row() {
    printf '%-10s %7s %7s %9s %8.3f %9.3f %7.4f %8.2f %9.1f\n' "$1" "$2" "$3" "$4" "$5" "$6" \
        "$7" "$8" "$(awk -v f="$2" -v c="$8" 'BEGIN { print (c > 0 ? f / c : 0) }')"
}
row vomex "$v_frames" "$v_errors" "$v_kbps" "$v_psnr_y" "$v_psnr_avg" "$v_ssim" "$vomex_cpu"
row ffmpeg "$f_frames" "$f_errors" "$f_kbps" "$f_psnr_y" "$f_psnr_avg" "$f_ssim" "$ffmpeg_cpu"
awk -v v="$vomex_cpu" -v f="$ffmpeg_cpu" 'BEGIN {
    if (v > 0) printf "speed ratio (ffmpeg CPU / Vomex CPU): %.2f\n", f / v }'
echo "streams and logs in $work"
