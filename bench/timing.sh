# shellcheck shell=bash
# Sourced by the start-up benchmarks. The caller defines measure PROGRAM TITLE, which
# starts the program once and prints what it measured, one line.

now_us() { echo "${EPOCHREALTIME/./}"; }

# wait_mapped PID START-US SECONDS TITLE PROGRAM: waits for a shown window named TITLE,
# which PROGRAM, started at START-US as process PID, makes; fails through the caller's
# fail() when the program ends first or SECONDS have passed since its start. xdotool's
# own --sync looks only every half second, so the window is polled for here.
wait_mapped() {
  until xdotool search --onlyvisible --name "^$4\$" >/dev/null 2>&1; do
    kill -0 "$1" 2>/dev/null || fail "$5 ended before its window appeared"
    (($(now_us) - $2 < $3 * 1000000)) || fail "no window \"$4\" within $3 s"
  done
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# take_turns RUNS FILE-A PROGRAM-A TITLE-A FILE-B PROGRAM-B TITLE-B: one unrecorded start
# of each warms the caches; then the two take turns, so that any drift of the machine
# falls on both alike, and each one's lines go to its file.
take_turns() {
  local runs=$1 file_a=$2 program_a=$3 title_a=$4 file_b=$5 program_b=$6 title_b=$7 i
  measure "$program_a" "$title_a" >/dev/null || exit 1
  measure "$program_b" "$title_b" >/dev/null || exit 1
  : >"$file_a" && : >"$file_b"
  for ((i = 0; i < runs; i++)); do
    measure "$program_a" "$title_a" >>"$file_a" || exit 1
    measure "$program_b" "$title_b" >>"$file_b" || exit 1
  done
}

# report_ratios RUNS NAME-A FILE-A NAME-B FILE-B: the medians of each file's
# "<microseconds> <kB>" lines and their ratios; returns 1 when either ratio is above
# 1.03, the goal of both benchmarks.
report_ratios() {
  local runs=$1 name_a=$2 name_b=$4 a_time b_time a_rss b_rss
  a_time=$(cut -d' ' -f1 "$3" | median)
  b_time=$(cut -d' ' -f1 "$5" | median)
  a_rss=$(cut -d' ' -f2 "$3" | median)
  b_rss=$(cut -d' ' -f2 "$5" | median)
  awk -v runs="$runs" -v na="$name_a" -v nb="$name_b" -v at="$a_time" -v bt="$b_time" \
    -v ar="$a_rss" -v br="$b_rss" -v goal=1.03 'BEGIN {
    printf "median of %d starts  %16s %16s   ratio\n", runs, na, nb
    printf "start-up to mapped  %13.1f ms %13.1f ms   %5.3f\n", at / 1000, bt / 1000, at / bt
    printf "idle memory (VmRSS) %13.1f MB %13.1f MB   %5.3f\n", ar / 1024, br / 1024, ar / br
    met = at / bt <= goal && ar / br <= goal
    printf "goal: both ratios within %s: %s\n", goal, met ? "met" : "NOT met"
    exit met ? 0 : 1
  }'
}
