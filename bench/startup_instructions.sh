#!/usr/bin/env bash
# The instructions Welinor and the floor (bench/floor_window.cpp) take from the launch to
# idle, counted by callgrind: each program runs for SECONDS (default 20) on a private X
# server with no window manager and empty home and configuration folders, then is ended.
# Unlike the times of bench/startup.sh the counts hardly depend on the machine's load.
# Run by hand, not in CI:  bench/startup_instructions.sh [--seconds N] PROGRAM...
# (the floor is built and counted after the programs named). Needs valgrind besides what
# bench/startup.sh needs.
set -uo pipefail

fail() { echo "startup_instructions: $*"; exit 1; }
seconds=20
if [[ ${1:-} == --seconds ]]; then
  seconds=${2:-}
  shift 2 || fail "--seconds needs a number"
fi
[[ $seconds =~ ^[1-9][0-9]*$ ]] || fail "SECONDS must be a positive number"
[[ $# -gt 0 ]] || fail "usage: $0 [--seconds N] PATH/TO/Welinor..."
for program in "$@"; do
  [[ -x $program ]] || fail "'$program' is not an executable"
done
command -v valgrind >/dev/null || fail "valgrind is not installed"

# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
need_packages bench || fail "could not install what the benchmark needs"
# shellcheck source=tests/xvfb.sh
source "$(dirname "$0")/../tests/xvfb.sh"
make_scratch

# Optimised like a release build, as bench/startup.sh builds it.
floor=$scratch/floor_window
# shellcheck disable=SC2046  # pkg-config's flags are meant to split
g++ -std=c++20 -O2 -DNDEBUG -fPIC "$(dirname "$0")/floor_window.cpp" \
  $(pkg-config --cflags --libs Qt6Widgets) -o "$floor" || fail "could not build the floor window"

start_xvfb "$scratch" -dpi 96
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/runtime
export QT_QPA_PLATFORM=xcb

printf '%-50s %s\n' program "instructions to idle"
number=0
for program in "$@" "$floor"; do
  number=$((number + 1))
  counts=$scratch/$number.callgrind
  # Ended by the timeout, callgrind still writes what it counted.
  timeout "$seconds" valgrind --tool=callgrind --callgrind-out-file="$counts" "$program" \
    >/dev/null 2>"$scratch/$number.log"
  total=$(awk '/^(totals|summary):/ { print $2; exit }' "$counts" 2>/dev/null)
  [[ -n $total ]] || fail "no count for $program: $(tail -n 3 "$scratch/$number.log")"
  [[ $program == "$floor" ]] && program="floor (bench/floor_window.cpp)"
  printf '%-50s %6.1f million\n' "$program" "$(echo "$total / 1000000" | bc -l)"
done
