#!/usr/bin/env bash
# Encodes one YUV4MPEG2 clip with Vomex and with ffmpeg's mpeg2video encoder
# under the same constraints (GOP 15 with 2 B-pictures, one thread, the same
# maximum bitrate and a 1,835,008-bit VBV buffer, the same average bitrate),
# decodes both and prints frames, bitrate, PSNR, SSIM and CPU time side by side.
# PSNR and SSIM pair decoded picture n with source frame n (see measure.sh);
# CPU time is the user + system time of the encoder process alone.
# bench/harness/check_measure.sh checks that pairing.
#
# Not part of the test suite: it needs ffmpeg and takes minutes on real clips.
#
#   bench/harness/compare.sh [options] CLIP.y4m
#   bench/harness/compare.sh [options] --demo     generated 720x576 clip, 100 frames
#   bench/harness/compare.sh [options] --bottle   ../shared/media/bottle.mp4, 250 frames
#   bench/harness/compare.sh [options] --media NAME   a benchmark clip of measure.sh's
#                                                 make_media_clip: bottle, book480, book576
#
# Options:
#   --mode mbr|cq|2pass  Vomex rate control (default mbr): constant quantizer
#                        with maximum-bitrate check, plain constant quantizer,
#                        or two passes at --bitrate
#   --quant Q            quantizer of the constant-quantizer modes (default 4)
#   --maxrate KBPS       maximum bitrate in kbit/s (default 9000)
#   --bitrate KBPS       average bitrate of the two-pass mode (default 6000)
#   --ffmpeg-two-pass    ffmpeg codes in two passes as well (its CPU time is both passes)
#   --ffmpeg-qmin Q      lowest quantizer ffmpeg may use (default its own, 2); on
#                        easy clips its floor keeps it under high targets
#   --vomex PATH         the vomex binary (default $VOMEX, else built in build-harness/)
#   --repeat N           run each encoder N times and keep its lowest CPU time
#                        (default 1); the machine's other load only adds time
#   --work DIR           where the streams and logs go (default a new temporary folder)
#   --gop fixed|auto     Vomex codes GOPs of 15 with 2 B-pictures (default) or chooses
#                        them itself; ffmpeg always codes 15/2
#   --vomex-args "ARGS"  more Vomex options (split at spaces), e.g. "-profile best"
#   --no-ffmpeg          code and measure the Vomex stream only
#   --per-type           PSNR-Y and SSIM per picture type (I, P, B) as well
#   --bits               the bit account of both streams side by side (vomex_bit_account)
#
# For scripts, every measured stream also leaves one line in WORK/results.txt
# (and on standard output):
#   RESULT encoder frames errors kbit/s PSNR-Y PSNR-avg SSIM CPU-s
# and, with --per-type, one per picture type in WORK/results.txt:
#   TYPE encoder type pictures PSNR-Y SSIM
#
# In the constant-quantizer modes ffmpeg is given Vomex's measured bitrate as
# its average (-b:v), so both streams spend about the same number of bits.
set -euo pipefail
shopt -s inherit_errexit

root=$(cd "$(dirname "$0")/../.." && pwd)
mode=mbr
quant=4
maxrate=9000
bitrate=6000
vomex=${VOMEX:-}
work=""
clip=""
make_clip=""
ffmpeg_passes=1
ffmpeg_qmin=""
repeat=1
gop=fixed
vomex_extra=""
run_ffmpeg=1
per_type=0
bits=0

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
        --ffmpeg-two-pass) ffmpeg_passes=2; shift ;;
        --ffmpeg-qmin) ffmpeg_qmin=$2; shift 2 ;;
        --repeat) repeat=$2; shift 2 ;;
        --vomex) vomex=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        --demo) make_clip=demo; shift ;;
        --bottle) make_clip=bottle; shift ;;
        --media) make_clip=$2; shift 2 ;;
        --gop) gop=$2; shift 2 ;;
        --vomex-args) vomex_extra=$2; shift 2 ;;
        --no-ffmpeg) run_ffmpeg=0; shift ;;
        --per-type) per_type=1; shift ;;
        --bits) bits=1; shift ;;
        -h|--help) usage 0 ;;
        -*) echo "unknown option $1" >&2; usage ;;
        *) clip=$1; shift ;;
    esac
done
case "$mode" in mbr|cq|2pass) ;; *) echo "unknown mode $mode" >&2; usage ;; esac
case "$gop" in fixed|auto) ;; *) echo "unknown GOP mode $gop" >&2; usage ;; esac
[[ "$repeat" =~ ^[1-9][0-9]*$ ]] || { echo "--repeat needs a positive count" >&2; usage; }
[[ -z "$ffmpeg_qmin" || "$ffmpeg_qmin" =~ ^[1-9][0-9]*$ ]] || { echo "--ffmpeg-qmin needs a quantizer" >&2; usage; }
[[ -n "$clip" || -n "$make_clip" ]] || usage

die() { echo "compare.sh: $*" >&2; exit 1; }

# shellcheck source=measure.sh
source "$root/bench/harness/measure.sh"
harness_tools

