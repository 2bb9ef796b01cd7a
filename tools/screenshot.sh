#!/bin/sh
# SPDX-License-Identifier: MIT
# Takes docs/window.png: the window after a whole run over a copy of the example theme, drawn on
# a virtual X display (xvfb-run, from the Debian package xvfb). BUILD_DIR names the build folder.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
shot=$build/tools/WindowShot

if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "screenshot: xvfb-run is missing; install it with: apt-get install xvfb" >&2
    exit 1
fi
cmake --build "$build" --target WindowShot -j2 >/dev/null
mkdir -p "$root/docs"
# The dialog keeps its history in a settings folder of its own, not the user's.
config=$(mktemp -d "${TMPDIR:-/tmp}/screenshot-config.XXXXXX")
trap 'rm -rf "$config"' EXIT
XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 800x600x24 -dpi 96" \
    "$shot" "$root/examples" "$root/docs/window.png"
