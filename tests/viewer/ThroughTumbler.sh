#!/bin/sh
# SPDX-License-Identifier: MIT
# A theme's thumbnail made as XFCE's file manager gets it, through the freedesktop thumbnail
# service of tumbler on a private session bus, with the installed thumbnailer entry:
#   ThroughTumbler.sh ENTRY THUMBNAILER_FOLDER THEMETOOL EXAMPLES
# Everything lives in a temporary home: the entry under its XDG_DATA_DIRS, the thumbnail under
# its XDG_CACHE_HOME. Exits 77 (skipped) where tumbler is not installed.
set -eu
entry=$1 programs=$(cd "$2" && pwd) themetool=$3 examples=$4
set -- /usr/lib/*/tumbler-1/tumblerd
if [ ! -x "$1" ] || ! command -v dbus-run-session >/dev/null; then
    echo "ThroughTumbler.sh: tumbler or dbus-run-session is not installed" >&2
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/share/thumbnailers" "$work/theme"
cp "$entry" "$work/share/thumbnailers/"
cp "$examples"/* "$work/theme/"
"$themetool" compile --quiet -C "$work/theme" "$work/example.thm"

export HOME="$work/home" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"
export XDG_DATA_HOME="$work/data" XDG_DATA_DIRS="$work/share:/usr/share"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The entry names the thumbnailer by its name alone, as installed.
export PATH="$programs:$PATH"
uri="file://$work/example.thm"
png="$XDG_CACHE_HOME/thumbnails/normal/$(printf %s "$uri" | md5sum | cut -d' ' -f1).png"

# The bus starts tumbler when the thumbnail is asked for, as a desktop session does.
# shellcheck disable=SC2016 # expanded by the shell inside the session
dbus-run-session -- sh -c '
    for try in $(seq 100); do
        gdbus call --session --dest org.freedesktop.thumbnails.Thumbnailer1 \
            --object-path /org/freedesktop/thumbnails/Thumbnailer1 \
            --method org.freedesktop.thumbnails.Thumbnailer1.Queue \
            "[\"$1\"]" "[\"application/x-brenvallo-theme\"]" normal default 0 \
            >/dev/null 2>&1 && break
        sleep 0.1
    done
    for try in $(seq 200); do
        [ -s "$2" ] && break
        sleep 0.1
    done
' sh "$uri" "$png" 2>"$work/bus.log" || true

if [ ! -s "$png" ]; then
    echo "ThroughTumbler.sh: no thumbnail at $png" >&2
    cat "$work/bus.log" >&2
    ls -R "$XDG_CACHE_HOME" >&2 2>/dev/null || true
    exit 1
fi
# A PNG of the example's 2 x 2 picture, never scaled up.
signature=$(od -An -tx1 -N8 "$png" | tr -d ' \n')
size=$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ' | sed 's/^ //')
if [ "$signature" != 89504e470d0a1a0a ] || [ "$size" != "0 0 0 2 0 0 0 2" ]; then
    echo "ThroughTumbler.sh: $png is not the 2 x 2 PNG ($signature, $size)" >&2
    exit 1
fi
echo "ThroughTumbler.sh: tumbler made $png"
