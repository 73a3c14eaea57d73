#!/usr/bin/env bash
# Times welinor-cli over a 1 GiB and a 16 MiB element file against cat, with the peak
# memory of each run, in two cache states: the pages as writing left them, and as a
# read leaves them once they were dropped (fdatasync, posix_fadvise DONTNEED, one read).
# list -z and info -k are set against `cat FILE > /dev/null`, rekey against
# `cat FILE > COPY; sync COPY` over a COPY of the same size, so that both free the
# blocks of the file they replace, and find-key against info -k, the right key's whole
# work: medians of RUNS alternating runs (default 11), and the exit status is 1 when a
# ratio to cat is above 1.10 or find-key's to info -k above 1.5. Given a BASELINE, an
# earlier build, each command of the program takes turns with the same of the baseline
# and is set against it too; the exit status is then also 1 when one of list, info and
# rekey takes more than 1.03 times the baseline's time. A program named *.exe is the
# Windows build and runs under wine, in the prefix WINEPREFIX names (made when
# missing); cat is then bench/copy_file.cpp, a plain copy built with the same
# toolchain and run by wine too, and wine's start alone is timed beside. Run by hand, under `taskset -c 0,1`
# for a machine of two processors:
#   bench/cli_bench.sh [folder] [welinor-cli] [RUNS] [BASELINE]
# The folder (default /tmp) needs about 5.5 GiB free; the program defaults to the
# release build in build/release. Everything made is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

folder=${1:-/tmp}
cli=${2:-build/release/cli/welinor-cli}
runs=${3:-11}
baseline=${4:-}
fail() { echo "cli_bench: $*" >&2; exit 2; }
[[ $runs =~ ^[1-9][0-9]*$ ]] || fail "RUNS must be a positive number"
for program in "$cli" ${baseline:+"$baseline"}; do
  [[ -f $program && (-x $program || $program == *.exe) ]] ||
    fail "no program at $program (cmake --preset release && cmake --build --preset release)"
done
windows=0
[[ $cli == *.exe ]] && windows=1
[[ -z $baseline || ($baseline == *.exe && windows -eq 1) || ($baseline != *.exe && windows -eq 0) ]] ||
  fail "the program and the baseline must be built for the same system"
# shellcheck source=scripts/lib.sh
source scripts/lib.sh
need_packages bench
if ((windows)); then
  need_packages windows
  # shellcheck source=tests/wine_prefix.sh
  source tests/wine_prefix.sh
  need_wineprefix
  prepare_wine_prefix || fail "could not make the wine prefix"
  # One server for every run, as a user's session has.
  wineserver -p </dev/null >/dev/null 2>&1 || true  # or one already runs
fi

work=$(mktemp -d "$folder/welinor-cli-bench.XXXXXX")
trap 'rm -rf "$work"; if ((windows)); then wineserver -k; fi' EXIT
# What the commands are set against: cat, or under wine a plain copy built with the
# same toolchain, so that wine's start and file layer are on both sides.
copy="cat"
if ((windows)); then
  x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -static bench/copy_file.cpp -o "$work/copy_file.exe" ||
    fail "could not build bench/copy_file.cpp"
  copy="wine '$work/copy_file.exe'"
fi
# The program and the baseline as the start of a command line for sh, and the
# program for making the files.
launch() { if ((windows)); then printf "wine '%s'" "$1"; else printf "'%s'" "$1"; fi; }
new=$(launch "$cli")
old=${baseline:+$(launch "$baseline")}
welinor() { if ((windows)); then wine "$cli" "$@"; else "$cli" "$@"; fi; }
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
welinor pack "$work/big.dat" -k "$key" "$work/lines.txt"
welinor list -z "$work/big.dat" -k "$key" >"$work/records.z"
head -c 1048576 "$work/big.dat" >"$work/small.dat"
head -c $(( 16 * 1025 * 1024 )) "$work/big.dat" >"$work/16mib.dat"
welinor list -z "$work/16mib.dat" -k "$key" >"$work/16mib.z"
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

# The program and the baseline in turn, the baseline first every other round, so
# that neither always runs after the other; times_of names where a run's times go.
turns() {
  if [[ -z $baseline ]]; then
    echo new
  elif ((round % 2 == 0)); then
    echo new baseline
  else
    echo baseline new
  fi
}
command_of() { if [[ $1 == new ]]; then echo "$new"; else echo "$old"; fi; }
times_of() { if [[ $1 == new ]]; then echo "$work/t.$2"; else echo "$work/t.$2.baseline"; fi; }
# each NAME ARGUMENTS: samples the program, then the baseline, with ARGUMENTS.
each() {
  local who
  for who in $(turns); do sample "$(command_of "$who") $2" "$(times_of "$who" "$1")"; done
}

