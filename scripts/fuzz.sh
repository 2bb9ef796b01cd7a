#!/usr/bin/env bash
# Runs the definition fuzzer built by scripts/test-sanitizers.sh for a bounded time (seconds,
# default 60) over a copy of its seeds; fails on any crash, leak, hang or finding.
set -euo pipefail
source "$(dirname "$0")/common.sh"

seconds=${1:-60}
fuzzer="$top/build-asan/tests/fuzz/definition_fuzzer"
[ -x "$fuzzer" ] || { echo "no $fuzzer: run scripts/test-sanitizers.sh first" >&2; exit 1; }
# New inputs go to the first folder, so the kept seeds stay as they are; a failing input is kept
# in build-asan/fuzz-findings.
work="$top/build-asan/fuzz-corpus/definition"
findings="$top/build-asan/fuzz-findings"
mkdir -p "$work" "$findings"
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$work" "$top/tests/fuzz/corpus/definition"
