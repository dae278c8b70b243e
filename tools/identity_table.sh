#!/usr/bin/env bash
# Runs a fixed table of encoding jobs on generated clips and keeps, per job,
# the stream, the first-pass statistics file (captured from the job's writes
# with strace, since the file never has a name), the log and the plain status
# lines, with times and speeds masked. Two tables made by two builds must be
# byte-identical wherever a change only restructures the code.
#
#   tools/identity_table.sh run BUILD_DIR OUT_DIR     make the table with BUILD_DIR's vomex
#   tools/identity_table.sh compare OUT_A OUT_B       cmp every file; exit 1 on any difference
#
# A typical check of a restructuring against the commit before it:
#   git worktree add /tmp/ref BASE && cmake -S /tmp/ref -B /tmp/ref/build-release ... && build
#   tools/identity_table.sh run /tmp/ref/build-release /tmp/table-ref
#   tools/identity_table.sh run build-release /tmp/table-new
#   tools/identity_table.sh compare /tmp/table-ref /tmp/table-new
#
# Needs strace and python3. Runs the jobs one after another (each with the
# -threads it names), a minute or so on a loaded machine.
set -euo pipefail

usage() {
    sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
}

# name | clip | options. Clips are made by make_clips below; ini=FILE adds -ini.
jobs_table() {
    cat <<'EOF'
2pass-normal|moving|-b 3000 -maxbitrate 8000
2pass-best|moving|-b 3000 -maxbitrate 8000 -profile best
2pass-fast|moving|-b 3000 -maxbitrate 8000 -profile fast
2pass-good-gop|moving|-b 2500 -maxbitrate 6000 -profile good -gop 12 2
2pass-noise-tight|noise|-b 1200 -maxbitrate 2500
2pass-hq|moving|-b 3000 -maxbitrate 8000 -hq
2pass-hq-best|noise|-b 1500 -maxbitrate 4000 -hq -profile best
cq|moving|ini=cq.ini
cq-hq|moving|ini=cq.ini -hq
cq-max|noise|ini=cqmax.ini -maxbitrate 3000
cq-max-hq|noise|ini=cqmax.ini -maxbitrate 3000 -hq
interlaced|interlaced|-b 4000 -maxbitrate 8000 -interlaced -tff
interlaced-cq|interlaced|ini=cq.ini -interlaced -tff -profile best
pulldown|film|-b 3000 -maxbitrate 8000 -pulldown
pulldown-cq|film|ini=cq.ini -pulldown
chapters|moving|-b 3000 -maxbitrate 8000 -chapter chapters.txt
chapters-closed|moving|-b 3000 -maxbitrate 8000 -chapter chapters.txt -gop 15 2
frames-range|moving|-b 3000 -maxbitrate 8000 -frames 7 50
EOF
}

make_clips() {
    local build=$1 dir=$2
    local make_clip="$build/tools/vomex_make_clip"
    "$make_clip" "$dir/moving.y4m" -size 352x288 -rate 25:1 -frames 64 -pan 3 1 -cut 23 -cut 41
    "$make_clip" "$dir/noise.y4m" -size 352x288 -rate 25:1 -frames 48 -pattern noise -cut 30
    "$make_clip" "$dir/interlaced.y4m" -size 720x576 -rate 25:1 -frames 30 -interlace t -pan 5 2
    "$make_clip" "$dir/film.y4m" -size 720x480 -rate 24000:1001 -frames 40 -pan 2 1
    printf '*CQ 4\n' >"$dir/cq.ini"
    printf '*CQ_MAXBITRATE 3\n' >"$dir/cqmax.ini"
    printf '10\n24\n37\n' >"$dir/chapters.txt"
}

# Pulls the bytes written to the unnamed statistics file (the O_TMPFILE
# opened O_RDWR) out of an strace log, placed at their offsets.
extract_statistics() {
    python3 - "$1" "$2" <<'EOF'
import re, sys
trace, out = sys.argv[1], sys.argv[2]
fds, data, pos = set(), bytearray(), {}
opened = re.compile(r'openat\(.*O_RDWR.*O_TMPFILE.*\) = (\d+)$')
write = re.compile(r'(pwrite64|write)\((\d+), "((?:\\x[0-9a-f]{2})*)"(?:\.\.\.)?, (\d+)(?:, (\d+))?\) = (\d+)$')
for line in open(trace, encoding='latin-1'):
    line = line.rstrip('\n')
    m = opened.search(line)
    if m:
        fds.add(int(m.group(1)))
        continue
    m = write.search(line)
    if not m or int(m.group(2)) not in fds:
        continue
    fd, blob = int(m.group(2)), bytes.fromhex(m.group(3).replace('\\x', ''))
    if len(blob) != int(m.group(6)):
        sys.exit('strace cut a write short: raise -s')
    at = int(m.group(5)) if m.group(1) == 'pwrite64' else pos.get(fd, 0)
    if len(data) < at + len(blob):
        data.extend(b'\0' * (at + len(blob) - len(data)))
    data[at:at + len(blob)] = blob
    pos[fd] = at + len(blob)
open(out, 'wb').write(bytes(data))
EOF
}

