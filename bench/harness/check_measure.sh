#!/usr/bin/env bash
# Checks that the harness's quality measurement pairs pictures correctly.
#
# Encodes the generated moving 720x576 clip with Vomex at constant quantizer,
# then:
#   1. measures the stream against a lossless (FFV1) copy of its own decoded
#      pictures: every picture must come out identical (PSNR inf, SSIM 1);
#   2. measures it against the source, and against the source shifted by one
#      frame either way: the unshifted pairing must score best, or the
#      measurement cannot tell a right pairing from a wrong one;
#   3. prints, for contrast, what the psnr filter reports when it pairs the
#      raw elementary stream with the lossless copy by guessed timestamps.
# Exits non-zero when check 1 or 2 fails.
#
#   bench/harness/check_measure.sh [--vomex PATH] [--work DIR] [--frames N]
set -euo pipefail
shopt -s inherit_errexit

root=$(cd "$(dirname "$0")/../.." && pwd)
vomex=${VOMEX:-}
work=""
clip_frames=100
while (($#)); do
    case "$1" in
        --vomex) vomex=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        --frames) clip_frames=$2; shift 2 ;;
        -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

die() { echo "check_measure.sh: $*" >&2; exit 1; }
# shellcheck source=measure.sh
source "$root/bench/harness/measure.sh"
harness_tools

if [[ -z "$work" ]]; then work=$(mktemp -d /tmp/vomex_check.XXXXXX); fi
mkdir -p "$work"
work=$(cd "$work" && pwd)
trap 'rm -f "$work"/*.yuv' EXIT

if [[ -z "$vomex" ]]; then vomex=$(harness_build)/vomex; fi
make_clip_tool=$(dirname "$vomex")/tools/vomex_make_clip
[[ -x "$make_clip_tool" ]] || make_clip_tool=$(harness_build)/tools/vomex_make_clip

clip=$work/check.y4m
"$make_clip_tool" "$clip" -size 720x576 -frames "$clip_frames" >/dev/null
y4m_geometry "$clip"
stream=$work/check.m2v
printf '*CQ 4\n' >"$work/check.ini"
"$vomex" -i "$clip" -o "$stream" -ini "$work/check.ini" -maxbitrate 9000 -gop 15 2 \
    -log "$work/check.log" </dev/null >/dev/null 2>"$work/stderr.txt" ||
    die "vomex failed, see $work/stderr.txt"

failed=0
fail() { echo "FAIL: $*"; failed=1; }

to_raw "$clip" "$work/source.yuv"
frames=$raw_count
to_raw "$stream" "$work/decoded.yuv"
echo "source $frames frames, stream decodes to $raw_count pictures with $decode_errors error lines"
((raw_count == frames)) || die "the stream and the source differ in picture count"

# 1. Against a lossless copy of its own pictures.
lossless=$work/check_lossless.mkv
ffmpeg -v error -nostdin -threads 1 -i "$stream" -fps_mode passthrough -c:v ffv1 -y "$lossless"
to_raw "$lossless" "$work/lossless.yuv"
((raw_count == frames)) || fail "the lossless copy holds $raw_count pictures, not $frames"
read -r y _ s _ <<<"$(compare_raw "$work/decoded.yuv" "$work/lossless.yuv" "$frames" "$work/lossless.psnr.txt")"
identical=$(grep -c 'psnr_y:inf' "$work/lossless.psnr.txt" || true)
echo "1. stream against its lossless copy: PSNR-Y $y, SSIM $s, $identical of $frames pictures identical"
((identical == frames)) || fail "only $identical of $frames pictures match their lossless copy"
[[ "$s" == 1.000000 ]] || fail "SSIM against the lossless copy is $s, not 1"

# 2. Against the source, unshifted and shifted by one frame.
read -r aligned _ _ lo hi <<<"$(compare_raw "$work/decoded.yuv" "$work/source.yuv" "$frames" "$work/aligned.psnr.txt")"
echo "2. against the source: PSNR-Y $aligned (pictures from $lo to $hi dB)"
skip_first() { tail -c +$((frame_bytes + 1)) "$1" >"$2"; }
drop_last() { head -c $(((frames - 1) * frame_bytes)) "$1" >"$2"; }
skip_first "$work/decoded.yuv" "$work/a.yuv"
drop_last "$work/source.yuv" "$work/b.yuv"
read -r late _ <<<"$(compare_raw "$work/a.yuv" "$work/b.yuv" $((frames - 1)) "$work/late.psnr.txt")"
drop_last "$work/decoded.yuv" "$work/a.yuv"
skip_first "$work/source.yuv" "$work/b.yuv"
read -r early _ <<<"$(compare_raw "$work/a.yuv" "$work/b.yuv" $((frames - 1)) "$work/early.psnr.txt")"
echo "   picture n against source frame n-1: PSNR-Y $late; against frame n+1: $early"
awk -v a="$aligned" -v l="$late" -v e="$early" 'BEGIN { exit !(a > l && a > e) }' ||
    fail "the unshifted pairing does not score best"

# 3. The elementary stream paired with the lossless copy by timestamps, for contrast.
guessed=$(ffmpeg -hide_banner -nostdin -threads 1 -i "$stream" -i "$lossless" -lavfi '[0:v][1:v]psnr' \
    -f null - 2>&1 | sed -n 's/.*Parsed_psnr.* y:\([^ ]*\) .*/\1/p')
echo "3. for contrast, timestamp pairing of the raw stream with its own lossless copy: PSNR-Y ${guessed:-?}"

if ((failed)); then echo "measurement check FAILED (files in $work)"; exit 1; fi
echo "measurement check passed (files in $work)"
