#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the two libFuzzer targets with clang (under ASan and UBSan) in build-asan/fuzz and runs
# each for a bounded time (seconds, default 60) over a copy of its seeds: the definition reader
# with the scan, and the theme file reader. Fails on any crash, leak, hang or finding; a failing
# input is kept in build-asan/fuzz/findings.
set -euo pipefail
source "$(dirname "$0")/common.sh"

seconds=${1:-60}
"$top/scripts/install-deps.sh" clang libclang-rt-14-dev
cxx=$(command -v clang++-14 || command -v clang++)
out="$top/build-asan/fuzz"
fuzz="$top/tests/fuzz"
mkdir -p "$out/findings"

fuzz_target() {  # NAME MAX_LEN SOURCES...
    local name=$1 max_len=$2
    shift 2
    mkdir -p "$out/corpus/$name"
    "$cxx" -std=c++20 -g -O1 -Wall -Wextra -fsanitize=fuzzer,address,undefined \
        -fno-sanitize-recover=all -I"$top/compiler" -I"$top/tests/support" "$@" \
        -o "$out/${name}_fuzzer"
    # New inputs go to the first folder, so the kept seeds stay as they are.
    "$out/${name}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$out/findings/$name-" \
        "$out/corpus/$name" "$fuzz/corpus/$name"
}

core=$(ls "$top"/compiler/*.cpp | grep -v '/FaultSeam\.cpp$')
# shellcheck disable=SC2086
fuzz_target definition 8192 "$fuzz/DefinitionFuzz.cpp" "$fuzz/DefinitionFuzzCheck.cpp" $core
# shellcheck disable=SC2086
fuzz_target reader 4096 "$fuzz/ReaderFuzzer.cpp" "$fuzz/ReaderFuzzTarget.cpp" $core
