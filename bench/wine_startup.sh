#!/usr/bin/env bash
# Start-up time under wine of Welinor.exe against bare_window.exe, a Qt window with the
# same parts and no logic, both from the windows-ui build and measured in one run, taking
# turns, on a private X server: launch to the main window being mapped, median of RUNS.
# Run by hand:  bench/wine_startup.sh build/windows-ui/bin [RUNS]   (default 10; WINEPREFIX set)
set -uo pipefail

fail() { echo "wine_startup: $*"; exit 1; }
bin=${1:-}
runs=${2:-10}
[[ -f $bin/Welinor.exe && -f $bin/bare_window.exe ]] ||
  fail "no Welinor.exe and bare_window.exe in '$bin'"
[[ $runs =~ ^[1-9][0-9]*$ ]] || fail "RUNS must be a positive number"

# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
need_packages windows || fail "could not install what the benchmark needs"
# shellcheck source=tests/wine_prefix.sh
source "$(dirname "$0")/../tests/wine_prefix.sh"
# shellcheck source=bench/timing.sh
source "$(dirname "$0")/timing.sh"
need_wineprefix
make_scratch

prepare_wine_prefix || fail "could not make the wine prefix"
start_xvfb "$scratch" -dpi 96
# One server for every start, as a user's session has.
wineserver -p </dev/null >/dev/null 2>&1

measure() {
  local start end
  start=$(now_us)
  wine "$1" >/dev/null 2>&1 &
  app_pid=$!
  wait_mapped "$app_pid" "$start" 60 "$2" "$1"
  end=$(now_us)
  kill "$app_pid" 2>/dev/null
  wine taskkill /f /im "$(basename "$1")" >/dev/null 2>&1
  wait "$app_pid" 2>/dev/null
  app_pid=
  echo "$((end - start))"
}
take_turns "$runs" "$scratch/welinor" "$bin/Welinor.exe" "Welinor 1.2" \
  "$scratch/bare" "$bin/bare_window.exe" "Bare 1.2"
wineserver -k

awk -v runs="$runs" -v wt="$(median <"$scratch/welinor")" -v bt="$(median <"$scratch/bare")" 'BEGIN {
  printf "median of %d starts under wine    Welinor.exe   bare_window.exe   ratio\n", runs
  printf "start-up to mapped               %8.1f ms     %8.1f ms     %5.3f\n", wt / 1000, bt / 1000, wt / bt
}'
