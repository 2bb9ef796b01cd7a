# SPDX-License-Identifier: MIT
# bash completion for themetool: its commands and each command's options as the program's own
# help lists them, so that a new command or option completes without a change here; theme files
# and folders as operands.

# The commands that `themetool --help` lists, one a line.
_themetool_commands() {
    local line listing=false
    "$1" --help 2>/dev/null | while IFS= read -r line; do
        if [[ $line == Commands: ]]; then
            listing=true
        elif [[ -z $line ]]; then
            listing=false
        elif $listing && [[ $line =~ ^\ \ ([a-z][a-z0-9-]*) ]]; then
            printf '%s\n' "${BASH_REMATCH[1]}"
        fi
    done
}

# The options that the help of COMMAND lists, one a line as "OPTION VALUE OFFER": VALUE names
# what the option takes ("-" for nothing), OFFER is what completion offers for its entry (its long
# form where it has one, with "=" when the help writes the value so) or "-" for the entry's other
# forms. Only lines that begin an entry count (two spaces, then a dash), not an option named again
# inside another's text.
_themetool_options() {
    local line word
    "$1" "$2" --help 2>/dev/null | while IFS= read -r line; do
        [[ $line =~ ^\ \ (-[^ ].*) ]] || continue
        # The option column ends where two spaces begin its text.
        line=${BASH_REMATCH[1]%%  *}
        local -a forms=()
        local value=- offer=
        for word in ${line//,/ }; do
            if [[ $word == -* ]]; then
                if [[ $word == *=* ]]; then
                    value=${word#*=}
                    word=${word%%=*}
                    offer=$word=
                elif [[ $word == --* || -z $offer ]]; then
                    offer=$word
                fi
                forms+=("$word")
            else
                value=$word
            fi
        done
        for word in "${forms[@]}"; do
            if [[ $offer == "$word" || $offer == "$word=" ]]; then
                printf '%s %s %s\n' "$word" "$value" "$offer"
            else
                printf '%s %s -\n' "$word" "$value"
            fi
        done
    done
}

_themetool() {
    local cur prev words cword split
    _init_completion -s || return

    local commands
    commands=$(_themetool_commands "$1")
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    local command=${words[1]}
    # Each option of the command with the name of its value, if it takes one.
    local -A value=()
    local -a offered=()
    local name takes offer
    if [[ $command != help ]]; then
        while read -r name takes offer; do
            value[$name]=$takes
            [[ $offer != - ]] && offered+=("$offer")
        done < <(_themetool_options "$1" "$command")
    fi

    if [[ $prev == -* && ${value[$prev]:--} != - ]]; then
        case ${value[$prev]} in
            FOLDER | DIR) _filedir -d ;;
            FORMAT) COMPREPLY=($(compgen -W "text json" -- "$cur")) ;;
            *) _filedir ;;
        esac
        return
    fi
    $split && return

    if [[ $cur == -* && $command != help ]]; then
        COMPREPLY=($(compgen -W "${offered[*]}" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    # Which operand is being typed: the words so far, less options and their values. After an
    # option that the command does not take (extract has no --format), the line is a usage error
    # and nothing fits.
    local i operand=0 dashes=false
    for ((i = 2; i < cword; i++)); do
        if $dashes; then
            ((operand++))
            continue
        fi
        case ${words[i]} in
            --) dashes=true ;;
            -?*)
                [[ $command == help ]] && continue
                name=${words[i]%%=*}
                [[ -v value[$name] ]] || return
                # A value in the same word, or in the next one.
                [[ ${words[i]} != *=* && ${value[$name]} != - ]] && ((i++))
                ;;
            *) ((operand++)) ;;
        esac
    done

    case $command,$operand in
        help,0) COMPREPLY=($(compgen -W "$(printf '%s\n' $commands | grep -vx help)" -- "$cur")) ;;
        compile,0 | list,0 | verify,0 | extract,0 | diff,0 | diff,1 | textconv,0) _filedir thm ;;
        verify,1 | extract,1) _filedir -d ;;
    esac
} &&
    complete -F _themetool themetool
