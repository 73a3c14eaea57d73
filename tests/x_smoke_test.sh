#!/usr/bin/env bash
# Drives the installed Welinor on private X servers as a person would: on a bare X server,
# under a window manager (openbox), and at QT_SCALE_FACTOR=2 on a screen too small for the
# designed places. Each round checks where the main and about windows open, opens and saves
# files through both file dialogs by typing their paths and Enter, then types on at once
# and checks that every key after a dialog reached the main window (text and Ctrl+S), and
# ends the program with Ctrl+Q. The program runs with empty HOME, config and runtime
# folders, which must still be empty afterwards: it keeps nothing between runs.
#
# Usage: tests/x_smoke_test.sh [--no-bus] PREFIX/bin/Welinor   (welinor-cli beside it)
#   The program runs inside a D-Bus session of its own (dbus-run-session) on each X server,
#   as a desktop session has one. With --no-bus the program meets no session bus at all; where dbus-x11 is
#   installed libdbus then starts one through dbus-launch, which records it in
#   ~/.dbus/session-bus, and the bus makes dbus-1/services in the runtime folder: those are
#   dbus-launch's and the bus's, and the only things allowed there.
set -uo pipefail

bus=session
if [[ ${1:-} == --no-bus ]]; then
  bus=none
  shift
fi
program=${1:-}
fail() {
  echo "x_smoke_test: FAIL: $*"
  if [[ -n ${round_dir:-} && -s $round_dir/program.log ]]; then
    echo "--- program output"
    cat "$round_dir/program.log"
  fi
  exit 1
}
[[ -n $program && -x $program ]] ||
  fail "'${program}' is not an executable (usage: $0 [--no-bus] PREFIX/bin/Welinor)"
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
cli=$(dirname "$program")/welinor-cli
[[ -x $cli ]] || fail "$cli is not there to read the saved files"
for tool in Xvfb xdotool xwininfo xprop openbox dbus-run-session; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps test)"
done

# shellcheck source=tests/xvfb.sh
source "$(dirname "$0")/xvfb.sh"
scratch=$(mktemp -d)
xvfb_pid=
wm_pid=
app_pid=
round_dir=
stop_round() {
  [[ -n $app_pid ]] && { kill -KILL -- "-$app_pid" || kill -KILL "$app_pid"; } 2>/dev/null
  [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  app_pid='' wm_pid='' xvfb_pid=''
}
cleanup() {
  stop_round
  rm -rf "$scratch"
}
trap cleanup EXIT

# The window has its icon as X11 keeps it (set once the window is up), in a small and a
# large size.
has_icon() {
  local sizes
  sizes=$(xprop -id "$1" _NET_WM_ICON 2>/dev/null | grep -o 'Icon ([0-9]* x [0-9]*)')
  [[ $sizes == *"(32 x 32)"* && $sizes == *"(64 x 64)"* ]]
}

# Waits up to 10 s for the command to succeed.
within_10s() {
  for _ in $(seq 100); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# The outer rectangle of a window, its frame included: "X Y WIDTH HEIGHT".
outer_of() {
  local info left=0 right=0 top=0 bottom=0 extents
  info=$(xwininfo -id "$1") || return 1
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ' ')
  [[ -n $extents ]] && IFS=, read -r left right top bottom <<<"$extents"
  awk -v l="$left" -v r="$right" -v t="$top" -v b="$bottom" '
    /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF }
    END { print x - l, y - t, w + l + r, h + t + b }' <<<"$info"
}

# Checks that window $1 ("name") lies wholly on the screen and, where it fits at its
# designed place ($3 $4, at scale $5), sits there.
check_place() {
  local window=$1 name=$2 x y w h
  read -r x y w h < <(outer_of "$window") || fail "could not measure the $name"
  local want_x=$(($3 * scale)) want_y=$(($4 * scale))
  echo "x_smoke_test: $round: $name ${w}x$h at $x,$y on ${screen_w}x$screen_h"
  ((x >= 0 && y >= 0 && x + w <= screen_w && y + h <= screen_h)) ||
    fail "$round: the $name (${w}x$h at $x,$y) leaves the ${screen_w}x$screen_h screen"
  if ((want_x + w <= screen_w && want_y + h <= screen_h)); then
    [[ "$x,$y" == "$want_x,$want_y" ]] ||
      fail "$round: the $name's outer corner is at $x,$y, designed at $want_x,$want_y"
  else
    # Moved only as far as the screen needs (a pixel of rounding at a scale factor).
    local dx=$((x - (want_x + w <= screen_w ? want_x : screen_w - w)))
    local dy=$((y - (want_y + h <= screen_h ? want_y : screen_h - h)))
    ((dx * dx <= 1 && dy * dy <= 1)) ||
      fail "$round: the $name went to $x,$y, farther than the screen needs from $want_x,$want_y"
  fi
}