# The pages of a file as a read leaves them, as after a reboot or another program's
# read, rather than as writing left them: written out, dropped, and read once.
read_back() {
  sync --data "$1"
  dd if="$1" iflag=nocache count=0 status=none  # posix_fadvise(POSIX_FADV_DONTNEED)
  cat "$1" >/dev/null
}

echo "== 1 GiB and 16 MiB element files, medians of $runs alternating runs on $(nproc) processors," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
# Each file in two cache states: "written", its pages as writing left them, and "read",
# as reading them back after they were dropped left them.
cp "$work/big.dat" "$work/read.dat"
cp "$work/16mib.dat" "$work/read16.dat"
cp "$work/big.dat" "$work/rekeyed.dat"
cp "$work/big.dat" "$work/cat.dat"
sync "$work/read.dat" "$work/read16.dat" "$work/rekeyed.dat" "$work/cat.dat"
cat "$work/rekeyed.dat" >/dev/null
from=$key to=1234 rekeys=0
for ((round = 0; round < runs; round++)); do
  for state in written read; do
    big=$work/big.dat mid=$work/16mib.dat
    if [[ $state == read ]]; then
      big=$work/read.dat mid=$work/read16.dat
      read_back "$big"
      read_back "$mid"
    fi
    sample "$copy '$big' > /dev/null" "$work/t.cat.$state"
    each "list.$state" "list -z '$big' -k $key > /dev/null"
    each "info.$state" "info '$big' -k $key > /dev/null"
    each "findbig.$state" "find-key '$big' > /dev/null"
    sample "$copy '$mid' > /dev/null" "$work/t.cat16.$state"
    each "list16.$state" "list -z '$mid' -k $key > /dev/null"
    each "info16.$state" "info '$mid' -k $key > /dev/null"
    each "find16.$state" "find-key '$mid' > /dev/null"
    sample "$copy '$big' > '$work/cat.dat'; sync '$work/cat.dat'" "$work/t.catsync.$state"
    # For the record: a new copy frees nothing, where rekey cannot help freeing the old file.
    sample "$copy '$big' > '$work/new.dat'; sync '$work/new.dat'" "$work/t.catnew.$state"
    rm -f "$work/new.dat"
    # Back and forth between two keys, so that every run changes every element.
    for who in $(turns); do
      if [[ $state == read ]]; then read_back "$work/rekeyed.dat"; else cat "$work/rekeyed.dat" >/dev/null; fi
      sample "$(command_of "$who") rekey '$work/rekeyed.dat' --from $from --to $to" \
        "$(times_of "$who" "rekey.$state")"
      read -r from to <<<"$to $from"
      rekeys=$((rekeys + 1))
    done
  done
  each findkey "find-key '$work/small.dat' > /dev/null"
  if ((windows)); then each start "--version > /dev/null"; fi
done
((rekeys % 2 == 0)) && cmp "$work/big.dat" "$work/rekeyed.dat" && echo "rekey there and back is identical"
rm -f "$work/rekeyed.dat" "$work/cat.dat" "$work/read.dat" "$work/read16.dat"

median_of() { cut -d' ' -f"$2" "$work/t.$1" | median; }
# The spread of a command's times, as the lowest and the highest run.
spread_of() { cut -d' ' -f1 "$work/t.$1" | sort -n | awk 'NR == 1 { low = $1 } END { printf "%.3f-%.3f", low, $1 }'; }
# report LABEL NAME [AGAINST]: the medians of the runs of NAME, set against those of
# AGAINST and, with a baseline, against the baseline's own runs.
report() {
  local label=$1 name=$2 against=${3:-} base=0 before=0
  [[ -n $against ]] && base=$(median_of "$against" 1)
  [[ -f $work/t.$name.baseline ]] && before=$(median_of "$name.baseline" 1)
  awk -v label="$label" -v t="$(median_of "$name" 1)" -v r="$(median_of "$name" 2)" \
    -v b="$base" -v p="$before" -v spread="$(spread_of "$name")" 'BEGIN {
    printf "%-26s %7.3f s (%s) %6.1f MiB", label, t, spread, r
    printf (b > 0) ? sprintf("   %5.2f x cat", t / b) : "              "
    if (p > 0) printf "   %5.3f x baseline (%.3f s)", t / p, p
    printf "\n"
  }'
}
above() { # true when the median of $2 is above $1 times that of $3
  awk -v limit="$1" -v t="$(median_of "$2" 1)" -v b="$(median_of "$3" 1)" \
    'BEGIN { exit !(t > limit * b) }'
}
echo "                           median  (lowest-highest) peak memory"
for state in written read; do
  echo "-- pages as $( [[ $state == written ]] && echo "writing" || echo "a read after dropping them") left them"
  report "cat FILE > /dev/null" "cat.$state"
  report "list -z > /dev/null" "list.$state" "cat.$state"
  report "info -k" "info.$state" "cat.$state"
  report "find-key" "findbig.$state" "cat.$state"
  report "cat 16 MiB > /dev/null" "cat16.$state"
  report "list -z 16 MiB" "list16.$state" "cat16.$state"
  report "info -k 16 MiB" "info16.$state" "cat16.$state"
  report "find-key 16 MiB" "find16.$state" "cat16.$state"
  report "cat FILE > COPY; sync COPY" "catsync.$state"
  report "cat FILE > NEW; sync NEW" "catnew.$state"
  report "rekey --to" "rekey.$state" "catsync.$state"
