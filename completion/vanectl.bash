# bash completion of vanectl(8): the command word. vanectl ignores any
# further argument, so nothing is offered after the first word. Only bash's
# own builtins are used: it works with the bash-completion package and
# without it.

_vanectl()
{
    COMPREPLY=()
    ((COMP_CWORD == 1)) || return 0
    mapfile -t COMPREPLY < <(compgen -W 'help attack multi down status forget version' \
        -- "${COMP_WORDS[1]}")
}

complete -F _vanectl vanectl
