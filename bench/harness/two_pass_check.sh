#!/usr/bin/env bash
# Two-pass rate check on real footage.
#
# Encodes each YUV4MPEG2 clip with the two-pass mode at several average
# bitrates under one maximum bitrate, then measures every stream:
#   - average bitrate from the file size (bytes x 8 x fps / frames) and its
#     error against the target;
#   - bitrate of every GOP: a GOP's bytes run from the sequence header before
#     its group start code to the next sequence header (or to the next group
#     start code when no sequence header comes first); GOP bitrate =
#     bytes x 8 x fps / pictures; GOPs above the maximum are listed;
#   - a decoder buffer check: picture sizes in bits (the headers before a
#     picture counted with it), a 1,835,008-bit buffer filled at the maximum
#     bitrate, full at the first picture's decode time, each picture removed
#     at once at its decode time (one picture per frame period, coding order);
#     a picture bigger than the buffer fullness is an underflow;
#   - decoding with ffmpeg's two MPEG-2 decoders (mpeg2video and mpegvideo):
#     no error message, and the decoded picture count equals the frame count.
# Encoder CPU time (user + system) comes from /usr/bin/time. One encode runs
# at a time.
#
# Usage: two_pass_check.sh [-v vomex] [-w workdir] [-m max_kbps|avg] [-t "t1 t2 .."]
#                          [--vomex-args "..."] clip.y4m...
#   -v  encoder binary (default: a Release build in /tmp/two-pass-check-build)
#   -w  folder for streams, logs and reports (default /tmp/two-pass-check)
#   -m  maximum bitrate in kbit/s (default 8000); avg: each encode's maximum
#       equals its average
#   -t  average bitrates to try in kbit/s (default "3000 5000 7000 8000")
#   --vomex-args  further encoder options for every encode (e.g. "-hq")
# Prints one table row per encode and writes the per-stream details to
# <workdir>/<clip>_<target>/report.txt.

set -euo pipefail

die() { echo "two_pass_check: $*" >&2; exit 1; }

root=$(cd "$(dirname "$0")/../.." && pwd)
vomex=""
work=/tmp/two-pass-check
max_kbps=8000
targets="3000 5000 7000 8000"
vbv_bits=1835008
vomex_args=""

# The one long option, taken out before getopts sees the short ones.
args=()
while [[ $# -gt 0 ]]; do
    case $1 in
        --vomex-args) [[ $# -ge 2 ]] || die "--vomex-args needs a value"; vomex_args=$2; shift 2 ;;
        --vomex-args=*) vomex_args=${1#*=}; shift ;;
        *) args+=("$1"); shift ;;
    esac
done
set -- "${args[@]}"

while getopts "v:w:m:t:" opt; do
    case $opt in
        v) vomex=$OPTARG ;;
        w) work=$OPTARG ;;
        m) max_kbps=$OPTARG ;;
        t) targets=$OPTARG ;;
        *) die "unknown option" ;;
    esac
