# SPDX-License-Identifier: MIT
# bash completion for themetool: commands, their options as each command's --help lists them,
# theme files and folders as operands.

_themetool() {
    local cur prev words cword split
    _init_completion -s || return

    local commands="compile list verify extract help"
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    local command=${words[1]}

    case $prev in
        -C | --work-dir)
            _filedir -d
            return
            ;;
        --depfile)
            _filedir
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W "text json" -- "$cur"))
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
    local i operand=0 options=true
    for ((i = 2; i < cword; i++)); do
        if $options; then
            case ${words[i]} in
                --) options=false ;;
                -C | --depfile | --format | --work-dir) ((i++)) ;;
                -?*) ;;
                *) ((operand++)) ;;
            esac
        else
            ((operand++))
        fi
    done

    case $command,$operand in
        help,0) COMPREPLY=($(compgen -W "${commands% help}" -- "$cur")) ;;
        compile,0 | list,0 | verify,0 | extract,0) _filedir thm ;;
        verify,1 | extract,1) _filedir -d ;;
    esac
} &&
    complete -F _themetool themetool
