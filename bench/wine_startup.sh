#!/usr/bin/env bash
# Start-up under wine of Welinor.exe against floor_window.exe (bench/floor_window.cpp built
# for Windows), both from the windows-ui build and measured in one run, taking turns, on a
# private X server with no window manager: launch to the main window being mapped, to its
# first paint and to its last (100 ms without another), and the program's resident memory
# and processor time half a second later; medians of RUNS. Then Welinor.exe handed a 4 MiB
# element file without a key, so that it searches for one, beside the same with --key.
# Exits 1 when a ratio of the three moments or of the memory is above 1.03 against the
# floor, or when the handed-in start takes more than 1.05 times the keyed one or 1.03
# times its memory. Needs g++ and libxdamage-dev besides.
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

# The element file handed in, made by the command line of the same build.
key=5926
handed=$scratch/handed.dat
awk 'BEGIN { for (i = 0; i < 4096; i++) { line = "linia " i; while (length(line) < 20 + (i * 37) % 220) line = line " tekst"; print line } }' >"$scratch/handed.txt"
wine "$bin/welinor-cli.exe" pack "$(winepath_of "$handed")" -k "$key" \
  "$(winepath_of "$scratch/handed.txt")" || fail "could not make the element file"

# One start of $1 with window title $2, as timing.sh's measure: "handed" and "keyed"
# stand for Welinor.exe with the element file, without a key and with it. The memory and
# processor time are those of the Linux process wine runs the program in, found by its name.
measure() {
  local pid usage name
  local -a command=("$1")
  [[ $1 == handed ]] && command=("$bin/Welinor.exe" "$(winepath_of "$handed")")
  [[ $1 == keyed ]] && command=("$bin/Welinor.exe" --key "$key" "$(winepath_of "$handed")")
  name=$(basename "${command[0]}")
  watch_start "$scratch" "$2" 60 wine "${command[@]}"
  sleep 0.5  # let it go idle
  pid=$(pgrep -n -f "${name//./\\.}( |\$)") || fail "no process runs $name"
  usage=$(usage_of "$pid")
  wine taskkill /f /im "$name" >/dev/null 2>&1
  watch_stop
  echo "$times $usage"
}
take_turns "$runs" "$scratch/welinor" "$bin/Welinor.exe" "Welinor 1.2" \
  "$scratch/floor" "$bin/floor_window.exe" "Floor"
take_turns "$runs" "$scratch/handed" handed "Welinor 1.2" "$scratch/keyed" keyed "Welinor 1.2"
wineserver -k

report_ratios "$runs" Welinor.exe "$scratch/welinor" floor_window.exe "$scratch/floor"
floor_met=$?
echo
echo "The element file handed in ($(stat -c %s "$handed") bytes), without a key and with --key $key"
report_ratios "$runs" "FILE" "$scratch/handed" "--key K FILE" "$scratch/keyed" 1.05
handed_met=$?
((floor_met == 0 && handed_met == 0))
