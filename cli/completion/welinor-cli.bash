# bash completion for welinor-cli                           -*- shell-script -*-
# Completes the commands, each command's options and its file arguments: element
# files (*.dat) first, as many as the command takes, any file for pack's INPUT. Keys are never guessed.

# Files to offer for the word being completed; $1 is an extension, or empty for any.
_welinor_cli_files() {
  if declare -F _filedir >/dev/null; then
    _filedir "$1"
    return
  fi
  # Without bash-completion: folders, and the files that fit.
  local IFS=$'\n' cur=${COMP_WORDS[COMP_CWORD]} name
  compopt -o filenames 2>/dev/null
  for name in $(compgen -f -- "$cur"); do
    if [[ -z $1 || -d $name || ${name,,} == *."$1" ]]; then COMPREPLY+=("$name"); fi
  done
}

_welinor_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local command= positionals=0 i
  COMPREPLY=()

  # The command is the first word that is not an option; after it, count the
  # arguments, stepping over the keys that options take ("--key=1" is three words).
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -k | --key | --key-a | --key-b | --from | --to)
        ((i++))
        [[ ${COMP_WORDS[i]} == = ]] && ((i++))
        ((i >= COMP_CWORD)) && return 0  # completing a key
        ;;
      --onto)
        ((i++))
        [[ ${COMP_WORDS[i]} == = ]] && ((i++))
        if ((i >= COMP_CWORD)); then  # completing OLD
          _welinor_cli_files dat
          return 0
        fi
        ;;
      -*) ;;
      *)
        if [[ -z $command ]]; then command=${COMP_WORDS[i]}; else ((positionals++)); fi
        ;;
    esac
  done

  local options
  case $command in
    '')
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-q --quiet --help --version' -- "$cur"))
      else
        COMPREPLY=($(compgen -W 'list pack edit info find-key check rekey diff merge' -- "$cur"))
      fi
      return 0
      ;;
    list) options='-k --key -z --null --raw --escape --header --force -q --quiet -h --help' ;;
    pack) options='-k --key -z --null --raw --escape --any-key --check --onto -q --quiet -h --help' ;;
    edit) options='-k --key -q --quiet -h --help' ;;
    info) options='-k --key --json -q --quiet -h --help' ;;
    find-key) options='--all --json -q --quiet -h --help' ;;
    check) options='-k --key --allow-trailing --allow-not-intact --json -q --quiet -h --help' ;;
    rekey) options='--from --to --any-key -q --quiet -h --help' ;;
    diff) options='-k --key-a --key-b --json -q --quiet -h --help' ;;
    merge) options='-q --quiet -h --help' ;;
    *) return 0 ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif ((positionals == 0)) || [[ $command != list && $command != pack && $command != edit ]]; then
    _welinor_cli_files dat
  elif [[ $command == pack && $positionals -eq 1 ]]; then
    _welinor_cli_files ''
  elif [[ $command == diff && $positionals -eq 1 ]]; then
    _welinor_cli_files dat
  fi
  return 0
}

complete -F _welinor_cli welinor-cli