# The program's popups that are up (completion lists, menus): its mapped override-redirect
# top-level windows.
popups_up() {
  local id info
  for id in $(xwininfo -root -children | awk '$1 ~ /^0x/ { print $1 }'); do
    info=$(xwininfo -id "$id" 2>/dev/null) || continue
    [[ $info == *"Map State: IsViewable"* && $info == *"Override Redirect State: yes"* ]] ||
      continue
    xprop -id "$id" WM_CLASS 2>/dev/null | grep -q '"Welinor"' && echo "$id"
  done
}

# Visible windows other than the main one, one id a line.
other_windows() { xdotool search --onlyvisible --name . 2>/dev/null | grep -vx "$window"; }
# What within_10s waits for.
others_up() { [[ -n $(other_windows) ]]; }
none_but_main_up() { [[ -z $(other_windows) ]]; }
none_named() { [[ -z $(xdotool search --onlyvisible --name "$1") ]]; }
has_focus() { [[ $(xdotool getwindowfocus) == "$1" ]]; }
has_ended() { ! kill -0 "$1" 2>/dev/null; }
changed_after() { [[ $(stat -c %Y "$1") -gt $2 ]]; }

# Presses Ctrl+L or Ctrl+S in the main window, types $2 into the dialog that comes up and
# presses Enter; returns once the dialog is gone, leaving nothing of it on screen.
through_dialog() {
  local keys=$1 path=$2 dialog=''
  xdotool key "$keys" || fail "could not type $keys"
  within_10s others_up || fail "$round: $keys showed no file dialog"
  dialog=$(other_windows | head -n1)
  # The dialog takes the keyboard itself; without a window manager Qt gives it the focus.
  within_10s has_focus "$dialog" ||
    fail "$round: the file dialog did not take the keyboard"
  xdotool type --delay 30 "$path" || fail "could not type the path"
  xdotool key Return || fail "could not type Enter"
  within_10s none_but_main_up || fail "$round: Enter did not close the dialog"
}

# Waits for nothing of a closed dialog to stay up, as a person would see it before typing on.
nothing_left_up() {
  sleep 0.5
  local left
  left=$(popups_up)
  [[ -z $left ]] || fail "$round: after $1 a popup window stays on screen: $left"
}

lines_of() { "$cli" list "$1" -k 5926 2>&1; }
holds_lines() { [[ $(lines_of "$1") == "$2" ]]; }

