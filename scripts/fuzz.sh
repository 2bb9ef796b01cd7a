#!/usr/bin/env bash
# Builds the definition fuzzer with clang (the core's sources, under ASan and UBSan) in
# build-asan/fuzz and runs it for a bounded time (seconds, default 60) over a copy of its seeds;
# fails on any crash, leak, hang or finding.
set -euo pipefail
source "$(dirname "$0")/common.sh"

seconds=${1:-60}
"$top/scripts/install-deps.sh" clang libclang-rt-14-dev
cxx=$(command -v clang++-14 || command -v clang++)
out="$top/build-asan/fuzz"
mkdir -p "$out/corpus/definition" "$out/findings"
core=$(ls "$top"/compiler/*.cpp | grep -v '/FaultSeam\.cpp$')
# shellcheck disable=SC2086
"$cxx" -std=c++20 -g -O1 -Wall -Wextra -fsanitize=fuzzer,address,undefined \
    -fno-sanitize-recover=all -I"$top/compiler" -I"$top/tests/support" \
    "$top/tests/fuzz/DefinitionFuzz.cpp" "$top/tests/fuzz/DefinitionFuzzCheck.cpp" $core \
    -o "$out/definition_fuzzer"

# New inputs go to the first folder, so the kept seeds stay as they are; a failing input is kept
# in build-asan/fuzz/findings.
"$out/definition_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$out/findings/" \
    "$out/corpus/definition" "$top/tests/fuzz/corpus/definition"
