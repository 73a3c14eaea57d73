#!/usr/bin/env bash
# Loads welinor-cli's bash completion into a bash that read no start-up files, once
# after bash-completion's own functions (as an interactive shell has them) and once
# without, its fish completion into a fish without configuration and its zsh completion
# into an interactive zsh without start-up files (on a pseudo-terminal), and completes
# command lines in a folder of sample files. Beside the cases below, each shell must
# offer every command and option that the program's --help lists, and bash and fish
# no other, so an option added to the program cannot be left out of a completion.
# Usage: tests/completion_test.sh cli/completion WELINOR_CLI
set -uo pipefail

completions=$(cd "$1" && pwd)
program=$2
completion=$completions/welinor-cli.bash
framework=/usr/share/bash-completion/bash_completion
for needed in "$framework" /usr/bin/fish /usr/bin/zsh; do
  [[ -e $needed ]] || { echo "completion_test: FAIL: $needed is missing"; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
files=$scratch/files
mkdir -p "$files/saves" "$files/two words"
touch "$files/a.dat" "$files/B.DAT" "$files/notes.txt" "$files/two words/c.dat"

# Runs in the fresh bash: prints what completing each case's last word offers.
cat >"$scratch/complete.sh" <<'SCRIPT'
[[ -n $FRAMEWORK ]] && . "$FRAMEWORK"
. "$COMPLETION"
echo "registered: $(complete -p welinor-cli)"
while IFS='|' read -r line expected; do
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=('')
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line COMP_POINT=${#line}
  COMPREPLY=()
  _welinor_cli welinor-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  offered=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' ')
  echo "offered: $offered"
done
SCRIPT

# The first column of what `welinor-cli [COMMAND] --help` lists under HEADING
# ("Options", "Subcommands"), a name a line: "-h,--help" is two.
help_names() {
  local heading=$1
  shift
  "$program" "$@" --help | sed -n "/^$heading:\$/,/^\$/s/^  \([^ ][^ ]*\).*/\1/p" | tr ',' '\n'
}
sorted() { LC_ALL=C sort | paste -sd ' '; }

program_commands=$(help_names Subcommands | sorted)
if [[ -z $program_commands ]]; then
  echo "completion_test: FAIL: '$program --help' lists no commands"
  exit 1
fi
# Cases as below, from --help: the commands, the options before a command (long ones:
# "-" alone is no case of its own) and every option of each command.
listed="welinor-cli |$program_commands
welinor-cli --|$(help_names Options | grep -e '^--' | sorted)"
for command in $program_commands; do
  listed+=$'\n'"welinor-cli $command -|$(help_names Options "$command" | sorted)"
done

# The command line up to the cursor | what it offers, sorted (C order), space-separated.
cases=$(cat <<'CASES'
welinor-cli |check diff edit find-key info list merge pack rekey
welinor-cli l|list
welinor-cli --|--help --quiet --version
welinor-cli list -|--escape --force --header --help --key --null --quiet --raw -h -k -q -z
welinor-cli info --|--help --json --key --quiet
welinor-cli find-key a.dat -|--all --help --json --quiet -h -q
welinor-cli rekey a.dat --f|--from
welinor-cli rekey a.dat --a|--any-key
welinor-cli pack a.dat --|--any-key --check --escape --help --key --null --onto --quiet --raw
welinor-cli pack a.dat t.txt --onto |B.DAT a.dat saves two words
welinor-cli pack a.dat --onto a.dat |B.DAT a.dat notes.txt saves two words
welinor-cli edit -|--help --key --quiet -h -k -q
welinor-cli edit |B.DAT a.dat saves two words
welinor-cli edit a.dat |
welinor-cli list |B.DAT a.dat saves two words
welinor-cli list a|a.dat
welinor-cli list -k 5926 |B.DAT a.dat saves two words
welinor-cli info --key=1 |B.DAT a.dat saves two words
welinor-cli pack a.dat |B.DAT a.dat notes.txt saves two words
welinor-cli pack a.dat -k 1 n|notes.txt
welinor-cli diff a.dat -k 1 |B.DAT a.dat saves two words
welinor-cli diff a.dat --key-a 1 b.dat --|--help --json --key-a --key-b --quiet
welinor-cli list a.dat |
welinor-cli check a.dat |B.DAT a.dat saves two words
welinor-cli merge a.dat b.dat |B.DAT a.dat saves two words
welinor-cli rekey a.dat --to 1 |B.DAT a.dat saves two words
welinor-cli list a.dat -k |
welinor-cli list a.dat --key=|
welinor-cli rekey a.dat --from 1 --to |
welinor-cli frobnicate |
CASES
)
cases+=$'\n'$listed
expected_registration="complete -F _welinor_cli welinor-cli"

failures=0
# compare_cases LABEL VERB CASES GOT: CASES holds "line|expected" rows and GOT what
# came of each, a line a case in the same order; every row that differs is a failure.
compare_cases() {
  local label=$1 verb=$2 case got line expected
  while IFS=$'\t' read -r case got; do
    line=${case%%|*}
    expected=${case#*|}
    if [[ $got != "$expected" ]]; then
      echo "completion_test: FAIL ($label): '$line' $verb '$got', expected '$expected'"
      failures=$((failures + 1))
    fi
  done < <(paste <(cat <<<"$3") <(cat <<<"$4"))
}
for framework in "$framework" ""; do
  label=${framework:+with bash-completion}
  label=${label:-without bash-completion}
  output=$(cd "$files" && FRAMEWORK=$framework COMPLETION=$completion \
    bash --norc --noprofile "$scratch/complete.sh" <<<"$cases" 2>&1)
  registered=$(sed -n 's/^registered: //p' <<<"$output")
  if [[ $registered != "$expected_registration" ]]; then
    echo "completion_test: FAIL ($label): complete -p says '$registered'"
    failures=$((failures + 1))
  fi
  # One "offered:" line per case, in the order of the cases.
  compare_cases "$label" offers "$cases" "$(sed -n 's/^offered: //p' <<<"$output")"
  grep -v -e '^registered: ' -e '^offered: ' <<<"$output" && failures=$((failures + 1))
done

# fish: what `complete -C` offers, in its order (element files first, then the rest).
fish_cases=$(cat <<'CASES'
welinor-cli |check diff edit find-key info list merge pack rekey
welinor-cli l|list
welinor-cli --|--help --quiet --version
welinor-cli list -|-h -k -q -z --escape --force --header --help --key --null --quiet --raw
welinor-cli info --|--help --json --key --quiet
welinor-cli find-key a.dat --|--all --help --json --quiet
welinor-cli rekey a.dat --f|--from
welinor-cli rekey a.dat --a|--any-key
welinor-cli list |a.dat saves/ two words/ B.DAT notes.txt
welinor-cli pack a.dat |a.dat B.DAT notes.txt saves/ two words/
welinor-cli list a.dat -k |
welinor-cli rekey a.dat --from 1 --to |
welinor-cli diff a.dat |a.dat saves/ two words/ B.DAT notes.txt
welinor-cli edit |a.dat saves/ two words/ B.DAT notes.txt
welinor-cli pack a.dat --onto |a.dat saves/ two words/ B.DAT notes.txt
CASES
)
fish_offers() {
  # shellcheck disable=SC2016  # fish expands $argv itself, from the arguments after -c
  (cd "$files" && fish --no-config -c 'source $argv[1]; complete -C $argv[2]' \
    "$completions/welinor-cli.fish" "$1" 2>&1 | cut -f1)
}
while IFS='|' read -r line expected; do
  got=$(fish_offers "$line" | paste -sd ' ')
  if [[ $got != "$expected" ]]; then
    echo "completion_test: FAIL (fish): '$line' offers '$got', expected '$expected'"
    failures=$((failures + 1))
  fi
done <<<"$fish_cases"
# What --help lists, in any order.
while IFS='|' read -r line expected; do
  got=$(fish_offers "$line" | sorted)
  if [[ $got != "$expected" ]]; then
    echo "completion_test: FAIL (fish): '$line' offers '$got', expected '$expected'"
    failures=$((failures + 1))
  fi
done <<<"$listed"

# zsh: Tab is pressed after each line and the command line is read back as completion
# left it, so each case completes to one match or to what its matches share.
zsh_files=$scratch/zsh_files
mkdir -p "$zsh_files/saves"
touch "$zsh_files/a.dat" "$zsh_files/a.txt" "$zsh_files/B.DAT"
cat >"$scratch/type.zsh" <<'SCRIPT'
zmodload zsh/zpty || exit 1
out=$2
zpty z zsh -f -i
zpty -w z "fpath=($1 \$fpath); autoload -U compinit; compinit -u -D; PS1=; unsetopt zle_bracketed_paste"
zpty -w z "show() { print -r -- \"\$BUFFER\" >>$out; BUFFER=; }; zle -N show; bindkey '^X' show"
while IFS= read -r line; do
  : >$out
  zpty -w -n z "$line"$'\t\C-x'
  for i in {1..400}; do [[ -s $out ]] && break; sleep 0.05; done  # 20 s for a loaded machine
  print -r -- "left: $(<$out)"
done
zpty -d z
SCRIPT
zsh_cases=$(cat <<'CASES'
welinor-cli l|welinor-cli list 
welinor-cli fi|welinor-cli find-key 
welinor-cli list a|welinor-cli list a.dat 
welinor-cli list B|welinor-cli list B.DAT 
welinor-cli list s|welinor-cli list saves/
welinor-cli list -k 5 a|welinor-cli list -k 5 a.dat 
welinor-cli pack a.dat a|welinor-cli pack a.dat a.
welinor-cli list a.dat --n|welinor-cli list a.dat --null 
welinor-cli info --j|welinor-cli info --json 
welinor-cli find-key --a|welinor-cli find-key --all 
welinor-cli check a.dat a|welinor-cli check a.dat a.dat 
welinor-cli rekey a.dat --f|welinor-cli rekey a.dat --from=
welinor-cli list a.dat -k |welinor-cli list a.dat -k 
welinor-cli edit a|welinor-cli edit a.dat 
welinor-cli pack a.dat --onto a|welinor-cli pack a.dat --onto a.dat 
CASES
)
# Each command and each long option that --help lists, typed whole, must be completed:
# a space or "=" goes after it. (zsh runs single letters together, so not "-k".)
zsh_listed=$(
  for command in $program_commands; do echo "welinor-cli $command"; done
  help_names Options | grep -e '^--' | sed 's/^/welinor-cli /'
  for command in $program_commands; do
    help_names Options "$command" | grep -e '^--' | sed "s/^/welinor-cli $command /"
  done
)
output=$(cd "$zsh_files" && { cut -d'|' -f1 <<<"$zsh_cases"; cat <<<"$zsh_listed"; } |
  zsh -f "$scratch/type.zsh" "$completions" "$scratch/zsh.out" 2>&1)
left=$(sed -n 's/^left: //p' <<<"$output")
zsh_count=$(wc -l <<<"$zsh_cases")
compare_cases zsh "completes to" "$zsh_cases" "$(head -n "$zsh_count" <<<"$left")"
while IFS=$'\t' read -r line got; do
  if [[ $got != "$line "* && $got != "$line="* ]]; then
    echo "completion_test: FAIL (zsh): '$line' completes to '$got', not to what --help lists"
    failures=$((failures + 1))
  fi
done < <(paste <(cat <<<"$zsh_listed") <(tail -n +"$((zsh_count + 1))" <<<"$left"))

[[ $failures -eq 0 ]] || exit 1
echo "completion_test: PASS: every command line, bash with and without bash-completion, fish, zsh"
