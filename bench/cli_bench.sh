#!/usr/bin/env bash
# Times welinor-cli over a 1 GiB element file against cat, with the peak memory of
# each run, and find-key over a 1 MiB file. list -z and info -k are set against
# `cat FILE > /dev/null`, rekey against `cat FILE > COPY; sync COPY` over a COPY of
# the same size, so that both free the blocks of the file they replace: medians of
# RUNS alternating runs (default 9), and the exit status is 1 when a ratio is above
# 1.10. Run by hand, under `taskset -c 0,1` for a machine of two processors:
#   bench/cli_bench.sh [folder] [welinor-cli] [RUNS]
# The folder (default /tmp) needs about 4.5 GiB free; the program defaults to the
# release build in build/release. Everything made is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

folder=${1:-/tmp}
cli=${2:-build/release/cli/welinor-cli}
runs=${3:-9}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "RUNS must be a positive number" >&2; exit 2; }
[[ -x "$cli" ]] || { echo "no program at $cli (cmake --preset release && cmake --build --preset release)" >&2; exit 2; }
# shellcheck source=scripts/lib.sh
source scripts/lib.sh
need_packages bench

work=$(mktemp -d "$folder/welinor-cli-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
key=5926
elements=1048576  # 1025 MiB of elements: a little over 1 GiB

# Runs a command line through the shell under /usr/bin/time and prints its wall
# time in seconds and peak resident memory in MiB.
measure() {
  local label=$1 command=$2 report
  report=$(/usr/bin/time -v sh -c "$command" 2>&1 >/dev/null) || {
    echo "$label failed: $report" >&2
    exit 1
  }
  awk -v label="$label" '
    /Elapsed \(wall clock\)/ {
      n = split($NF, part, ":"); seconds = 0
      for (i = 1; i <= n; i++) seconds = seconds * 60 + part[i]
    }
    /Maximum resident set size/ { rss = $NF / 1024 }
    END { printf "%-34s %7.2f s %8.1f MiB\n", label, seconds, rss }' <<<"$report"
}

echo "== making $elements elements ($(( elements * 1025 / 1048576 )) MiB)"
# Lines of about 20 to 240 bytes with Polish letters, every one different; whole
# words only, so that no character is cut.
awk -v n="$elements" 'BEGIN {
  split("Zażółć gęślą jaźń ZAŻÓŁĆ GĘŚLĄ JAŹŃ Twoje dane tekstowe element (...) itd...", word, " ")
  for (i = 0; i < n; i++) {
    line = i; want = 20 + (i * 37) % 220
    for (w = i % 12; length(line) < want; w = (w + 1) % 12) line = line " " word[w + 1]
    print line
  }
}' >"$work/lines.txt"
"$cli" pack "$work/big.dat" -k "$key" "$work/lines.txt"
"$cli" list -z "$work/big.dat" -k "$key" >"$work/records.z"
head -c 1048576 "$work/big.dat" >"$work/small.dat"
head -c $(( 16 * 1025 * 1024 )) "$work/big.dat" >"$work/16mib.dat"
"$cli" list -z "$work/16mib.dat" -k "$key" >"$work/16mib.z"
for made in "$work/big.dat" "$work/records.z"; do
  printf '%s %12d bytes\n' "$made" "$(stat -c %s "$made")"
done

# Everything read comes from the page cache, as for cat: warm it first.
cat "$work/big.dat" "$work/records.z" >/dev/null

