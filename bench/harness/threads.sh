#!/usr/bin/env bash
# Speed, processor time and memory of a two-pass encode by thread count,
# against ffmpeg and, with -x, x262.
#
# Encodes each clip with Vomex's two-pass mode (-b 6000 -maxbitrate 9000; -b
# sets another average) at every thread count of -t, in each mode of -m, and
# with ffmpeg's mpeg2video in two passes at the same rates (once with -threads
# 1, once with its default threads, or with -f at every thread count of -t),
# and prints per run the wall-clock and CPU time (user + system) of the whole
# process, the CPU time over that of the first thread count, the peak resident
# memory, the speed-up against the first thread count and the ratio to ffmpeg.
# With -x it also encodes each clip with that x262 binary in two passes at the
# same rates (--mpeg2 --preset slow, VBV buffer 1835 kbit, --keyint 15
# --bframes 2) with --threads (frame threads) at every thread count of -t, and
# gives Vomex's ratio to it at the same count. Every Vomex stream
# must be byte-identical to the one of its first thread count, or the script
# fails. With -s it also counts each run's sched_yield and futex calls with
# strace (an extra run, not timed). With -g it also encodes the first 100
# frames of the real clip alone, so that the peak memory of a short and a long
# encode can be compared.
#
# Clips: the demo clip (720x576, 100 frames, generated) and, when the shared
# media folder is there, bottle.mp4 converted to 720x576 at 25 fps. With -l
# instead: 1000 frames of 720x576 at 25 fps and of 720x480 at 29.97 fps, looped
# from bottle.mp4 (generated moving clips without the media folder).
#
# Wall-clock figures need an idle machine: the script prints the processors
# it may use and the load average before and after, and keeps the fastest of
# -r repetitions. On a shared machine pin it with taskset and compare builds
# back to back.
#
# x262 (github.com/kierank/x262, x264 with an MPEG-2 mode) builds from its
# source with yasm (apt-get install yasm); its assembly is not position
# independent, so it links with -no-pie:
#   git clone https://github.com/kierank/x262 /tmp/x262-src   # master, bb887aa (2015)
#   mkdir /tmp/x262-build && cd /tmp/x262-build
#   /tmp/x262-src/configure --bit-depth=8 --disable-opencl --disable-lavf --disable-ffms \
#       --disable-gpac --disable-lsmash --disable-swscale --disable-avs --extra-ldflags=-no-pie
#   make -j 6 && ln -s x264 x262
# Its YUV4MPEG2 reader takes at most 79 header characters, so for a clip with a
# longer header (ffmpeg's XYSCSS and XCOLORRANGE tags) x262 reads a copy beside
# it with the header cut to the tags it uses (the pictures are the same bytes).
#
# Usage: threads.sh [-t "1 2"] [-m "default hq"] [-r repeats] [-w workdir] [-b kbps] [-x x262]
#                   [-l] [-f] [-s] [-g] [-n]
#   -t  thread counts (default "1 2"; "0" is every processor)
#   -m  modes: default, hq (-hq) (default "default")
#   -r  repetitions of each encode, the fastest kept (default 3)
#   -w  folder for clips and streams (default /tmp/vomex-threads)
#   -b  average rate in kbit/s of every two-pass encode (default 6000; the maximum is 9000)
#   -x  path of an x262 binary: also x262 at every thread count of -t ("0": as many as processors)
#   -l  the long clips: 1000 frames of 720x576 and of 720x480
#   -f  ffmpeg at every thread count of -t instead of 1 and its default
#   -s  count sched_yield and futex calls (needs strace)
#   -g  also show that the peak memory does not grow with the clip's length
#   -n  no ffmpeg runs

set -euo pipefail

die() { echo "threads: $*" >&2; exit 1; }

root=$(cd "$(dirname "$0")/../.." && pwd)
thread_counts="1 2"
modes=default
repeats=3
work=/tmp/vomex-threads
long=false
ffmpeg_every=false
syscalls=false
growth=false
with_ffmpeg=true
rate=6000
x262=""

while getopts "t:m:r:w:b:x:lfsgn" opt; do
    case $opt in
        t) thread_counts=$OPTARG ;;
        m) modes=$OPTARG ;;
        r) repeats=$OPTARG ;;
        w) work=$OPTARG ;;
        b) rate=$OPTARG ;;
        x) x262=$OPTARG ;;
        l) long=true ;;
        f) ffmpeg_every=true ;;
        s) syscalls=true ;;
        g) growth=true ;;
        n) with_ffmpeg=false ;;
        *) die "unknown option" ;;
    esac
done
[[ "$repeats" =~ ^[1-9][0-9]*$ ]] || die "-r needs a positive count"
[[ "$rate" =~ ^[1-9][0-9]*$ ]] && ((rate <= 9000)) ||
    die "-b needs an average rate in kbit/s up to the maximum, 9000"
if [[ -n "$x262" ]]; then
    [[ -x "$x262" ]] || die "-x: $x262 is not an executable"
    "$x262" --help 2>/dev/null | grep -q -- --mpeg2 || die "-x: $x262 has no --mpeg2 mode"
