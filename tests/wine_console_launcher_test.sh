#!/usr/bin/env bash
# Welinor typed at cmd's prompt, as a Windows user starts it from a console: cmd runs
# Welinor.com, which must bring the help, the version and a usage error out before the
# prompt returns, with Welinor.exe's exit status, and give the prompt back at once when
# Welinor.exe goes on to its window, which then stays up.
# Usage: tests/wine_console_launcher_test.sh FOLDER   (WINEPREFIX set; FOLDER holds
#        Welinor.com, Welinor.exe and what they load)
set -uo pipefail

fail() {
  echo "wine_console_launcher_test: FAIL: $*"
  exit 1
}
folder=${1:-}
[[ -f $folder/Welinor.com && -f $folder/Welinor.exe ]] || fail "no Welinor.com and Welinor.exe in '$folder'"
here=$(dirname "$0")
# shellcheck source=tests/wine_prefix.sh
source "$here/wine_prefix.sh"
need_wineprefix
make_scratch
trap 'wineserver -k 2>/dev/null; stop_scratch' EXIT
prepare_wine_prefix || fail "could not make the wine prefix $WINEPREFIX"
start_xvfb "$scratch" -dpi 96
cd "$folder" || fail "cannot enter $folder"

# cmd's "&" runs the echo once Welinor has returned: the text must stand before it.
prompt() { timeout 60 wine cmd /c "Welinor $1 & echo prompt=%errorlevel%" 2>&1 | tr -d '\r'; }
while IFS='|' read -r arguments first status; do
  out=$(prompt "$arguments")
  [[ $(head -n1 <<<"$out") == "$first"* ]] ||
    fail "Welinor $arguments: the prompt came back before the text:"$'\n'"$out"
  [[ $(tail -n1 <<<"$out") == "prompt=$status" ]] ||
    fail "Welinor $arguments: not status $status before the prompt:"$'\n'"$out"
  grep -q 'SetProcessDpiAwarenessContext' <<<"$out" && fail "Welinor $arguments: Qt's DPI warning shows:"$'\n'"$out"
done <<CASES
--help|Edits element files|0
--version|Welinor |0
--bogus|Welinor: The following argument was not expected: --bogus.|2
CASES

# With no text to print, the prompt returns while the window comes up and stays. (Into a
# file: wine hands its Unix output on to Welinor.exe, which would hold a pipe open.)
timeout 60 wine cmd /c "Welinor & echo prompt=%errorlevel%" >"$scratch/alone.log" 2>&1 ||
  fail "the prompt did not return within 60 s of Welinor alone"
out=$(tr -d '\r' <"$scratch/alone.log")
[[ $out == "prompt=0" ]] || fail "Welinor alone printed more than the prompt:"$'\n'"$out"
# The window is waited for while Welinor.exe runs (its first start in a new prefix can
# be slow on a loaded machine), up to a bound for a hang.
program_runs() {
  local process
  for process in /proc/[0-9]*; do
    tr '\0' '\n' 2>/dev/null <"$process/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
    [[ $(tr '\0' ' ' 2>/dev/null <"$process/cmdline") == *'\Welinor.exe'* ]] && return 0
  done
  return 1
}
started=$SECONDS
window=''
while [[ -z $window ]]; do
  window=$(xdotool search --onlyvisible --name '^Welinor 1\.2$' 2>/dev/null | head -n1)
  [[ -n $window ]] && break
  program_runs || fail "Welinor.exe ended after $((SECONDS - started)) s without a window"
  ((SECONDS - started < 180)) || fail "Welinor.exe showed no window within 180 s"
  sleep 0.2
done
echo "wine_console_launcher_test: PASS: help, version and a usage error came before the" \
  "prompt with their status; alone, the prompt returned and the window stayed up"
