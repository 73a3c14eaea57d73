#!/usr/bin/env bash
# Runs a Qt Test program built for Windows under wine, on a private X server and
# inside a wine virtual desktop: only there does wine expose Qt's windows as shown,
# which the window tests wait for. The desktop does not pass the program's exit
# status on, so the verdict comes from the test log's totals.
# Usage: tests/wine_window_test.sh [--bare-prefix [--wine-fonts FOLDER]] [--dpi N]
#                                   [--desktop WxH] PROGRAM.exe [QTEST-ARGS...]
#                                   (WINEPREFIX set)
#   --bare-prefix: in a prefix without the font stand-ins (see prepare_bare_wine_prefix)
#   --wine-fonts FOLDER: and with the fonts of FOLDER in its fonts folder
#   --dpi N: Windows' scale set to N dots per inch (LogPixels; 96 is 100 %), which holds
#            for the whole prefix: give each scale a prefix of its own
#   --desktop WxH: the screen and the virtual desktop that size (1280x1024 unless given)
set -uo pipefail

fail() {
  echo "wine_window_test: FAIL: $*"
  exit 1
}
prepare=prepare_wine_prefix
fonts=''
dpi=''
desktop=1280x1024
while [[ ${1:-} == --* ]]; do
  case $1 in
    --bare-prefix) prepare=prepare_bare_wine_prefix ;;
    --wine-fonts)
      [[ -n ${2:-} ]] || fail "--wine-fonts needs a folder"
      fonts=$2 && shift
      ;;
    --dpi) dpi=$2 && shift ;;
    --desktop) desktop=$2 && shift ;;
    *) fail "unknown option $1" ;;
  esac
  shift
done
program=${1:-}
shift || true
[[ -f $program ]] || fail "no program '$program'"
# shellcheck source=tests/wine_prefix.sh
source "$(dirname "$0")/wine_prefix.sh"
need_wineprefix
make_scratch

[[ -z $fonts || $prepare == prepare_bare_wine_prefix ]] || fail "--wine-fonts needs --bare-prefix"
"$prepare" ${fonts:+"$fonts"} || fail "could not make the wine prefix $WINEPREFIX"
if [[ -n $dpi ]]; then
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
    >"$scratch/dpi.log" 2>&1 || fail "could not set LogPixels to $dpi: $(cat "$scratch/dpi.log")"
fi
XVFB_SCREEN=${desktop}x24 start_xvfb "$scratch" -dpi 96
log=$scratch/result.txt
name=$(basename "$program" .exe)
# A hung case must still show the log: the wrapper gives up before CTest's timeout does.
timeout "${WELINOR_WINE_TEST_TIMEOUT:-240}" wine explorer "/desktop=$name-$$,$desktop" \
  "$program" -o "$(winepath_of "$log")",txt "$@" </dev/null >"$scratch/wine.log" 2>&1
totals=$(grep -a '^Totals:' "$log" 2>/dev/null | tail -n1)
if [[ -z $totals ]] || ! grep -aq '^Totals: [0-9]* passed, 0 failed' <<<"$totals"; then
  cat "$log" "$scratch/wine.log" 2>/dev/null
  fail "${totals:-$name ended without its totals: it crashed or hung}"
fi
# What wine cannot hold is skipped, never dropped: the reasons go with the verdict.
grep -a -A1 '^SKIP' "$log"
echo "wine_window_test: PASS: $totals"
