# Frame-accurate quality measurement, sourced by compare.sh and check_measure.sh.
#
# Why raw files: a raw MPEG-2 elementary stream carries no timestamps, so
# ffmpeg guesses them, and the psnr/ssim filters pair frames by timestamp. On
# moving content the guessed timestamps pair a decoded picture with the wrong
# source frame and the figures drop to about 25 dB whatever the encoder did.
# Here every input is first decoded in its own order with no frame dropped or
# repeated (passthrough), written as raw 4:2:0 pictures, and counted; the
# filters then read both raw files at one explicit frame rate, so picture n is
# always compared with source frame n.
#
# Callers set $root (the repository) and $work (a folder for the raw
# pictures) and define die().

# Builds vomex, the clip maker and the bit-accounting tool in Release in
# build-harness/ and prints that folder.
harness_build() {
    local dir=$root/build-harness
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOMEX_BUILD_TESTS=OFF \
        -DVOMEX_BUILD_BENCH=ON >/dev/null
    cmake --build "$dir" --target vomex vomex_make_clip vomex_bit_account -j2 >/dev/null
    echo "$dir"
}

# Writes the benchmark clip $1 as YUV4MPEG2 to $2 (kept when it exists):
#   bottle   ../shared/media/bottle.mp4 scaled to 720x576, resampled to 25 fps, 250 frames
#   book480  ../shared/media/book.mkv looped to 250 frames, 720x480 at 29.97 fps
#   book576  the same at 720x576, 25 fps
# The book clips keep every source frame and only relabel its rate, so both
# carry the same motion per frame.
make_media_clip() {
    local name=$1 out=$2 media=$root/../shared/media
    [[ -f "$out" ]] && return 0
    case "$name" in
        bottle)
            [[ -f "$media/bottle.mp4" ]] || die "no $media/bottle.mp4"
            ffmpeg -v error -nostdin -y -i "$media/bottle.mp4" -vf scale=720:576:flags=lanczos -r 25 \
                -frames:v 250 -pix_fmt yuv420p "$out" ;;
        book480|book576)
            [[ -f "$media/book.mkv" ]] || die "no $media/book.mkv"
            local size=720:480 rate=30000/1001
            [[ "$name" == book576 ]] && size=720:576 rate=25
            ffmpeg -v error -nostdin -y -stream_loop -1 -i "$media/book.mkv" \
                -vf "scale=$size:flags=lanczos,setpts=N/($rate)/TB" -r "$rate" -frames:v 250 \
                -pix_fmt yuv420p "$out" ;;
        *) die "unknown clip $name (bottle, book480, book576)" ;;
    esac
}

harness_tools() {
    if ! command -v ffmpeg >/dev/null || ! command -v ffprobe >/dev/null; then
        echo "installing ffmpeg..." >&2
        apt-get install -y ffmpeg >/dev/null || die "ffmpeg is missing and could not be installed"
    fi
    if [[ ! -x /usr/bin/time ]]; then
        echo "installing time..." >&2
        apt-get install -y time >/dev/null || die "/usr/bin/time is missing and could not be installed"
    fi
}

# Reads the YUV4MPEG2 header of $1: sets width, height, rate (N:D), fps and frame_bytes.
y4m_geometry() {
    local header
    header=$(head -c 200 "$1" | head -n 1)
    [[ "$header" == YUV4MPEG2* ]] || die "$1 is not a YUV4MPEG2 file"
    width=$(sed -n 's/.* W\([0-9]*\).*/\1/p' <<<"$header")
    height=$(sed -n 's/.* H\([0-9]*\).*/\1/p' <<<"$header")
    rate=$(sed -n 's/.* F\([0-9]*:[0-9]*\).*/\1/p' <<<"$header")
    [[ -n "$width" && -n "$height" ]] || die "no picture size in the header of $1"
    [[ -n "$rate" ]] || die "no frame rate in the header of $1"
    case "$header" in
        *" C"*) [[ "$header" =~ \ C420(jpeg|mpeg2|paldv)?(\ |$) ]] ||
                    die "$1 is not 4:2:0 8-bit" ;;
    esac
    fps=$(awk -F: '{ printf "%.6f", $1 / $2 }' <<<"$rate")
    frame_bytes=$((width * height * 3 / 2))
}

