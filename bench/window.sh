#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window's speed target, term by term: for workloads (2), (3) and a theme of 2,000 lines
# (small (4)), headless RunCompile, the hand-backs times the cost of one bare event-loop pass,
# and the lines the window lists; the target is
#   window <= headless + hand-backs x pass x 1.2 + 1 us x listed lines.
#   bench/window.sh [--reps N] [--build DIR] [--old DIR]
# DIR is a Release build (bench/run.sh makes build-bench); --old runs a second build's window
# beside it, alternating, over the same workloads. The workloads go to a new folder under $TMPDIR.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
reps=7
build=$top/build-bench
old=
while [ $# -gt 0 ]; do
    case $1 in
    --reps) reps=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --old) old=$2; shift 2 ;;
    *) echo "usage: bench/window.sh [--reps N] [--build DIR] [--old DIR]" >&2; exit 2 ;;
    esac
done
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d "${TMPDIR:-/tmp}/themewindow-XXXXXX")
trap 'rm -rf "$work"' EXIT
bench=$build/bench/theme_bench
"$bench" generate full 2 "$work/w2"
"$bench" generate full 3 "$work/w3"
"$bench" generate small 4 "$work/w4"

builds=(new)
declare -A dirs=([new]=$build)
if [ -n "$old" ]; then
    builds+=(old)
    dirs[old]=$old
fi

value() {  # value KEY LINE: the number after KEY= in LINE
    sed -n "s/.*\<$1=\([0-9.]*\).*/\1/p" <<<"$2"
}

results=$work/results
for ((rep = 1; rep <= reps; ++rep)); do
    for b in "${builds[@]}"; do
        line=$("${dirs[$b]}/bench/theme_bench_window" handbacks 150000)
        echo "$b pass $(value pass_us "$line")" >>"$results"
    done
    for w in 2 3 4; do
        for b in "${builds[@]}"; do
            cd "$work/w$w"
            rm -f out.thm Images.tmp Images.Idx Compile.Log
            line=$("${dirs[$b]}/bench/theme_bench" compile . "$work/w$w/out.thm")
            echo "$b $w headless $(value run_seconds "$line") $(value pumps "$line")" >>"$results"
            rm -f out.thm Images.tmp Images.Idx Compile.Log
            line=$("${dirs[$b]}/bench/theme_bench_window" compile . "$work/w$w/out.thm")
            listed=$(($(value converted "$line") + $(value not_found "$line")))
            echo "$b $w window $(value run_seconds "$line") $listed" >>"$results"
        done
    done
    echo "repetition $rep of $reps done" >&2
done

awk -v reps="$reps" '
function median(key,    n, i, j, t, a) {
    n = count[key]
    for (i = 1; i <= n; ++i) a[i] = v[key, i]
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
$2 == "pass" { k = $1 " pass"; v[k, ++count[k]] = $3; next }
{ k = $1 " " $2 " " $3; v[k, ++count[k]] = $4; extra[$1 " " $2 " " $3] = $5; builds[$1] = 1 }
END {
    name["2"] = "(2) 20,000 files of 4 KiB"; name["3"] = "(3) 200,000 lines, 50,000 found"
    name["4"] = "2,000 lines, 500 found"
    printf "Median of %d repetitions, seconds (pass in microseconds)\n", reps
    printf "%-8s %-32s %9s %9s %7s %8s %9s %9s %9s %8s %8s\n", "build", "workload", "headless", \
        "handbacks", "pass", "listed", "target", "window", "/headless", "/target", "line us"
    for (b in builds) for (w = 2; w <= 4; ++w) {
        h = median(b " " w " headless"); win = median(b " " w " window"); p = median(b " pass")
        hb = extra[b " " w " headless"]; listed = extra[b " " w " window"]
        target = h + hb * p * 1e-6 * 1.2 + listed * 1e-6
        perLine = (win - h - hb * p * 1e-6) / listed * 1e6
        printf "%-8s %-32s %9.3f %9d %7.3f %8d %9.3f %9.3f %9.2f %8.2f %8.2f\n", b, name[w], h, hb, \
            p, listed, target, win, win / h, win / target, perLine
    }
}' "$results"
