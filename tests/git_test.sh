#!/usr/bin/env bash
# Element files in a real git repository, with welinor-cli as git's textconv and merge
# driver, set up as docs/git.md says: diffs and logs show the texts and the header, a
# rekey shows, a text holding a line feed keeps the history browsable, and merges take
# each element from the branch that changed it. For the Windows build give the emulator
# (wine) before the program: git then runs the drivers through it.
# Usage: tests/git_test.sh [EMULATOR] WELINOR-CLI FOLDER
set -euo pipefail

emulator=()
if [[ $# -ge 3 ]]; then
  emulator=("$1")
  shift
fi
cli=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
folder=$(mkdir -p "$2" && cd "$2" && pwd)
cli_command=$(printf '%q ' "${emulator[@]}" "$cli")
welinor() { "${emulator[@]}" "$cli" "$@"; }

failures=0
fail() {
  echo "git_test: FAIL: $*" >&2
  failures=$((failures + 1))
}
expect_in() {  # TEXT WANTED WHAT
  [[ $1 == *"$2"* ]] || fail "$3 lacks '$2'; it is:"$'\n'"$1"
}
same_bytes() {  # FILE EXPECTED WHAT
  cmp -s "$1" "$2" || fail "$3: $1 is not the expected file"
}

rm -rf "$folder"
mkdir -p "$folder/home"
export HOME=$folder/home XDG_CONFIG_HOME=$folder/home/.config GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=Tester GIT_AUTHOR_EMAIL=tester@example.org
export GIT_COMMITTER_NAME=Tester GIT_COMMITTER_EMAIL=tester@example.org
repo=$folder/repo
expected=$folder/expected
mkdir -p "$expected"
git init -q -b main "$repo"
cd "$repo"
# As docs/git.md has them.
echo '*.dat diff=welinor merge=welinor' >.gitattributes
git config diff.welinor.textconv "${cli_command}list --escape --quiet --header"
git config merge.welinor.name "element files, element by element"
git config merge.welinor.driver "${cli_command}merge %O %A %B"

pack() {  # FILE KEY TEXT... (escaped)
  local file=$1 key=$2
  shift 2
  printf '%s\n' "$@" | welinor pack "$file" -k "$key" --escape
}
commit() { git add -A && git commit -q -m "$1"; }

pack game.dat 5926 'Nowa gra' 'Wczytaj' 'Wyjście'
commit 'texts'
pack game.dat 5926 'Nowa gra' 'Wczytaj grę' 'Wyjście'
commit 'a text changed'
shown=$(git log -p --format=%s -- game.dat)
expect_in "$shown" $'-Wczytaj\n+Wczytaj grę' "git log -p"
expect_in "$shown" '# key: 5926' "git log -p"
expect_in "$shown" '# elements: 3' "git log -p"
[[ $shown != *'Binary files'* ]] || fail "git log -p shows a binary file"
diffed=$(git diff HEAD~1 HEAD)
expect_in "$diffed" $'-Wczytaj\n+Wczytaj grę' "git diff"

# A rekey changes every byte and no text: the header tells it.
welinor rekey game.dat --to 1234 --quiet
[[ -n $(git status --porcelain game.dat) ]] || fail "git status misses the rekey"
diffed=$(git diff)
expect_in "$diffed" $'-# key: 5926\n+# key: 1234' "git diff of a rekey"
commit 'rekeyed'

# A text holding a line feed, and trailing bytes whose note would name git's own file.
pack game.dat 1234 'Nowa gra' 'Wczytaj grę' 'Wyjście' 'dwie\nlinie'
printf 'xyz' >>game.dat
errors=$(git diff 2>&1 >/dev/null)
[[ -z $errors ]] || fail "git diff wrote to standard error: $errors"
commit 'a line feed and trailing bytes'
shown=$(git show 2>&1) || fail "git show failed: $shown"
expect_in "$shown" '+dwie\nlinie' "git show"
expect_in "$shown" '+# trailing bytes: 3' "git show"
if ! shown=$(git log -p 2>&1); then fail "git log -p failed: $shown"; fi
[[ $shown != *fatal* ]] || fail "git log -p: $shown"

# A file whose key cannot be found still shows that it changed.
head -c 3000 /dev/urandom >noise.dat
commit 'noise'
head -c 3000 /dev/urandom >noise.dat
diffed=$(git diff noise.dat)
expect_in "$diffed" '# key: none found' "git diff of random bytes"
expect_in "$diffed" '-# sha256 of the bytes not shown as text: ' "git diff of random bytes"
git checkout -q noise.dat

# Two branches that change different elements merge to both changes.
pack menu.dat 77 'Start' 'Opcje' 'Koniec' 'Pomoc'
commit 'menu'
git checkout -q -b other
pack menu.dat 77 'Start' 'Opcje' 'Koniec' 'Pomoc i\nwsparcie'
commit 'other: help'
git checkout -q main
pack menu.dat 77 'Początek' 'Opcje' 'Koniec' 'Pomoc'
commit 'main: start'
git merge -q --no-edit other || fail "merging different elements conflicted"
pack "$expected/menu.dat" 77 'Początek' 'Opcje' 'Koniec' 'Pomoc i\nwsparcie'
same_bytes menu.dat "$expected/menu.dat" "merge of different elements"

# One branch rekeys, the other changes a text: the text, under the new key.
git checkout -q -b rekeying
welinor rekey menu.dat --to 4321 --quiet
commit 'rekeying: new key'
git checkout -q main
pack menu.dat 77 'Początek' 'Ustawienia' 'Koniec' 'Pomoc i\nwsparcie'
commit 'main: settings'
git merge -q --no-edit rekeying || fail "merging a rekey with a text change conflicted"
pack "$expected/rekeyed.dat" 4321 'Początek' 'Ustawienia' 'Koniec' 'Pomoc i\nwsparcie'
same_bytes menu.dat "$expected/rekeyed.dat" "merge of a rekey and a text change"

# The same element changed on both: a conflict, and our file left as it was.
git checkout -q -b rival
pack menu.dat 4321 'Początek' 'Ustawienia' 'Wyjdź' 'Pomoc i\nwsparcie'
commit 'rival: quit'
git checkout -q main
pack menu.dat 4321 'Początek' 'Ustawienia' 'Zakończ' 'Pomoc i\nwsparcie'
commit 'main: end'
cp menu.dat "$expected/ours.dat"
if merged=$(git merge --no-edit rival 2>&1); then
  fail "the same element changed on both merged: $merged"
fi
expect_in "$merged" $'conflict in element 2\n< Zakończ\n> Wyjdź' "the conflict"
same_bytes menu.dat "$expected/ours.dat" "a conflicting merge"
git merge --abort

if ((failures > 0)); then
  echo "git_test: $failures failed" >&2
  exit 1
fi
echo "git_test: all passed"
