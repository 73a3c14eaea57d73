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
