#!/usr/bin/env bash
# Installs a build into new prefixes, removes it with the welinor-uninstall target and
# checks that nothing of it is left, while another program's file in a shared folder
# stays with its folders. The install builds the prefix's MIME database, which then
# knows element files, and the uninstall takes them out of it again, keeping another
# program's type. A staged install (DESTDIR, as CPack makes) is not recorded and
# builds no database.
# Usage: tests/uninstall_test.sh BUILD_DIR
set -uo pipefail

build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export WELINOR_INSTALL_RECORD=$scratch/record.txt

fail() {
  echo "uninstall_test: FAIL: $*"
  exit 1
}
uninstall() { cmake --build "$build" --target welinor-uninstall >"$scratch/uninstall.log" 2>&1; }

# Without the tool the install only says so; the package lists it for the tests.
update_mime=$(command -v update-mime-database)

# Prefix | file of another program made before the install | what must be left
cases=$(cat <<'CASES'
fresh||
shared|share/applications/other.desktop|./share ./share/applications ./share/applications/other.desktop
shared-mime|share/mime/packages/other.xml|./share ./share/mime ./share/mime/packages ./share/mime/packages/other.xml
CASES
)
while IFS='|' read -r name foreign expected; do
  prefix=$scratch/$name
  mkdir -p "$prefix"
  if [[ $foreign == */mime/packages/* ]]; then
    mkdir -p "$prefix/$(dirname "$foreign")"
    cat >"$prefix/$foreign" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-other"><glob pattern="*.other"/></mime-type>
</mime-info>
XML
  elif [[ -n $foreign ]]; then
    mkdir -p "$prefix/$(dirname "$foreign")"
    echo other >"$prefix/$foreign"
  fi
  cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
    fail "cmake --install failed:"$'\n'"$(cat "$scratch/install.log")"
  [[ -x $prefix/bin/welinor-cli ]] || fail "$name: nothing was installed into $prefix"
  mime=$prefix/share/mime
  if [[ -n $update_mime ]]; then
    grep -qx 'application/x-welinor-element' "$mime/types" 2>/dev/null ||
      fail "$name: the install left $mime without element files' type"
  fi
  uninstall || fail "$name: welinor-uninstall failed:"$'\n'"$(cat "$scratch/uninstall.log")"
  if [[ -n $update_mime && -n $foreign && $foreign == */mime/* ]]; then
    grep -qx 'application/x-other' "$mime/types" ||
      fail "$name: the uninstall lost the other program's type from $mime"
    ! grep -q 'welinor' "$mime/types" "$mime/globs2" ||
      fail "$name: the uninstall left element files' type in $mime"
    # What remains of the database is the other program's; the rest is compared.
    (cd "$mime" && find . -mindepth 1 -not -path './packages*' -delete)
  fi
  left=$(cd "$prefix" && find . -mindepth 1 | LC_ALL=C sort | paste -sd ' ')
  [[ $left == "$expected" ]] || fail "$name: left behind '$left', expected '$expected'"
  [[ -d $prefix ]] || fail "$name: the prefix itself was removed"
  [[ ! -e $WELINOR_INSTALL_RECORD ]] || fail "$name: the record outlived the uninstall"
done <<<"$cases"

# Nothing on record: the target says so and fails rather than pretending.
if uninstall; then fail "a second welinor-uninstall succeeded with nothing on record"; fi
grep -q "Nothing to remove" "$scratch/uninstall.log" ||
  fail "a second welinor-uninstall says:"$'\n'"$(cat "$scratch/uninstall.log")"

# A staged install after a real one (as `cpack` makes) leaves the real one on record:
# the uninstall then removes the user's files, never the staged ones' final paths.
prefix=$scratch/before-staged
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
  fail "cmake --install failed:"$'\n'"$(cat "$scratch/install.log")"
cp "$WELINOR_INSTALL_RECORD" "$scratch/record.before"
DESTDIR=$scratch/stage cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 ||
  fail "the staged install failed:"$'\n'"$(cat "$scratch/install.log")"
cmp -s "$WELINOR_INSTALL_RECORD" "$scratch/record.before" || fail "a staged install was put on record"
[[ ! -e $scratch/stage/usr/share/mime/mime.cache ]] || fail "a staged install built a MIME database"
uninstall || fail "welinor-uninstall after a staged install failed:"$'\n'"$(cat "$scratch/uninstall.log")"
[[ ! -e $prefix/bin/welinor-cli ]] || fail "the uninstall after a staged install left $prefix"
[[ -x $scratch/stage/usr/bin/welinor-cli ]] || fail "the uninstall removed a staged file"

echo "uninstall_test: PASS: installs removed whole with their MIME database entries, other files and types kept, staged installs unrecorded"