# One round: $1 names it, $2 is "wm" to run a window manager, $3 the scale factor.
run_round() {
  round=$1
  local manager=$2
  scale=$3
  screen_w=1600 screen_h=1200
  rounds=$((rounds + 1))
  round_dir=$scratch/round$rounds
  mkdir -p "$round_dir/files"
  XVFB_SCREEN=${screen_w}x${screen_h}x24 start_xvfb "$round_dir" -dpi 96
  if [[ $manager == wm ]]; then
    mkdir "$round_dir/wm-home"
    # Ready only once it has run its start-up command: a window mapped while it still
    # starts up may never be managed, and so never shown.
    HOME=$round_dir/wm-home openbox --sm-disable --startup "touch $round_dir/wm-ready" \
      >"$round_dir/wm.log" 2>&1 &
    wm_pid=$!
    within_10s test -e "$round_dir/wm-ready" ||
      fail "$round: openbox did not start: $(cat "$round_dir/wm.log")"
  fi

  local environment=(HOME="$round_dir/home" XDG_CONFIG_HOME="$round_dir/config"
    XDG_RUNTIME_DIR="$round_dir/runtime" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale")
  # A D-Bus session for each X server, as each desktop session has its own (services the
  # bus started for one display are no use on the next); or none at all.
  # The bus keeps its own runtime folder, outside the program's.
  local launch=(dbus-run-session --)
  [[ $bus == none ]] && launch=()
  mkdir -m 700 "$round_dir/bus-runtime"
  # In a process session of its own, so that whatever it starts goes with it if it has to
  # be killed.
  env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$round_dir/bus-runtime" \
    setsid --wait "${launch[@]}" env "${environment[@]}" "$program" \
    >"$round_dir/program.log" 2>&1 &
  app_pid=$!

  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Welinor 1\.2$' \
    2>/dev/null | head -n1)
  [[ -n $window ]] || fail "$round: no window \"Welinor 1.2\" appeared within 20 s"
  # Without a window manager nobody focuses a new window; a person would click it.
  if [[ $manager != wm ]]; then
    xdotool windowfocus --sync "$window" || fail "could not focus the window"
  fi
  within_10s has_focus "$window" ||
    fail "$round: the main window did not take the keyboard"
  sleep 0.5  # the window manager's frame settles
  check_place "$window" "main window" 287 195 "$scale"
  within_10s has_icon "$window" || fail "$round: the main window has no icon"

  local files=$round_dir/files
  # Open, then the next keys at once: typed text and Ctrl+S into the opened file.
  printf 'first\n' | "$cli" pack "$files/typed.dat" -k 5926 || fail "welinor-cli pack failed"
  through_dialog ctrl+l "$files/typed.dat"
  { xdotool type --delay 30 QWE && xdotool key ctrl+s; } || fail "could not type"
  within_10s holds_lines "$files/typed.dat" $'first\nQWE' ||
    fail "$round: after Open, QWE and Ctrl+S the file holds: $(lines_of "$files/typed.dat")"
  nothing_left_up "the open dialog"

  # Open, then Ctrl+S as the very next key: the file is written again.
  printf 'second\n' | "$cli" pack "$files/saved.dat" -k 5926 || fail "welinor-cli pack failed"
  touch -d '2000-01-01' "$files/saved.dat"
  through_dialog ctrl+l "$files/saved.dat"
  xdotool key ctrl+s || fail "could not type Ctrl+S"
  within_10s changed_after "$files/saved.dat" 946771200 ||
    fail "$round: Ctrl+S right after the open dialog did not save"
  nothing_left_up "the open dialog"

  # The save dialog, then typing on and Ctrl+S into the file it made. The name typed is the
  # start of a file's there, so that the dialog's name completion offers that file.
  : >"$files/new.dat.old"
  { xdotool key ctrl+n && xdotool type --delay 30 abc; } || fail "could not type"
  through_dialog ctrl+s "$files/new.dat"
  { xdotool type --delay 30 QWE && xdotool key ctrl+s; } || fail "could not type"
  within_10s holds_lines "$files/new.dat" abcQWE ||
    fail "$round: after Save as, QWE and Ctrl+S the file holds: $(lines_of "$files/new.dat")"
  nothing_left_up "the save dialog"

  # Help, O programie: the about window, then its button.
  { xdotool key alt+h && sleep 0.3 && xdotool key o; } || fail "could not type Alt+H, O"
  local info=
  info=$(timeout 10 xdotool search --sync --onlyvisible --name '^Informacje o programie$' \
    2>/dev/null | head -n1)
  [[ -n $info ]] || fail "$round: Help, O programie showed no about window"
  sleep 0.5
  check_place "$info" "about window" 274 105 "$scale"
  has_icon "$info" || fail "$round: the about window has no icon"
  xdotool key Return || fail "could not type Enter"
  within_10s none_named '^Informacje o programie$' ||
    fail "$round: Enter on its button did not close the about window"

  within_10s has_focus "$window" ||
    fail "$round: the main window did not get the keyboard back"
  xdotool key ctrl+q || fail "could not type Ctrl+Q"
  within_10s has_ended "$app_pid" ||
    fail "$round: the program still runs 10 s after Ctrl+Q"
  wait "$app_pid"
  local status=$?
  app_pid=
  [[ $status -eq 0 ]] || fail "$round: the program ended with status $status"

  local folder left
  for folder in home config runtime; do
    left=$(cd "$round_dir" && find "$folder" -mindepth 1)
    if [[ $bus == none ]]; then
      # The bus that dbus-launch started: its record ~/.dbus/session-bus/<machine>-<display>
      # and the bus's own folder for services in the runtime folder.
      [[ $left == *.dbus/session-bus/* ]] && autolaunched=yes
      left=$(grep -vxE 'home/\.dbus(/session-bus(/[^/]+)?)?|runtime/dbus-1(/services)?' <<<"$left")
    fi
    [[ -z $left ]] || fail "$round: the program left files behind:"$'\n'"$left"
  done
  stop_round
  echo "x_smoke_test: $round: passed"
}

autolaunched=
rounds=0
run_round "bare X server" none 1
run_round "window manager" wm 1
run_round "scale 2 under a window manager" wm 2

case $bus in
  session) how="in D-Bus sessions of its own" ;;
  none) how="without a session bus${autolaunched:+ (dbus-launch started one and recorded it in ~/.dbus)}" ;;
esac
echo "x_smoke_test: PASS $how: windows at their places and on screen, every key after both" \
  "file dialogs reached the main window, nothing of a dialog stayed up, Ctrl+Q ended the" \
  "program, no files written"
