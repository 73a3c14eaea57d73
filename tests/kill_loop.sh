#!/usr/bin/env bash
# Kills runs of `rekey` and `pack` at random points with SIGINT, SIGTERM or SIGKILL
# and checks after each that the target is wholly the old file or wholly the new
# one, and that nothing else is in its folder (see below for the one instant where
# a SIGKILL leaves the whole new file beside the old one). After the runs of each
# command, with what they left made over a minute old, one run left to finish must
# leave the target and nothing else but a user's file named like a new file
# (`.t.dat.backup`), which it names, and the new file of a run still at work.
# Usage: tests/kill_loop.sh WELINOR-CLI [RUNS-OF-EACH] [ELEMENTS]
set -uo pipefail

cli=$1
runs=${2:-300}
elements=${3:-20000}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
work=$scratch/work
mkdir "$work"

# The old file, and what each command makes of it when left to finish.
yes 'an element of the old file' | head -n "$elements" >"$scratch/old.txt"
yes 'an element of the packed file' | head -n "$elements" >"$scratch/input.txt"
"$cli" pack "$scratch/old.dat" -k 5926 <"$scratch/old.txt" || exit 1
cp "$scratch/old.dat" "$scratch/rekeyed.dat"
"$cli" rekey "$scratch/rekeyed.dat" --from 5926 --to 1234 || exit 1
"$cli" pack "$scratch/packed.dat" -k 5926 <"$scratch/input.txt" || exit 1

# How long a whole run takes at the quickest of three, in milliseconds, so that
# the kills fall all over it.
span() {
  local start end took quickest=
  for _ in 1 2 3; do
    cp "$scratch/old.dat" "$work/t.dat"
    start=$(date +%s%N)
    "$@" <"$scratch/input.txt" >/dev/null 2>&1
    end=$(date +%s%N)
    took=$(((end - start) / 1000000 + 1))
    [[ -z $quickest || $took -lt $quickest ]] && quickest=$took
  done
  echo "$quickest"
}

failures=0
signals=(INT TERM KILL)
for command in rekey pack; do
  if [[ $command == rekey ]]; then
    run=("$cli" rekey "$work/t.dat" --from 5926 --to 1234)
    new=$scratch/rekeyed.dat
  else
    run=("$cli" pack "$work/t.dat" -k 5926)
    new=$scratch/packed.dat
  fi
  longest=$(($(span "${run[@]}") * 5 / 4 + 1))
  old_left=0 new_left=0 between=0
  # The user's own, named as a new file of a replacement is, and old.
  echo mine >"$work/.t.dat.backup"
  touch -d '2 minutes ago' "$work/.t.dat.backup"
  for ((i = 0; i < runs; i++)); do
    cp "$scratch/old.dat" "$work/t.dat"
    before=$(find "$work" -mindepth 1 ! -name t.dat | sort)
    signal=${signals[RANDOM % ${#signals[@]}]}
    delay=$(((RANDOM * 32768 + RANDOM) % longest))
    "${run[@]}" <"$scratch/input.txt" >/dev/null 2>&1 &
    pid=$!
    sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
    kill -s "$signal" "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    if cmp -s "$work/t.dat" "$scratch/old.dat"; then
      ((old_left++))
    elif cmp -s "$work/t.dat" "$new"; then
      ((new_left++))
    else
      echo "kill_loop: FAIL: $command killed by SIG$signal after ${delay} ms: the target is neither old nor new"
      ((failures++))
    fi
    # What this run left; what earlier runs left may have been removed by it.
    extra=$(comm -13 <(echo "$before") <(find "$work" -mindepth 1 ! -name t.dat | sort) | sed '/^$/d')
    if [[ -n $extra ]]; then
      # Linux cannot link a file over a name: the whole new file is linked beside the
      # target and renamed over it, and a SIGKILL, which no program can act on, may
      # fall between the two. Counted apart, and left for the run at the end; every
      # other leftover is a failure.
      if [[ $signal == KILL && $extra == "$work"/.t.dat.?????? ]] &&
        cmp -s "$work/t.dat" "$scratch/old.dat" && cmp -s "$extra" "$new"; then
        ((between++))
      else
        echo "kill_loop: FAIL: $command killed by SIG$signal after ${delay} ms left: $extra"
        ((failures++))
        rm -f "$extra"
      fi
    fi
  done
  echo "kill_loop: $command: $runs runs killed within ${longest} ms: $old_left left the old file," \
    "$new_left the new one; $between killed between the link and the rename left the whole new file beside the old"

  # A run left to finish removes what the killed ones left, once it is over a minute
  # old, while another run waits for its input with its new file open.
  left=$(find "$work" -mindepth 1 ! -name t.dat ! -name .t.dat.backup | wc -l)
  find "$work" -mindepth 1 ! -name t.dat -exec touch -d '2 minutes ago' {} +
  cp "$scratch/old.dat" "$work/t.dat"
  rm -f "$scratch/input.fifo"
  mkfifo "$scratch/input.fifo"
  "$cli" pack "$work/t.dat" -k 5926 <"$scratch/input.fifo" >/dev/null 2>"$scratch/waiting.err" &
  waiting=$!
  exec 9>"$scratch/input.fifo"
  echo new >&9
  # Its new file, without a name, open once it has opened the target.
  for ((tenth = 0; tenth < 100; tenth++)); do
    find "/proc/$waiting/fd" -lname "$work/#* (deleted)" 2>/dev/null | grep -q . && break
    sleep 0.1
  done
  if ! "${run[@]}" <"$scratch/input.txt" >/dev/null 2>"$scratch/clean.err"; then
    echo "kill_loop: FAIL: $command left to finish failed: $(cat "$scratch/clean.err")"
    ((failures++))
  elif [[ $(cat "$scratch/clean.err") != "welinor-cli: $work/t.dat: .t.dat.backup beside it is named as this program names its new files, but is not marked as one of them; left as it is." ]]; then
    echo "kill_loop: FAIL: $command left to finish said: $(cat "$scratch/clean.err")"
    ((failures++))
  fi
  names=$(find "$work" -mindepth 1 -printf '%f\n' | sort | tr '\n' ' ')
  # The waiting run, let finish, finds the target replaced meanwhile and leaves it.
  exec 9>&-
  wait "$waiting"
  waited=$?
  if [[ $names != ".t.dat.backup t.dat " ]] || ! cmp -s "$work/t.dat" "$new" ||
    [[ $(cat "$work/.t.dat.backup") != mine || $waited != 1 ]]; then
    echo "kill_loop: FAIL: $command left to finish after $left leftovers left: $names" \
      "(the waiting run: $waited, $(cat "$scratch/waiting.err"))"
    ((failures++))
  fi
  echo "kill_loop: $command: one run left to finish then removed the $left files the killed ones had left," \
    "and left the user's look-alike file and a waiting run's new file"
  find "$work" -mindepth 1 ! -name t.dat -delete
done
if ((failures > 0)); then
  echo "kill_loop: FAIL: $failures failures"
  exit 1
fi
echo "kill_loop: PASS"
