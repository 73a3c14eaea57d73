#!/usr/bin/env bash
# Runs list, info, find-key and rekey over and over, in turn and several at once,
# while another program keeps making the file longer and shorter, and fails when
# a run does not end: the two threads that read a file must never wait for each
# other for ever, whatever the file does. For the Windows build give the emulator
# (wine) before the program.
# Usage: tests/reading_loop.sh [EMULATOR] WELINOR-CLI [ROUNDS] [AT-ONCE]
set -uo pipefail

emulator=()
if [[ $# -ge 2 && ! $2 =~ ^[0-9]+$ ]]; then
  emulator=("$1")
  shift
fi
cli=$1
rounds=${2:-20}
at_once=${3:-4}
# A run takes well under a second; one that has not ended after this waits for ever.
limit=60

scratch=$(mktemp -d)
changer=
cleanup() {
  [[ -n $changer ]] && kill "$changer" 2>/dev/null && wait "$changer" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# Runs of 128 elements: 600 make several runs, and cuts fall inside and between them.
yes 'an element read by two threads' | head -n 600 >"$scratch/lines.txt"
"${emulator[@]}" "$cli" pack "$scratch/whole.dat" -k 5926 "$scratch/lines.txt" || exit 1
whole=$(stat -c %s "$scratch/whole.dat")

# Each reader has a file of its own, which the changer cuts and lets grow again.
files=()
for ((i = 0; i < at_once; i++)); do
  cp "$scratch/whole.dat" "$scratch/f$i.dat"
  files+=("$scratch/f$i.dat")
done
(
  size=0
  while :; do
    size=$(((size + 104729) % (whole + 1)))
    for file in "${files[@]}"; do truncate -s "$size" "$file" 2>/dev/null; done
  done
) &
changer=$!

# One run; a run that ends, whatever its status, is fine: the file may be cut
# anywhere, and rekey may find it changed under it.
one() {
  local status=0
  timeout -k 5 "$limit" "${emulator[@]}" "$@" >/dev/null 2>&1 || status=$?
  [[ $status -ne 124 && $status -ne 137 ]] || {
    echo "did not end: $*" >&2
    return 1
  }
}

reader() {
  local file=$1 round status=0
  for ((round = 0; round < rounds; round++)); do
    one "$cli" list -z "$file" -k 5926 || status=1
    one "$cli" info "$file" -k 5926 || status=1
    one "$cli" find-key "$file" || status=1
    one "$cli" rekey "$file" --from 5926 --to 5926 || status=1
    one "$cli" list -z - -k 5926 <"$file" || status=1
  done
  return "$status"
}

failures=0
# In turn, then all at once.
reader "${files[0]}" || failures=$((failures + 1))
pids=()
for file in "${files[@]}"; do
  reader "$file" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || failures=$((failures + 1)); done

if ((failures > 0)); then
  echo "FAILED: $failures readers saw a run that did not end" >&2
  exit 1
fi
echo "every run ended: $(((1 + at_once) * rounds * 5)) runs"
