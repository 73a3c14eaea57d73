#!/usr/bin/env bash
# Start-up of Welinor against the floor, the plain Qt main window of bench/floor_window.cpp,
# both in one run on a private X server with no window manager, taking turns: launch to the
# main window being mapped, to its first paint and to its last (once it has had no paint for
# 100 ms: the finished window), as the X server's damage reports show them; the memory
# (VmRSS) and processor time half a second after that; the ratios of the medians. Then
# Welinor handed a 4 MiB element file (4096 lines) without a key, so that it searches for
# one, beside the same with --key, in the same way. Exits 1 when a ratio of the three
# moments or of the memory is above 1.03 against the floor, or when the handed-in start
# takes more than 1.05 times the keyed one or 1.03 times its memory.
# Run by hand, not in CI:  bench/startup.sh build/release/ui/Welinor [RUNS]   (default 15)
# On two processors:  taskset -c 2,3 bench/startup.sh ...   (the X server on them too)
# Installs what it needs (xvfb, g++, pkg-config, qt6-base-dev, libxdamage-dev) when missing.
set -uo pipefail

program=${1:-}
runs=${2:-15}
if [[ -z $program || ! -x $program ]]; then
  echo "startup: '${program}' is not an executable (usage: $0 PATH/TO/Welinor [RUNS])"
  exit 1
fi
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "startup: RUNS must be a positive number"; exit 1; }
fail() { echo "startup: $*"; exit 1; }

# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
need_packages bench || fail "could not install what the benchmark needs"
# shellcheck source=tests/xvfb.sh
source "$(dirname "$0")/../tests/xvfb.sh"
# shellcheck source=bench/timing.sh
source "$(dirname "$0")/timing.sh"
make_scratch

# Optimised like a release build, so the two differ in their code only.
floor=$scratch/floor_window
# shellcheck disable=SC2046  # pkg-config's flags are meant to split
g++ -std=c++20 -O2 -DNDEBUG -fPIC "$(dirname "$0")/floor_window.cpp" \
  $(pkg-config --cflags --libs Qt6Widgets) -o "$floor" || fail "could not build the floor window"
build_damage_watch "$scratch"

start_xvfb "$scratch" -dpi 96
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/runtime
export QT_QPA_PLATFORM=xcb

# The element file handed in, made by the command line of the same build.
cli=$(dirname "$program")/../cli/welinor-cli
[[ -x $cli ]] || fail "no welinor-cli beside the program at $cli"
key=5926
handed=$scratch/handed.dat
awk 'BEGIN { for (i = 0; i < 4096; i++) { line = "linia " i; while (length(line) < 20 + (i * 37) % 220) line = line " tekst"; print line } }' >"$scratch/handed.txt"
"$cli" pack "$handed" -k "$key" "$scratch/handed.txt" || fail "could not make the element file"

# One start of program $1 with window title $2, as timing.sh's measure: "handed" and
# "keyed" stand for the program with the element file, without a key and with it.
measure() {
  local usage
  local -a command=("$1")
  [[ $1 == handed ]] && command=("$program" "$handed")
  [[ $1 == keyed ]] && command=("$program" --key "$key" "$handed")
  watch_start "$scratch" "$2" 20 "${command[@]}"
  sleep 0.5  # let it go idle
  usage=$(usage_of "$app_pid")
  watch_stop
  echo "$times $usage"
}

take_turns "$runs" "$scratch/welinor" "$program" "Welinor 1.2" "$scratch/floor" "$floor" "Floor"

report_ratios "$runs" Welinor "$scratch/welinor" floor "$scratch/floor"
floor_met=$?

echo
echo "The element file handed in ($(stat -c %s "$handed") bytes), without a key and with --key $key"
take_turns "$runs" "$scratch/handed" handed "Welinor 1.2" "$scratch/keyed" keyed "Welinor 1.2"
report_ratios "$runs" "FILE" "$scratch/handed" "--key K FILE" "$scratch/keyed" 1.05
handed_met=$?
((floor_met == 0 && handed_met == 0))
