# fish completion of vanectl(8): the command word, with its description.
# vanectl ignores any further argument, so nothing is offered after the
# first word, not even file names.

complete -c vanectl -f
set -l first_word 'test (count (commandline -opc)) -eq 1'
complete -c vanectl -n $first_word -a help -d 'shows this message'
complete -c vanectl -n $first_word -a attack -d 'quick connects to nearest server'
complete -c vanectl -n $first_word -a multi -d 'connects to a MultiHop server'
complete -c vanectl -n $first_word -a down -d 'kills already running vpn client'
complete -c vanectl -n $first_word -a status -d 'show status'
complete -c vanectl -n $first_word -a forget -d 'logouts from the app'
complete -c vanectl -n $first_word -a version -d 'shows version'
