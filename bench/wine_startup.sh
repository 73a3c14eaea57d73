#!/usr/bin/env bash
# Start-up under wine of Welinor.exe against floor_window.exe (bench/floor_window.cpp built
# for Windows), both from the windows-ui build and measured in one run, taking turns, on a
# private X server with no window manager: launch to the main window being mapped, and the
# program's resident memory half a second later; medians of RUNS. Exits 1 when either
# ratio is above 1.03.
# Run by hand:  bench/wine_startup.sh build/windows-ui/bin [RUNS]   (default 15; WINEPREFIX set)
set -uo pipefail

bin=${1:-}
runs=${2:-15}
[[ -f $bin/Welinor.exe && -f $bin/floor_window.exe ]] || {
  echo "wine_startup: no Welinor.exe and floor_window.exe in '$bin'"
  exit 1
}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "wine_startup: RUNS must be a positive number"; exit 1; }
[[ -n ${WINEPREFIX:-} ]] || { echo "wine_startup: WINEPREFIX is not set"; exit 1; }

here=$(cd "$(dirname "$0")/../tests" && pwd)
# shellcheck source=tests/xvfb.sh
source "$here/xvfb.sh"
# shellcheck source=tests/wine_prefix.sh
source "$here/wine_prefix.sh"
scratch=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [[ -n $app_pid ]] && kill -KILL "$app_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "wine_startup: $*" >&2; exit 1; }

# The X server first: a prefix made without a display keeps wine's display-less desktop
# process, and no window of a later start would ever be mapped.
start_xvfb "$scratch" -dpi 96
prepare_wine_prefix || fail "could not make the wine prefix"
# One server for every start, as a user's session has.
wineserver -p </dev/null >/dev/null 2>&1

now_us() { echo "${EPOCHREALTIME/./}"; }
# One start of $1 with window title $2: prints "<microseconds to mapped> <VmRSS kB>". The
# memory is that of the Linux process wine runs the program in, found by its name.
measure() {
  local start end pid rss
  start=$(now_us)
  wine "$1" >/dev/null 2>&1 &
  app_pid=$!
  until xdotool search --onlyvisible --name "^$2\$" >/dev/null 2>&1; do
    kill -0 "$app_pid" 2>/dev/null || fail "$1 ended before its window appeared"
    (($(now_us) - start < 60000000)) || fail "no window \"$2\" within 60 s"
  done
  end=$(now_us)
  sleep 0.5  # let it go idle
  pid=$(pgrep -n -f "$(basename "$1")\$") || fail "no process runs $(basename "$1")"
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
  kill "$app_pid" 2>/dev/null
  wine taskkill /f /im "$(basename "$1")" >/dev/null 2>&1
  wait "$app_pid" 2>/dev/null
  app_pid=
  echo "$((end - start)) $rss"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

measure "$bin/Welinor.exe" "Welinor 1.2" >/dev/null
measure "$bin/floor_window.exe" "Floor" >/dev/null
: >"$scratch/welinor" && : >"$scratch/floor"
for ((i = 0; i < runs; i++)); do
  measure "$bin/Welinor.exe" "Welinor 1.2" >>"$scratch/welinor" || exit 1
  measure "$bin/floor_window.exe" "Floor" >>"$scratch/floor" || exit 1
done
wineserver -k

w_time=$(cut -d' ' -f1 "$scratch/welinor" | median)
f_time=$(cut -d' ' -f1 "$scratch/floor" | median)
w_rss=$(cut -d' ' -f2 "$scratch/welinor" | median)
f_rss=$(cut -d' ' -f2 "$scratch/floor" | median)

awk -v runs="$runs" -v wt="$w_time" -v ft="$f_time" -v wr="$w_rss" -v fr="$f_rss" -v goal=1.03 'BEGIN {
  printf "median of %d starts under wine   Welinor.exe  floor_window.exe   ratio\n", runs
  printf "start-up to mapped              %8.1f ms     %8.1f ms     %5.3f\n", wt / 1000, ft / 1000, wt / ft
  printf "idle memory (VmRSS)             %8.1f MB     %8.1f MB     %5.3f\n", wr / 1024, fr / 1024, wr / fr
  met = wt / ft <= goal && wr / fr <= goal
  printf "goal: both ratios within %s: %s\n", goal, met ? "met" : "NOT met"
  exit met ? 0 : 1
}'
