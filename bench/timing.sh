# shellcheck shell=bash
# Sourced by the start-up benchmarks. The caller defines measure PROGRAM TITLE, which
# starts the program once and prints what it measured, one line:
# "<µs to mapped> <µs to first paint> <µs to settled> <VmRSS kB> <processor µs>".

# How long a window must go without paint to count as finished, as a user sees it.
settle_ms=100

# build_damage_watch SCRATCH: builds bench/damage_watch.cpp into SCRATCH/damage_watch.
build_damage_watch() {
  g++ -std=c++20 -O2 "$(dirname "${BASH_SOURCE[0]}")/damage_watch.cpp" -lX11 -lXdamage \
    -o "$1/damage_watch" || fail "could not build the damage watch"
}

# watch_start SCRATCH TITLE SECONDS PROGRAM [ARGUMENTS...]: starts PROGRAM under the damage
# watch and waits until its window named TITLE has settled; sets watch_pid (which ends the
# program when killed), app_pid (the program's own process) and times (three moments in
# µs). Fails through the caller's fail() when the window does not come.
watch_start() {
  local scratch=$1 title=$2 seconds=$3 line
  shift 3
  : >"$scratch/watch.out"
  "$scratch/damage_watch" "$title" "$settle_ms" "$seconds" "$@" \
    >"$scratch/watch.out" 2>"$scratch/watch.err" &
  watch_pid=$!
  until [[ -s $scratch/watch.out ]]; do
    if ! kill -0 "$watch_pid" 2>/dev/null; then
      [[ -s $scratch/watch.out ]] && break
      watch_pid=
      fail "$(cat "$scratch/watch.err")"
    fi
    sleep 0.01
  done
  read -r line <"$scratch/watch.out"
  # shellcheck disable=SC2034  # for the caller
  app_pid=${line%% *} times=${line#* }
}

# watch_stop: ends the program started by watch_start.
# shellcheck disable=SC2034  # app_pid is the clean-up's, in tests/xvfb.sh
watch_stop() {
  kill "$watch_pid" 2>/dev/null && wait "$watch_pid" 2>/dev/null
  watch_pid=
  app_pid=
}

# usage_of PID: "<VmRSS kB> <processor µs>" of the process, the latter summed over its
# threads (each thread's nanoseconds on a processor, as the scheduler counts them).
usage_of() {
  local rss cpu=0 task ns
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$1/status")
  for task in "/proc/$1"/task/*/schedstat; do
    read -r ns _ <"$task" && cpu=$((cpu + ns))
  done
  echo "$rss $((cpu / 1000))"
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

# settled_spread FILE: the lowest and the highest time to the settled window, in ms.
settled_spread() {
  cut -d' ' -f3 "$1" | sort -n | awk 'NR == 1 { low = $1 } END { printf "%.1f-%.1f", low / 1000, $1 / 1000 }'
}

# report_ratios RUNS NAME-A FILE-A NAME-B FILE-B [GOAL]: the medians of each column of the
# files' lines (as measure prints them) and their ratios, with the load average and the
# processors the benchmark ran on; returns 1 when a ratio of the three moments is above
# GOAL (default 1.03) or that of the memory above 1.03. The processor time is shown, not
# held to the goal: on a loaded machine it says what the wall-clock times cannot.
report_ratios() {
  local runs=$1 name_a=$2 file_a=$3 name_b=$4 file_b=$5 goal=${6:-1.03} column a b
  local -a medians=()
  for column in 1 2 3 4 5; do
    a=$(cut -d' ' -f"$column" "$file_a" | median)
    b=$(cut -d' ' -f"$column" "$file_b" | median)
    medians+=("$a" "$b")
  done
  echo "processors: $(taskset -pc $$ | sed 's/.*: //'); load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  awk -v runs="$runs" -v na="$name_a" -v nb="$name_b" -v goal="$goal" -v m="${medians[*]}" \
    -v sa="$(settled_spread "$file_a")" -v sb="$(settled_spread "$file_b")" \
    -v settle="$settle_ms" 'BEGIN {
    split(m, v, " ")
    split("start-up to mapped|to first paint|to settled (" settle " ms still)|idle memory (VmRSS)|processor time", what, "|")
    printf "median of %d starts       %18s %18s   ratio\n", runs, na, nb
    met = 1
    for (i = 1; i <= 5; i++) {
      a = v[2 * i - 1]; b = v[2 * i]
      unit = i == 4 ? "MB" : "ms"; scale = i == 4 ? 1024 : 1000
      printf "%-26s %15.1f %s %15.1f %s   %5.3f%s\n", what[i], a / scale, unit, b / scale, unit, a / b, i == 5 ? " (shown only)" : ""
      if (i < 4 && a / b > goal || i == 4 && a / b > 1.03) met = 0
    }
    printf "spread of settled, lowest to highest: %s %s, %s %s ms\n", na, sa, nb, sb
    printf "goal: mapped, first paint and settled within %s, memory within 1.03: %s\n", goal, met ? "met" : "NOT met"
    exit met ? 0 : 1
  }'
}
