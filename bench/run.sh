#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmark (Release, in build-bench) and runs it; options go to the suite:
#   bench/run.sh                      the full workloads, 5 repetitions (needs ~4 GiB free)
#   bench/run.sh --scale small        the same at a sixteenth, for development
#   bench/run.sh --reps 3 --keep      fewer repetitions; keep the generated folder
# The workloads go to a new folder under $TMPDIR (or /tmp), removed at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$top/build-bench}
parent=${TMPDIR:-/tmp}

# rcc comes with Debian's Qt 6 tools; cat and tar are the system's own.
"$top/scripts/install-deps.sh" cmake make g++ qt6-base-dev qt6-base-dev-tools libgtest-dev \
    coreutils tar

scale=full
for ((i = 1; i <= $#; ++i)); do
    if [ "${!i}" = --scale ] && [ $i -lt $# ]; then
        next=$((i + 1))
        scale=${!next}
    fi
done
if [ "$scale" = full ]; then
    free_kib=$(df --output=avail -k "$parent" | tail -1)
    if [ "$free_kib" -lt $((4 * 1024 * 1024)) ]; then
        echo "bench/run.sh: the full workloads need about 4 GiB free in $parent" >&2
        exit 1
    fi
fi

mkdir -p "$build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release > "$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j 2 --target theme_bench
export QT_QPA_PLATFORM=offscreen
exec "$build/bench/theme_bench" suite --folder "$parent" "$@"