done
report "find-key, 1 MiB file" findkey
if ((windows)); then report "wine's start (--version)" start; fi
echo "load average afterwards: $(cut -d' ' -f1-3 /proc/loadavg)"
missed=0
# find-key against the right key's whole work, info -k of the same file.
find_missed=0
for state in written read; do
  for pair in "findbig.$state info.$state" "find16.$state info16.$state"; do
    # shellcheck disable=SC2086  # two words
    if above 1.5 $pair; then find_missed=1; fi
  done
done
((find_missed)) && echo "goal: find-key within 1.5 times info -k: NOT met" ||
  echo "goal: find-key within 1.5 times info -k: met"
missed=$find_missed
if ((windows)); then echo "(under wine, cat stands for bench/copy_file.cpp built for Windows)"; fi
cat_missed=0
for state in written read; do
  for pair in "list.$state cat.$state" "info.$state cat.$state" "rekey.$state catsync.$state" \
    "list16.$state cat16.$state" "info16.$state cat16.$state"; do
    # shellcheck disable=SC2086  # two words
    if above 1.10 $pair; then cat_missed=1; fi
  done
done
((cat_missed)) && echo "goal: every ratio to cat within 1.10: NOT met" ||
  echo "goal: every ratio to cat within 1.10: met"
((cat_missed)) && missed=1
if [[ -n $baseline ]]; then
  baseline_missed=0
  for name in list.written info.written rekey.written list.read info.read rekey.read; do
    if above 1.03 "$name" "$name.baseline"; then baseline_missed=1; fi
  done
  ((baseline_missed)) && echo "goal: every ratio to the baseline within 1.03: NOT met" ||
    echo "goal: every ratio to the baseline within 1.03: met"
  ((baseline_missed)) && missed=1
fi

echo "== check, 500 files of 4 KiB to 4 MiB: one call against one call a file by xargs -P $(nproc)"
mkdir "$work/many"
# Sizes spread evenly on a log scale, 4 to 4096 elements; each a copy of the start of big.dat.
awk 'BEGIN { for (i = 0; i < 500; i++) printf "%d\n", int(4 * exp(log(1024) * i / 499)) }' |
  while read -r count; do
    n=$((${n:-0} + 1))
    head -c $((count * 1025)) "$work/big.dat" >"$work/many/$(printf %03d "$n").dat"
  done
cat "$work/many"/*.dat >/dev/null
printf '%s %12d bytes\n' "$work/many" "$(cat "$work/many"/*.dat | wc -c)"
for ((round = 0; round < runs; round++)); do
  sample "$new check '$work/many' > /dev/null" "$work/t.checkone"
  sample "ls '$work/many'/*.dat | xargs -P $(nproc) -n 1 $new check > /dev/null" "$work/t.checkxargs"
done
report "check FOLDER (one call)" checkone
report "xargs -P check FILE" checkxargs
if above 1.00 checkone checkxargs; then
  echo "goal: one call of check at least as fast as xargs -P: NOT met"
  missed=1
else
  echo "goal: one call of check at least as fast as xargs -P: met"
fi
rm -rf "$work/many"

echo "== pack, 1 GiB"
rm -f "$work/copy.dat"
measure "pack -z < records > COPY" "$new pack '$work/copy.dat' -k $key -z < '$work/records.z'"
cmp "$work/big.dat" "$work/copy.dat" && echo "pack -z of list -z is identical"
rm -f "$work/copy.dat"

echo "== 16 MiB element file, for memory"
measure "list -z > /dev/null" "$new list -z '$work/16mib.dat' -k $key > /dev/null"
measure "pack -z < records > COPY" "$new pack '$work/copy16.dat' -k $key -z < '$work/16mib.z'"

echo "== 1 MiB element file"
welinor find-key "$work/small.dat" | head -n 3
exit "$missed"
