#!/bin/sh
# SPDX-License-Identifier: MIT
# Starts the theme compiler in a fresh copy of the example theme, so the shipped example stays
# clean. Build first: cmake -S . -B build && cmake --build build -j2 (BUILD_DIR names another).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
[ -d "$build" ] && build=$(cd "$build" && pwd)
program=$build/app/ThemeCompiler

if [ ! -x "$program" ]; then
    echo "run-example: $program is not built; run: cmake -S $root -B $build && cmake --build $build -j2" >&2
    exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run-example: no display available. Start it on a virtual X display instead:" >&2
    echo "    xvfb-run -a $0" >&2
    echo "(xvfb-run shows nothing on screen; tools/screenshot.sh takes a picture of a run.)" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/theme-example.XXXXXX")
cp "$root"/examples/* "$work"/
echo "run-example: theme folder $work"
echo "run-example: press Start and save, e.g. as Example.thm; Close ends the program."
cd "$work"
status=0
"$program" || status=$?
for theme in "$work"/*.thm "$work"/*.THM; do
    [ -e "$theme" ] && echo "run-example: wrote $theme ($(wc -c <"$theme") bytes)"
done
exit "$status"