if [[ -z "$work" ]]; then work=$(mktemp -d /tmp/vomex_compare.XXXXXX); fi
mkdir -p "$work"
work=$(cd "$work" && pwd)
: >"$work/results.txt"
# The raw pictures are large and only needed while measuring.
trap 'rm -f "$work"/*.yuv' EXIT

build=""
if [[ -z "$vomex" ]]; then build=$(harness_build); vomex=$build/vomex; fi
[[ -x "$vomex" ]] || die "no vomex binary at $vomex"

case "$make_clip" in
    demo)
        clip=$work/demo.y4m
        if [[ ! -f "$clip" ]]; then
            make_clip_tool=$(dirname "$vomex")/tools/vomex_make_clip
            [[ -x "$make_clip_tool" ]] || make_clip_tool=$(harness_build)/tools/vomex_make_clip
            "$make_clip_tool" "$clip" -size 720x576 -frames 100
        fi ;;
    "") ;;
    *)
        clip=$work/$make_clip.y4m
        make_media_clip "$make_clip" "$clip" ;;
esac
[[ -f "$clip" ]] || die "no clip $clip"

# Size and frame rate from the YUV4MPEG2 header; the frame count is that of
# the source pictures unwrapped into a raw file, which the decoded streams must match.
y4m_geometry "$clip"
source_raw=$work/source.yuv
to_raw "$clip" "$source_raw"
((decode_errors == 0)) || die "ffmpeg reports errors reading $clip, see $work/decode_errors.txt"
frames=$raw_count
container_frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries \
    stream=nb_read_packets -of csv=p=0 "$clip" | head -n 1 | tr -dc 0-9)
[[ "$container_frames" == "$frames" ]] ||
    die "$clip has $container_frames frames but $frames were read from it"

# Runs a command and leaves the user + system CPU seconds of that process
# (and of any child it waited for) in $cpu.
cpu=0
timed() {
    local t
    /usr/bin/time -f '%U %S' -o "$work/time.txt" "$@" >/dev/null 2>>"$work/stderr.txt" || return 1
    t=$(tail -n 1 "$work/time.txt")
    cpu=$(awk '{ printf "%.2f", $1 + $2 }' <<<"$t")
}

kbps_of() {  # stream, frames
    local bytes
    bytes=$(stat -c %s "$1")
    awk -v b="$bytes" -v f="$2" -v r="$fps" 'BEGIN { printf "%.0f", b * 8 * r / f / 1000 }'
}

# Vomex. Standard input is not a terminal, so it runs without its interactive view.
# One thread, where the program can use more.
vomex_stream=$work/vomex.m2v
read -r -a vomex_args <<<"$vomex_extra"
if [[ "$gop" == fixed ]]; then vomex_args+=(-gop 15 2); fi
if "$vomex" --help 2>&1 | grep -q -- '-threads'; then vomex_args+=(-threads 1); fi
ini=$work/vomex.ini
case "$mode" in
    mbr) printf '*CQ_MAXBITRATE %s\n' "$quant" >"$ini"; rate_args=(-maxbitrate "$maxrate") ;;
    cq) printf '*CQ %s\n' "$quant" >"$ini"; rate_args=(-maxbitrate "$maxrate") ;;
    2pass) : >"$ini"; rate_args=(-b "$bitrate" -maxbitrate "$maxrate") ;;
esac
: >"$work/stderr.txt"
lowest() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (a == "" || b < a) ? b : a }'; }
vomex_cpu=""
for ((run = 0; run < repeat; ++run)); do
    rm -f "$work/vomex.log"
    timed "$vomex" -i "$clip" -o "$vomex_stream" -ini "$ini" "${rate_args[@]}" "${vomex_args[@]}" \
        -log "$work/vomex.log" </dev/null || die "vomex failed, see $work/stderr.txt"
    vomex_cpu=$(lowest "$vomex_cpu" "$cpu")
done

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
ffmpeg_args=(-threads 1 -i "$clip" -c:v mpeg2video -threads 1 -g 15 -bf 2 -b:v "${target}k"
    -maxrate "${ffmpeg_maxrate}k" -bufsize 1835008)
# ffmpeg's floor is in lambda units as well as quantizers (118 per quantizer step).
if [[ -n "$ffmpeg_qmin" ]]; then ffmpeg_args+=(-qmin "$ffmpeg_qmin" -lmin $((ffmpeg_qmin * 118))); fi
ffmpeg_cpu=""
for ((run = 0; run < repeat * run_ffmpeg; ++run)); do
    if ((ffmpeg_passes == 2)); then
        passlog=$work/ffmpeg_pass
        timed ffmpeg -v error -nostdin -y "${ffmpeg_args[@]}" -pass 1 -passlogfile "$passlog" \
            -f null /dev/null || die "ffmpeg pass 1 failed, see $work/stderr.txt"
        pass1=$cpu
        timed ffmpeg -v error -nostdin -y "${ffmpeg_args[@]}" -pass 2 -passlogfile "$passlog" \
            -f mpeg2video "$ffmpeg_stream" || die "ffmpeg pass 2 failed, see $work/stderr.txt"
        cpu=$(awk -v a="$pass1" -v b="$cpu" 'BEGIN { printf "%.2f", a + b }')
    else
        timed ffmpeg -v error -nostdin -y "${ffmpeg_args[@]}" -f mpeg2video "$ffmpeg_stream" ||
            die "ffmpeg failed, see $work/stderr.txt"
    fi
    ffmpeg_cpu=$(lowest "$ffmpeg_cpu" "$cpu")
