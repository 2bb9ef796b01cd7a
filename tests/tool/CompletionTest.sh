#!/bin/bash
# SPDX-License-Identifier: MIT
# Installs themetool into a staging folder, sources bash-completion and the installed completion,
# completes a table of command lines in a scratch folder as bash would split them, and compares
# what is offered; then completes the options of every command that `themetool --help` lists
# against the options that command's own help lists.
# Run: CompletionTest.sh <cmake> <build folder> <empty staging folder>

stage=$(realpath -m "$3")
rm -rf "$stage"
"$1" --install "$2" --component themetool --prefix "$stage" >/dev/null || exit 1
completion=$stage/share/bash-completion/completions/themetool
PATH=$stage/bin:$PATH
main=/usr/share/bash-completion/bash_completion
[[ -r $main ]] || { echo "bash-completion is needed (Debian package bash-completion)"; exit 1; }
# shellcheck source=/dev/null
source "$main"
# shellcheck source=/dev/null
source "$completion"
# Outside a real completion there is no word to set options for.
compopt() { :; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir theme "with space"
touch a.thm B.THM notes.txt theme/x.wav

# Completes LINE (its last word is the one being typed) and prints the sorted offers.
offers() {
    local word
    COMP_WORDS=()
    for word in $1; do
        # bash breaks "--format=js" into "--format" "=" "js".
        if [[ $word == ?*=* ]]; then
            COMP_WORDS+=("${word%%=*}" "=" "${word#*=}")
        else
            COMP_WORDS+=("$word")
        fi
    done
    [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _themetool themetool "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' '
}

failures=0
check() {  # check LINE EXPECTED
    local got
    got=$(offers "$1")
    if [[ $got != "$2" ]]; then
        echo "'$1': offered '$got', expected '$2'"
        ((failures++))
    fi
}

check "themetool " "--help --version compile diff extract help list textconv verify "
check "themetool ver" "verify "
check "themetool help " "compile diff extract list textconv verify "
check "themetool help e" "extract "
# Options as each command's help lists them.
check "themetool compile --s" "--strict "
check "themetool compile --wa" "--watch "
check "themetool compile --q" "--quiet "
check "themetool compile --dep" "--depfile "
check "themetool list --" "--format= --help "
check "themetool verify --f" "--format= "
check "themetool list --format=" "json text "
check "themetool verify --format j" "json "
# Folders where a folder goes, theme files (any case) or folders to reach them where a theme goes.
check "themetool compile -C " "theme with space "
check "themetool list " "B.THM a.thm theme with space "
check "themetool list --format json " "B.THM a.thm theme with space "
check "themetool textconv " "B.THM a.thm theme with space "
check "themetool textconv a.thm " ""
check "themetool diff a.thm " "B.THM a.thm theme with space "
check "themetool diff a.thm B.THM " ""
check "themetool diff --f" "--format= "
check "themetool verify a.thm " "theme with space "
check "themetool extract a.thm t" "theme "
check "themetool verify --format=json a.thm " "theme with space "
# After an option the command does not take, nothing: extract has no --format, list no -C.
check "themetool extract --format=json " ""
check "themetool extract --format=json a.thm " ""
check "themetool extract --format " ""
check "themetool list -C theme " ""
check "themetool compile --format=json " ""
check "themetool compile -q " "B.THM a.thm theme with space "
check "themetool compile --dry-run --work-dir theme " "B.THM a.thm theme with space "
check "themetool compile -C theme " "B.THM a.thm theme with space "
check "themetool compile --depfile " "B.THM a.thm notes.txt theme with space "
check "themetool verify a.thm theme " ""

# Every command's options, as its help's "Options:" entries name them: each offered once.
help_section() {  # help_section HEADING: the entry lines of that section of the help on stdin
    sed -n "/^$1:\$/,/^\$/p" | grep -E '^  [^ ]'
}
# The sorted words given, as offers() prints them.
sorted() {
    (($#)) && printf '%s\n' "$@" | LC_ALL=C sort | tr '\n' ' '
}
commands=$(themetool --help | help_section Commands | awk '$1 !~ /^-/ { print $1 }')
[[ $commands == *compile* && $commands == *extract* ]] || {
    echo "no commands read from themetool --help: '$commands'"
    exit 1
}
check "themetool " "$(sorted --help --version $commands)"
for command in $commands; do
    [[ $command == help ]] && continue
    entries=$(themetool "$command" --help | help_section Options | sed 's/^  //; s/  .*//')
    # An entry's long form, with "=" where the value is written so; a short form alone where it
    # has none.
    long=$(grep -oE -- '--[a-z0-9-]+=?' <<<"$entries")
    short=$(grep -vE -- '--' <<<"$entries" | grep -oE -- '^-[A-Za-z0-9]')
    check "themetool $command --" "$(sorted $long)"
    check "themetool $command -" "$(sorted $long $short)"
done
exit $((failures > 0))
