#!/bin/bash
# SPDX-License-Identifier: MIT
# Compiles theme folders again on a FAT32 image mounted with fusefat, whose ftruncate reports
# success and keeps the file: a run there either ends with the right theme and log, or fails and
# keeps the previous theme; never a success with old bytes left in a file. Then names a
# dependency file or a theme like a file of the run in another letter case, which FAT takes for
# that file: refused, nothing written over. Skipped (77) without root, fusefat, mkfs.vfat or
# /dev/fuse.
# Run: FusefatTest.sh <themetool program>

tool=$(realpath "$1")
[[ $(id -u) == 0 && -c /dev/fuse ]] || { echo "needs root and /dev/fuse"; exit 77; }
for program in fusefat fusermount mkfs.vfat mountpoint; do
    command -v "$program" >/dev/null || { echo "needs $program (fusefat, dosfstools)"; exit 77; }
done

scratch=$(mktemp -d)
mnt=$scratch/mnt
# A lazy unmount and a kill: fusefat may spin on a file it mishandled, and must not outlive the test.
trap 'fusermount -u -z "$mnt" 2>/dev/null; [[ -n $pid ]] && kill -9 "$pid" 2>/dev/null; rm -rf "$scratch"' EXIT
mkdir "$mnt" "$scratch/ref"
truncate -s 40M "$scratch/img"
mkfs.vfat -F 32 "$scratch/img" >/dev/null 2>&1 || { echo "mkfs.vfat failed"; exit 77; }
# In the foreground, in the background of this shell, so that its process id is known.
fusefat -f -o rw+ "$scratch/img" "$mnt" >/dev/null 2>&1 &
pid=$!
disown
for _ in $(seq 50); do mountpoint -q "$mnt" && break; sleep 0.1; done
mountpoint -q "$mnt" || { echo "fusefat could not mount"; exit 77; }
mkdir "$mnt/t"
folder=$mnt/t
failed=0

# Writes a theme folder's Theme.Dat and media anew in $1: removed first, as fusefat's O_TRUNC
# keeps the old bytes too.
theme() {
    rm -f "$1/Theme.Dat" "$1/a.bmp" "$1/b.wav"
    printf '%s\r\n' "${@:3}" >"$1/Theme.Dat"
    head -c "$2" /dev/zero | tr '\0' a >"$1/a.bmp"
    head -c 7000 /dev/zero | tr '\0' b >"$1/b.wav"
}

