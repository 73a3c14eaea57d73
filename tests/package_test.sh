#!/usr/bin/env bash
# Checks the Debian package as a desktop would meet it: lintian, its contents and computed
# library dependencies, the desktop entry and metainfo (validated as packed and as
# installed), then installs it with dpkg on this machine, runs welinor-cli --version and
# the X smoke test (in D-Bus sessions and without a session bus) against the installed
# files, finds both man pages and the shell completion where man and bash-completion
# look, resolves the menu entry's Exec and Icon to installed files, sees the element
# files' MIME type named by xdg-mime and offered by the menu entry (never made a default),
# and removes the package again, leaving nothing behind, the MIME databases' entries
# included. Needs root.
# Where welinor or any file of it is on this machine already, or without root, it checks
# the package unpacked only and says so: what the user installed stays as it is.
# Usage: tests/package_test.sh build/release/welinor_VERSION_ARCH.deb
set -uo pipefail

deb=${1:-}
app_id=org.welinor.Welinor
package=welinor
here=$(cd "$(dirname "$0")" && pwd)

fail() {
  echo "package_test: FAIL: $*"
  exit 1
}

[[ -n $deb && -f $deb ]] || fail "'${deb}' is not a file (usage: $0 PATH/TO/welinor.deb)"
for tool in dpkg dpkg-deb dpkg-query dpkg-parsechangelog desktop-file-validate appstreamcli \
  file lintian man gzip fish zsh dbus-run-session xdg-mime update-mime-database; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")

scratch=$(mktemp -d)
installed=
cleanup() {
  if [[ -n $installed ]]; then
    dpkg -r "$package" >"$scratch/remove.log" 2>&1 || cat "$scratch/remove.log"
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

status_of() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null; }

# The desktop entry and the metainfo as validators see them, under root folder $1.
validate_entries() {
  local findings
  findings=$(desktop-file-validate "$1/usr/share/applications/$app_id.desktop" 2>&1) ||
    fail "desktop-file-validate: $findings"
  [[ -z $findings ]] || fail "desktop-file-validate has remarks: $findings"
  findings=$(appstreamcli validate --no-net "$1/usr/share/metainfo/$app_id.metainfo.xml" 2>&1) ||
    fail "appstreamcli validate: $findings"
  if grep -qE '^[EWI]: ' <<<"$findings"; then fail "appstreamcli validate has remarks: $findings"; fi
}

# --- The package as built.
# Errors and warnings fail; information tags are shown for whoever reads the log.
lintian --info --display-info --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 ||
  fail "lintian has findings:"$'\n'"$(cat "$scratch/lintian.log")"
grep -E '^[IP]: ' "$scratch/lintian.log"

