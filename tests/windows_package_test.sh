#!/usr/bin/env bash
# Tests the Windows downloads under wine. The zip: it holds exactly the program, what it
# loads, README, the licences with the third-party notice and welinor-cli's manual as
# text, its DLLs and programs are stripped, and it runs from a folder whose name has
# Polish letters and a space. The installer: it carries version information, installs
# silently (/S) for the user alone (their programs folder, keys under HKCU only) with a
# complete Add/Remove entry, the installed Welinor.exe passes the wine smoke test and
# welinor-cli.exe --version runs; installed again it upgrades in place; its Start-menu
# shortcut starts Welinor, in the user's Documents; while Welinor runs, installing and
# uninstalling change nothing and fail; an upgrade cancelled in the wizard leaves the
# installation as it was; the uninstaller (its quiet form from the Add/Remove entry)
# takes away every file, shortcut and registry key the installer made.
# Explorer's "Open with" offers Welinor for .dat files through the registered command
# line, while .dat stays with the program that had it.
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
release=$(basename "$installer")
release=${release#Welinor-}
release=${release%-win64.exe}
make_scratch
# Whatever the test started in the prefix ends with it.
trap 'wineserver -k 2>/dev/null; stop_scratch' EXIT
prepare_wine_prefix || fail "could not make the wine prefix $WINEPREFIX"

echo "-- zip"
folder="$scratch/Zażółć gęślą jaźń/Moje programy"
mkdir -p "$folder"
(cd "$folder" && cmake -E tar xf "$zip") || fail "could not unpack $zip"
top=$(find "$folder" -mindepth 1 -maxdepth 1)
[[ $(wc -l <<<"$top") -eq 1 && -d $top ]] || fail "the zip does not open to one folder"
expected='LICENSE.txt
README.txt
THIRD-PARTY-NOTICES.txt
licences/GPL-3.txt
licences/LGPL-3.txt
licences/gcc-mingw-w64.copyright.txt
licences/mingw-w64.copyright.txt
licences/qt6-base.copyright.txt
licences/qt6-translations.copyright.txt
Qt6Core.dll
Qt6Gui.dll
Qt6Widgets.dll
Welinor.com
Welinor.exe
libgcc_s_seh-1.dll
libstdc++-6.dll
libwinpthread-1.dll
platforms/qwindows.dll
qt.conf
styles/qwindowsvistastyle.dll
translations/qtbase_pl.qm
welinor-cli.exe
welinor-cli.txt'
held=$(cd "$top" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[[ $held == "$(LC_ALL=C sort <<<"$expected")" ]] ||
  fail "the zip holds other files than it should:"$'\n'"$(diff <(LC_ALL=C sort <<<"$expected") <(echo "$held"))"
# Stripped: no debugging data in what ships (the DLLs come with theirs, and CPack
# strips only the programs it builds).
check_stripped() {
  local file
  while IFS= read -r -d '' file; do
    x86_64-w64-mingw32-objdump -h "$file" | grep -q ' \.debug' &&
      fail "$1 ships ${file#"$2/"} with debugging data"
  done < <(find "$2" -type f \( -name '*.dll' -o -name '*.exe' \) -print0)
}
check_stripped "the zip" "$top"
# The notice names every DLL that ships, and every licence file it names ships too.
while IFS= read -r dll; do
  grep -qF "$(basename "$dll")" "$top/THIRD-PARTY-NOTICES.txt" ||
    fail "THIRD-PARTY-NOTICES.txt does not name $(basename "$dll")"
done < <(cd "$top" && find . -name '*.dll')
while IFS= read -r named; do
  [[ -f $top/licences/$named ]] || fail "THIRD-PARTY-NOTICES.txt names licences\\$named, which does not ship"
done < <(grep -o 'licences\\[^ ,)]*\.txt' "$top/THIRD-PARTY-NOTICES.txt" | sed 's/^licences.//' | sort -u)
# It says where the program's own source and the Qt build's options are, not a script
# of the source as if it shipped.
grep -qE "Welinor's own source, .*" "$top/THIRD-PARTY-NOTICES.txt" ||
  fail "THIRD-PARTY-NOTICES.txt does not say where Welinor's own source is"
grep -q 'scripts/' "$top/THIRD-PARTY-NOTICES.txt" && fail "THIRD-PARTY-NOTICES.txt names a script that does not ship"
# Every text file with CR LF line ends, as Notepad shows them.
while IFS= read -r -d '' text; do
  [[ $(grep -c $'\r$' "$text") -eq $(wc -l <"$text") ]] ||
    fail "${text#"$top/"} has lines without CR LF"
done < <(find "$top" -name '*.txt' -print0)
# The README for Windows users: the programs as they are started there, nothing of Linux.
readme=$top/README.txt
for words in Welinor.exe welinor-cli.exe 'chcp 65001' welinor-cli.txt LICENSE.txt licences Ctrl+L; do
  grep -qF "$words" "$readme" || fail "README.txt does not name $words"
done
for words in apt scripts/ /usr/ .md; do
  grep -qF "$words" "$readme" && fail "README.txt names $words, which a Windows user does not have"
done
# The manual: the man page as plain ASCII text, every command in it, no Linux paths.
manual=$top/welinor-cli.txt
LC_ALL=C grep -q '[^[:print:][:space:]]' "$manual" && fail "welinor-cli.txt holds more than plain text"
grep -q '/usr/' "$manual" && fail "welinor-cli.txt names Linux paths: $(grep '/usr/' "$manual")"
for command in list pack info find-key check rekey diff; do
  grep -q "welinor-cli $command" "$manual" || fail "welinor-cli.txt does not describe $command"
done
"$here/wine_smoke_test.sh" "$top/Welinor.exe" || fail "Welinor.exe from the zip, in '$top'"

echo "-- installer"
# shellcheck source=tests/wine_open_with.sh
source "$here/wine_open_with.sh"
open_with_give_dat_to_another

# Properties -> Details of the installer.
resources=$(x86_64-w64-mingw32-windres -i "$installer" -O rc 2>&1) ||
  fail "the installer's resources could not be read: $resources"
for value in "\"ProductName\", \"Welinor\"" "\"ProductVersion\", \"$release\"" \
  "\"FileVersion\", \"$release\"" '"FileDescription", "Welinor' '"LegalCopyright", "Copyright'; do
  grep -qF "VALUE $value" <<<"$resources" || fail "the installer's version information lacks $value"
done

start_xvfb "$scratch" -dpi 96
# The test sees where the program runs, so the prefix's Documents must be no link to HOME.
profile=$(wine cmd /c echo '%USERPROFILE%' | tr -d '\r')
documents=$(winepath -u "$profile\\Documents")
if [[ -L $documents ]]; then
  { rm "$documents" && mkdir "$documents"; } || fail "could not make $documents a folder"
fi
documents=$(realpath "$documents")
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
# Windows' folder for programs installed per user, shared by every such installer and
# left in place by their uninstallers; a fresh wine prefix does not have it yet.
programs_folder=$(winepath -u "$(wine cmd /c echo '%LOCALAPPDATA%' | tr -d '\r')\\Programs")
mkdir -p "$programs_folder" || fail "could not make $programs_folder"
registry >"$scratch/keys.before"
drive_files >"$scratch/files.before"

machine_keys() {
  grep -a '^\[' "$1" | sed 's/\] [0-9]*$/]/' | LC_ALL=C sort -u
}
machine_keys "$WINEPREFIX/system.reg" >"$scratch/machine.before"

wine "$installer" /S >"$scratch/install.log" 2>&1 || fail "the installer failed: $(cat "$scratch/install.log")"
wineserver -w
# For this user alone: in their own programs folder, with keys under HKCU only.
location="$(wine cmd /c echo '%LOCALAPPDATA%' | tr -d '\r')\\Programs\\Welinor"
installed=$(realpath -m "$(winepath -u "$location")")
[[ -f $installed/Welinor.exe ]] || fail "no Welinor.exe in $location"
shortcut=$(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name 'Welinor.lnk' | head -n1)
[[ -n $shortcut ]] || fail "the installer made no Start-menu entry Welinor.lnk"
echo "Start-menu entry: ${shortcut#"$WINEPREFIX/"}"
# The uninstall entry and both descriptions in the installer's language, English here.
uninstall_link="$(dirname "$shortcut")/Uninstall Welinor.lnk"
[[ -f $uninstall_link ]] ||
  fail "no Start-menu entry 'Uninstall Welinor.lnk' beside Welinor.lnk: $(ls "$(dirname "$shortcut")")"
while IFS='|' read -r link description; do
  # (A string of the link is stored after its length, which may read as a character.)
  x86_64-w64-mingw32-strings -el "$link" | grep -qF "$description" ||
    fail "$(basename "$link") is not described as '$description'"
done <<LINKS
$shortcut|Edit element files (*.dat)
$uninstall_link|Remove Welinor from this computer
LINKS
registry >"$scratch/keys.installed"
made=$(comm -13 "$scratch/keys.before" "$scratch/keys.installed")
grep -q 'Uninstall\\\\Welinor' <<<"$made" || fail "no uninstall entry in the registry"
machine_keys "$WINEPREFIX/system.reg" >"$scratch/machine.installed"
fail_on_added "$scratch/machine.before" "$scratch/machine.installed" "the installer wrote machine-wide keys"

# The Add/Remove entry, as Windows shows it: each value with its type.
entry='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Welinor'
entry_value() {
  wine reg query "$entry" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^    $1    \(REG_[A-Z_]*\)    \(.*\)\$/\1 \2/p"
}
while IFS='|' read -r name value; do
  [[ $(entry_value "$name") == "$value" ]] ||
    fail "the Add/Remove entry's $name is '$(entry_value "$name")', not '$value'"
done <<VALUES
DisplayName|REG_SZ Welinor
DisplayVersion|REG_SZ $release
Publisher|REG_SZ Welinor developers
DisplayIcon|REG_SZ $location\\Welinor.exe
InstallLocation|REG_SZ $location
UninstallString|REG_SZ "$location\\Uninstall.exe"
QuietUninstallString|REG_SZ "$location\\Uninstall.exe" /S
NoModify|REG_DWORD 0x1
NoRepair|REG_DWORD 0x1
VALUES
# The size in KiB of what was installed, give or take a hundredth.
size=$(entry_value EstimatedSize)
[[ $size == "REG_DWORD 0x"* ]] || fail "the Add/Remove entry's EstimatedSize is '$size', not a DWORD"
size=$((${size#REG_DWORD }))
bytes=$(find "$installed" -type f -printf '%s\n' | awk '{ sum += $1 } END { print sum }')
((size * 1024 * 100 >= bytes * 99 && size * 1024 * 100 <= bytes * 101)) ||
  fail "EstimatedSize is $size KiB; the installed files hold $bytes bytes"

# What was installed: the zip's files and the uninstaller, stripped.
installed_expected=$(LC_ALL=C sort <<<"$expected"$'\nUninstall.exe')
held=$(cd "$installed" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[[ $held == "$installed_expected" ]] ||
  fail "the installer installed other files than the zip holds:"$'\n'"$(diff <(echo "$installed_expected") <(echo "$held"))"
check_stripped "the installer" "$installed"

# Task Manager, "Open with" and a grouped taskbar button name the program by this.
resources=$(x86_64-w64-mingw32-windres -i "$installed/Welinor.exe" -O rc 2>&1) ||
  fail "the installed Welinor.exe's resources could not be read: $resources"
grep -qF 'VALUE "FileDescription", "Welinor"' <<<"$resources" ||
  fail "the installed Welinor.exe's FileDescription is not \"Welinor\":"$'\n'"$(grep FileDescription <<<"$resources")"
version=$(wine "$installed/welinor-cli.exe" --version 2>&1) || fail "welinor-cli.exe --version: $version"
echo "welinor-cli.exe --version: $version"
"$here/wine_smoke_test.sh" "$installed/Welinor.exe" || fail "the installed Welinor.exe"

open_with_check_installed "$installed"
"$here/wine_registered_open_test.sh" || fail "the command line registered for element files"

# Run without _?=, the uninstaller starts a copy of itself in the temp folder and returns
# at once; the copy does the work. Waits for such copies in this prefix to end.
uninstaller_copy_runs() {
  local process
  for process in /proc/[0-9]*; do
    tr '\0' '\n' 2>/dev/null <"$process/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
    tr '\0' ' ' 2>/dev/null <"$process/cmdline" | grep -q '\\~nsu[^\\]*\\[^ ]*\.exe .*_?=' && return 0
  done
  return 1
}
wait_for_uninstaller() {
  wait_while 600 uninstaller_copy_runs || fail "the uninstaller's copy still runs after 60 s"
}
# The installation: its files with sizes and times, the Start-menu entries, the
# Add/Remove entry.
installation() {
  find "$installed" "$(dirname "$shortcut")" -printf '%p %s %T@\n' 2>/dev/null | LC_ALL=C sort
  wine reg query "$entry" 2>&1 | tr -d '\r'
}

echo "-- upgrade in place"
wine "$installer" /S >"$scratch/upgrade.log" 2>&1 || fail "installing again failed: $(cat "$scratch/upgrade.log")"
wineserver -w
held_again=$(cd "$installed" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[[ $held_again == "$held" ]] ||
  fail "installing again left other files:"$'\n'"$(diff <(echo "$held") <(echo "$held_again"))"
[[ $(entry_value DisplayVersion) == "REG_SZ $release" ]] || fail "installing again lost the Add/Remove entry"
[[ -f $shortcut ]] || fail "installing again lost the Start-menu entry"

echo "-- the Start-menu entry"
# Started as the shell starts it: wine's start resolves the shortcut, with its "Start in".
# (A shortcut to nowhere makes start wait on a message box; the test's end takes it away.)
wine start /unix "$shortcut" >"$scratch/shortcut.log" 2>&1 &
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Welinor [0-9.]*$' 2>/dev/null | head -n1)
[[ -n $window ]] || fail "the Start-menu entry showed no Welinor window within 60 s"
program=''
for process in /proc/[0-9]*; do
  tr '\0' '\n' 2>/dev/null <"$process/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
  [[ $(tr '\0' ' ' 2>/dev/null <"$process/cmdline") == *'\Welinor.exe'* ]] && program=$process
done
[[ -n $program ]] || fail "no Welinor.exe runs in the prefix"
app_pid=${program#/proc/}
folder=$(readlink "$program/cwd")
[[ $folder == "$documents" ]] ||
  fail "Welinor started from its shortcut runs in '$folder', not in Documents ($documents)"
echo "Welinor from the Start menu runs in ${folder#"$WINEPREFIX/"}"

echo "-- installing and uninstalling while Welinor runs"
installation >"$scratch/installation.before"
wine "$installer" /S >"$scratch/busy-install.log" 2>&1 && fail "the installer reported success while Welinor ran"
wine "$installed/Uninstall.exe" /S "_?=$location" >"$scratch/busy-uninstall.log" 2>&1 &&
  fail "the uninstaller, run in place, reported success while Welinor ran"
wine "$installed/Uninstall.exe" /S >"$scratch/busy-uninstall.log" 2>&1
wait_for_uninstaller
installation >"$scratch/installation.after"
cmp -s "$scratch/installation.before" "$scratch/installation.after" ||
  fail "installing or uninstalling while Welinor ran changed the installation:"$'\n'"$(
    diff "$scratch/installation.before" "$scratch/installation.after")"
kill -0 "$app_pid" 2>/dev/null || fail "Welinor ended while it was installed over or uninstalled"

{ xdotool windowfocus --sync "$window" && xdotool mousemove --window "$window" 300 150 click 1 &&
  sleep 0.5 && xdotool key ctrl+q; } 2>/dev/null || fail "could not type Ctrl+Q into Welinor"
wait_while 150 kill -0 "$app_pid" 2>/dev/null || fail "Welinor still runs 15 s after Ctrl+Q"
app_pid=

echo "-- an upgrade cancelled in the wizard"
# As a person does it: Enter takes the default (Next on the first page, and Yes to any
# question asked before it), Escape cancels and Enter confirms. Nothing may be gone then.
wine "$installer" >"$scratch/cancelled.log" 2>&1 &
app_pid=$!
timeout 60 xdotool search --sync --onlyvisible --name 'Welinor' >/dev/null 2>&1 ||
  fail "the installer showed no window within 60 s"
for key in Return Escape Return; do
  sleep 1
  # The window on top: the wizard, or a question it asks.
  active=$(timeout 30 xdotool search --sync --onlyvisible --name 'Welinor' 2>/dev/null | tail -n1)
  [[ -n $active ]] || fail "the installer shows no window any more, before $key"
  { xdotool windowfocus --sync "$active" && xdotool key "$key"; } 2>/dev/null ||
    fail "could not type $key into the installer"
done
ended=yes
wait_while 300 kill -0 "$app_pid" 2>/dev/null || ended=''
installation >"$scratch/installation.after"
cmp -s "$scratch/installation.before" "$scratch/installation.after" ||
  fail "the cancelled upgrade changed the installation:"$'\n'"$(
    diff "$scratch/installation.before" "$scratch/installation.after")"
[[ -n $ended ]] || fail "the installer still runs 30 s after its cancel"
wait "$app_pid"
app_pid=

echo "-- uninstall"
# As Windows runs it quietly: the command line of the Add/Remove entry.
quiet=$(entry_value QuietUninstallString)
quiet=${quiet#REG_SZ \"}
read -ra arguments <<<"${quiet#*\" }"
wine "${quiet%%\"*}" "${arguments[@]}" >"$scratch/uninstall.log" 2>&1 ||
  fail "the uninstaller failed: $(cat "$scratch/uninstall.log")"
wait_for_uninstaller
drive_files >"$scratch/files.after"
fail_on_added "$scratch/files.before" "$scratch/files.after" "the uninstaller left files"
registry >"$scratch/keys.after"
fail_on_added "$scratch/keys.before" "$scratch/keys.after" "the uninstaller left registry keys"

open_with_check_removed
open_with_take_dat_back

echo "windows_package_test: PASS: the zip ran from '${top#"$scratch/"}'; the installer" \
  "installed silently for the user with its Add/Remove entry, the installed programs ran," \
  "it upgraded in place, its Start-menu entry started Welinor in Documents, nothing changed" \
  "while Welinor ran or when an upgrade was cancelled, and uninstalling left nothing behind"
