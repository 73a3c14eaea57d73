#!/usr/bin/env bash
# welinor-cli.exe under wine, replacing files as two programs at once would: pairs of
# rekeys of one file to two keys, started together, where exactly one of each pair
# must win and its result stay; a pack killed while it writes its new file, after
# which nothing but the target is in the folder; rekeys killed by SIGKILL at random
# points, after each of which the target is wholly old or wholly new and nothing else
# is in the folder, and after all of them one left to finish; and an edit killed while
# its editor runs, which leaves the file as it was.
# Usage: tests/wine_replacement_test.sh welinor-cli.exe [PAIRS [KILLS [TEST-EDITOR.exe]]]
# (WINEPREFIX set)
set -uo pipefail

fail() {
  echo "wine_replacement_test: FAIL: $*"
  exit 1
}

cli=${1:-}
pairs=${2:-60}
kills=${3:-60}
editor=${4:-}
[[ -n $cli && -f $cli ]] || fail "'${cli}' is not a file (usage: $0 welinor-cli.exe [PAIRS])"
# shellcheck source=tests/wine_prefix.sh
source "$(dirname "$0")/wine_prefix.sh"
need_wineprefix
prepare_wine_prefix || fail "could not make the wine prefix $WINEPREFIX"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
work=$scratch/work
mkdir "$work"
target=$(winepath_of "$work/f.dat")

# Large enough that the two runs of a pair overlap.
yes 'an element of the old file' | head -n 20000 >"$scratch/old.txt"
wine "$cli" pack "$(winepath_of "$scratch/old.dat")" -k 5926 <"$scratch/old.txt" ||
  fail "could not pack the old file"
for key in 1234 4321; do
  cp "$scratch/old.dat" "$scratch/$key.dat"
  wine "$cli" rekey "$(winepath_of "$scratch/$key.dat")" --from 5926 --to "$key" ||
    fail "could not rekey to $key"
done

