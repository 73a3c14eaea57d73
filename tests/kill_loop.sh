#!/usr/bin/env bash
# Kills runs of `rekey` and `pack` at random points with SIGINT, SIGTERM or SIGKILL
# and checks after each that the target is wholly the old file or wholly the new
# one, and that nothing else is in its folder (see below for the one instant where
# a SIGKILL leaves the whole new file beside the old one).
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
  for ((i = 0; i < runs; i++)); do
    cp "$scratch/old.dat" "$work/t.dat"
    signal=${signals[RANDOM % ${#signals[@]}]}
    delay=$(((RANDOM * 32768 + RANDOM) % longest))
    "${run[@]}" <"$scratch/input.txt" >/dev/null 2>&1 &
    pid=$!
    sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
    kill -s "$signal" "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    names=$(ls -A "$work")
    if cmp -s "$work/t.dat" "$scratch/old.dat"; then
      ((old_left++))
    elif cmp -s "$work/t.dat" "$new"; then
      ((new_left++))
    else
      echo "kill_loop: FAIL: $command killed by SIG$signal after ${delay} ms: the target is neither old nor new"
      ((failures++))
    fi
    if [[ $names != t.dat ]]; then
      extra=$(find "$work" -mindepth 1 ! -name t.dat)
      # Linux cannot link a file over a name: the whole new file is linked beside the
      # target and renamed over it, and a SIGKILL, which no program can act on, may
      # fall between the two. Counted apart; every other leftover is a failure.
      if [[ $signal == KILL && $extra == "$work"/.t.dat.?????? ]] &&
        cmp -s "$work/t.dat" "$scratch/old.dat" && cmp -s "$extra" "$new"; then
        ((between++))
      else
        echo "kill_loop: FAIL: $command killed by SIG$signal after ${delay} ms left: $names"
        ((failures++))
      fi
      find "$work" -mindepth 1 ! -name t.dat -delete
    fi
  done
  echo "kill_loop: $command: $runs runs killed within ${longest} ms: $old_left left the old file," \
    "$new_left the new one; $between killed between the link and the rename left the whole new file beside the old"
done
if ((failures > 0)); then
  echo "kill_loop: FAIL: $failures failures"
  exit 1
fi
echo "kill_loop: PASS"
