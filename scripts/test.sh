#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and runs every test through CTest, headless.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$top/scripts/install-deps.sh" "${build_packages[@]}"
build "$top/build"
export QT_QPA_PLATFORM=offscreen
cd "$top/build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