first_won=0 second_won=0 overlapped=0
for ((i = 0; i < pairs; i++)); do
  cp "$scratch/old.dat" "$work/f.dat"
  wine "$cli" rekey "$target" --from 5926 --to 1234 >/dev/null 2>"$scratch/first.err" &
  first=$!
  wine "$cli" rekey "$target" --from 5926 --to 4321 >/dev/null 2>"$scratch/second.err" &
  second=$!
  wait "$first"
  first_status=$?
  wait "$second"
  second_status=$?
  if [[ $first_status == 0 && $second_status != 0 ]]; then
    ((first_won++))
    winner=1234
  elif [[ $first_status != 0 && $second_status == 0 ]]; then
    ((second_won++))
    winner=4321
  else
    fail "pair $i: exit statuses $first_status and $second_status: $(cat "$scratch"/*.err)"
  fi
  cmp -s "$work/f.dat" "$scratch/$winner.dat" || fail "pair $i: the winner's file was lost"
  # The loser either came after the winner's end, finding its file, or ran with it.
  grep -q 'no element looks intact' "$scratch"/*.err || ((overlapped++))
  [[ $(ls -A "$work") == f.dat ]] || fail "pair $i: left $(ls -A "$work")"
done
echo "$pairs pairs of rekeys at once: the first won $first_won, the second $second_won," \
  "the other failed ($overlapped while both ran) and nothing was lost"

# A pack that waits for its input holds its new file, marked to go with its handle.
cp "$scratch/old.dat" "$work/f.dat"
mkfifo "$scratch/input"
wine "$cli" pack "$target" -k 1 <"$scratch/input" >/dev/null 2>&1 &
pack=$!
exec 9>"$scratch/input"
echo new >&9
for ((tenth = 0; tenth < 300; tenth++)); do
  [[ $(find "$work" -mindepth 1 | wc -l) -ge 2 ]] && break
  sleep 0.1
done
[[ $(find "$work" -mindepth 1 | wc -l) -ge 2 ]] || fail "the pack never made its new file"
kill -KILL "$pack"
wait "$pack" 2>/dev/null
exec 9>&-
# The server closes the killed process's handles, and with them the new file, soon after.
for ((tenth = 0; tenth < 100; tenth++)); do
  [[ $(ls -A "$work") == f.dat ]] && break
  sleep 0.1
done
[[ $(ls -A "$work") == f.dat ]] || fail "a killed pack left $(ls -A "$work")"
cmp -s "$work/f.dat" "$scratch/old.dat" || fail "a killed pack changed the target"
echo "a pack killed while it wrote its new file left the target as it was, and nothing else"

# The server closes a killed process's handles, and with them its new file, soon after.
settled() {
  local tenth
  for ((tenth = 0; tenth < 100; tenth++)); do
    [[ $(ls -A "$work") == f.dat ]] && return 0
    sleep 0.1
  done
  return 1
}
# The quickest of three whole runs, in milliseconds, so that the kills fall all over it.
quickest=
for _ in 1 2 3; do
  cp "$scratch/old.dat" "$work/f.dat"
  start=$(date +%s%N)
  wine "$cli" rekey "$target" --from 5926 --to 1234 >/dev/null 2>&1
  took=$((($(date +%s%N) - start) / 1000000 + 1))
  [[ -z $quickest || $took -lt $quickest ]] && quickest=$took
done
longest=$((quickest * 5 / 4 + 1))
old_left=0 new_left=0
for ((i = 0; i < kills; i++)); do
  cp "$scratch/old.dat" "$work/f.dat"
  delay=$(((RANDOM * 32768 + RANDOM) % longest))
  wine "$cli" rekey "$target" --from 5926 --to 1234 >/dev/null 2>&1 &
  rekey=$!
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  kill -KILL "$rekey" 2>/dev/null
  wait "$rekey" 2>/dev/null
  settled || fail "a rekey killed after $delay ms left $(ls -A "$work")"
  if cmp -s "$work/f.dat" "$scratch/old.dat"; then
    ((old_left++))
  elif cmp -s "$work/f.dat" "$scratch/1234.dat"; then
    ((new_left++))
  else
    fail "a rekey killed after $delay ms left a target neither old nor new"
  fi
done
cp "$scratch/old.dat" "$work/f.dat"
wine "$cli" rekey "$target" --from 5926 --to 1234 >/dev/null 2>"$scratch/clean.err" ||
  fail "the rekey left to finish failed: $(cat "$scratch/clean.err")"
if [[ $(ls -A "$work") != f.dat ]] || ! cmp -s "$work/f.dat" "$scratch/1234.dat"; then
  fail "the rekey left to finish left $(ls -A "$work")"
fi
echo "$kills rekeys killed within $longest ms: $old_left left the old file, $new_left the new one," \
  "none anything else; one left to finish then left the target alone in the folder"

if [[ -n $editor ]]; then
  # The editor has saved a change to the text and waits; welinor-cli.exe is killed.
  cp "$scratch/old.dat" "$work/f.dat"
  VISUAL="\"$(winepath_of "$editor")\" set 1 changed save note \"$(winepath_of "$scratch/noted")\" until \"$(winepath_of "$scratch/go")\"" \
    wine "$cli" edit "$target" -k 5926 >/dev/null 2>&1 &
  edit=$!
  for ((tenth = 0; tenth < 300; tenth++)); do
    [[ -e $scratch/noted ]] && break
    sleep 0.1
  done
  [[ -e $scratch/noted ]] || fail "the edit's editor never saved its text"
  kill -KILL "$edit"
  wait "$edit" 2>/dev/null
  touch "$scratch/go"
  # A run still alive would write once the editor ends.
  sleep 1
  cmp -s "$work/f.dat" "$scratch/old.dat" || fail "a killed edit changed the file"
  [[ $(ls -A "$work") == f.dat ]] || fail "a killed edit left $(ls -A "$work")"
  echo "an edit killed while its editor ran left the file as it was"
fi
echo "wine_replacement_test: PASS"
