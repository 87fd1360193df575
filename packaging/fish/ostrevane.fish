# fish completion for ostrevane, made from the command line's own table of
# options by tools/ShellCompletions.cpp: make it again, never edit it.
#
# What was typed is only ever read as text: its quoting is taken off, and
# nothing in it is expanded or run, so "$VAR" and "(...)" are names like any
# other (a leading "~/" stands for $HOME). fish quotes the names it inserts.
# A name with a line break or a tab (which would part it from its
# description) is not offered.

# The names beginning with what was typed that are directories or, unless
# `what` is "dirs", files (with "reg": .reg files only).
function __ostrevane_files --argument-names what
    set -l token (string replace -r -- '^--[^=]*=' '' (commandline -ct))
    set -l typed (string unescape -- $token)
    set -l home
    if string match -q -- '~/*' $token
        set home $HOME/
        set typed $HOME/(string sub -s 3 -- $typed)
    end
    for name in $typed*
        string match -q -r -- '[\n\t]' $name; and continue
        set -l shown $name
        if test -n "$home"
            set shown '~/'(string sub -s (math (string length -- $home) + 1) -- $name)
        end
        if test -d $name
            printf '%s/\n' $shown
        else if test $what != dirs; and begin; test $what != reg; or string match -qi -- '*.reg' $name; end
            printf '%s\n' $shown
        end
    end
end

# Whether a word before the one completed ends the line (--help, -h, --version),
# or ends the options (--).
function __ostrevane_answered
    set -l words (commandline -opc)
    for word in $words[2..]
        contains -- $word --help -h --version; and return 0
    end
    return 1
end
function __ostrevane_options_ended
    contains -- -- (commandline -opc)[2..]
end

complete -c ostrevane -f
complete -c ostrevane -n 'not __ostrevane_answered' -a '(__ostrevane_files reg)'
complete -c ostrevane -n 'not __ostrevane_answered; and not __ostrevane_options_ended' -l list
complete -c ostrevane -n 'not __ostrevane_answered; and not __ostrevane_options_ended' -l check
complete -c ostrevane -n 'not __ostrevane_answered; and not __ostrevane_options_ended' -l restore
complete -c ostrevane -n 'not __ostrevane_answered; and not __ostrevane_options_ended' -l json
complete -c ostrevane -n 'not __ostrevane_answered; and not __ostrevane_options_ended' -l summary
complete -c ostrevane -n 'not __ostrevane_answered; and not __ostrevane_options_ended' -l removal-reg -x -a '(__ostrevane_files dirs)'
complete -c ostrevane -n 'not __ostrevane_answered; and not __ostrevane_options_ended' -l undo-reg -x -a '(__ostrevane_files dirs)'
complete -c ostrevane -n 'not __ostrevane_answered; and not __ostrevane_options_ended' -l files-from -x -a '(__ostrevane_files any)'
complete -c ostrevane -n 'not __ostrevane_answered; and not __ostrevane_options_ended' -s 0 -l null
complete -c ostrevane -n 'not __ostrevane_answered; and not __ostrevane_options_ended' -l import -x -a '(__ostrevane_files reg)'
complete -c ostrevane -n 'not __ostrevane_answered; and not __ostrevane_options_ended' -s h -l help
complete -c ostrevane -n 'not __ostrevane_answered; and not __ostrevane_options_ended' -l version
