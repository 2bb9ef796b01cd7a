#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs, with apt-get, whichever of the given Debian packages are missing.
set -euo pipefail

missing=()
for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
# A freshly booted machine runs its daily upgrade, which holds apt's locks for a while: wait up to
# five minutes for them instead of failing. apt-get install waits for dpkg's lock itself; update
# does not wait for the lock of the package lists, so it is tried again.
wait_seconds=300
update() {
    local deadline=$((SECONDS + wait_seconds)) log said=false
    until log=$($sudo apt-get -o DPkg::Lock::Timeout=$wait_seconds update -qq 2>&1); do
        if [[ $log != *"Could not get lock"* ]] || ((SECONDS >= deadline)); then
            echo "$log" >&2
            return 1
        fi
        $said || echo "Waiting for the package lists, which another apt holds: ${log%%$'\n'*}"
        said=true
        sleep 2
    done
    [ -z "$log" ] || echo "$log"
}

echo "Installing: ${missing[*]}"
update
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=$wait_seconds install -y -qq \
    --no-install-recommends "${missing[@]}"
