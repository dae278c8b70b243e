#!/usr/bin/env bash
# CPU cost of the interactive terminal view: the same two-pass encode of the
# demo clip, once with the status going to a file (plain lines) and once drawn
# in a tmux pane (the ncurses view), several runs each. Prints the process CPU
# time (user + system) of every run, the CPU time of the view's own thread
# (sampled from /proc until the process ends, so a lower bound by at most one
# sampling interval) and the mean overhead of the view. On a loaded machine the
# difference of the whole-process times is noise; the view thread's share is
# the figure that does not depend on the load.
#
#   bench/terminal_view_cost.sh [build-dir] [runs] [frames of the demo clip]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
frames=${3:-100}
vomex=$build/vomex
clip_tool=$build/tools/vomex_make_clip
work=$(mktemp -d /tmp/vomex_view_cost.XXXXXX)
socket=vomex_view_cost_$$
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

"$clip_tool" "$work/demo.y4m" -size 720x576 -rate 25:1 -frames "$frames"
printf '*WAIT 0\n' > "$work/job.ini"
args=(-i "$work/demo.y4m" -o "$work/out.m2v" -b 6000 -maxbitrate 9000 -ini "$work/job.ini")

cpu_of() { awk '{ printf "%.3f", $1 + $2 }' "$1"; }

plain_total=0
view_total=0
thread_total=0
printf '%-5s %12s %12s %14s\n' run plain_cpu_s view_cpu_s view_thread_s
for run in $(seq 1 "$runs"); do
    /usr/bin/time -o "$work/plain.time" -f '%U %S' "$vomex" "${args[@]}" 2> "$work/plain.err"
    plain=$(cpu_of "$work/plain.time")

    rm -f "$work/view.time"
    tmux -L "$socket" -f /dev/null new-session -d -s bench -x 120 -y 40 \
        "env TERM=tmux-256color LANG=C.UTF-8 /usr/bin/time -o $work/view.time.tmp -f '%U %S' $vomex ${args[*]}; mv $work/view.time.tmp $work/view.time; sleep 60"
    # The pane's shell runs time, which runs vomex.
    pane_pid=$(tmux -L "$socket" list-panes -t bench -F '#{pane_pid}')
    vomex_pid=""
    thread_ns=0
    for _ in $(seq 1 6000); do
        [ -f "$work/view.time" ] && break
        if [ -z "$vomex_pid" ]; then
            time_pid=$(pgrep -P "$pane_pid" | head -n 1 || true)
            [ -n "$time_pid" ] && vomex_pid=$(pgrep -P "$time_pid" | head -n 1 || true)
        else
            for task in /proc/"$vomex_pid"/task/*; do
                if [ "$(cat "$task/comm" 2>/dev/null)" = vomex-view ]; then
                    # schedstat: nanoseconds on the CPU.
                    ns=$(awk '{ print $1 }' "$task/schedstat" 2>/dev/null || echo "$thread_ns")
                    thread_ns=$ns
                fi
            done
        fi
        sleep 0.05
    done
    tmux -L "$socket" kill-server
    view=$(cpu_of "$work/view.time")
    thread=$(awk -v t="$thread_ns" 'BEGIN { printf "%.4f", t / 1e9 }')

    printf '%-5s %12s %12s %14s\n' "$run" "$plain" "$view" "$thread"
    thread_total=$(awk -v a="$thread_total" -v b="$thread" 'BEGIN { print a + b }')
    plain_total=$(awk -v a="$plain_total" -v b="$plain" 'BEGIN { print a + b }')
    view_total=$(awk -v a="$view_total" -v b="$view" 'BEGIN { print a + b }')
done
awk -v p="$plain_total" -v v="$view_total" -v t="$thread_total" -v n="$runs" 'BEGIN {
    printf "mean  %12.3f %12.3f %14.4f\n", p / n, v / n, t / n
    printf "process CPU time with the view: %+.2f %%\n", (v - p) * 100 / p
    printf "view thread: %.3f %% of the encode'"'"'s CPU time\n", t * 100 / v }'
