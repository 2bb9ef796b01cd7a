#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds only the window (not the suite), and starts it in a fresh copy
# of the example theme.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$top/scripts/install-deps.sh" "${build_packages[@]}"
build dev --target ThemeCompiler
BUILD_DIR="$top/build" exec "$top/tools/run-example.sh"
