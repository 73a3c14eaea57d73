#!/usr/bin/env bash
# Start-up time (launch to the main window being mapped) and idle memory (VmRSS half a
# second after) of Welinor against the floor, the plain Qt main window of
# bench/floor_window.cpp, both measured in one run on a private X server with no window
# manager, with the ratio of the medians. Exits 1 when either ratio is above 1.03.
# Run by hand, not in CI:  bench/startup.sh build/release/ui/Welinor [RUNS]   (default 15)
# Needs: xvfb, xdotool, g++, pkg-config, qt6-base-dev.
set -uo pipefail

program=${1:-}
runs=${2:-15}
if [[ -z $program || ! -x $program ]]; then
  echo "startup: '${program}' is not an executable (usage: $0 PATH/TO/Welinor [RUNS])"
  exit 1
fi
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "startup: RUNS must be a positive number"; exit 1; }
for tool in Xvfb xdotool g++ pkg-config; do
  command -v "$tool" >/dev/null || { echo "startup: $tool is not installed"; exit 1; }
done

# shellcheck source=tests/xvfb.sh
source "$(dirname "$0")/../tests/xvfb.sh"
scratch=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [[ -n $app_pid ]] && kill -KILL "$app_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "startup: $*"; exit 1; }

# Optimised like a release build, so the two differ in their code only.
floor=$scratch/floor_window
# shellcheck disable=SC2046  # pkg-config's flags are meant to split
g++ -std=c++20 -O2 -DNDEBUG -fPIC "$(dirname "$0")/floor_window.cpp" \
  $(pkg-config --cflags --libs Qt6Widgets) -o "$floor" || fail "could not build the floor window"

start_xvfb "$scratch" -dpi 96
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/runtime
export QT_QPA_PLATFORM=xcb

now_us() { echo "${EPOCHREALTIME/./}"; }

# One start of program $1 with window title $2: prints "<microseconds to mapped> <VmRSS kB>".
# xdotool's own --sync looks only every half second, so the window is polled for here.
measure() {
  local start end rss
  start=$(now_us)
  "$1" >/dev/null 2>&1 &
  app_pid=$!
  until xdotool search --onlyvisible --name "^$2\$" >/dev/null 2>&1; do
    kill -0 "$app_pid" 2>/dev/null || fail "$1 ended before its window appeared"
    (($(now_us) - start < 20000000)) || fail "no window \"$2\" within 20 s"
  done
  end=$(now_us)
  sleep 0.5  # let it go idle
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$app_pid/status")
  kill "$app_pid" && wait "$app_pid" 2>/dev/null
  app_pid=
  echo "$((end - start)) $rss"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One unrecorded start of each warms the caches; then the two take turns, so that any drift
# of the machine falls on both alike.
measure "$program" "Welinor 1.2" >/dev/null
measure "$floor" "Floor" >/dev/null
: >"$scratch/welinor" && : >"$scratch/floor"
for ((i = 0; i < runs; i++)); do
  measure "$program" "Welinor 1.2" >>"$scratch/welinor" || exit 1
  measure "$floor" "Floor" >>"$scratch/floor" || exit 1
done

w_time=$(cut -d' ' -f1 "$scratch/welinor" | median)
f_time=$(cut -d' ' -f1 "$scratch/floor" | median)
w_rss=$(cut -d' ' -f2 "$scratch/welinor" | median)
f_rss=$(cut -d' ' -f2 "$scratch/floor" | median)

goal=1.03
awk -v runs="$runs" -v wt="$w_time" -v ft="$f_time" -v wr="$w_rss" -v fr="$f_rss" -v goal="$goal" 'BEGIN {
  printf "median of %d starts    Welinor     floor   ratio\n", runs
  printf "start-up to mapped   %7.1f ms %7.1f ms   %5.3f\n", wt / 1000, ft / 1000, wt / ft
  printf "idle memory (VmRSS)  %7.1f MB %7.1f MB   %5.3f\n", wr / 1024, fr / 1024, wr / fr
  met = wt / ft <= goal && wr / fr <= goal
  printf "goal: both ratios within %s: %s\n", goal, met ? "met" : "NOT met"
  exit met ? 0 : 1
}'
