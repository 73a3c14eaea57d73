# Sourced by the scripts that install what they need. The Debian 12 packages each kind of
# work needs are listed here and nowhere else; need_packages installs the ones missing.
# Everything it prints goes to standard error, so a script's own output stays its own.
# shellcheck shell=bash
# shellcheck disable=SC2034  # the lists are used by name only, through need_packages

packages_build=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libegl-dev
  libcli11-dev libutf8proc-dev libacl1-dev dpkg-dev python3
  fonts-liberation fonts-freefont-ttf
  qt6-translations-l10n
)
packages_test=(
  googletest libgtest-dev libbenchmark-dev clang-format shellcheck
  xvfb xauth xdotool x11-utils openbox
  dbus dbus-x11 adwaita-qt6
  desktop-file-utils appstream hicolor-icon-theme file
  lintian man-db bash-completion fish zsh python3 dbus-daemon
  shared-mime-info xdg-utils libfile-mimeinfo-perl libglib2.0-bin git
)
packages_windows=(
  cmake ninja-build g++-mingw-w64-x86-64-posix wine wine64 googletest
  xvfb xauth xdotool fonts-liberation qt6-translations-l10n nsis
  groff-base osslsigncode openssl python3
  dpkg-dev git
)
# What scripts/build-qt-windows needs to build Qt for Windows from Debian's source.
packages_qt_windows=(
  dpkg-dev cmake ninja-build perl python3 pkg-config
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  qt6-base-dev qt6-base-dev-tools libgl-dev libegl-dev
)
packages_fuzz=(cmake ninja-build clang-14 libclang-rt-14-dev libcli11-dev libacl1-dev)
# The benchmarks and the screenshot, run by hand.
packages_bench=(time xvfb xauth xdotool g++ pkg-config qt6-base-dev libxdamage-dev)
packages_screenshot=(xvfb xauth xdotool imagemagick)

# True when commands can be run as root: run as root, or with sudo at hand.
can_be_root() { [[ $(id -u) -eq 0 ]] || command -v sudo >/dev/null; }

# Runs a command as root: through sudo when not run as root. Without sudo, says in one
# line what to do instead and stops the script.
as_root() {
  if [[ $(id -u) -eq 0 ]]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "$0: $1 needs root and sudo is missing; run $0 as root, e.g. su -c '$0'" >&2
    exit 1
  fi
}

# apt-get as root, waiting for another dpkg to finish.
apt_get() {
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"
}

# need_packages LIST...: installs every package of the named lists (build, test, windows,
# qt_windows, fuzz, bench, screenshot) that is not installed yet.
need_packages() {
  local list package status
  local -a missing=()
  for list in "$@"; do
    local -n wanted="packages_$list"
    for package in "${wanted[@]}"; do
      status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
      [[ $status == "install ok installed" || " ${missing[*]} " == *" $package "* ]] ||
        missing+=("$package")
    done
    unset -n wanted
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  if ! can_be_root; then
    echo "$0: missing Debian packages and no sudo; as root run:" \
      "su -c 'apt-get install --no-install-recommends ${missing[*]}', then run $0 again" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}" >&2
  apt_get update -qq >&2
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# Where the Windows builds of Debian's sources go, once per machine, outside the clone.
welinor_cache() { echo "${WELINOR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}}/welinor"; }

# Source entries beside the machine's own binary entries, same addresses and suites.
# Only Debian's archive: other vendors' entries are left alone.
add_debian_sources() {
  local list=/etc/apt/sources.list.d/welinor-deb-src
  local tmp
  tmp=$(mktemp)
  if compgen -G '/etc/apt/sources.list.d/*.sources' >/dev/null; then
    # deb822 stanzas: copy the Debian ones with Types: deb-src.
    awk '
      function flush() {
        if (text != "" && debian && binary) printf "%s\n", text
        text = ""; debian = 0; binary = 0
      }
      /^[[:space:]]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ { if ($0 ~ /[[:space:]]deb([[:space:]]|$)/) binary = 1; text = text "Types: deb-src\n"; next }
      /^URIs:/ { if ($0 ~ /\/debian(-security)?\/?([[:space:]]|$)/) debian = 1 }
      /^Enabled:[[:space:]]*no/ { binary = 0 }
      { text = text $0 "\n" }
      END { flush() }
    ' /etc/apt/sources.list.d/*.sources >"$tmp"
    [[ -s $tmp ]] && as_root install -m 644 "$tmp" "$list.sources"
  fi
  : >"$tmp"
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $file && $file != "$list.list" ]] || continue
    sed -n -E 's|^[[:space:]]*deb([[:space:]]+\[[^]]*\])?[[:space:]]+([^[:space:]]+/debian(-security)?/?[[:space:]].*)$|deb-src\1 \2|p' "$file" >>"$tmp"
  done
  [[ -s $tmp ]] && as_root install -m 644 "$tmp" "$list.list"
  rm -f "$tmp"
  apt_get update -qq
}
