#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmark (Release, in build-bench) and runs it; options go to the suite:
#   bench/run.sh                      the full workloads, 5 repetitions (needs ~4 GiB free)
#   bench/run.sh --scale small        the same at a sixteenth, for development
#   bench/run.sh --reps 3 --keep      fewer repetitions; keep the generated folder
#   bench/run.sh --fs-only            only the rows of workload (1) on each file system
#   bench/run.sh --reading-only       only the reading rows (theme_bench reading: opening themes
#                                     of pictures, the grid, the thumbnailer; theme_bench paints:
#                                     the viewer's longest paint, offscreen and on Xvfb), which
#                                     otherwise follow the suite unless --fs-only
# The workloads go to a new folder under $TMPDIR (or /tmp), removed at the end. As root, it also
# mounts an ext4, an XFS and a btrfs loop image and a tmpfs there for the rows of workload (1) on
# each, and unmounts and removes them at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$top/build-bench}
parent=${TMPDIR:-/tmp}

# rcc comes with Debian's Qt 6 tools; cat and tar are the system's own; e2fsprogs, xfsprogs and
# btrfs-progs make the loop images.
packages=(cmake make g++ qt6-base-dev qt6-base-dev-tools libgtest-dev libxxhash-dev coreutils tar)
# gdk-pixbuf's thumbnailer and decoder are the pictures' peers in the reading rows.
packages+=(libgdk-pixbuf2.0-bin)
# xvfb-run gives the paint rows a real X server, where the viewer's paints reach a screen.
packages+=(xvfb)
[ "$(id -u)" -eq 0 ] && packages+=(e2fsprogs xfsprogs btrfs-progs util-linux)
"$top/scripts/install-deps.sh" "${packages[@]}"

scale=full
fs_only=0
reading_only=0
reading_options=()
for ((i = 1; i <= $#; ++i)); do
    if [ "${!i}" = --scale ] && [ $i -lt $# ]; then
        next=$((i + 1))
        scale=${!next}
    fi
    if [ "${!i}" = --reps ] && [ $i -lt $# ]; then
        next=$((i + 1))
        reading_options+=(--reps "${!next}")
    fi
    [ "${!i}" = --fs-only ] && fs_only=1
    [ "${!i}" = --reading-only ] && reading_only=1
done
# Workload (1) and what the three tools write of it, on each file system (GiB at full scale).
per_fs=7
image_size=8G
tmpfs_size=7g
if [ "$scale" != full ]; then
    per_fs=1
    image_size=1G
    tmpfs_size=1g
fi
if [ "$scale" = full ]; then
    need=$((4 + per_fs))
    [ $fs_only -eq 1 ] && need=$per_fs
    [ "$(id -u)" -eq 0 ] && need=$((need + 3 * per_fs))
    free_kib=$(df --output=avail -k "$parent" | tail -1)
    if [ "$free_kib" -lt $((need * 1024 * 1024)) ]; then
        echo "bench/run.sh: the full workloads need about $need GiB free in $parent" >&2
        exit 1
    fi
fi

mounts=()
loops=()
fs_dir=""
cleanup() {
    local m left=0
    for m in "${mounts[@]}"; do
        umount "$m" || { echo "bench/run.sh: could not unmount $m" >&2; left=1; }
    done
    for m in "${loops[@]}"; do
        losetup -d "$m" || { echo "bench/run.sh: could not detach $m" >&2; left=1; }
    done
    # Never into a folder that is still mounted.
    if [ -n "$fs_dir" ] && [ $left -eq 0 ]; then
        rm -rf "$fs_dir"
    fi
}
trap cleanup EXIT
fs_options=()
if [ "$(id -u)" -eq 0 ] && [ $reading_only -eq 0 ]; then
    fs_dir=$(mktemp -d "$parent/themebench-mounts-XXXXXX")
    # The ext4 image as a desktop mounts its disk, without discard (fstrim.timer trims weekly),
    # beside the suite's own folder as it is mounted here.
    for type in ext4 xfs btrfs; do
        mkdir "$fs_dir/$type"
        truncate -s "$image_size" "$fs_dir/$type.img"
        if [ $type = ext4 ]; then
            # Inode tables and journal written now, not by a kernel thread during the timings.
            mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$fs_dir/$type.img" > /dev/null
        else
            "mkfs.$type" -q "$fs_dir/$type.img" > /dev/null
        fi
        # Direct I/O to the image file, so that a sync writes to the disk, as on a real partition,
        # rather than into the page cache of the file system that holds the image.
        loop=$(losetup --direct-io=on --find --show "$fs_dir/$type.img")
        loops+=("$loop")
        mount -t "$type" "$loop" "$fs_dir/$type"
        mounts+=("$fs_dir/$type")
        name=$type
        [ $type = ext4 ] && name=ext4-loop
        fs_options+=(--fs "$name=$fs_dir/$type")
    done
    mkdir "$fs_dir/tmpfs"
    mount -t tmpfs -o size="$tmpfs_size" tmpfs "$fs_dir/tmpfs"
    mounts+=("$fs_dir/tmpfs")
    fs_options+=(--fs "tmpfs=$fs_dir/tmpfs")
else
    echo "bench/run.sh: not root, so no ext4 image, XFS, btrfs or tmpfs rows (they mount loop images and a tmpfs)"
fi

mkdir -p "$build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release > "$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j 2 --target theme_bench theme_bench_thumbnailer
export QT_QPA_PLATFORM=offscreen
status=0
if [ $reading_only -eq 0 ]; then
    "$build/bench/theme_bench" suite --folder "$parent" "${fs_options[@]}" "$@" || status=$?
fi
# The reading rows: opening, the grid and the thumbnailer beside their peers.
if [ $fs_only -eq 0 ]; then
    "$build/bench/theme_bench" reading --folder "$parent" --scale "$scale" \
        "${reading_options[@]}" || status=$?
    "$build/bench/theme_bench_thumbnailer" --folder "$parent" --scale "$scale" || status=$?
    "$build/bench/theme_bench" paints --folder "$parent" --scale "$scale" \
        "${reading_options[@]}" || status=$?
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1200x24" "$build/bench/theme_bench" paints \
        --folder "$parent" --scale "$scale" "${reading_options[@]}" || status=$?
fi
# compile --watch: from a save to the theme written, the example theme and workload (1).
if [ $fs_only -eq 0 ] && [ $reading_only -eq 0 ]; then
    "$build/bench/theme_bench" watch --folder "$parent" --scale "$scale" || status=$?
fi
exit $status
