#!/usr/bin/env bash
# Builds the theme reader's libFuzzer target with clang in a temporary folder and runs it for a
# bounded time (seconds, default 30) over a copy of the seed corpus. Fails on any crash or fault.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
seconds=${1:-30}
cxx=${CXX_FUZZ:-clang++}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"

"$cxx" -std=c++20 -g -O1 -Wall -Wextra -fsanitize=fuzzer,address,undefined \
    -fno-sanitize-recover=all -I"$top/compiler" \
    "$here/ReaderFuzzer.cpp" "$here/ReaderFuzzTarget.cpp" \
    "$top/compiler/ThemeReader.cpp" "$top/compiler/File.cpp" "$top/compiler/FileError.cpp" \
    -o "$work/reader_fuzzer"

# New inputs go to the first folder, so the kept seeds stay as they are; a crashing input is kept
# in the current folder as crash-*.
"$work/reader_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
    -max_len=4096 -print_final_stats=1 "$work/corpus" "$here/corpus"