# Compiles $mnt/t and a copy of it on an ordinary folder; a success must give the same theme and
# log, a failure must keep the previous theme.
run() {
    local what=$1 t=$folder
    cp "$t/out.thm" "$scratch/previous.thm" 2>/dev/null || : >"$scratch/previous.thm"
    rm -rf "$scratch/ref"/*
    cp "$t/Theme.Dat" "$t/a.bmp" "$t/b.wav" "$scratch/ref/"
    (cd "$scratch/ref" && "$tool" compile out.thm >/dev/null) || { echo "$what: reference failed"; failed=1; return; }
    if (cd "$t" && "$tool" compile out.thm >/dev/null 2>"$scratch/err"); then
        cmp -s "$t/out.thm" "$scratch/ref/out.thm" || { echo "$what: success with a wrong theme"; failed=1; }
        cmp -s "$t/Compile.Log" "$scratch/ref/Compile.Log" || { echo "$what: success with a wrong log"; failed=1; }
        echo "$what: compiled"
    else
        cmp -s "$t/out.thm" "$scratch/previous.thm" || { echo "$what: failed and lost the previous theme"; failed=1; }
        echo "$what: refused: $(tail -n 2 "$scratch/err" | tr '\n' ' ')"
    fi
}

theme "$mnt/t" 5000 A=a.bmp B=b.wav C=gone-with-a-long-name.bmp plain
run "first"
[[ -s $mnt/t/out.thm ]] || { echo "the first run left no theme"; failed=1; }
run "the same again"
theme "$mnt/t" 3 A=a.bmp plain
run "a smaller theme"
# A run refused after its scan (a media file that is the theme) leaves only a long log: the next
# run's temporary files are new, so only the log could keep old bytes. (Removing the working files
# fusefat failed to empty makes fusefat spin, so the folder is a new one.)
mkdir "$mnt/u"
theme "$mnt/u" 5000 A=a.bmp B=b.wav C=gone-with-a-long-name.bmp T=clash.bmp plain
: >"$mnt/u/clash.bmp"
echo previous >"$mnt/u/out.thm"
(cd "$mnt/u" && "$tool" compile clash.bmp >/dev/null 2>&1) && { echo "the clash was not refused"; failed=1; }
[[ -s $mnt/u/Compile.Log && ! -e $mnt/u/Images.tmp ]] || { echo "the clash left no log alone"; failed=1; }
folder=$mnt/u
theme "$mnt/u" 3 A=a.bmp plain
run "a smaller theme beside an old log"

# fusefat gives each spelling of a name a number of its own, so a name that differs from a file of
# the run only in letter case does not look like that file, and is: a dependency file or a theme
# so named is refused, the theme's files as they were, and nothing of the refused file left.
clash() {  # clash WHAT FOLDER PREVIOUS ARGS...: PREVIOUS, when not empty, is a previous out.thm
    local what=$1 t=$mnt/$2 previous=$3
    shift 3
    mkdir "$t"
    theme "$t" 5 A=a.bmp B=b.wav plain
    [[ -n $previous ]] && echo "$previous" >"$t/out.thm"
    local before
    before=$(cd "$t" && ls && cat Theme.Dat a.bmp b.wav out.thm 2>/dev/null | od -c)
    if (cd "$t" && "$tool" compile "$@" >/dev/null 2>"$scratch/err"); then
        echo "$what: not refused"; failed=1
    fi
    [[ $(cd "$t" && ls | grep -v -x -e Compile.Log -e Images.tmp -e Images.Idx && cat Theme.Dat a.bmp b.wav out.thm 2>/dev/null | od -c) == "$before" ]] ||
        { echo "$what: the theme's files changed"; failed=1; }
    echo "$what: $(tail -n 1 "$scratch/err")"
}
clash "a depfile named like Theme.Dat" d1 "" --depfile theme.dat out.thm
clash "a depfile named like a media file" d2 "" --depfile A.BMP out.thm
clash "a depfile named like the theme, not yet made" d3 "" --depfile OUT.THM out.thm
clash "a depfile named like the previous theme" d4 previous --depfile OUT.THM out.thm
clash "a theme named like Theme.Dat" o1 previous theme.dat
clash "a theme named like a media file" o2 previous A.BMP

# An extract onto FAT of two packed files whose names differ only in letter case, or of one named
# like Theme.Dat, writes them into one file: with other bytes that is reported, never a success.
extracted() {  # extracted WHAT NAME LINE...: lines after A=a.bmp, whose file holds "lower"
    local what=$1 name=$2
    shift 2
    mkdir "$scratch/$name"
    printf '%s\r\n' A=a.bmp "$@" >"$scratch/$name/Theme.Dat"
    echo lower >"$scratch/$name/a.bmp"
    echo UPPER >"$scratch/$name/A.BMP"
    echo other >"$scratch/$name/theme.dat"
    (cd "$scratch/$name" && "$tool" compile ../"$name".thm >/dev/null) ||
        { echo "$what: no theme"; failed=1; return; }
    if "$tool" extract "$scratch/$name.thm" "$mnt/$name" >/dev/null 2>"$scratch/err"; then
        echo "$what: extracted as a success"; failed=1
    fi
    [[ $(cat "$mnt/$name/a.bmp") == lower ]] || { echo "$what: a.bmp lost its bytes"; failed=1; }
    echo "$what: $(tail -n 1 "$scratch/err")"
}
extracted "an extract of a.bmp and A.BMP" e1 B=A.BMP
extracted "an extract of a packed theme.dat" e2 x.bmp=theme.dat

# A theme named like a file the run makes, in a folder where the run has made none yet: refused
# once the run has made them, before the theme is written over one (which the log, held open by
# the run, would not survive: fusefat hangs renaming over it). Last, as a hang stops the test.
for name in images.tmp compile.log; do
    mkdir "$mnt/n$name"
    theme "$mnt/n$name" 5 A=a.bmp plain
    (cd "$mnt/n$name" && timeout 20 "$tool" compile "$name" >/dev/null 2>"$scratch/err")
    grep -q "the compile run itself uses that file" "$scratch/err" ||
        { echo "a theme named $name beside no working files: not refused"; failed=1; }
    echo "a theme named $name beside no working files: $(head -n 1 "$scratch/err")"
done
exit $failed
