#!/bin/bash
# SPDX-License-Identifier: MIT
# Sources bash-completion and themetool's completion, completes a table of command lines in a
# scratch folder as bash would split them, and compares what is offered.
# Run: CompletionTest.sh <completion file> <folder of the themetool program>

completion=$(realpath "$1")
PATH=$(cd "$2" && pwd):$PATH
main=/usr/share/bash-completion/bash_completion
[[ -r $main ]] || { echo "bash-completion is needed (Debian package bash-completion)"; exit 1; }
# shellcheck source=/dev/null
source "$main"
# shellcheck source=/dev/null
source "$completion"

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

check "themetool " "--help --version compile extract help list verify "
check "themetool ver" "verify "
check "themetool help " "compile extract list verify "
check "themetool help e" "extract "
# Options as each command's help lists them.
check "themetool compile --s" "--strict "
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
exit $((failures > 0))
