#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the two libFuzzer targets with clang under ASan and UBSan (the fuzz preset, in
# build-fuzz) and runs each for a bounded time (seconds, default 60) over a copy of its seeds:
# the definition reader with the scan, and the theme file reader. Fails on any crash, leak, hang
# or finding; a failing input is kept in build-fuzz/findings.
set -euo pipefail
source "$(dirname "$0")/common.sh"

seconds=${1:-60}
"$top/scripts/install-deps.sh" "${build_packages[@]}" clang-14 libclang-rt-14-dev
build fuzz
out="$top/build-fuzz"
mkdir -p "$out/findings"

run_fuzzer() {  # NAME MAX_LEN
    local name=$1 max_len=$2
    mkdir -p "$out/corpus/$name"
    # New inputs go to the first folder, so the kept seeds stay as they are.
    "$out/tests/fuzz/${name}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$out/findings/$name-" \
        "$out/corpus/$name" "$top/tests/fuzz/corpus/$name"
}

run_fuzzer definition 8192
run_fuzzer reader 4096
