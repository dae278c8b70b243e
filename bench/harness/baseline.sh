#!/usr/bin/env bash
# The quality-per-bit table: every benchmark clip at every average bitrate,
# two-pass, maximum 8000 kbit/s, 1,835,008-bit VBV buffer, one thread, Vomex
# (GOP 15/2 fixed and its automatic GOP) against ffmpeg's mpeg2video in its
# default two-pass mode (GOP 15/2). Each row: kbit/s, its error against the
# target, PSNR-Y, SSIM and encoder CPU seconds (user + system, lowest of
# --repeat runs; the machine's other load only adds time).
#
# Not part of the test suite: the whole table takes an hour or more.
#
#   bench/harness/baseline.sh [options]
#
# Options:
#   --clips "NAMES"      benchmark clips (default "bottle book480 book576"; see
#                        make_media_clip in measure.sh)
#   --rates "KBPS..."    average bitrates (default "800 1500 3000 5000")
#   --gops "MODES"       Vomex GOP modes, fixed and/or auto (default "fixed auto")
#   --variant NAME=ARGS  a Vomex column with these extra options, e.g. --variant hq=-hq;
#                        repeatable; without it one column "default" with no options
#   --ffmpeg-qmin Q      ffmpeg's lowest quantizer (default its own, 2, which keeps it
#                        well under 3000 kbit/s on clean clips); its rows are then
#                        labelled ffmpeg-qminQ
#   --repeat N           runs per encoder for the CPU time (default 1)
#   --per-type           PSNR-Y and SSIM per picture type as well (per_type.txt)
#   --bits               keep the bit account of every stream beside ffmpeg's (bits.txt)
#   --vomex PATH         the vomex binary (default built in build-harness/)
#   --work DIR           streams, logs and tables (default /tmp/vomex_baseline)
#
# Writes WORK/baseline.txt (the table) and WORK/baseline.csv.
set -euo pipefail
shopt -s inherit_errexit

root=$(cd "$(dirname "$0")/../.." && pwd)
clips="bottle book480 book576"
rates="800 1500 3000 5000"
gops="fixed auto"
variants=()
repeat=1
per_type=0
ffmpeg_qmin=""
bits=0
vomex=${VOMEX:-}
work=/tmp/vomex_baseline
maxrate=8000

usage() {
    sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
    exit "${1:-2}"
}
while (($#)); do
    case "$1" in
        --clips) clips=$2; shift 2 ;;
        --rates) rates=$2; shift 2 ;;
        --gops) gops=$2; shift 2 ;;
        --variant) variants+=("$2"); shift 2 ;;
        --repeat) repeat=$2; shift 2 ;;
        --ffmpeg-qmin) ffmpeg_qmin=$2; shift 2 ;;
        --per-type) per_type=1; shift ;;
        --bits) bits=1; shift ;;
        --vomex) vomex=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        -h|--help) usage 0 ;;
        *) echo "unknown argument $1" >&2; usage ;;
    esac