fi
for mode in $modes; do
    [[ "$mode" == default || "$mode" == hq ]] || die "unknown mode $mode (default, hq)"
done
[[ -x /usr/bin/time ]] || die "/usr/bin/time is missing (apt-get install time)"
if $syscalls; then
    command -v strace >/dev/null || die "strace is missing (apt-get install strace)"
fi
if $with_ffmpeg || [[ -f "$root/../shared/media/bottle.mp4" ]]; then
    command -v ffmpeg >/dev/null || die "ffmpeg is missing (apt-get install ffmpeg)"
fi

build=$work/build
mkdir -p "$work"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOMEX_BUILD_TESTS=OFF \
    -DVOMEX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j 6 --target vomex vomex_make_clip >/dev/null
vomex=$build/vomex

clips=()
bottle_source=$root/../shared/media/bottle.mp4
bottle=$work/bottle.y4m
bottle_100=$work/bottle_100.y4m
# long_clip NAME WxH RATE: 1000 frames looped from the media clip, or generated.
long_clip() {
    local path=$work/$1.y4m size=$2 rate=$3
    if [[ ! -f "$path" ]]; then
        if [[ -f "$bottle_source" ]]; then
            ffmpeg -v error -nostdin -y -stream_loop -1 -i "$bottle_source" \
                -vf "scale=${size/x/:}:flags=lanczos" -r "$rate" -frames:v 1000 -pix_fmt yuv420p \
                "$path"
        else
            "$build/tools/vomex_make_clip" "$path" -size "$size" -rate "${rate/\//:}" \
                -frames 1000 -pan 5 2
        fi
    fi
    clips+=("$path")
}
if $long; then
    long_clip long_576 720x576 25
    long_clip long_480 720x480 30000/1001
else
    demo=$work/demo.y4m
    [[ -f "$demo" ]] || "$build/tools/vomex_make_clip" "$demo" -size 720x576 -rate 25:1 -frames 100
    clips+=("$demo")
    if [[ -f "$bottle_source" ]]; then
        if [[ ! -f "$bottle" ]]; then
            ffmpeg -v error -nostdin -y -i "$bottle_source" -vf scale=720:576:flags=lanczos -r 25 \
                -pix_fmt yuv420p "$bottle"
        fi
        clips+=("$bottle")
    fi
fi
if $growth && [[ -f "$bottle" && ! -f "$bottle_100" ]]; then
    ffmpeg -v error -nostdin -y -i "$bottle" -frames:v 100 -pix_fmt yuv420p "$bottle_100"
fi