[[ $(dpkg-deb -f "$deb" Package) == "$package" ]] || fail "the package is not named $package"
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
# dpkg-shlibdeps names the libraries' packages with versions; a hand-made list rarely does.
IFS=',' read -ra relations <<<"$depends"
for library in libc6 libstdc++6 libqt6core6 libqt6widgets6 libutf8proc2 libacl1; do
  versioned=
  for relation in "${relations[@]}"; do
    [[ ${relation# } == "$library (>= "*")" ]] && versioned=yes
  done
  [[ -n $versioned ]] ||
    fail "Depends lacks a versioned $library, as computed from the programs: $depends"
done

dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|' >"$scratch/listing"
grep -v '/$' "$scratch/listing" >"$scratch/files"
expected=(
  /usr/bin/Welinor
  /usr/bin/welinor-cli
  "/usr/share/applications/$app_id.desktop"
  "/usr/share/metainfo/$app_id.metainfo.xml"
  "/usr/share/mime/packages/$app_id.xml"
  "/usr/share/icons/hicolor/scalable/apps/$app_id.svg"
)
for size in 16 32 48 64 128 256; do
  expected+=("/usr/share/icons/hicolor/${size}x$size/apps/$app_id.png")
done
for path in "${expected[@]}"; do
  grep -qx "$path" "$scratch/files" || fail "the package lacks $path"
done
man_pages=(Welinor welinor-cli)
for page in "${man_pages[@]}"; do
  grep -qx "/usr/share/man/man1/$page.1.gz" "$scratch/files" ||
    fail "the package lacks the compressed man page $page.1.gz"
done
grep -qx /usr/share/bash-completion/completions/welinor-cli "$scratch/files" ||
  fail "the package lacks the bash completion of welinor-cli"
grep -qx /usr/share/fish/vendor_completions.d/welinor-cli.fish "$scratch/files" ||
  fail "the package lacks the fish completion of welinor-cli"
grep -qx /usr/share/zsh/vendor-completions/_welinor-cli "$scratch/files" ||
  fail "the package lacks the zsh completion of welinor-cli"
# The MIME databases are the system's, built by triggers; a default application is the
# user's choice (mimeapps.list, or the older defaults.list), never the package's.
made=$(grep -E '^/usr/share/mime/|/(mimeapps|defaults)\.list$|/mimeinfo\.cache$' "$scratch/files" |
  grep -v '^/usr/share/mime/packages/')
[[ -z $made ]] || fail "the package holds what the system makes or the user chooses: $made"

# Validated as packed: the metainfo against the desktop entry beside it, too.
mkdir "$scratch/tree"
dpkg-deb -x "$deb" "$scratch/tree" || fail "dpkg-deb could not unpack the package"
appstreamcli validate-tree --no-net "$scratch/tree" >"$scratch/tree.log" 2>&1 ||
  fail "appstreamcli validate-tree rejects the packed files:"$'\n'"$(cat "$scratch/tree.log")"

# The changelog a native package keeps, its newest entry this version.
changelog_version=$(zcat "$scratch/tree/usr/share/doc/$package/changelog.gz" |
  dpkg-parsechangelog -l - -S Version 2>&1) || fail "the changelog does not parse: $changelog_version"
[[ $changelog_version == "$version" ]] ||
  fail "the changelog's newest entry is $changelog_version, the package is $version"

# --- Installed, only where nothing of it is here yet; otherwise unpacked.
unpacked_only=
case $(status_of "$package") in
  "" | *not-installed | *config-files) ;;
  *) unpacked_only="$package is installed already ($(status_of "$package"))" ;;
esac
while read -r path; do
  [[ -n $unpacked_only ]] && break
  [[ -e $path || -L $path ]] && unpacked_only="$path exists already"
done <"$scratch/files"
[[ -n $unpacked_only || $(id -u) -eq 0 ]] || unpacked_only="installing it needs root"
if [[ -n $unpacked_only ]]; then
  validate_entries "$scratch/tree"
  echo "package_test: PASS: $package $version unpacked: lintian, contents, dependencies," \
    "validators; SKIPPED: install and removal, as $unpacked_only"
  exit 0
fi

# The element files' type, as the package file defines it.
mime_type=$(grep -o '<mime-type type="[^"]*"' "$scratch/tree/usr/share/mime/packages/$app_id.xml" |
  cut -d'"' -f2)
[[ $(wc -w <<<"$mime_type") -eq 1 ]] || fail "the package's MIME file defines '$mime_type', not one type"
element_file=$scratch/elements.dat
head -c 2050 /dev/urandom >"$element_file"
# xdg-mime as a desktop runs it: outside any desktop (File::MimeInfo reads the database)
# and in GNOME (GIO reads it), with a home of its own so no user's types take part.
filetype() {
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$scratch/home" XDG_CURRENT_DESKTOP="$1" \
    xdg-mime query filetype "$element_file" 2>&1
}
# Everything of the type the databases hold: the files update-mime-database makes and the
# desktop database's lines that name it.
mime_traces() {
  grep -rlF "$mime_type" /usr/share/mime --exclude-dir=packages 2>/dev/null
  grep -HF "$mime_type" /usr/share/applications/mimeinfo.cache 2>/dev/null
}
mkdir "$scratch/home"
for session in '' GNOME; do
  [[ $(filetype "$session") != "$mime_type" ]] ||
    fail "xdg-mime${session:+ in $session} knows $mime_type before the package is installed"
done
[[ -z $(mime_traces) ]] || fail "the MIME databases hold $mime_type already: $(mime_traces)"

# --- Installed.

installed=yes
if ! dpkg -i "$deb" >"$scratch/install.log" 2>&1; then
  # Dependencies missing from this machine: let apt bring them and finish the install.
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -f install -y -qq >>"$scratch/install.log" 2>&1 ||
    fail "the package did not install:"$'\n'"$(cat "$scratch/install.log")"
fi
[[ $(status_of "$package") == "install ok installed" ]] ||
  fail "$package is not installed after dpkg -i:"$'\n'"$(cat "$scratch/install.log")"

desktop=/usr/share/applications/$app_id.desktop
validate_entries ""

cli_version=$(/usr/bin/welinor-cli --version 2>&1) || fail "welinor-cli --version failed: $cli_version"
[[ $cli_version == *"$version"* ]] ||
  fail "welinor-cli --version says '$cli_version', the package is $version"

# Both man pages as man finds them by name, gzip -9n (no name or time inside), rendered
# without a warning from groff.
for page in "${man_pages[@]}"; do
  path=/usr/share/man/man1/$page.1.gz
  found=$(man -w "$page" 2>&1) || fail "man -w $page finds nothing: $found"
  [[ $found == "$path" ]] || fail "man -w $page finds $found, not $path"
  kind=$(file -b "$path")
  [[ $kind == *"max compression"* && $kind != *", was "* && $kind != *"last modified"* ]] ||
    fail "$path is not compressed with gzip -9n: $kind"
  rendered=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$path" 2>"$scratch/man.err")
  [[ ! -s $scratch/man.err ]] || fail "man -l $path warns:"$'\n'"$(cat "$scratch/man.err")"
  grep -q "^NAME" <<<"$rendered" || fail "man -l $path shows no NAME section"
  grep -q "SEE ALSO" <<<"$rendered" || fail "man -l $path shows no SEE ALSO section"
done

# bash-completion loads the completion by the command's name on its first use.
registered=$(bash --norc --noprofile -c '. /usr/share/bash-completion/bash_completion
  __load_completion welinor-cli && complete -p welinor-cli' 2>&1)
[[ $registered == "complete -F _welinor_cli welinor-cli" ]] ||
  fail "bash-completion does not load the completion of welinor-cli: $registered"
# fish finds it by itself too; a home of its own keeps the user's settings out.
offered=$(HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/config XDG_DATA_HOME=$scratch/home/data \
  fish -c 'complete -C "welinor-cli l"' 2>&1 | cut -f1)
[[ $offered == list ]] || fail "fish completes 'welinor-cli l' to '$offered', not to list"
# zsh's compinit binds it to the command from its own search path.
bound=$(zsh -f -c 'autoload -U compinit; compinit -u -D; print -r -- $_comps[welinor-cli]' 2>&1)
[[ $bound == _welinor-cli ]] || fail "zsh's compinit binds welinor-cli to '$bound'"

"$here/x_smoke_test.sh" /usr/bin/Welinor || fail "the X smoke test failed on the installed program"
# As on a machine with dbus-x11 and no session bus: libdbus starts one through dbus-launch.
"$here/x_smoke_test.sh" --no-bus /usr/bin/Welinor ||
  fail "the X smoke test without a session bus failed on the installed program"

# --- The menu entry: what a desktop's menu reads from it must lead to installed files.
entry() {  # the value of key $1 in the [Desktop Entry] group
  awk -v key="$1" '
    /^\[/ { group = $0; next }
    group == "[Desktop Entry]" && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }
  ' "$desktop"
}
owned() { [[ $(dpkg-query -S "$1" 2>/dev/null) == "$package: $1" ]]; }

[[ $(entry Type) == Application ]] || fail "the desktop entry's Type is '$(entry Type)'"
for key in NoDisplay Hidden Terminal; do
  [[ $(entry $key) != true ]] || fail "the desktop entry sets $key=true and would not show as a program"
done

exec_line=$(entry Exec)
read -r program _ <<<"$exec_line"
[[ -n $program ]] || fail "the desktop entry has no Exec"
# A menu resolves a bare name through a session's ordinary PATH.
resolved=$(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin command -v "$program")
[[ -n $resolved && -x $resolved ]] || fail "Exec=$exec_line names no program on the PATH"
owned "$resolved" || fail "Exec=$exec_line runs $resolved, which the package did not install"

icon=$(entry Icon)
[[ -n $icon && $icon != */* ]] || fail "the desktop entry's Icon '$icon' is not a theme icon name"
theme=/usr/share/icons/hicolor/index.theme
[[ -f $theme ]] || fail "$theme is missing (hicolor-icon-theme): no icon could be looked up"
# The hicolor folders an icon lookup searches, with the size each holds.
awk -F= '
  /^\[/ { section = substr($0, 2, length($0) - 2); next }
  section == "Icon Theme" && $1 == "Directories" { n = split($2, dirs, ","); for (i = 1; i <= n; i++) listed[dirs[i]] = 1 }
  $1 == "Size" && section != "" { size[section] = $2 }
  END { for (d in listed) print d, size[d] }
' "$theme" >"$scratch/theme_dirs"
found=0
while read -r dir size; do
  for extension in png svg xpm; do
    path=/usr/share/icons/hicolor/$dir/$icon.$extension
    [[ -e $path ]] || continue
    owned "$path" || fail "icon $path was not installed by the package"
    case $extension in
      png)
        [[ $(file -b "$path") == "PNG image data, $size x $size,"* ]] ||
          fail "$path is not a $size x $size PNG: $(file -b "$path")"
        ;;
      svg)
        [[ $(file -b "$path") == *SVG* ]] || fail "$path is not an SVG image: $(file -b "$path")"
        ;;
    esac
    found=$((found + 1))
  done
done <"$scratch/theme_dirs"
# The scalable icon and the six PNG sizes, each in a folder the theme lists.
[[ $found -eq 7 ]] || fail "Icon=$icon resolves to $found hicolor files, expected the SVG and 6 PNG sizes"

# --- Open With: shared-mime-info's trigger has built the type into the database, the
# menu entry takes a file and offers itself for the type, and desktop-file-utils' trigger
# has put it into the desktop database that file managers read.
for session in '' GNOME; do
  named=$(filetype "$session")
  [[ $named == "$mime_type" ]] ||
    fail "xdg-mime${session:+ in $session} names $named for ${element_file##*/}, not $mime_type"
done
[[ $exec_line == *' %f' ]] || fail "Exec=$exec_line is not given the file (%f)"
[[ ";$(entry MimeType)" == *";$mime_type;"* ]] ||
  fail "the desktop entry's MimeType=$(entry MimeType) does not list $mime_type"
grep -qxF "$mime_type=$app_id.desktop;" /usr/share/applications/mimeinfo.cache ||
  fail "the desktop database does not offer $app_id.desktop for $mime_type"
defaults=$(grep -rlF "$app_id" /usr/share/applications/*.list /etc/xdg/*.list 2>/dev/null)
[[ -z $defaults ]] || fail "$app_id was made a default in: $defaults"

# --- Removed: nothing of the package stays.
dpkg -r "$package" >"$scratch/remove.log" 2>&1 || fail "dpkg -r failed: $(cat "$scratch/remove.log")"
installed=
[[ $(status_of "$package") != "install ok installed" ]] || fail "$package is still installed"
while read -r path; do
  [[ -e $path || -L $path ]] && fail "$path is left behind after dpkg -r"
done <"$scratch/files"
[[ -z $(mime_traces) ]] || fail "the MIME databases still hold $mime_type:"$'\n'"$(mime_traces)"
for session in '' GNOME; do
  [[ $(filetype "$session") != "$mime_type" ]] ||
    fail "xdg-mime${session:+ in $session} still names $mime_type after dpkg -r"
done

echo "package_test: PASS: $package $version: lintian, contents, dependencies, validators," \
  "installed welinor-cli and window, man pages, completion, menu entry's Exec and Icon," \
  "$mime_type offered under Open With, clean removal"
