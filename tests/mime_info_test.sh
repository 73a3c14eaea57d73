#!/usr/bin/env bash
# Checks the element files' MIME type as file managers meet it: the type the package file
# defines is the one the menu entry and the metainfo name; built into a private database
# beside the system's own types, it names every *.dat file no other type claims, while a
# type that another program defines for .dat names (at the default weight, or with a
# longer pattern) and the system's own winmail.dat keep theirs. Each name is looked up by
# GIO (GNOME and most file managers) and by File::MimeInfo (xdg-mime outside a desktop).
# Usage: tests/mime_info_test.sh PACKAGE.mime.xml ENTRY.desktop METAINFO.xml
set -uo pipefail

fail() {
  echo "mime_info_test: FAIL: $*"
  exit 1
}
mime_info=$1 desktop=$2 metainfo=$3
system_types=/usr/share/mime/packages/freedesktop.org.xml
for needed in update-mime-database gio mimetype "$system_types"; do
  command -v "$needed" >/dev/null || [[ -f $needed ]] || fail "$needed is missing"
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

types=$(grep -o '<mime-type type="[^"]*"' "$mime_info" | cut -d'"' -f2)
[[ $(wc -w <<<"$types") -eq 1 ]] || fail "$mime_info defines '$types', not one type"
type=$types
listed=$(sed -n 's/^MimeType=//p' "$desktop")
[[ $listed == "$type;" ]] || fail "the menu entry lists MimeType=$listed, not $type;"
provided=$(grep -o '<mediatype>[^<]*</mediatype>' "$metainfo" | sed 's/<[^>]*>//g')
[[ $provided == "$type" ]] || fail "the metainfo provides the media type '$provided', not $type"

# Another program's types: one for every .dat name, one for a longer pattern of its own.
cat >"$scratch/other.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-test-any-dat"><glob pattern="*.dat"/></mime-type>
  <mime-type type="application/x-test-level"><glob pattern="*.level.dat" weight="10"/></mime-type>
</mime-info>
XML

# Database | file name | contents | the type it must have
cases=$(cat <<CASES
alone|elements.dat|binary|$type
alone|ELEMENTS.DAT|binary|$type
alone|lines.dat|text|$type
alone|winmail.dat|binary|application/vnd.ms-tnef
alone|elements.txt|text|text/plain
crowded|elements.dat|binary|application/x-test-any-dat
crowded|first.level.dat|binary|application/x-test-level
CASES
)

for database in alone crowded; do
  data=$scratch/$database
  mkdir -p "$data/mime/packages" "$scratch/home"
  cp "$system_types" "$mime_info" "$data/mime/packages/"
  [[ $database == crowded ]] && cp "$scratch/other.xml" "$data/mime/packages/"
  # It warns of every element it cannot use, and goes on.
  said=$(XDG_DATA_HOME=$scratch/home XDG_DATA_DIRS=$data update-mime-database "$data/mime" 2>&1) ||
    fail "update-mime-database failed: $said"
  [[ -z $said ]] || fail "update-mime-database warns: $said"
done

while IFS='|' read -r database name contents expected; do
  mkdir -p "$scratch/files/$database"
  file=$scratch/files/$database/$name
  case $contents in
    binary) head -c 2050 /dev/urandom >"$file" ;;
    text) printf 'pierwszy\ndrugi\n' >"$file" ;;
  esac
  export XDG_DATA_HOME=$scratch/home XDG_DATA_DIRS=$scratch/$database
  by_gio=$(gio info -a standard::content-type "$file" 2>&1 | sed -n 's/^ *standard::content-type: //p')
  by_mimeinfo=$(mimetype --brief "$file" 2>&1)
  [[ $by_gio == "$expected" && $by_mimeinfo == "$expected" ]] ||
    fail "$database: $name ($contents) is $by_gio to GIO and $by_mimeinfo to File::MimeInfo," \
      "not $expected"
  rm "$file"
done <<<"$cases"

echo "mime_info_test: PASS: $type, named by the menu entry and the metainfo, takes *.dat" \
  "names that no other type claims"
