#!/usr/bin/env bash
# Start-up time under wine of Welinor.exe against bare_window.exe, a Qt window with the
# same parts and no logic, both from the windows-ui build and measured in one run, taking
# turns, on a private X server: launch to the main window being mapped, median of RUNS.
# Run by hand:  bench/wine_startup.sh build/windows-ui/bin [RUNS]   (default 10; WINEPREFIX set)
set -uo pipefail

bin=${1:-}
runs=${2:-10}
[[ -f $bin/Welinor.exe && -f $bin/bare_window.exe ]] || {
  echo "wine_startup: no Welinor.exe and bare_window.exe in '$bin'"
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
fail() { echo "wine_startup: $*"; exit 1; }

prepare_wine_prefix || fail "could not make the wine prefix"
start_xvfb "$scratch" -dpi 96
# One server for every start, as a user's session has.
wineserver -p </dev/null >/dev/null 2>&1

now_us() { echo "${EPOCHREALTIME/./}"; }
measure() {
  local start end
  start=$(now_us)
  wine "$1" >/dev/null 2>&1 &
  app_pid=$!
  until xdotool search --onlyvisible --name "^$2\$" >/dev/null 2>&1; do
    kill -0 "$app_pid" 2>/dev/null || fail "$1 ended before its window appeared"
    (($(now_us) - start < 60000000)) || fail "no window \"$2\" within 60 s"
  done
  end=$(now_us)
  kill "$app_pid" 2>/dev/null
  wine taskkill /f /im "$(basename "$1")" >/dev/null 2>&1
  wait "$app_pid" 2>/dev/null
  app_pid=
  echo "$((end - start))"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

measure "$bin/Welinor.exe" "Welinor 1.2" >/dev/null
measure "$bin/bare_window.exe" "Bare 1.2" >/dev/null
: >"$scratch/welinor" && : >"$scratch/bare"
for ((i = 0; i < runs; i++)); do
  measure "$bin/Welinor.exe" "Welinor 1.2" >>"$scratch/welinor" || exit 1
  measure "$bin/bare_window.exe" "Bare 1.2" >>"$scratch/bare" || exit 1
done
wineserver -k

awk -v runs="$runs" -v wt="$(median <"$scratch/welinor")" -v bt="$(median <"$scratch/bare")" 'BEGIN {
  printf "median of %d starts under wine    Welinor.exe   bare_window.exe   ratio\n", runs
  printf "start-up to mapped               %8.1f ms     %8.1f ms     %5.3f\n", wt / 1000, bt / 1000, wt / bt
}'