done
((${#variants[@]})) || variants=("default=")

die() { echo "baseline.sh: $*" >&2; exit 1; }
# shellcheck source=measure.sh
source "$root/bench/harness/measure.sh"
harness_tools
mkdir -p "$work"
work=$(cd "$work" && pwd)
if [[ -z "$vomex" ]]; then vomex=$(harness_build)/vomex; fi
export VOMEX_BIT_ACCOUNT=${VOMEX_BIT_ACCOUNT:-$(dirname "$vomex")/bench/analysis/vomex_bit_account}
if ((bits)) && [[ ! -x "$VOMEX_BIT_ACCOUNT" ]]; then VOMEX_BIT_ACCOUNT=$(harness_build)/bench/analysis/vomex_bit_account; fi

flags=()
ffmpeg_label=ffmpeg
if [[ -n "$ffmpeg_qmin" ]]; then flags+=(--ffmpeg-qmin "$ffmpeg_qmin"); ffmpeg_label=ffmpeg-qmin$ffmpeg_qmin; fi
((per_type)) && flags+=(--per-type)
((bits)) && flags+=(--bits)

csv=$work/baseline.csv
echo "clip,target_kbps,encoder,kbps,rate_error_pct,psnr_y,ssim,cpu_s" >"$csv"
: >"$work/per_type.txt"
[[ $bits == 1 ]] && : >"$work/bits.txt"

# One compare.sh run; appends its RESULT lines to the CSV as encoder $3 (and ffmpeg).
run_cell() {  # clip_file clip_name target label dir args...
    local clip=$1 name=$2 target=$3 label=$4 dir=$5
    shift 5
    bash "$root/bench/harness/compare.sh" --vomex "$vomex" --mode 2pass --bitrate "$target" \
        --maxrate "$maxrate" --ffmpeg-two-pass --repeat "$repeat" --work "$dir" "${flags[@]}" "$@" \
        "$clip" >"$dir.out" 2>&1 || die "compare.sh failed, see $dir.out"
    while read -r _ encoder _ _ kbps y _ s cpu; do
        [[ "$encoder" == vomex ]] && encoder=$label
        [[ "$encoder" == ffmpeg ]] && encoder=$ffmpeg_label
        awk -v c="$name" -v t="$target" -v e="$encoder" -v k="$kbps" -v y="$y" -v s="$s" -v u="$cpu" \
            'BEGIN { printf "%s,%s,%s,%s,%.2f,%s,%s,%s\n", c, t, e, k, (k - t) * 100 / t, y, s, u }' >>"$csv"
    done < <(grep '^RESULT ' "$dir/results.txt")
    if ((per_type)); then
        sed -n "s/^TYPE vomex /$name $target $label /p; s/^TYPE ffmpeg /$name $target $ffmpeg_label /p" \
            "$dir/results.txt" >>"$work/per_type.txt"
    fi
    if ((bits)); then { echo "== $name $target $label"; cat "$dir/bits.txt"; } >>"$work/bits.txt"; fi
}

for name in $clips; do
    clip=$work/$name.y4m
    make_media_clip "$name" "$clip"
    for target in $rates; do
        first=1
        for gop in $gops; do
            for variant in "${variants[@]}"; do
                label=${variant%%=*}-$gop
                dir=$work/${name}_${target}_$label
                mkdir -p "$dir"
                extra=(--gop "$gop" --vomex-args "${variant#*=}")
                # ffmpeg is coded once per clip and rate, with the first column.
                if ((first)); then first=0; else extra+=(--no-ffmpeg); fi
                echo "$name $target kbit/s: vomex $label" >&2
                run_cell "$clip" "$name" "$target" "$label" "$dir" "${extra[@]}"
            done
        done
    done
done

# The table, with each Vomex row's distance to ffmpeg's at the same clip and target.
{
    echo "two-pass, maximum ${maxrate} kbit/s, VBV 1835008 bits, one thread; CPU s lowest of $repeat run(s)"
    echo "load during the runs: $(uptime | sed 's/.*load average/load average/')"
    awk -F, 'NR > 1 { key = $1 "," $2; if ($3 ~ /^ffmpeg/) { fy[key] = $6; fs[key] = $7 }; row[NR] = $0 }
        END {
            printf "%-8s %6s %-14s %8s %7s %8s %7s %7s %8s %8s\n", "clip", "target", "encoder",
                "kbit/s", "err%", "PSNR-Y", "SSIM", "CPU s", "dPSNR-Y", "dSSIM"
            for (i = 2; i <= NR; ++i) { split(row[i], f, ","); key = f[1] "," f[2]
                dy = (f[3] ~ /^ffmpeg/ || !(key in fy)) ? "" : sprintf("%+.2f", f[6] - fy[key])
                ds = (f[3] ~ /^ffmpeg/ || !(key in fs)) ? "" : sprintf("%+.4f", f[7] - fs[key])
                printf "%-8s %6s %-14s %8s %7s %8.3f %7.4f %7s %8s %8s\n", f[1], f[2], f[3], f[4],
                    f[5], f[6], f[7], f[8], dy, ds } }' "$csv"
} | tee "$work/baseline.txt"
if ((per_type)); then
    echo "per picture type (clip target encoder type pictures PSNR-Y SSIM): $work/per_type.txt"
fi
