#!/usr/bin/env bash
# The program stream over a long clip: a 2-minute PAL source (MKV, Vorbis at
# 44.1 kHz) with a white flash and a 1 kHz beep at the same instant every
# second. Encodes it to an .m2v, to a program stream without audio and to one
# with its audio, and prints
#  - the process CPU time (user + system) of each, and the CPU time Vomex
#    reports for the audio and the mux (the whole-process figures move with
#    the machine's load; the reported ones do not);
#  - the offset of every beep's onset (ffmpeg's silencedetect) from its flash
#    (signalstats' mean luma) in the decoded program stream, failing when one
#    lies a frame period (40 ms) or more away or a beat is missing;
#  - the same video and audio multiplexed by mplex -f 8 beside Vomex's own
#    program stream, each through dvdauthor -t and -T: sizes and the number of
#    warning and error lines.
#
#   bench/program_stream_check.sh [build-dir] [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-120}
vomex=$build/vomex
work=$(mktemp -d /tmp/vomex_ps_check.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

ffmpeg -v error -nostdin -f lavfi \
    -i "testsrc2=s=720x576:r=25:d=$seconds,drawbox=c=white:t=fill:enable='eq(mod(n\,25)\,12)'" \
    -f lavfi -i "aevalsrc='if(gte(t\,0.48)*lt(mod(t-0.48\,1)\,0.1)\,0.5*sin(2*PI*1000*t)\,0)':s=44100:d=$seconds" \
    -pix_fmt yuv420p -c:v ffv1 -c:a libvorbis -ac 2 clip.mkv

cpu() {  # label, output, extra options
    local label=$1 out=$2
    shift 2
    /usr/bin/time -f "%U %S" -o time.txt "$vomex" -i clip.mkv -o "$out" -b 6000 \
        -maxbitrate 9660 "$@" > /dev/null 2> "$out.err"
    awk -v label="$label" -v size="$(stat -c %s "$out")" \
        '{ printf "%-28s CPU %7.2f s  %11d bytes\n", label, $1 + $2, size }' time.txt
}
cpu "elementary stream" out.m2v
cpu "program stream, no audio" video.mpg -audio none
cpu "program stream with AC-3" out.mpg
# The worker's own CPU time for the audio and the mux, as Vomex reports it.
grep -h "program stream:" video.mpg.err out.mpg.err

ffmpeg -hide_banner -nostats -nostdin -i out.mpg \
    -vf "signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=luma.txt" \
    -af "silencedetect=n=-30dB:d=0.05" -f null - 2> detect.txt
python3 - "$seconds" <<'PY'
import re, sys
expected = int(sys.argv[1])
flashes, t, bright = [], None, False
for line in open("luma.txt"):
    m = re.search(r"pts_time:([0-9.]+)", line)
    if m:
        t = float(m.group(1))
    m = re.search(r"YAVG=([0-9.]+)", line)
    if m:
        now = float(m.group(1)) > 200
        if now and not bright:
            flashes.append(t)
        bright = now
beeps = [float(x) for x in re.findall(r"silence_end: ([0-9.]+)", open("detect.txt").read())]
offsets = [(min(beeps, key=lambda b: abs(b - f)) - f) * 1000 for f in flashes] if beeps else []
print(f"sync: {len(flashes)} flashes, {len(beeps)} beep onsets; beep - flash from "
      f"{min(offsets):.1f} to {max(offsets):.1f} ms")
if len(flashes) < expected or any(abs(o) >= 40 for o in offsets):
    sys.exit("sync: a beat is missing or a beep lies a frame period or more from its flash")
PY

ffmpeg -v error -nostdin -i out.mpg -map 0:a -c copy -f ac3 audio.ac3 2> /dev/null
mplex -f 8 -o mplexed.mpg out.m2v audio.ac3 > mplex.log 2>&1
echo "mplex -f 8: $(grep -c 'WARN\|ERR' mplex.log || true) warning or error lines"
for f in out.mpg mplexed.mpg; do
    VIDEO_FORMAT=PAL dvdauthor -o "dvd_$f" -t "$f" > "author_$f.log" 2>&1
    VIDEO_FORMAT=PAL dvdauthor -o "dvd_$f" -T >> "author_$f.log" 2>&1
    printf '%-12s %11d bytes, VOB %11d bytes, dvdauthor: %s warning or error lines\n' "$f" \
        "$(stat -c %s "$f")" "$(stat -c %s "dvd_$f/VIDEO_TS/VTS_01_1.VOB")" \
        "$(grep -c 'WARN\|ERR' "author_$f.log" || true)"
done
