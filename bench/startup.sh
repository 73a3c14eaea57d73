#!/usr/bin/env bash
# Start-up time (launch to the main window being mapped) and idle memory (VmRSS once the
# window is up) of Welinor against a bare Qt window with the same parts and no logic, both
# measured in one run on a private X server, with the ratio of the medians.
# Run by hand, not in CI:  bench/startup.sh build/release/ui/Welinor [RUNS]   (default 10)
# Needs: xvfb, xdotool, g++, pkg-config, qt6-base-dev.
set -uo pipefail

program=${1:-}
runs=${2:-10}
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
bare=$scratch/bare_window
# shellcheck disable=SC2046  # pkg-config's flags are meant to split
g++ -std=c++20 -O2 -DNDEBUG -fPIC "$(dirname "$0")/bare_window.cpp" \
  $(pkg-config --cflags --libs Qt6Widgets) -o "$bare" || fail "could not build the bare window"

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
measure "$bare" "Bare 1.2" >/dev/null
: >"$scratch/welinor" && : >"$scratch/bare"
for ((i = 0; i < runs; i++)); do
  measure "$program" "Welinor 1.2" >>"$scratch/welinor" || exit 1
  measure "$bare" "Bare 1.2" >>"$scratch/bare" || exit 1
done

w_time=$(cut -d' ' -f1 "$scratch/welinor" | median)
b_time=$(cut -d' ' -f1 "$scratch/bare" | median)
w_rss=$(cut -d' ' -f2 "$scratch/welinor" | median)
b_rss=$(cut -d' ' -f2 "$scratch/bare" | median)

awk -v runs="$runs" -v wt="$w_time" -v bt="$b_time" -v wr="$w_rss" -v br="$b_rss" 'BEGIN {
  printf "median of %d starts    Welinor      bare   ratio\n", runs
  printf "start-up to mapped   %7.1f ms %7.1f ms   %5.3f\n", wt / 1000, bt / 1000, wt / bt
  printf "idle memory (VmRSS)  %7.1f MB %7.1f MB   %5.3f\n", wr / 1024, br / 1024, wr / br
  printf "goal: both ratios within 1.10: %s\n", (wt / bt <= 1.10 && wr / br <= 1.10) ? "met" : "NOT met"
}'