# Times and speeds change from run to run; so do the progress lines, which
# the plain view prints by the clock.
mask_times() {
    sed -E -e '/^progress /d' \
        -e 's/[0-9]+:[0-9]{2}:[0-9]{2}/H:MM:SS/g' \
        -e 's/(wall time H:MM:SS)\.[0-9]+/\1.D/g' \
        -e 's/\([0-9]+ s\)/(N s)/g' \
        -e 's/(average fps:) +[0-9.]+/\1 N/' \
        -e 's/(intermediate encoding time:) +[0-9.]+ s/\1 N s/' \
        -e 's/[0-9.]+ fps/N fps/g'
}

run_table() {
    local build out
    build=$(cd "$1" && pwd)
    mkdir -p "$2"
    out=$(cd "$2" && pwd)
    local clips="$out/clips"
    mkdir -p "$clips"
    make_clips "$build" "$clips" >/dev/null
    local name clip options threads
    while IFS='|' read -r name clip options; do
        for threads in 1 4; do
            # Names relative to OUT_DIR: the statistics header and the log
            # carry them, and two tables live in two folders.
            local base="$name-t$threads"
            local job="$out/$base"
            local args=() word
            for word in $options; do
                case $word in
                    ini=*) args+=(-ini "clips/${word#ini=}") ;;
                    chapters.txt) args+=("clips/chapters.txt") ;;
                    *) args+=("$word") ;;
                esac
            done
            rm -f "$job".*
            local status=0
            (cd "$out" && strace -f -qq -e trace=openat,write,pwrite64 -xx -s 1100000 \
                -o "$base.strace" "$build/vomex" -i "clips/$clip.y4m" -o "$base.m2v" \
                -log "$base.log.raw" -threads "$threads" "${args[@]}" \
                >"$base.stdout" 2>"$base.stderr.raw") || status=$?
            echo "$status" >"$job.status"
            extract_statistics "$job.strace" "$job.stats"
            rm -f "$job.strace"
            [ -s "$job.stats" ] || rm -f "$job.stats"
            mask_times <"$job.log.raw" >"$job.log"
            mask_times <"$job.stderr.raw" >"$job.stderr"
            rm -f "$job.log.raw" "$job.stderr.raw"
            printf '%-24s exit %s, %s bytes\n' "$name-t$threads" "$status" \
                "$(stat -c %s "$job.m2v" 2>/dev/null || echo 0)"
        done
    done < <(jobs_table)
    # Every thread count must give the same files; the statistics header
    # (its first 4096 bytes) names the output, which differs.
    for name in $(jobs_table | cut -d'|' -f1); do
        cmp -s "$out/$name-t1.m2v" "$out/$name-t4.m2v" ||
            echo "note: $name: -threads 1 and 4 differ in the stream"
        [ -e "$out/$name-t1.stats" ] || continue
        cmp -s -i 4096 "$out/$name-t1.stats" "$out/$name-t4.stats" ||
            echo "note: $name: -threads 1 and 4 differ in the statistics"
    done
}

compare_tables() {
    local a=$1 b=$2 different=0 file
    for file in "$a"/*.m2v "$a"/*.stats "$a"/*.log "$a"/*.stderr "$a"/*.stdout "$a"/*.status; do
        [ -e "$file" ] || continue
        local other="$b/${file##*/}"
        if ! cmp -s "$file" "$other"; then
            echo "differs: ${file##*/}"
            different=1
        fi
    done
    for file in "$b"/*.m2v "$b"/*.stats; do
        [ -e "$a/${file##*/}" ] || { echo "only in $b: ${file##*/}"; different=1; }
    done
    local count
    count=$(find "$a" -maxdepth 1 -type f | wc -l)
    [ "$different" = 0 ] && echo "identical: $count files"
    return "$different"
}

case ${1:-} in
    run) [ $# = 3 ] || usage; run_table "$2" "$3" ;;
    compare) [ $# = 3 ] || usage; compare_tables "$2" "$3" ;;
    *) usage ;;
esac
