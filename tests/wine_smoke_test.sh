#!/usr/bin/env bash
# Starts Welinor.exe under wine on a private X server and uses it as a person would:
# the window comes up; the open dialog is shown and cancelled; a file is saved through
# the save dialog and another opened through the open dialog and saved in place; Ctrl+Q
# ends the program. Afterwards no file has been written but the two element files, and
# the prefix's registry holds no key that was not there before: the program keeps no
# settings, and Qt's file dialog would otherwise store its history there.
# Usage: tests/wine_smoke_test.sh FOLDER/Welinor.exe   (WINEPREFIX set; welinor-cli.exe beside it)
# WELINOR_SMOKE_SHOT=FILE.xwd keeps a screenshot (xwd, from x11-apps) of a failed step.
set -uo pipefail

scratch=''
fail() {
  echo "wine_smoke_test: FAIL: $*"
  # An error box or a dialog left up tells more than the timeout.
  if [[ -n ${DISPLAY:-} ]]; then
    echo "--- windows shown"
    xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null || true
  fi
  if [[ -n $scratch && -s $scratch/program.log ]]; then
    echo "--- program output"
    cat "$scratch/program.log"
  fi
  exit 1
}

program=${1:-}
[[ -n $program && -f $program ]] ||
  fail "'${program}' is not a file (usage: $0 FOLDER/Welinor.exe)"
# shellcheck source=tests/wine_prefix.sh
source "$(dirname "$0")/wine_prefix.sh"
need_wineprefix
for tool in Xvfb xdotool wine wineserver; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
cli=$(dirname "$program")/welinor-cli.exe
[[ -f $cli ]] || fail "no welinor-cli.exe beside $program"
make_scratch

prepare_wine_prefix || fail "could not make the wine prefix $WINEPREFIX"
start_xvfb "$scratch" -dpi 96
files=$scratch/files
mkdir "$files"

# The registry as wine keeps it on disk: the server writes it out when it ends.
registry_keys() {
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  grep -a '^\[' "$WINEPREFIX/user.reg" "$WINEPREFIX/system.reg" | sed 's/\] [0-9]*$/]/' | sort -u
}
# The user's keys under Software\QtProject, where Qt's file dialog keeps its history;
# with ALL also those that hold no value. A Qt program run earlier in the prefix (the
# window suites) may have left such a key empty, and the same empty key made by this
# session would then not show as added: only the keys that held values before count.
qt_keys() {
  awk -v all="${1:-}" '
    function flush() { if (key != "" && (all != "" || values)) print key }
    /^\[/ { flush(); key = ""; values = 0
             if ($0 ~ /^\[Software\\\\QtProject(\]|\\)/) { key = $0; sub(/\] [0-9]*$/, "]", key) }
             next }
    key != "" && /^[@"]/ { values++ }
    END { flush() }' "$WINEPREFIX/user.reg" | sort -u
}
# Files in the prefix's user folders and the scratch home, with their times.
user_files() {
  find "$WINEPREFIX/drive_c/users" "$scratch/home" -printf '%p %T@\n' 2>/dev/null |
    sed "s|^$WINEPREFIX/||" | sort
}

# An element file to open, written by the command line program.
printf 'pierwszy\ndrugi\n' | wine "$cli" pack "$(winepath_of "$files/given.dat")" -k 5926 \
  >"$scratch/cli.log" 2>&1 || fail "welinor-cli.exe pack failed: $(cat "$scratch/cli.log")"

registry_keys >"$scratch/keys.before"
qt_keys >"$scratch/qt.before"
user_files >"$scratch/files.before"

HOME=$scratch/home wine "$program" >"$scratch/program.log" 2>&1 &
app_pid=$!

window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Welinor 1\.2$' 2>/dev/null |
  head -n1)
[[ -n $window ]] || fail "no window \"Welinor 1.2\" appeared within 60 s"

