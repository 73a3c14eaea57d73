#!/usr/bin/env bash
# Starts the installed Welinor on a private X server, waits for its window, opens and
# cancels the file dialog, presses Ctrl+Q and checks that the program ends by itself. It runs with empty HOME, config and runtime
# folders, which must still be empty afterwards: the program keeps nothing between runs.
# Usage: tests/x_smoke_test.sh PREFIX/bin/Welinor
set -uo pipefail

program=${1:-}
if [[ -z $program || ! -x $program ]]; then
  echo "x_smoke_test: FAIL: '${program}' is not an executable (usage: $0 PREFIX/bin/Welinor)"
  exit 1
fi
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "x_smoke_test: FAIL: $tool is not installed"; exit 1; }
done

# shellcheck source=tests/xvfb.sh
source "$(dirname "$0")/xvfb.sh"
scratch=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [[ -n $app_pid ]] && { kill -KILL -- "-$app_pid" || kill -KILL "$app_pid"; } 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "x_smoke_test: FAIL: $*"
  if [[ -s $scratch/program.log ]]; then
    echo "--- program output"
    cat "$scratch/program.log"
  fi
  exit 1
}

start_xvfb "$scratch"
# In a session of its own, so that whatever it starts goes with it if it has to be killed.
HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/runtime \
  QT_QPA_PLATFORM=xcb setsid --wait "$program" >"$scratch/program.log" 2>&1 &
app_pid=$!

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Welinor 1\.2$' \
  2>/dev/null | head -n1)
[[ -n $window ]] || fail "no window \"Welinor 1.2\" appeared within 20 s"

# Visible windows other than the main one, one id a line.
other_windows() { xdotool search --onlyvisible --name . 2>/dev/null | grep -vx "$window"; }

# No window manager runs here, so give the main window the keyboard focus ourselves, then
# type as the keyboard does (XTEST). Events sent to the window itself would fail on the key
# release of Ctrl+Q, as the window is gone by then.
focus_main() {
  xdotool windowfocus --sync "$window" || fail "could not focus the window"
  [[ $(xdotool getwindowfocus) == "$window" ]] || fail "the window did not take the focus"
}

# Open's file dialog and back: the dialog is what would store a history in the config folder.
focus_main
xdotool key ctrl+l || fail "could not type Ctrl+L"
dialog=
for _ in $(seq 100); do
  dialog=$(other_windows | head -n1)
  [[ -n $dialog ]] && break
  sleep 0.1
done
[[ -n $dialog ]] || fail "Ctrl+L showed no file dialog within 10 s"
xdotool windowfocus --sync "$dialog" || fail "could not focus the file dialog"
xdotool key Escape || fail "could not type Escape"
for _ in $(seq 100); do
  [[ -z $(other_windows) ]] && break
  sleep 0.1
done
[[ -z $(other_windows) ]] || fail "Escape did not close the file dialog"

focus_main
xdotool key ctrl+q || fail "could not type Ctrl+Q"

for _ in $(seq 100); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "the program still runs 10 s after Ctrl+Q"
wait "$app_pid"
status=$?
app_pid=
[[ $status -eq 0 ]] || fail "the program ended with status $status"

for folder in home config runtime; do
  left=$(find "$scratch/$folder" -mindepth 1 | sed "s|^$scratch/||")
  [[ -z $left ]] || fail "the program left files behind:"$'\n'"$left"
done

echo "x_smoke_test: PASS: window shown, file dialog opened and cancelled, Ctrl+Q ended the program, no files written"
