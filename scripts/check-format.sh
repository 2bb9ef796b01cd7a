#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a tracked C++ source differs from what clang-format (the repository's .clang-format)
# would make of it; prints the differing lines. Fix with: clang-format -i FILE
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh clang-format-14

format=$(command -v clang-format-14)
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r "$format" --dry-run -Werror
