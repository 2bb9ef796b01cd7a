# SPDX-License-Identifier: MIT
# bash completion for themetool: commands, their options as each command's --help lists them,
# theme files and folders as operands.

# The options that the help of COMMAND lists, one a line, without their values.
_themetool_options() {
    local line option
    "$1" "$2" --help 2>/dev/null | while read -r line; do
        [[ $line == -* ]] || continue
        # The option column ends where two spaces begin its text.
        for option in ${line%%  *}; do
            option=${option%,}
            [[ $option == -* ]] && printf '%s\n' "${option%%=*}"
        done
    done
}

_themetool() {
    local cur prev words cword split
    _init_completion -s || return

    local commands="compile list verify extract help"
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    local command=${words[1]}
    # After an option that the command does not take (extract has no --format), the line is a
    # usage error and nothing fits.
    local options=
    [[ $command != help ]] && options=$'\n'$(_themetool_options "$1" "$command")$'\n'

    case $prev in
        -C | --work-dir | --depfile | --format)
            [[ $options == *$'\n'$prev$'\n'* ]] || return
            case $prev in
                -C | --work-dir) _filedir -d ;;
                --depfile) _filedir ;;
                --format) COMPREPLY=($(compgen -W "text json" -- "$cur")) ;;
            esac
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* && $command != help ]]; then
        COMPREPLY=($(compgen -W '$(_parse_help "$1" "$command --help")' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    # Which operand is being typed: the words so far, less options and their values.
    local i operand=0 dashes=false
    for ((i = 2; i < cword; i++)); do
        if $dashes; then
            ((operand++))
            continue
        fi
        case ${words[i]} in
            --) dashes=true ;;
            -?*)
                [[ $command == help || $options == *$'\n'${words[i]%%=*}$'\n'* ]] || return
                case ${words[i]} in
                    -C | --depfile | --format | --work-dir) ((i++)) ;;
                esac
                ;;
            *) ((operand++)) ;;
        esac
    done

    case $command,$operand in
        help,0) COMPREPLY=($(compgen -W "${commands% help}" -- "$cur")) ;;
        compile,0 | list,0 | verify,0 | extract,0) _filedir thm ;;
        verify,1 | extract,1) _filedir -d ;;
    esac
} &&
    complete -F _themetool themetool