other_windows() { xdotool search --onlyvisible --name . 2>/dev/null | grep -vx "$window"; }
# A click into the text area makes the window the active one for wine too, whatever
# popup a dialog left behind; the keyboard focus alone does not.
focus_main() {
  xdotool windowfocus --sync "$window" 2>/dev/null || fail "could not focus the window"
  xdotool mousemove --window "$window" 300 150 click 1 || fail "could not click the window"
  sleep 0.5
}
# Presses KEYS in the main window and waits for a dialog window; prints its id.
open_dialog() {
  local keys=$1 dialog='' before
  before=$(other_windows | paste -sd'|')
  focus_main
  xdotool key "$keys" || fail "could not type $keys"
  for _ in $(seq 150); do
    dialog=$(other_windows | grep -vxE "${before:-none}" | head -n1)
    [[ -n $dialog ]] && break
    sleep 0.1
  done
  [[ -n $dialog ]] || fail "$keys showed no dialog within 15 s"
  xdotool windowfocus --sync "$dialog" 2>/dev/null || fail "could not focus the dialog"
  sleep 1
  echo "$dialog"
}
# Waits for the dialog window ID to go; wine may leave a popup of the dialog's, unmapped
# late, so only the dialog itself is waited for.
dialog_gone() {
  for _ in $(seq 150); do
    xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$1" || return 0
    sleep 0.1
  done
  [[ -n ${WELINOR_SMOKE_SHOT:-} ]] && xwd -root -silent >"$WELINOR_SMOKE_SHOT"
  fail "$2"
}
# Types a path into the dialog's file name field (it has the focus) and accepts it.
choose() {
  { xdotool key ctrl+a BackSpace && xdotool type --delay 30 "$1" && xdotool key Return; } ||
    fail "could not type into the dialog"
}

dialog=$(open_dialog ctrl+l)
xdotool key Escape || fail "could not type Escape"
dialog_gone "$dialog" "Escape did not close the open dialog"

# Save with no file bound asks for a name: the four sample lines go to a new file.
dialog=$(open_dialog ctrl+s)
choose "$(winepath_of "$files/saved.dat")"
dialog_gone "$dialog" "the save dialog did not close after a name was typed"
for _ in $(seq 100); do
  [[ -s $files/saved.dat ]] && break
  sleep 0.1
done
[[ -s $files/saved.dat ]] || fail "saving through the dialog wrote no file"

# Open binds the given file; Save then writes it in place, with no dialog. Dated back
# before Open: afterwards that would be a change by another program, which Save refuses.
touch -d '2000-01-01' "$files/given.dat"
dialog=$(open_dialog ctrl+l)
choose "$(winepath_of "$files/given.dat")"
dialog_gone "$dialog" "the open dialog did not close after a name was typed"
cp "$files/given.dat" "$scratch/given.before"
focus_main
xdotool key ctrl+s || fail "could not type Ctrl+S"
# Save forces its data to disk, which a machine busy with other writes may take long over.
for _ in $(seq 600); do
  [[ $(stat -c %Y "$files/given.dat") -gt 946771200 ]] && break
  sleep 0.1
done
if [[ $(stat -c %Y "$files/given.dat") -le 946771200 ]]; then
  [[ -n ${WELINOR_SMOKE_SHOT:-} ]] && xwd -root -silent >"$WELINOR_SMOKE_SHOT"
  fail "Save did not write the opened file"
fi
cmp -s "$files/given.dat" "$scratch/given.before" || fail "the opened file changed on Save"

focus_main
xdotool key ctrl+q || fail "could not type Ctrl+Q"
wait_while 600 kill -0 "$app_pid" 2>/dev/null || fail "the program still runs 60 s after Ctrl+Q"
wait "$app_pid"
status=$?
app_pid=
[[ $status -eq 0 ]] || fail "the program ended with status $status"

wine "$cli" list "$(winepath_of "$files/saved.dat")" -k 5926 >"$scratch/saved.txt" 2>&1 ||
  fail "welinor-cli.exe could not list the saved file: $(cat "$scratch/saved.txt")"
grep -q 'Twoje dane tekstowe element pierwszy' "$scratch/saved.txt" ||
  fail "the saved file does not hold the sample lines: $(cat "$scratch/saved.txt")"

left=$(find "$files" -mindepth 1 -printf '%f\n' | sort | tr '\n' ' ')
[[ $left == "given.dat saved.dat " ]] || fail "files beside the element files: $left"
user_files >"$scratch/files.after"
fail_on_added "$scratch/files.before" "$scratch/files.after" "the program wrote files"
registry_keys >"$scratch/keys.after"
fail_on_added "$scratch/keys.before" "$scratch/keys.after" "registry keys added by the session"
qt_keys all >"$scratch/qt.after"
fail_on_added "$scratch/qt.before" "$scratch/qt.after" "Qt settings left in the registry"

echo "wine_smoke_test: PASS: window shown, open dialog cancelled, saved and opened through" \
  "both dialogs, Ctrl+Q ended the program, no other file and no registry key written"
