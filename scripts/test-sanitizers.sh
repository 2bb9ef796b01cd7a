#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the whole suite a second time, under AddressSanitizer and UndefinedBehaviorSanitizer, in
# build-asan, and runs it through CTest, headless.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$top/scripts/install-deps.sh" "${build_packages[@]}"
build "$top/build-asan" -DTHEME_SANITIZE=ON

export QT_QPA_PLATFORM=offscreen
# Leaks are reported, except those inside Qt and the system libraries it loads.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$top/scripts/lsan-suppressions.txt:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$top/build-asan"
ctest --output-on-failure -j "$(nproc)" --timeout 900
