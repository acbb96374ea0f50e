# fish completion of vanectl(8): the command word, with its description, then
# the options of the commands that take some, a file after --password-file,
# and after connect and multi the locations connected to before (their
# configurations' directories: the service's list would cost a request at
# every Tab). Other words are ignored by vanectl, so nothing else is
# offered, not even file names.

function __vanectl_command_is
    set -l words (commandline -opc)
    test (count $words) -ge 2; and test (string lower -- $words[2]) = $argv[1]
end

function __vanectl_known_locations
    for directory in ~/.ostrevane/configs/*/
        path basename $directory
    end
end

complete -c vanectl -f
set -l first_word 'test (count (commandline -opc)) -eq 1'
complete -c vanectl -n $first_word -a help -d 'shows this message'
complete -c vanectl -n $first_word -a attack -d 'quick connects to nearest server'
complete -c vanectl -n $first_word -a multi -d 'connects to a MultiHop server'
complete -c vanectl -n $first_word -a connect -d 'connects to the location named after it'
complete -c vanectl -n $first_word -a locations -d 'lists the locations to connect to'
complete -c vanectl -n $first_word -a down -d 'kills already running vpn client'
complete -c vanectl -n $first_word -a status -d 'show status'
complete -c vanectl -n $first_word -a login -d 'signs in and stores the VPN credentials'
complete -c vanectl -n $first_word -a forget -d 'logouts from the app'
complete -c vanectl -n $first_word -a version -d 'shows version'
complete -c vanectl -n '__vanectl_command_is attack' -l tcp
complete -c vanectl -n '__vanectl_command_is attack' -l udp
complete -c vanectl -n '__vanectl_command_is multi' -l tcp
complete -c vanectl -n '__vanectl_command_is multi' -l udp
complete -c vanectl -n '__vanectl_command_is connect' -l tcp
complete -c vanectl -n '__vanectl_command_is connect' -l udp
complete -c vanectl -n '__vanectl_command_is locations' -l json
complete -c vanectl -n '__vanectl_command_is login' -l password-file -r -F
complete -c vanectl -n '__vanectl_command_is status' -l json
for command in connect multi
    complete -c vanectl -n "__vanectl_command_is $command; and test (count (commandline -opc)) -eq 2" \
        -a '(__vanectl_known_locations)'
end
