#!/usr/bin/env bash
# Start-up under wine of Welinor.exe against floor_window.exe (bench/floor_window.cpp built
# for Windows), both from the windows-ui build and measured in one run, taking turns, on a
# private X server with no window manager: launch to the main window being mapped, to its
# first paint and to its last (100 ms without another), and the program's resident memory
# and processor time half a second later; medians of RUNS. Exits 1 when a ratio of the
# three moments or of the memory is above 1.03. Needs g++ and libxdamage-dev besides.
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
need_packages windows bench || fail "could not install what the benchmark needs"
# shellcheck source=tests/wine_prefix.sh
source "$(dirname "$0")/../tests/wine_prefix.sh"
# shellcheck source=bench/timing.sh
source "$(dirname "$0")/timing.sh"
need_wineprefix
make_scratch
build_damage_watch "$scratch"

# The X server first: a prefix made without a display keeps wine's display-less desktop
# process, and no window of a later start would ever be mapped.
start_xvfb "$scratch" -dpi 96
prepare_wine_prefix || fail "could not make the wine prefix"
# One server for every start, as a user's session has.
wineserver -p </dev/null >/dev/null 2>&1

# One start of $1 with window title $2, as timing.sh's measure. The memory and processor
# time are those of the Linux process wine runs the program in, found by its name.
measure() {
  local pid usage
  watch_start "$scratch" "$2" 60 wine "$1"
  sleep 0.5  # let it go idle
  pid=$(pgrep -n -f "$(basename "$1")\$") || fail "no process runs $(basename "$1")"
  usage=$(usage_of "$pid")
  wine taskkill /f /im "$(basename "$1")" >/dev/null 2>&1
  watch_stop
  echo "$times $usage"
}
take_turns "$runs" "$scratch/welinor" "$bin/Welinor.exe" "Welinor 1.2" \
  "$scratch/floor" "$bin/floor_window.exe" "Floor"
wineserver -k

report_ratios "$runs" Welinor.exe "$scratch/welinor" floor_window.exe "$scratch/floor"
