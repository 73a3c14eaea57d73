#!/usr/bin/env bash
# Opens an element file as Explorer does when Welinor is chosen under "Open with": reads
# the command line the installer registered for Welinor's file type, puts the file's
# Windows name in for %1 and starts that program with that argument under wine on a
# private X server. The main window must come up with the file bound, so that Ctrl+S
# writes it in place unchanged; Ctrl+Q then ends the program. The file
# lies in a folder whose name has Polish letters and a space, as does its own name.
# Usage: tests/wine_registered_open_test.sh   (WINEPREFIX set, Welinor installed in it)
set -uo pipefail

scratch=''
# A failure keeps the logs (the scratch folder goes at exit): their tails are printed and
# the whole files copied to a folder that stays.
fail() {
  echo "wine_registered_open_test: FAIL: $*"
  if [[ -n $scratch && -d $scratch ]]; then
    local log kept
    kept=$(mktemp -d "${TMPDIR:-/tmp}/wine_registered_open_test.XXXXXX")
    for log in "$scratch"/*.log; do
      [[ -f $log ]] || continue
      cp "$log" "$kept/"
      echo "--- $(basename "$log"), last lines"
      tail -n 40 "$log"
    done
    echo "--- the logs are kept in $kept"
  fi
  exit 1
}
here=$(dirname "$0")
# shellcheck source=tests/wine_prefix.sh
source "$here/wine_prefix.sh"
# shellcheck source=tests/wine_open_with.sh
source "$here/wine_open_with.sh"
need_wineprefix
for tool in Xvfb xdotool wine wineserver; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
make_scratch
prepare_wine_prefix || fail "could not make the wine prefix $WINEPREFIX"

command=$(registered_command) || { echo "$command"; exit 1; }
# The form the installer writes: the program, then the file, each quoted.
[[ $command =~ ^\"([^\"]+)\"\ \"%1\"$ ]] ||
  fail "the registered command '$command' is not '\"PROGRAM\" \"%1\"'"
program=${BASH_REMATCH[1]}
unix_program=$(wine winepath -u "$program" 2>/dev/null | tr -d '\r')
[[ -f $unix_program ]] || fail "the registered program $program is not installed"

folder="$scratch/Zażółć gęślą jaźń"
mkdir "$folder"
file="$folder/plik elementowy.dat"
printf 'pierwszy\ndrugi\n' |
  wine "$(dirname "$unix_program")/welinor-cli.exe" pack "$(winepath_of "$file")" -k 5926 \
    >"$scratch/cli.log" 2>&1 || fail "welinor-cli.exe pack failed: $(cat "$scratch/cli.log")"
argument=$(winepath_of "$file")
echo "registered: $command"
echo "started as: \"$program\" \"$argument\""

start_xvfb "$scratch" -dpi 96
# Wine's own start first (its services, the prefix's first use after a change), which on
# a loaded machine can take longer than the program's: its time is not the program's.
started=$SECONDS
timeout 300 wine cmd /c exit >"$scratch/wine-start.log" 2>&1 || fail "wine did not start within 300 s"
echo "wine started in $((SECONDS - started)) s"
HOME=$scratch/home wine "$program" "$argument" >"$scratch/program.log" 2>&1 &
app_pid=$!
# The window is waited for as long as the program runs, up to a bound for a hang; a
# program that ends first fails at once, with its status.
started=$SECONDS
window=''
while [[ -z $window ]]; do
  window=$(xdotool search --onlyvisible --name '^Welinor 1\.2$' 2>/dev/null | head -n1)
  [[ -n $window ]] && break
  if ! kill -0 "$app_pid" 2>/dev/null; then
    wait "$app_pid"
    fail "the program ended with status $? after $((SECONDS - started)) s, showing no window \"Welinor 1.2\""
  fi
  ((SECONDS - started < 180)) || fail "no window \"Welinor 1.2\" within 180 s while the program ran"
  sleep 0.2
done
echo "the window came up $((SECONDS - started)) s after the start"

xdotool windowfocus --sync "$window" 2>/dev/null || fail "could not focus the window"
xdotool mousemove --window "$window" 300 150 click 1 || fail "could not click the window"
sleep 0.5
# Bound and opened under its key: Save writes the file in place at once, with no
# dialog, byte for byte as it was.
cp "$file" "$scratch/before.dat"
opened_at=$(stat -c %.9Y "$file")
xdotool key ctrl+s || fail "could not type Ctrl+S"
unsaved() { [[ $(stat -c %.9Y "$file") == "$opened_at" ]]; }
wait_while 100 unsaved || fail "Ctrl+S did not write the file handed in: it is not bound"
cmp -s "$file" "$scratch/before.dat" || fail "Save changed the file: it was not opened under 5926"
xdotool key ctrl+q || fail "could not type Ctrl+Q"
wait_while 150 kill -0 "$app_pid" 2>/dev/null || fail "the program still runs 15 s after Ctrl+Q"
wait "$app_pid"
status=$?
app_pid=
[[ $status -eq 0 ]] || fail "the program ended with status $status"

echo "wine_registered_open_test: PASS: the registered command brought the window up" \
  "for '${file#"$scratch/"}'"
