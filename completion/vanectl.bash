# bash completion of vanectl(8): the command word, then the options of the
# commands that take some, a file after --password-file, and after connect
# and multi the locations connected to before (their configurations'
# directories: the service's list would cost a request at every Tab). Other
# words are ignored by vanectl, so nothing is offered for them. Only bash's own
# builtins are used: it works with the bash-completion package and without
# it.

_vanectl()
{
    COMPREPLY=()
    local word=${COMP_WORDS[COMP_CWORD]}
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W 'help attack multi connect locations down status login forget version' -- "$word")
        return 0
    fi
    if [[ ${COMP_WORDS[COMP_CWORD - 1]} == --password-file ]]; then
        mapfile -t COMPREPLY < <(compgen -f -- "$word")
        return 0
    fi
    if ((COMP_CWORD == 2)) && [[ ${COMP_WORDS[1],,} == @(connect|multi) && $word != -* ]]; then
        local locations
        mapfile -t locations < <(compgen -d -- ~/.ostrevane/configs/"$word")
        COMPREPLY=("${locations[@]##*/}")
        return 0
    fi
    [[ $word == -* ]] || return 0
    local options
    case ${COMP_WORDS[1],,} in
        attack) options='--tcp --udp' ;;
        multi) options='--tcp --udp' ;;
        connect) options='--tcp --udp' ;;
        locations) options='--json' ;;
        status) options='--json' ;;
        login) options='--password-file' ;;
        *) return 0 ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$word")
}

complete -F _vanectl vanectl
