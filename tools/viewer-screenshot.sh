#!/bin/sh
# SPDX-License-Identifier: MIT
# Takes docs/viewer.png: the viewer over a theme compiled from pictures that Debian packages
# install under /usr/share (Tk's, CMake's, libsndfile's and Free Pascal's), a sound made here and
# a line whose file is missing, compared with its folder after a picture changed, one vanished and
# the missing sound was added; and docs/viewer-pictures.png, its Pictures tab. Both are drawn on a
# virtual X display (xvfb-run, Debian's xvfb). Then runs the thumbnailer on the example theme into
# docs/example-thumbnail.png. BUILD_DIR names the build.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "viewer-screenshot: xvfb-run is missing; install it with: apt-get install xvfb" >&2
    exit 1
fi
cmake --build "$build" --target ViewerShot ThemeViewer themetool -j2 >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/viewer-shot.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/theme/images" "$work/theme/sounds" "$work/config" "$work/example"
pictures="/usr/share/tcltk/tk8.6/images/logo100.gif /usr/share/tcltk/tk8.6/images/tai-ku.gif
/usr/share/tcltk/tk8.6/images/pwrdLogo150.gif /usr/share/doc/cmake-data/CMakeLogo.gif
/usr/share/doc/libsndfile1-dev/markdown/libsndfile.jpg /usr/share/doc/fp-compiler/3.2.2/palmos/pilrc.bmp"
{
    printf 'Name=Debian pictures\r\n'
    printf 'Author=the packages that installed them\r\n'
    n=0
    for picture in $pictures; do
        [ -f "$picture" ] || continue
        n=$((n + 1))
        cp "$picture" "$work/theme/images/"
        printf 'Picture%d=images/%s\r\n' "$n" "$(basename "$picture")"
    done
    printf 'Click=sounds/click.wav\r\n'
    printf 'Intro=sounds/intro.wav\r\n'
    printf 'Version=1\r\n'
} > "$work/theme/Theme.Dat"
# A tenth of a second of a 440 Hz tone, 16-bit mono at 22050 Hz.
python3 - "$work/theme/sounds/click.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(1)
    out.setsampwidth(2)
    out.setframerate(22050)
    out.writeframes(b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * 440 * i / 22050)))
                             for i in range(2205)))
PY
"$build/tool/themetool" compile --quiet -C "$work/theme" "$work/debian.thm"
mkdir -p "$root/docs"
# The folder since: a picture edited, another gone, the missing sound there now.
printf 'edited' >> "$work/theme/images/logo100.gif"
rm -f "$work/theme/images/pilrc.bmp"
cp "$work/theme/sounds/click.wav" "$work/theme/sounds/intro.wav"
# Row 3 is the Tk picture "tai-ku.gif".
shot() {
    XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1100x700x24 -dpi 96" \
        "$build/tools/ViewerShot" "$work/debian.thm" 3 "$@"
}
shot "$root/docs/viewer.png" "$work/theme"
shot "$root/docs/viewer-pictures.png" --pictures

cp "$root"/examples/* "$work/example/"
"$build/tool/themetool" compile --quiet -C "$work/example" "$work/example.thm"
"$build/viewer/ThemeViewer" --thumbnail "$work/example.thm" "$root/docs/example-thumbnail.png" 128
echo "docs/example-thumbnail.png written"