# Runs a command line like measure, but quietly, appending "<seconds> <MiB>" to $2.
# The time is the shell's own to the microsecond: time -v gives hundredths only.
sample() {
  local command=$1 into=$2 report start end
  start=$EPOCHREALTIME
  report=$(/usr/bin/time -v sh -c "$command" 2>&1 >/dev/null) || {
    echo "$command failed: $report" >&2
    exit 1
  }
  end=$EPOCHREALTIME
  awk -v start="$start" -v end="$end" '
    /Maximum resident set size/ { rss = $NF / 1024 }
    END { printf "%.4f %.1f\n", end - start, rss }' <<<"$report" >>"$into"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "== 1 GiB element file, medians of $runs alternating runs on $(nproc) processors," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
cp "$work/big.dat" "$work/rekeyed.dat"
cp "$work/big.dat" "$work/cat.dat"
sync "$work/rekeyed.dat" "$work/cat.dat"
cat "$work/rekeyed.dat" >/dev/null
for ((round = 0; round < runs; round++)); do
  sample "cat '$work/big.dat' > /dev/null" "$work/t.cat"
  sample "'$cli' list -z '$work/big.dat' -k $key > /dev/null" "$work/t.list"
  sample "'$cli' info '$work/big.dat' -k $key > /dev/null" "$work/t.info"
  sample "cat '$work/big.dat' > '$work/cat.dat'; sync '$work/cat.dat'" "$work/t.catsync"
  # For the record: a new copy frees nothing, where rekey cannot help freeing the old file.
  sample "cat '$work/big.dat' > '$work/new.dat'; sync '$work/new.dat'" "$work/t.catnew"
  rm -f "$work/new.dat"
  # Back and forth between two keys, so that every run changes every element.
  if ((round % 2 == 0)); then from=$key to=1234; else from=1234 to=$key; fi
  sample "'$cli' rekey '$work/rekeyed.dat' --from $from --to $to" "$work/t.rekey"
  cat "$work/rekeyed.dat" >/dev/null
done
((runs % 2 == 0)) && cmp "$work/big.dat" "$work/rekeyed.dat" && echo "rekey there and back is identical"
rm -f "$work/rekeyed.dat" "$work/cat.dat"

report() {
  local label=$1 file=$2 against=$3
  local time rss base
  time=$(cut -d' ' -f1 "$work/t.$file" | median)
  rss=$(cut -d' ' -f2 "$work/t.$file" | median)
  base=$(cut -d' ' -f1 "$work/t.$against" | median)
  awk -v label="$label" -v t="$time" -v r="$rss" -v b="$base" 'BEGIN {
    printf "%-30s %7.3f s %8.1f MiB", label, t, r
    if (b > 0 && label !~ /^cat/) printf "   %5.2f x cat", t / b
    printf "\n"
  }'
}
goal() { # prints 1 when the median of $1 is above 1.10 times that of $2
  awk -v t="$(cut -d' ' -f1 "$work/t.$1" | median)" -v b="$(cut -d' ' -f1 "$work/t.$2" | median)" \
    'BEGIN { print (t > 1.10 * b) ? 1 : 0 }'
}
echo "                                   time      peak memory"
report "cat FILE > /dev/null" cat cat
report "list -z > /dev/null" list cat
report "info -k" info cat
report "cat FILE > COPY; sync COPY" catsync catsync
report "cat FILE > NEW; sync NEW" catnew catnew
report "rekey --to" rekey catsync
missed=0
for pair in "list cat" "info cat" "rekey catsync"; do
  # shellcheck disable=SC2086  # two words
  [[ $(goal $pair) == 1 ]] && missed=1
done
echo "load average afterwards: $(cut -d' ' -f1-3 /proc/loadavg)"
((missed)) && echo "goal: every ratio within 1.10: NOT met" || echo "goal: every ratio within 1.10: met"

echo "== pack, 1 GiB"
rm -f "$work/copy.dat"
measure "pack -z < records > COPY" "'$cli' pack '$work/copy.dat' -k $key -z < '$work/records.z'"
cmp "$work/big.dat" "$work/copy.dat" && echo "pack -z of list -z is identical"
rm -f "$work/copy.dat"

echo "== 16 MiB element file, for memory"
measure "list -z > /dev/null" "'$cli' list -z '$work/16mib.dat' -k $key > /dev/null"
measure "pack -z < records > COPY" "'$cli' pack '$work/copy16.dat' -k $key -z < '$work/16mib.z'"

echo "== 1 MiB element file"
for round in 1 2 3; do
  measure "find-key" "'$cli' find-key '$work/small.dat'"
done
"$cli" find-key "$work/small.dat" | head -n 3
exit "$missed"
