#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window's speed target, term by term, for workloads (2), (3) and a theme of 2,000 lines
# (small (4)): headless RunCompile, as many bare event-loop passes as its hand-backs, and
# RunCompile through the window, side by side in one process (theme_bench_window terms); the
# target is
#   window <= headless + hand-backs x pass x 1.2 + 1 us x listed lines.
#   bench/window.sh [--reps N] [--build DIR] [--old DIR]
# DIR is a Release build (bench/run.sh makes build-bench); --old runs a second build's
# theme_bench_window (one whose WindowBench.cpp has "terms") beside it, alternating, over the same
# workloads. Medians of N repetitions; the workloads go to a new folder under $TMPDIR. Beside the
# target as written, /in-run is the window against the same target with the pass as it costs
# inside a run (in run) instead of a bare one.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
reps=7
build=$top/build-bench
old=
while [ $# -gt 0 ]; do
    case $1 in
    --reps) reps=$2; shift 2 ;;
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --old) old=$(cd "$2" && pwd); shift 2 ;;
    *) echo "usage: bench/window.sh [--reps N] [--build DIR] [--old DIR]" >&2; exit 2 ;;
    esac
done
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d "${TMPDIR:-/tmp}/themewindow-XXXXXX")
trap 'rm -rf "$work"' EXIT
# Qt wants a runtime folder of the user's own; one of the run's keeps its warning quiet.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$build/bench/theme_bench" generate full 2 "$work/w2"
"$build/bench/theme_bench" generate full 3 "$work/w3"
"$build/bench/theme_bench" generate small 4 "$work/w4"

builds=(new)
declare -A dirs=([new]=$build)
if [ -n "$old" ]; then
    builds=(old new)
    dirs[old]=$old
fi

echo "load before: $(uptime)" >&2
results=$work/results
for ((rep = 1; rep <= reps; ++rep)); do
    # Each build goes first in every other repetition: the second on a workload also pays for
    # the write-back of what the first wrote and deleted there.
    order=("${builds[@]}")
    if ((rep % 2 == 0 && ${#builds[@]} == 2)); then
        order=("${builds[1]}" "${builds[0]}")
    fi
    for w in 2 3 4; do
        for b in "${order[@]}"; do
            line=$(cd "$work/w$w" &&
                   "${dirs[$b]}/bench/theme_bench_window" terms . "$work/w$w/out.thm" 1 2>/dev/null)
            case $line in
            handbacks=*) echo "$b $w $line" >>"$results" ;;
            *) echo "bench/window.sh: $b on workload $w: $line" >&2; exit 1 ;;
            esac
        done
    done
    echo "repetition $rep of $reps done" >&2
done
echo "load after: $(uptime)" >&2

awk -v reps="$reps" '
function median(key,    n, i, j, t, a) {
    n = count[key]
    for (i = 1; i <= n; ++i) a[i] = v[key, i]
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
function table(title, prefix,    w, b, k, h, win, p, r, hb, listed, target, inrun) {
    printf "%s, median of %d repetitions, seconds (pass and own work per line in microseconds)\n", \
        title, reps
    printf "%-5s %-32s %9s %9s %6s %7s %7s %8s %8s %9s %8s %8s %8s\n", "build", "workload", \
        "headless", "handbacks", "pass", "in run", "listed", "target", "window", "/headless", \
        "/target", "/in-run", "own/line"
    for (w = 2; w <= 4; ++w) for (b = 0; b < 2; ++b) {
        k = (b ? "new" : "old") " " w
        if (!(k in seen)) continue
        h = median(k " " prefix "headless_seconds"); win = median(k " " prefix "window_seconds")
        p = median(k " " prefix "pass_us"); hb = median(k " handbacks"); listed = median(k " listed")
        r = median(k " " prefix "inrun_pass_us")
        target = h + hb * p * 1e-6 * 1.2 + listed * 1e-6
        inrun = h + hb * r * 1e-6 * 1.2 + listed * 1e-6
        printf "%-5s %-32s %9.3f %9d %6.2f %7.2f %7d %8.3f %8.3f %9.2f %8.2f %8.2f %8.2f\n", \
            (b ? "new" : "old"), name[w], h, hb, p, r, listed, target, win, win / h, \
            win / target, win / inrun, median(k " " prefix "own_us_per_line")
    }
}
{
    k = $1 " " $2; seen[k] = 1
    for (i = 3; i <= NF; ++i) {
        split($i, kv, "="); f = k " " kv[1]
        v[f, ++count[f]] = kv[2]
    }
}
END {
    name["2"] = "(2) 20,000 files of 4 KiB"; name["3"] = "(3) 200,000 lines, 50,000 found"
    name["4"] = "2,000 lines, 500 found"
    table("Wall time", "")
    print ""
    table("Processor time of the run'"'"'s thread", "cpu_")
}' "$results"
