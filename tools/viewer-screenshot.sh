#!/bin/sh
# SPDX-License-Identifier: MIT
# Takes docs/viewer.png: the viewer over a theme compiled from pictures that Debian packages
# install under /usr/share (Tk's, CMake's, libsndfile's and Free Pascal's), a sound made here and
# a line whose file is missing, compared with its folder after a picture changed, one vanished and
# the missing sound was added; and docs/viewer-pictures.png, its Pictures tab. Both are drawn on a
# virtual X display (xvfb-run, Debian's xvfb). Then runs the thumbnailer on the example theme into
# docs/example-thumbnail.png. BUILD_DIR names the build.
#
# The theme is kept where a user keeps one, ~/themes/Debian/Debian.THM, in a home of its own:
# /home/alex on a tmpfs in a private mount namespace (unshare, as root or in a user namespace),
# so that the pictures show a user's path and neither the machine's /home nor the caller's own
# home is touched. Where that cannot be had, the home is a scratch folder and the pictures show
# its path.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "viewer-screenshot: xvfb-run is missing; install it with: apt-get install xvfb" >&2
    exit 1
fi
shotHome=/home/alex
if [ -z "${VIEWER_SHOT_NAMESPACE:-}" ]; then
    cmake --build "$build" --target ViewerShot ThemeViewer themetool -j2 >/dev/null
    # A tmpfs over /home would hide the tree and the build if they were under it.
    case "$root/ $build/ ${TMPDIR:-/tmp}/" in
    /home/* | */home/*) ;;
    *)
        own=
        [ "$(id -u)" = 0 ] || own="--user --map-root-user"
        # shellcheck disable=SC2086
        if unshare $own --mount true 2>/dev/null; then
            # shellcheck disable=SC2086
            BUILD_DIR=$build VIEWER_SHOT_NAMESPACE=1 exec unshare $own --mount \
                --propagation private sh "$0" "$@"
        fi
        ;;
    esac
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/viewer-shot.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ -n "${VIEWER_SHOT_NAMESPACE:-}" ]; then
    mount -t tmpfs -o size=64m,mode=0755 viewer-shot-home /home
else
    echo "viewer-screenshot: no private mount namespace here; the pictures show $work" >&2
    shotHome=$work/home
fi
export HOME="$shotHome"
theme=$HOME/themes/Debian
mkdir -p "$theme/images" "$theme/sounds" "$HOME/.config" "$work/example"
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
        cp "$picture" "$theme/images/"
        printf 'Picture%d=images/%s\r\n' "$n" "$(basename "$picture")"
    done
    printf 'Large=images/large.bmp\r\n'
    printf 'Click=sounds/click.wav\r\n'
    printf 'Intro=sounds/intro.wav\r\n'
    printf 'Version=1\r\n'
} > "$theme/Theme.Dat"
# A tenth of a second of a 440 Hz tone, 16-bit mono at 22050 Hz.
python3 - "$theme/sounds/click.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(1)
    out.setsampwidth(2)
    out.setframerate(22050)
    out.writeframes(b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * 440 * i / 22050)))
                             for i in range(2205)))
PY
# A picture larger than the pane, 2400 x 1600, made here: rings over a gradient.
python3 - "$theme/images/large.bmp" <<'PY'
import math, struct, sys
w, h = 2400, 1600
row = (w * 3 + 3) & ~3
pixels = bytearray()
for y in range(h - 1, -1, -1):
    line = bytearray()
    for x in range(w):
        d = math.hypot(x - w / 2, y - h / 2)
        ring = int(127 + 127 * math.sin(d / 18))
        line += bytes((ring, int(255 * y / h), int(255 * x / w)))
    pixels += line + bytes(row - len(line))
header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(sys.argv[1], "wb").write(header + info + pixels)
PY
"$build/tool/themetool" compile --quiet -C "$theme" "$theme/Debian.THM"
mkdir -p "$root/docs"
# The folder since: a picture edited, another gone, the missing sound there now.
printf 'edited' >> "$theme/images/logo100.gif"
rm -f "$theme/images/pilrc.bmp"
cp "$theme/sounds/click.wav" "$theme/sounds/intro.wav"
# Row 3 is the Tk picture "tai-ku.gif".
shot() {
    XDG_CONFIG_HOME=$HOME/.config QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1100x700x24 -dpi 96" \
        "$build/tools/ViewerShot" "$theme/Debian.THM" "${SHOT_ROW:-3}" "$@"
}
shot "$root/docs/viewer.png" "$theme"
shot "$root/docs/viewer-pictures.png" --pictures
# The row after the pictures is the large one, fitted to the pane; the next the sound, played on
# a display with no sound device.
SHOT_ROW=$((n + 2)) shot "$root/docs/viewer-large-picture.png"
SHOT_ROW=$((n + 3)) shot "$root/docs/viewer-no-sound.png" --play

cp "$root"/examples/* "$work/example/"
"$build/tool/themetool" compile --quiet -C "$work/example" "$work/example.thm"
"$build/viewer/ThemeThumbnailer" --size 128 "$work/example.thm" "$root/docs/example-thumbnail.png"
echo "docs/example-thumbnail.png written"
