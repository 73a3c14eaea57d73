#!/usr/bin/env bash
# Tests the Windows downloads under wine. The zip: it holds exactly the program, what it
# loads, README and licence, and runs from a folder whose name has Polish letters and a
# space. The installer: it installs silently (/S), the installed Welinor.exe passes the
# wine smoke test and welinor-cli.exe --version runs, and its uninstaller (also /S)
# takes away every file, shortcut and registry key the installer made. Explorer's "Open
# with" offers Welinor for .dat files through the registered command line, while .dat
# stays with the program that had it.
# Usage: tests/windows_package_test.sh Welinor-VERSION-win64.zip Welinor-VERSION-win64.exe
#        (WINEPREFIX set: a prefix of the tests' own)
set -uo pipefail

fail() {
  echo "windows_package_test: FAIL: $*"
  exit 1
}
zip=${1:-}
installer=${2:-}
[[ -f $zip && -f $installer ]] || fail "usage: $0 PACKAGE.zip INSTALLER.exe"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/wine_prefix.sh
source "$here/wine_prefix.sh"
need_wineprefix
zip=$(realpath "$zip")
installer=$(realpath "$installer")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prepare_wine_prefix || fail "could not make the wine prefix $WINEPREFIX"

echo "-- zip"
folder="$scratch/Zażółć gęślą jaźń/Moje programy"
mkdir -p "$folder"
(cd "$folder" && cmake -E tar xf "$zip") || fail "could not unpack $zip"
top=$(find "$folder" -mindepth 1 -maxdepth 1)
[[ $(wc -l <<<"$top") -eq 1 && -d $top ]] || fail "the zip does not open to one folder"
expected='LICENSE
README.md
Qt6Core.dll
Qt6Gui.dll
Qt6Widgets.dll
Welinor.exe
libgcc_s_seh-1.dll
libstdc++-6.dll
libwinpthread-1.dll
platforms/qwindows.dll
qt.conf
styles/qwindowsvistastyle.dll
translations/qtbase_pl.qm
welinor-cli.exe'
held=$(cd "$top" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[[ $held == "$(LC_ALL=C sort <<<"$expected")" ]] ||
  fail "the zip holds other files than it should:"$'\n'"$(diff <(LC_ALL=C sort <<<"$expected") <(echo "$held"))"
"$here/wine_smoke_test.sh" "$top/Welinor.exe" || fail "Welinor.exe from the zip, in '$top'"

echo "-- installer"
# shellcheck source=tests/wine_open_with.sh
source "$here/wine_open_with.sh"
open_with_give_dat_to_another

registry() {
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  cat "$WINEPREFIX/user.reg" "$WINEPREFIX/system.reg" | grep -a '^\[' |
    sed 's/\] [0-9]*$/]/' | LC_ALL=C sort -u
}
drive_files() {
  find "$WINEPREFIX/drive_c" -not -path '*/windows/*' -not -path '*/Temp/*' \
    -not -path '*/temp/*' | sed "s|^$WINEPREFIX/||" | LC_ALL=C sort
}
registry >"$scratch/keys.before"
drive_files >"$scratch/files.before"

wine "$installer" /S >"$scratch/install.log" 2>&1 || fail "the installer failed: $(cat "$scratch/install.log")"
wineserver -w
installed=$WINEPREFIX/drive_c/Program\ Files/Welinor
[[ -f $installed/Welinor.exe ]] || fail "no Welinor.exe in C:\\Program Files\\Welinor"
shortcut=$(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name 'Welinor.lnk' | head -n1)
[[ -n $shortcut ]] || fail "the installer made no Start-menu entry Welinor.lnk"
echo "Start-menu entry: ${shortcut#"$WINEPREFIX/"}"
registry >"$scratch/keys.installed"
made=$(comm -13 "$scratch/keys.before" "$scratch/keys.installed")
grep -q 'Uninstall\\\\Welinor' <<<"$made" || fail "no uninstall entry in the registry"

version=$(wine "$installed/welinor-cli.exe" --version 2>&1) || fail "welinor-cli.exe --version: $version"
echo "welinor-cli.exe --version: $version"
"$here/wine_smoke_test.sh" "$installed/Welinor.exe" || fail "the installed Welinor.exe"

open_with_check_installed "$installed"
"$here/wine_registered_open_test.sh" || fail "the command line registered for element files"

wine "$installed/Uninstall.exe" /S >"$scratch/uninstall.log" 2>&1 ||
  fail "the uninstaller failed: $(cat "$scratch/uninstall.log")"
# The uninstaller runs from a copy of itself and returns at once; wait for the copy.
# What it leaves after that is told below.
wineserver -w
wait_while 100 test -e "$installed" || true
drive_files >"$scratch/files.after"
fail_on_added "$scratch/files.before" "$scratch/files.after" "the uninstaller left files"
registry >"$scratch/keys.after"
fail_on_added "$scratch/keys.before" "$scratch/keys.after" "the uninstaller left registry keys"

open_with_check_removed
open_with_take_dat_back

echo "windows_package_test: PASS: the zip ran from '${top#"$scratch/"}'; the installer" \
  "installed silently, the installed programs ran, and uninstalling left nothing behind"
