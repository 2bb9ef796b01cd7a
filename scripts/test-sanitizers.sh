#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the whole suite a second time, under AddressSanitizer and UndefinedBehaviorSanitizer, in
# build-asan (the asan preset), and runs it through CTest, headless. Leaks are reported, except
# those inside Qt and the system libraries it loads (lsan-suppressions.txt).
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$top/scripts/install-deps.sh" "${build_packages[@]}" "${test_packages[@]}"
build asan
run_tests asan
