#!/usr/bin/env bash
# Start-up under wine of Welinor.exe against floor_window.exe (bench/floor_window.cpp built
# for Windows), both from the windows-ui build and measured in one run, taking turns, on a
# private X server with no window manager: launch to the main window being mapped, and the
# program's resident memory half a second later; medians of RUNS. Exits 1 when either
# ratio is above 1.03.
# Run by hand:  bench/wine_startup.sh build/windows-ui/bin [RUNS]   (default 15; WINEPREFIX set)
set -uo pipefail

fail() { echo "wine_startup: $*" >&2; exit 1; }
bin=${1:-}
runs=${2:-15}
[[ -f $bin/Welinor.exe && -f $bin/floor_window.exe ]] ||
  fail "no Welinor.exe and floor_window.exe in '$bin'"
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

# The X server first: a prefix made without a display keeps wine's display-less desktop
# process, and no window of a later start would ever be mapped.
start_xvfb "$scratch" -dpi 96
prepare_wine_prefix || fail "could not make the wine prefix"
# One server for every start, as a user's session has.
wineserver -p </dev/null >/dev/null 2>&1

# One start of $1 with window title $2: prints "<microseconds to mapped> <VmRSS kB>". The
# memory is that of the Linux process wine runs the program in, found by its name.
measure() {
  local start end pid rss
  start=$(now_us)
  wine "$1" >/dev/null 2>&1 &
  app_pid=$!
  wait_mapped "$app_pid" "$start" 60 "$2" "$1"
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
take_turns "$runs" "$scratch/welinor" "$bin/Welinor.exe" "Welinor 1.2" \
  "$scratch/floor" "$bin/floor_window.exe" "Floor"
wineserver -k

report_ratios "$runs" Welinor.exe "$scratch/welinor" floor_window.exe "$scratch/floor"
