#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds everything, and runs every test through CTest, headless.
# The preset (default dev) names the build: .ci/run uses ci, which fails on any warning.
set -euo pipefail
source "$(dirname "$0")/common.sh"

preset=${1:-dev}
"$top/scripts/install-deps.sh" "${build_packages[@]}" "${test_packages[@]}"
build "$preset"
run_tests "$preset"
