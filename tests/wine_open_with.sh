# shellcheck shell=bash
# Sourced by the tests of the Windows installer's "Open with" registration. It reads the
# registry through wine's reg.exe, finds which part holds Welinor's file type (the
# machine's classes, HKLM, for an install for all users; the user's, HKCU, otherwise),
# and checks what the installer wrote and the uninstaller took away, beside another
# program that already owns .dat. Fails through the caller's fail(); WINEPREFIX set.

open_with_progid=Welinor.ElementFile
# Another program's: the default of .dat and one of its choices, in both parts.
open_with_other=WelinorTest.OtherEditor

# reg_values KEY: each value of KEY as NAME|TYPE|DATA ("(Default)" for the default value);
# nothing when the key does not exist.
reg_values() {
  wine reg query "$1" 2>/dev/null | tr -d '\r' |
    awk -F '    ' '/^    [^ ]/ { data = $4; for (i = 5; i <= NF; i++) data = data FS $i
                                  print $2 "|" $3 "|" data }'
}
reg_value() { reg_values "$1" | awk -F '|' -v name="$2" '$1 == name'; }
reg_has_key() { wine reg query "$1" >/dev/null 2>&1; }
# reg_is_empty KEY: KEY exists and holds no value and no key (reg.exe lists only its name).
reg_is_empty() {
  [[ $(wine reg query "$1" 2>/dev/null | tr -d '\r' | grep -c .) -eq 1 ]]
}

# classes_of_install: HKLM or HKCU, the one whose Software\Classes holds Welinor's type.
classes_of_install() {
  local root found=()
  for root in HKLM HKCU; do
    reg_has_key "$root\\Software\\Classes\\$open_with_progid" && found+=("$root")
  done
  [[ ${#found[@]} -eq 1 ]] ||
    fail "$open_with_progid is registered under '${found[*]}', not under one of HKLM and HKCU"
  echo "${found[0]}"
}

# registered_command: the command line Explorer runs to open a file of Welinor's type.
registered_command() {
  local classes
  classes="$(classes_of_install)\\Software\\Classes" || { echo "$classes"; exit 1; }
  reg_value "$classes\\$open_with_progid\\shell\\open\\command" '(Default)' | sed -n 's/^(Default)|REG_SZ|//p'
}

# open_with_give_dat_to_another: .dat opens with another program, for all users and for
# this one, before the installer runs.
open_with_give_dat_to_another() {
  local root
  for root in HKLM HKCU; do
    {
      wine reg add "$root\\Software\\Classes\\.dat" /ve /d "$open_with_other" /f &&
        wine reg add "$root\\Software\\Classes\\.dat\\OpenWithProgids" /v "$open_with_other" \
          /t REG_NONE /f
    } >/dev/null 2>&1 || fail "could not give .dat to $open_with_other under $root"
  done
}

# open_with_other_kept: the other program still owns .dat and keeps its choice.
open_with_other_kept() {
  local root classes
  for root in HKLM HKCU; do
    classes="$root\\Software\\Classes"
    [[ $(reg_value "$classes\\.dat" '(Default)') == "(Default)|REG_SZ|$open_with_other" ]] ||
      fail "$1: the default of .dat under $root is '$(reg_value "$classes\\.dat" '(Default)')'," \
        "no longer $open_with_other"
    [[ -n $(reg_value "$classes\\.dat\\OpenWithProgids" "$open_with_other") ]] ||
      fail "$1: $open_with_other is no longer among the choices for .dat under $root"
  done
}

# open_with_check_installed INSTALL_FOLDER: every key and value Explorer's "Open with"
# reads, under the install's part of the registry, and nothing of them in the other part.
open_with_check_installed() {
  local folder classes root other expected key name type data held
  folder=$(wine winepath -w "$1" 2>/dev/null | tr -d '\r')
  [[ -n $folder ]] || fail "winepath finds no Windows name for $1"
  root=$(classes_of_install) || { echo "$root"; exit 1; }
  classes="$root\\Software\\Classes"
  local command="\"$folder\\Welinor.exe\" \"%1\""
  # Key below Software\Classes | value | type | data
  expected="$open_with_progid|(Default)|REG_SZ|Element file
$open_with_progid\\DefaultIcon|(Default)|REG_SZ|$folder\\Welinor.exe,0
$open_with_progid\\shell\\open\\command|(Default)|REG_SZ|$command
.dat\\OpenWithProgids|$open_with_progid|REG_NONE|
Applications\\Welinor.exe\\shell\\open\\command|(Default)|REG_SZ|$command
Applications\\Welinor.exe\\SupportedTypes|.dat|REG_SZ|
Applications\\Welinor.exe|FriendlyAppName|REG_SZ|Welinor"
  while IFS='|' read -r key name type data; do
    held=$(reg_value "$classes\\$key" "$name")
    # reg.exe shows REG_NONE's data as it likes; only its type counts.
    [[ $type == REG_NONE ]] && held=${held%|*}\|
    [[ $held == "$name|$type|$data" ]] ||
      fail "$classes\\$key holds '$held' as $name, not '$type' '$data'"
  done <<<"$expected"
  [[ -f $1/Welinor.exe ]] || fail "the type's icon names $folder\\Welinor.exe, which is missing"
  other=HKCU
  [[ $root == HKCU ]] && other=HKLM
  for key in "$open_with_progid" "Applications\\Welinor.exe"; do
    ! reg_has_key "$other\\Software\\Classes\\$key" ||
      fail "$key is registered under $other too, besides the install's $root"
  done
  [[ -z $(reg_value "$other\\Software\\Classes\\.dat\\OpenWithProgids" "$open_with_progid") ]] ||
    fail "$open_with_progid is a choice for .dat under $other too, besides the install's $root"
  open_with_other_kept "after the install"
  echo "Open with: $open_with_progid under $root, runs $command; .dat still opens with $open_with_other"
}

# open_with_check_removed: nothing of the registration is left in either part.
open_with_check_removed() {
  local root classes key
  for root in HKLM HKCU; do
    classes="$root\\Software\\Classes"
    for key in "$open_with_progid" "Applications\\Welinor.exe"; do
      ! reg_has_key "$classes\\$key" || fail "the uninstaller left $classes\\$key"
    done
    [[ -z $(reg_value "$classes\\.dat\\OpenWithProgids" "$open_with_progid") ]] ||
      fail "the uninstaller left $open_with_progid among the choices for .dat under $root"
  done
  open_with_other_kept "after the uninstall"
}

# open_with_take_dat_back: the other program's entries go again, and .dat's keys with
# them when they hold nothing else; the prefix is as it was before the test.
open_with_take_dat_back() {
  local root classes
  for root in HKLM HKCU; do
    classes="$root\\Software\\Classes"
    wine reg delete "$classes\\.dat\\OpenWithProgids" /v "$open_with_other" /f >/dev/null 2>&1
    reg_is_empty "$classes\\.dat\\OpenWithProgids" &&
      wine reg delete "$classes\\.dat\\OpenWithProgids" /f >/dev/null 2>&1
    [[ $(reg_value "$classes\\.dat" '(Default)') == "(Default)|REG_SZ|$open_with_other" ]] &&
      wine reg delete "$classes\\.dat" /ve /f >/dev/null 2>&1
    reg_is_empty "$classes\\.dat" && wine reg delete "$classes\\.dat" /f >/dev/null 2>&1
  done
  return 0
}
