# fish completion for welinor-cli: commands, options, element files (*.dat).

set -l commands list pack edit info find-key check rekey diff merge
set -l none "not __fish_seen_subcommand_from $commands"
complete -c welinor-cli -f

complete -c welinor-cli -n $none -a list -d "write each element's text as a line"
complete -c welinor-cli -n $none -a pack -d "write a new element file from lines"
complete -c welinor-cli -n $none -a edit -d "edit the texts in \$VISUAL or \$EDITOR"
complete -c welinor-cli -n $none -a info -d "size, element count, how a key fits"
complete -c welinor-cli -n $none -a find-key -d "try every key, print those that fit"
complete -c welinor-cli -n $none -a check -d "tell whether each file is whole, for CI"
complete -c welinor-cli -n $none -a rekey -d "re-encipher under another key"
complete -c welinor-cli -n $none -a diff -d "tell what differs between two files"
complete -c welinor-cli -n $none -a merge -d "merge two files with their ancestor, for git"
complete -c welinor-cli -n $none -l version -d "print the version"
complete -c welinor-cli -s h -l help -d "print help"
complete -c welinor-cli -s q -l quiet -d "tell only failures, no notes"

# Keys are typed, never guessed: -x takes an argument and offers nothing for it.
complete -c welinor-cli -n "__fish_seen_subcommand_from list pack edit info check" -s k -l key -x -d "the key, as in the key field"
complete -c welinor-cli -n "__fish_seen_subcommand_from list pack" -s z -l null -d "records end in NUL"
complete -c welinor-cli -n "__fish_seen_subcommand_from list pack" -l raw -d "Windows-1250 bytes, not UTF-8"
complete -c welinor-cli -n "__fish_seen_subcommand_from list pack" -l escape -d "every element one line, line breaks and \\\\ escaped"
complete -c welinor-cli -n "__fish_seen_subcommand_from list" -l header -d "first what the texts leave out"
complete -c welinor-cli -n "__fish_seen_subcommand_from list" -l force -d "list even under a key nothing fits"
complete -c welinor-cli -n "__fish_seen_subcommand_from info find-key check diff" -l json -d "JSON for scripts"
complete -c welinor-cli -n "__fish_seen_subcommand_from find-key" -l all -d "every key that fits some element"
complete -c welinor-cli -n "__fish_seen_subcommand_from check" -l allow-trailing -d "pass bytes after the last element"
complete -c welinor-cli -n "__fish_seen_subcommand_from check" -l allow-not-intact -d "pass elements not intact under the key"
complete -c welinor-cli -n "__fish_seen_subcommand_from rekey" -l from -x -d "the key the files have now"
complete -c welinor-cli -n "__fish_seen_subcommand_from rekey" -l to -x -d "the new key"
complete -c welinor-cli -n "__fish_seen_subcommand_from diff" -s k -x -d "the key of both files"
complete -c welinor-cli -n "__fish_seen_subcommand_from diff" -l key-a -x -d "the key of A"
complete -c welinor-cli -n "__fish_seen_subcommand_from diff" -l key-b -x -d "the key of B"
complete -c welinor-cli -n "__fish_seen_subcommand_from pack rekey" -l any-key -d "write under a key the editor cannot use"
complete -c welinor-cli -n "__fish_seen_subcommand_from pack" -l check -d "only check the lines, write nothing"
complete -c welinor-cli -n "__fish_seen_subcommand_from pack" -l onto -r -k -a "(__fish_complete_suffix .dat)" -d "the file the lines came from"

# Element files first, then the rest, as fish completes suffixes.
complete -c welinor-cli -n "__fish_seen_subcommand_from list edit info find-key check rekey diff merge" -k -a "(__fish_complete_suffix .dat)"
# pack's INPUT may be any file.
complete -c welinor-cli -n "__fish_seen_subcommand_from pack" -F
