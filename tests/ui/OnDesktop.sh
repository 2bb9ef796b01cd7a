#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a command on a private X display (Xvfb, through xvfb-run) whose window manager is openbox:
#   OnDesktop.sh COMMAND [ARGUMENT...]
# openbox gets a temporary home of its own, so nothing of the user's is read or written.
set -eu
if [ -z "${ON_DESKTOP_DISPLAY:-}" ]; then
    ON_DESKTOP_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache \
    XDG_DATA_HOME=$home/.local/share openbox --sm-disable --startup "touch $home/ready" &
wm=$!
tries=0
while [ ! -e "$home/ready" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 400 ] || ! kill -0 $wm 2>/dev/null; then
        echo "OnDesktop.sh: openbox did not start" >&2
        kill $wm 2>/dev/null || true
        exit 1
    fi
    sleep 0.05
done
status=0
QT_QPA_PLATFORM=xcb "$@" || status=$?
kill $wm
wait $wm || true
exit $status