# x262_input CLIP: sets x262_clip to CLIP, or to a copy of it with the header cut to
# the tags x262's reader uses when the header is longer than the 79 characters it reads.
x262_input() {
    local clip=$1 header tag fields tags=() copy=${1%.y4m}.x262.y4m
    x262_clip=$clip
    header=$(head -n 1 "$clip")
    ((${#header} < 80)) && return
    if [[ ! -f "$copy" ]]; then
        read -ra fields <<<"$header"
        for tag in "${fields[@]}"; do
            [[ "$tag" == YUV4MPEG2 || "$tag" == [WHFIAC]* ]] && tags+=("$tag")
        done
        { echo "${tags[*]}" && tail -c +$((${#header} + 2)) "$clip"; } >"$copy.part"
        mv "$copy.part" "$copy"
    fi
    x262_clip=$copy
}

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
    local args=(-nostdin -v error -y -i "$clip" -c:v mpeg2video -b:v "${rate}k" -maxrate 9000k
        -bufsize 1835k -passlogfile "$work/ffmpeg_pass")
    [[ -n "$threads" ]] && args+=(-threads "$threads")
    ffmpeg "${args[@]}" -pass 1 -f null /dev/null && ffmpeg "${args[@]}" -pass 2 "$work/ffmpeg.m2v"
}
x262_two_pass() {
    local clip=$1 threads=$2
    ((threads == 0)) && threads=$(nproc)
    local args=(--mpeg2 --preset slow --bitrate "$rate" --vbv-maxrate 9000 --vbv-bufsize 1835
        --keyint 15 --bframes 2 --threads "$threads" --stats "$work/x262_pass.log" --no-progress)
    "$x262" "${args[@]}" --pass 1 -o /dev/null "$clip" &&
        "$x262" "${args[@]}" --pass 2 -o "$work/x262.m2v" "$clip"
}
export -f ffmpeg_two_pass x262_two_pass
export work rate x262

# Counts the sched_yield and futex calls of "$@" (all threads) and sets yields and futexes.
count_syscalls() {
    strace -f -c -e trace=sched_yield,futex -o "$work/strace.txt" "$@" >/dev/null 2>&1 ||
        die "failed under strace: $*"
    yields=$(awk '$NF == "sched_yield" { print $4 }' "$work/strace.txt")
    futexes=$(awk '$NF == "futex" { print $4 }' "$work/strace.txt")
    yields=${yields:-0} futexes=${futexes:-0}
}

row() {
    printf '%-10s %-16s %8s %8s %8s %9s %8s %8s %10s' "$@"
}

# ratio A B: A over B, to two decimals.
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}

# peer_rows NAME PEER CLIP COUNTS WALLS: measures PEER_two_pass on CLIP at every thread
# count of COUNTS ("auto": the peer's default), prints a row for each (CPU time and
# speed-up against its first count) and keeps the wall times in the associative array WALLS.
peer_rows() {
    local name=$1 peer=$2 clip=$3 counts=$4 t arg first_cpu="" first_wall=""
    local -n walls=$5
    for t in $counts; do
        arg=$t
        [[ "$t" == auto ]] && arg=""
        measure bash -c "${peer}_two_pass \"\$0\" \"\$1\"" "$clip" "$arg"
        walls[$t]=$wall
        [[ -z "$first_cpu" ]] && first_cpu=$cpu first_wall=$wall
        row "$name" "$peer -t $t" "$wall" "$cpu" "$(ratio "$cpu" "$first_cpu")" $((rss / 1024)) \
            "$(ratio "$first_wall" "$wall")" - "$no_x262"
        echo
    done
}

echo "processors usable: $(nproc) (of $(nproc --all)); load before: $(uptime)"
# The last column, vs_x262, only with -x; "-" on the peers' rows.
no_x262="" x262_header=""
[[ -n "$x262" ]] && no_x262=- x262_header=vs_x262
row clip encoder wall_s cpu_s cpu_x rss_MiB speedup vs_ff "$x262_header"
$syscalls && printf ' %10s %10s' yields futexes
echo
for clip in "${clips[@]}"; do
    name=$(basename "$clip" .y4m)
    declare -A ffmpeg_wall=() x262_wall=()
    ffmpeg_auto=""
    if $with_ffmpeg; then
        ffmpeg_counts="1 auto"
        $ffmpeg_every && ffmpeg_counts=$thread_counts
        peer_rows "$name" ffmpeg "$clip" "$ffmpeg_counts" ffmpeg_wall
        ffmpeg_auto=${ffmpeg_wall[auto]:-}
    fi
    if [[ -n "$x262" ]]; then
        x262_input "$clip"
        peer_rows "$name" x262 "$x262_clip" "$thread_counts" x262_wall
    fi
    for mode in $modes; do
        extra=()
        [[ "$mode" == hq ]] && extra=(-hq)
        reference="" single="" single_cpu=""
        for t in $thread_counts; do
            stream=$work/${name}_${mode}_t$t.m2v
            command=("$vomex" -i "$clip" -o "$stream" -b "$rate" -maxbitrate 9000 -threads "$t"
                "${extra[@]}")
            measure "${command[@]}"
            if [[ -z "$reference" ]]; then
                reference=$stream
                single=$wall
                single_cpu=$cpu
            else
                cmp -s "$reference" "$stream" || die "$stream differs from $reference"
            fi
            speedup=$(ratio "$single" "$wall")
            cpu_ratio=$(ratio "$cpu" "$single_cpu")
            # Against ffmpeg at the same thread count when it ran at it; else
            # against ffmpeg with one thread for Vomex's first count and with its
            # default threads for the others.
            versus=-
            if $with_ffmpeg; then
                base=${ffmpeg_wall[$t]:-}
                if [[ -z "$base" ]]; then
                    base=$ffmpeg_auto
                    [[ "$t" == "1" ]] && base=${ffmpeg_wall[1]}
                fi
                versus=$(ratio "$base" "$wall")
            fi
            versus_x262=""
            [[ -n "$x262" ]] && versus_x262=$(ratio "${x262_wall[$t]}" "$wall")
            label="vomex -t $t"
            [[ "$mode" == hq ]] && label="vomex -hq -t $t"
            row "$name" "$label" "$wall" "$cpu" "$cpu_ratio" $((rss / 1024)) "$speedup" \
                "$versus" "$versus_x262"
            if $syscalls; then
                count_syscalls "${command[@]}"
                printf ' %10s %10s' "$yields" "$futexes"
            fi
            echo
        done
    done
done
if $growth && [[ -f "$bottle_100" ]]; then
    echo "peak memory against clip length (bottle, 100 frames and whole):"
    for t in $thread_counts; do
        for clip in "$bottle_100" "$bottle"; do
            measure "$vomex" -i "$clip" -o "$work/growth.m2v" -b "$rate" -maxbitrate 9000 -threads "$t"
            printf '  %-16s -threads %-3s %6d MiB\n' "$(basename "$clip" .y4m)" "$t" $((rss / 1024))
        done
    done
fi
echo "load after: $(uptime)"
echo "cpu_x: CPU time over the first thread count's. vs_ff: ffmpeg's wall time over Vomex's"
echo "(above 1: Vomex is faster), at the same thread count with -f; else for Vomex's first"
echo "thread count against ffmpeg -threads 1, for the others against ffmpeg's default threads."
if [[ -n "$x262" ]]; then
    echo "vs_x262: x262's wall time over Vomex's at the same thread count (above 1: Vomex is faster)."
fi
