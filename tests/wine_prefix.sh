# shellcheck shell=bash
# Sourced by the scripts that run Windows programs under wine. prepare_wine_prefix makes
# the prefix WINEPREFIX names once (later calls find it made) and gives it the font
# stand-ins wine lacks: "MS Sans Serif" and "Courier New" map to the Liberation faces.
# prepare_bare_wine_prefix makes one without them and with its fonts folder emptied: a
# Windows lacking the designed faces, with only wine's own fonts where fonts-wine is
# installed and the ones fontconfig shows wine (FONTCONFIG_FILE can narrow those down).
# prepare_bare_wine_prefix FOLDER also puts the fonts of FOLDER in that fonts folder:
# wine's own, as scripts/fetch-wine-fonts unpacks them, on a machine without fonts-wine.
# This prefix is the tests' own; nothing here touches a user's wine set-up.
# Brings tests/xvfb.sh with it, for the scripts that show the programs' windows.

# shellcheck source=tests/xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"

# Fails through the caller's fail() unless WINEPREFIX names the prefix to use.
need_wineprefix() {
  [[ -n ${WINEPREFIX:-} ]] || fail "WINEPREFIX is not set"
}

prepare_wine_prefix() { make_wine_prefix ""; }
prepare_bare_wine_prefix() { make_wine_prefix bare "${1:-}"; }

# make_wine_prefix BARE [FONTS]: BARE empty for the prefix with the font stand-ins.
make_wine_prefix() {
  local bare=$1 fonts=${2:-}
  export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
  # No menu entries or file links on the Linux side: winemenubuilder would write them to HOME.
  case $WINEDLLOVERRIDES in
    *winemenubuilder*) ;;
    *) WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d" ;;
  esac
  local made=$WINEPREFIX/.welinor-prefix other=$WINEPREFIX/.welinor-prefix-bare
  if [[ -n $bare ]]; then
    made=$other
    other=$WINEPREFIX/.welinor-prefix
  fi
  if [[ -n $fonts ]] && ! compgen -G "$fonts/*.tt[fc]" >/dev/null; then
    echo "no fonts in '$fonts': run scripts/fetch-wine-fonts" >&2
    return 1
  fi
  # Made the other way, it would give the programs fonts their tests do not expect.
  if [[ -f $made ]]; then
    [[ $(cat "$made") == "$fonts" ]] && return 0
    echo "$WINEPREFIX was made with other fonts" >&2
    return 1
  fi
  [[ ! -f $other ]] || { echo "$WINEPREFIX was made with other fonts" >&2; return 1; }
  mkdir -p "$WINEPREFIX"
  (
    exec 8>"$WINEPREFIX.lock"
    flock 8
    [[ -f $made ]] && exit 0
    wineboot -i >"$WINEPREFIX.log" 2>&1 || { cat "$WINEPREFIX.log" >&2; exit 1; }
    if [[ -n $bare ]]; then
      find "$WINEPREFIX/drive_c/windows/Fonts" -mindepth 1 -delete || exit 1
      # Wine loads every font of this folder, as Windows does.
      [[ -z $fonts ]] || cp "$fonts"/* "$WINEPREFIX/drive_c/windows/Fonts/" || exit 1
      printf '%s' "$fonts" >"$made"
      exit 0
    fi
    local replacements='HKCU\Software\Wine\Fonts\Replacements'
    wine reg add "$replacements" /v "MS Sans Serif" /d "Liberation Sans" /f >/dev/null 2>&1 &&
      wine reg add "$replacements" /v "Courier New" /d "Liberation Mono" /f >/dev/null 2>&1 ||
      exit 1
    touch "$made"
  )
}

# A Unix path as the Windows programs see it: wine maps Z: to the root folder.
winepath_of() {
  local path
  path=$(realpath -m "$1")
  printf 'Z:%s' "${path//\//\\}"
}

# wait_while TENTHS COMMAND...: runs COMMAND every tenth of a second as long as it
# succeeds, at most TENTHS times; fails if it still succeeds then.
wait_while() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do
    "$@" || return 0
    sleep 0.1
  done
  return 1
}

# fail_on_added BEFORE AFTER WHAT: fails through the caller's fail() with the lines of
# the sorted file AFTER that the sorted file BEFORE lacks, if there are any.
fail_on_added() {
  local added
  added=$(comm -13 "$1" "$2")
  [[ -z $added ]] || fail "$3:"$'\n'"$added"
}
