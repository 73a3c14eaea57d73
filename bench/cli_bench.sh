#!/usr/bin/env bash
# Times welinor-cli over a 1 GiB element file against `cat FILE > /dev/null`, with
# the peak memory of each run, and find-key over a 1 MiB file. Run by hand:
#   bench/cli_bench.sh [folder] [welinor-cli]
# The folder (default /tmp) needs about 1.3 GiB free; the program defaults to the
# release build in build/release. Everything made is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

folder=${1:-/tmp}
cli=${2:-build/release/cli/welinor-cli}
[[ -x "$cli" ]] || { echo "no program at $cli (cmake --preset release && cmake --build --preset release)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }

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
ls -l "$work/big.dat" "$work/records.z" | awk '{ printf "%s %12d bytes\n", $NF, $5 }'

# Everything read comes from the page cache, as for cat: warm it first.
cat "$work/big.dat" "$work/records.z" >/dev/null

echo "== 1 GiB element file                 time      peak memory"
# pack writes 1 GiB, which reading cannot show: cat into a file, forced to disk
# as pack forces its file, is the reference for writing.
for round in 1 2 3; do
  measure "cat FILE > /dev/null" "cat '$work/big.dat' > /dev/null"
  measure "list -z > /dev/null" "'$cli' list -z '$work/big.dat' -k $key > /dev/null"
  measure "cat FILE > COPY; sync COPY" "cat '$work/big.dat' > '$work/cat.dat'; sync '$work/cat.dat'"
  rm -f "$work/cat.dat" "$work/copy.dat"
  measure "pack -z < records > COPY" "'$cli' pack '$work/copy.dat' -k $key -z < '$work/records.z'"
done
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