done
shift $((OPTIND - 1))
[[ $# -ge 1 ]] || die "usage: two_pass_check.sh [-v vomex] [-w workdir] [-m max|avg] [-t targets] [--vomex-args ARGS] clip.y4m..."
[[ "$max_kbps" == avg || "$max_kbps" =~ ^[0-9]+$ ]] || die "-m takes kbit/s or avg"

command -v ffmpeg >/dev/null || die "ffmpeg is missing"
command -v python3 >/dev/null || die "python3 is missing"
[[ -x /usr/bin/time ]] || die "/usr/bin/time is missing"

if [[ -z "$vomex" ]]; then
    build=/tmp/two-pass-check-build
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOMEX_BUILD_TESTS=OFF \
        -DVOMEX_BUILD_BENCH=OFF >/dev/null
    cmake --build "$build" --target vomex -j2 >/dev/null
    vomex=$build/vomex
fi
[[ -x "$vomex" ]] || die "$vomex is not executable"
mkdir -p "$work"

# Sets fps (decimal) and frames from the YUV4MPEG2 header and file size of $1.
y4m_info() {
    local header w h rate num den frame_bytes size
    header=$(head -c 200 "$1" | head -n 1)
    [[ "$header" == YUV4MPEG2* ]] || die "$1 is not a YUV4MPEG2 file"
    w=$(sed -n 's/.* W\([0-9]*\).*/\1/p' <<<"$header")
    h=$(sed -n 's/.* H\([0-9]*\).*/\1/p' <<<"$header")
    rate=$(sed -n 's/.* F\([0-9]*:[0-9]*\).*/\1/p' <<<"$header")
    num=${rate%%:*}
    den=${rate##*:}
    frame_bytes=$((w * h * 3 / 2 + 6))
    size=$(stat -L -c %s "$1")
    frames=$(((size - ${#header} - 1) / frame_bytes))
    fps=$(python3 -c "print($num / $den)")
}

# Stream analysis: average rate, GOP rates, buffer simulation. Prints
# "kbps err gops_over underflows min_fullness pictures" on its last line.
analyse() {
    python3 - "$@" <<'EOF'
import sys

path, fps, frames, target, max_kbps, vbv = sys.argv[1:7]
fps, frames, target, max_kbps, vbv = float(fps), int(frames), float(target), float(max_kbps), int(vbv)
data = open(path, 'rb').read()

codes = []  # (position, code byte)
i = data.find(b'\x00\x00\x01')
while i >= 0 and i + 3 < len(data):
    codes.append((i, data[i + 3]))
    i = data.find(b'\x00\x00\x01', i + 3)

SEQ, GOP, PIC = 0xB3, 0xB8, 0x00
is_slice = lambda c: 0x01 <= c <= 0xAF

kbps = len(data) * 8 * fps / frames / 1000
err = (kbps - target) / target * 100
print(f"file {path}: {len(data)} bytes, {frames} frames at {fps:.5f} fps")
print(f"average {kbps:.1f} kbit/s, target {target:.0f}, error {err:+.2f} %")

# Picture units: a new unit starts at the first sequence, group or picture
# start code after a slice (or at the stream start), so the headers before a
# picture are counted with it.
units = []  # [start, picture count]
in_slices = True
for pos, c in codes:
    if c in (SEQ, GOP, PIC) and in_slices:
        units.append([pos, 0])
        in_slices = False
    if c == PIC:
        units[-1][1] += 1
    if is_slice(c):
        in_slices = True
bad = [u for u in units if u[1] != 1]
if bad:
    print(f"warning: {len(bad)} picture units without exactly one picture start code")
sizes = [(units[k + 1][0] if k + 1 < len(units) else len(data)) - units[k][0] for k in range(len(units))]
pictures = sum(1 for _, c in codes if c == PIC)

# GOPs: from the sequence header before a group start code (when no other
# group start code lies between them) to the next GOP's start.
gop_starts = []
last_seq = None
for pos, c in codes:
    if c == SEQ:
        last_seq = pos
    elif c == GOP:
        gop_starts.append(last_seq if last_seq is not None else pos)
        last_seq = None
gops_over = []
print(f"{len(gop_starts)} GOPs (kbit/s, pictures):")
line = []
for k, start in enumerate(gop_starts):
    end = gop_starts[k + 1] if k + 1 < len(gop_starts) else len(data)
    n = sum(1 for pos, c in codes if c == PIC and start <= pos < end)
    rate = (end - start) * 8 * fps / n / 1000 if n else 0.0
    line.append(f"{rate:.0f}/{n}")
    if rate > max_kbps:
        gops_over.append((k, rate, n))
for k in range(0, len(line), 10):
    print("  " + " ".join(line[k:k + 10]))
for k, rate, n in gops_over:
    print(f"GOP {k} over the maximum: {rate:.1f} kbit/s over {n} pictures")

# Buffer: full at the first picture, filled at the maximum rate, capped at its size.
fill = max_kbps * 1000 / fps
fullness = float(vbv)
underflows = []
min_full = float(vbv)
for k, s in enumerate(sizes):
    bits = s * 8
    if bits > fullness:
        underflows.append((k, bits, fullness))
    fullness -= bits
    min_full = min(min_full, fullness)
    fullness = min(float(vbv), fullness + fill)
for k, bits, f in underflows[:20]:
    print(f"underflow at picture {k} (coding order): {bits} bits, buffer {f:.0f}")
print(f"buffer: {len(underflows)} underflows, lowest fullness after removal {min_full:.0f} bits, "
      f"largest picture {max(sizes) * 8} bits")
print(f"RESULT {kbps:.1f} {err:+.2f} {len(gops_over)} {len(underflows)} {min_full:.0f} {pictures}")
EOF
}

printf '%-14s %6s %9s %8s %9s %10s %13s %11s %6s\n' clip target kbit/s error% 'gops>max' underflows min-buffer decode-errs cpu-s
for clip in "$@"; do
    [[ -f "$clip" ]] || die "$clip not found"
    y4m_info "$clip"
    name=$(basename "$clip" .y4m)
    for target in $targets; do
        dir=$work/${name}_$target
        max=$max_kbps
        [[ "$max" == avg ]] && max=$target
        mkdir -p "$dir"
        rm -f "$dir"/out.m2v "$dir"/out.log "$dir"/*.md5 "$dir"/*.err
        if ! /usr/bin/time -f "%U %S" -o "$dir/time.txt" "$vomex" -i "$clip" -o "$dir/out.m2v" \
            -b "$target" -maxbitrate "$max" -log "$dir/out.log" $vomex_args >"$dir/encode.out" 2>&1; then
            printf '%-14s %6s encode failed, see %s\n' "$name" "$target" "$dir/encode.out"
            continue
        fi
        cpu=$(tail -n 1 "$dir/time.txt" | awk '{printf "%.2f", $1 + $2}')
        analyse "$dir/out.m2v" "$fps" "$frames" "$target" "$max" "$vbv_bits" >"$dir/report.txt"
        read -r kbps err over under minf pics < <(sed -n 's/^RESULT //p' "$dir/report.txt")

        decode_errs=0
        for dec in mpeg2video mpegvideo; do
            ffmpeg -nostdin -y -v error -c:v "$dec" -i "$dir/out.m2v" -f framemd5 "$dir/$dec.md5" \
                2>"$dir/$dec.err" || true
            n=$(grep -vc '^#' "$dir/$dec.md5" || true)
            lines=$(wc -l <"$dir/$dec.err")
            echo "decoder $dec: $n pictures, $lines error lines" >>"$dir/report.txt"
            if [[ $lines -ne 0 || $n -ne $frames ]]; then
                decode_errs=$((decode_errs + lines + (n != frames)))
            fi
        done
        printf '%-14s %6s %9s %8s %9s %10s %13s %11s %6s\n' "$name" "$target" "$kbps" "$err" \
            "$over" "$under" "$minf" "$decode_errs" "$cpu"
    done
done
echo "details: $work/<clip>_<target>/report.txt"