# Decodes $1 into raw 4:2:0 pictures in $2, every picture in decoding output
# order, none dropped or repeated. Leaves the number of decoder error lines in
# $decode_errors and the number of pictures in $raw_count.
to_raw() {
    local input=$1 output=$2 log=$work/decode_errors.txt
    ffmpeg -v error -nostdin -threads 1 -i "$input" -map 0:v:0 -fps_mode passthrough \
        -pix_fmt yuv420p -f rawvideo -y "$output" 2>"$log" || true
    decode_errors=$(wc -l <"$log")
    [[ -s "$output" ]] || die "nothing decoded from $input: $(head -n 3 "$log")"
    raw_count=$(raw_frames "$output")
}

# Number of pictures in raw file $1; dies when the size is not a whole number of pictures.
raw_frames() {
    local bytes
    bytes=$(stat -c %s "$1")
    ((bytes % frame_bytes == 0)) || die "$1 holds $bytes bytes, not a whole number of ${width}x${height} pictures"
    echo $((bytes / frame_bytes))
}

# Compares raw files $1 (coded) and $2 (source) of $3 pictures each, picture n
# with picture n. Prints "psnr_y psnr_avg ssim min_frame_psnr_y max_frame_psnr_y"
# and leaves the per-picture PSNR figures in $4 and, when $5 is given, the
# per-picture SSIM figures there.
compare_raw() {
    local coded=$1 source=$2 count=$3 stats=$4 ssim_stats=${5:-} metrics compared ssim_filter=ssim
    local -a raw_in=(-f rawvideo -video_size "${width}x${height}" -pix_fmt yuv420p -framerate "$rate")
    [[ $(raw_frames "$coded") == "$count" ]] || die "$coded does not hold $count pictures"
    [[ $(raw_frames "$source") == "$count" ]] || die "$source does not hold $count pictures"
    if [[ -n "$ssim_stats" ]]; then ssim_filter="ssim=stats_file='$ssim_stats'"; fi
    metrics=$(ffmpeg -hide_banner -nostdin -threads 1 "${raw_in[@]}" -i "$coded" "${raw_in[@]}" -i "$source" \
        -lavfi "[0:v]split[a][b];[1:v]split[c][d];[a][c]psnr=stats_file='$stats';[b][d]$ssim_filter" \
        -f null - 2>&1)
    compared=$(wc -l <"$stats")
    ((compared == count)) || die "the filters compared $compared pictures, not $count"
    awk '
        /Parsed_psnr/ { for (i = 1; i <= NF; ++i) { split($i, kv, ":");
                          if (kv[1] == "y") y = kv[2]; if (kv[1] == "average") a = kv[2] } }
        /Parsed_ssim/ { for (i = 1; i <= NF; ++i) { split($i, kv, ":");
                          if (kv[1] == "All") s = kv[2] } }
        END { if (y == "" || s == "") exit 1; printf "%s %s %s", y, a, s }' <<<"$metrics" ||
        die "no PSNR/SSIM from ffmpeg: $(tail -n 3 <<<"$metrics")"
    awk '{ for (i = 1; i <= NF; ++i) { split($i, kv, ":"); if (kv[1] == "psnr_y") v = kv[2] }
           n = (v == "inf") ? 1e9 : v + 0
           if (NR == 1 || n < lo) { lo = n; los = v }
           if (NR == 1 || n > hi) { hi = n; his = v } }
         END { printf " %s %s\n", los, his }' "$stats"
}

# Quality per picture type of stream $1 from the per-picture figures of
# compare_raw ($2 PSNR, $3 SSIM), which are in decoding output order, as are
# the picture types ffprobe reports. Prints one line per type present:
# "type pictures psnr_y ssim", PSNR-Y from the mean squared error of the
# type's pictures, SSIM their mean (all planes, as the stream figure).
per_type_quality() {
    local stream=$1 psnr=$2 ssim=$3 types=$work/picture_types.txt
    ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 "$stream" |
        tr -dc 'IPB\n' | sed '/^$/d' >"$types"
    [[ $(wc -l <"$types") == $(wc -l <"$psnr") && $(wc -l <"$types") == $(wc -l <"$ssim") ]] ||
        die "$stream: picture types and per-picture figures differ in count"
    paste -d ' ' "$types" "$psnr" "$ssim" | awk '
        { t = $1; n[t]++
          for (i = 2; i <= NF; ++i) { split($i, kv, ":")
              if (kv[1] == "mse_y") mse[t] += kv[2]; if (kv[1] == "All") s[t] += kv[2] } }
        END { split("I P B", order, " ")
              for (k = 1; k <= 3; ++k) { t = order[k]; if (!(t in n)) continue
                  m = mse[t] / n[t]
                  printf "%s %d %.3f %.4f\n", t, n[t], (m > 0 ? 10 * log(255 * 255 / m) / log(10) : 99), s[t] / n[t] } }'
}
