#!/usr/bin/env bash
# Runs a Qt Test program built for Windows under wine, on a private X server and
# inside a wine virtual desktop: only there does wine expose Qt's windows as shown,
# which the window tests wait for. The desktop does not pass the program's exit
# status on, so the verdict comes from the test log's totals.
# Usage: tests/wine_window_test.sh PROGRAM.exe [QTEST-ARGS...]   (WINEPREFIX set)
set -uo pipefail

program=${1:-}
shift || true
[[ -f $program ]] || { echo "wine_window_test: FAIL: no program '$program'"; exit 1; }
[[ -n ${WINEPREFIX:-} ]] || { echo "wine_window_test: FAIL: WINEPREFIX is not set"; exit 1; }

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/xvfb.sh
source "$here/xvfb.sh"
# shellcheck source=tests/wine_prefix.sh
source "$here/wine_prefix.sh"
scratch=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "wine_window_test: FAIL: $*"
  exit 1
}

prepare_wine_prefix || fail "could not make the wine prefix $WINEPREFIX"
start_xvfb "$scratch" -dpi 96
log=$scratch/result.txt
name=$(basename "$program" .exe)
# A hung case must still show the log: the wrapper gives up before CTest's timeout does.
timeout "${WELINOR_WINE_TEST_TIMEOUT:-240}" wine explorer "/desktop=$name-$$,1280x1024" \
  "$program" -o "$(winepath_of "$log")",txt "$@" </dev/null >"$scratch/wine.log" 2>&1
totals=$(grep -a '^Totals:' "$log" 2>/dev/null | tail -n1)
if [[ -z $totals ]] || ! grep -aq '^Totals: [0-9]* passed, 0 failed' <<<"$totals"; then
  cat "$log" "$scratch/wine.log" 2>/dev/null
  fail "${totals:-$name ended without its totals: it crashed or hung}"
fi
# What wine cannot hold is skipped, never dropped: the reasons go with the verdict.
grep -a -A1 '^SKIP' "$log"
echo "wine_window_test: PASS: $totals"