done

# Decoding: errors, picture count, then PSNR and SSIM against the source,
# picture by picture, and per picture type when asked.
measure() {  # stream name -> "frames errors kbps psnr_y psnr_avg ssim min_psnr_y"
    local stream=$1 raw=$work/$2.yuv metrics
    to_raw "$stream" "$raw"
    ((raw_count == frames)) ||
        die "$stream decodes to $raw_count pictures, the source has $frames: no picture-accurate comparison"
    metrics=$(compare_raw "$raw" "$source_raw" "$frames" "$work/$2.psnr.txt" "$work/$2.ssim.txt")
    rm -f "$raw"
    read -r y a s lo _ <<<"$metrics"
    echo "$raw_count $decode_errors $(kbps_of "$stream" "$raw_count") $y $a $s $lo"
}
encoders=(vomex)
streams=("$vomex_stream")
cpus=("$vomex_cpu")
if ((run_ffmpeg)); then encoders+=(ffmpeg); streams+=("$ffmpeg_stream"); cpus+=("$ffmpeg_cpu"); fi
rows=()
for k in "${!encoders[@]}"; do rows+=("$(measure "${streams[k]}" "${encoders[k]}")"); done

echo
echo "clip: $clip ($frames frames, $rate fps)"
echo "vomex mode: $mode, quantizer $quant, maximum ${maxrate} kbit/s, GOP $gop${vomex_extra:+, options $vomex_extra}"
if ((run_ffmpeg)); then
    echo "ffmpeg average ${target} kbit/s, maximum ${ffmpeg_maxrate} kbit/s, $ffmpeg_passes pass(es)${ffmpeg_qmin:+, qmin $ffmpeg_qmin}"
    if [[ -n "$note" ]]; then echo "note: $note"; fi
    read -r _ _ f_kbps _ <<<"${rows[1]}"
    if ((f_kbps * 10 < target * 9)); then
        echo "note: ffmpeg spent ${f_kbps} of its ${target} kbit/s, so the two are not at the same" \
            "bitrate (on easy clips its quantizer floor, -qmin ${ffmpeg_qmin:-2}, stops it)"
    fi
fi
echo "CPU s: lowest of $repeat run(s) of each encoder, user + system time of the encoder process"
printf '%-10s %7s %7s %9s %8s %9s %10s %7s %8s %9s\n' encoder frames errors "kbit/s" "PSNR-Y" \
    "PSNR-avg" "min-PSNR-Y" SSIM "CPU s" "fps(CPU)"
for k in "${!encoders[@]}"; do
    read -r n errors kbps y a s lo <<<"${rows[k]}"
    printf '%-10s %7s %7s %9s %8.3f %9.3f %10.2f %7.4f %8.2f %9.1f\n' "${encoders[k]}" "$n" "$errors" \
        "$kbps" "$y" "$a" "$lo" "$s" "${cpus[k]}" \
        "$(awk -v f="$n" -v c="${cpus[k]}" 'BEGIN { print (c > 0 ? f / c : 0) }')"
done
if ((run_ffmpeg)); then
    awk -v v="$vomex_cpu" -v f="$ffmpeg_cpu" 'BEGIN {
        if (v > 0) printf "speed ratio (ffmpeg CPU / Vomex CPU): %.2f\n", f / v }'
fi
if ((per_type)); then
    echo "per picture type (PSNR-Y from the type's mean squared error, SSIM its mean):"
    printf '%-10s %5s %9s %8s %7s\n' encoder type pictures PSNR-Y SSIM
    for k in "${!encoders[@]}"; do
        while read -r t n y s; do
            printf '%-10s %5s %9s %8.3f %7.4f\n' "${encoders[k]}" "$t" "$n" "$y" "$s"
            echo "TYPE ${encoders[k]} $t $n $y $s" >>"$work/results.txt"
        done < <(per_type_quality "${streams[k]}" "$work/${encoders[k]}.psnr.txt" "$work/${encoders[k]}.ssim.txt")
    done
fi
for k in "${!encoders[@]}"; do
    read -r n errors kbps y a s _ <<<"${rows[k]}"
    echo "RESULT ${encoders[k]} $n $errors $kbps $y $a $s ${cpus[k]}" | tee -a "$work/results.txt"
done
if ((bits)); then
    account=${VOMEX_BIT_ACCOUNT:-}
    if [[ -z "$account" ]]; then account=${build:-$(harness_build)}/bench/analysis/vomex_bit_account; fi
    args=()
    for k in "${!encoders[@]}"; do args+=("${encoders[k]}=${streams[k]}"); done
    echo
    "$account" "${args[@]}" | tee "$work/bits.txt"
fi
echo "streams and logs in $work"
