# shellcheck shell=bash
# Sourced by the scripts that need a private X server. start_xvfb SCRATCH [XVFB-ARGS...]
# starts Xvfb on a free display (it writes the number to the descriptor it is given) with
# one screen of XVFB_SCREEN (1280x1024x24 unless set), exports DISPLAY, sets xvfb_pid for
# the caller's clean-up, and makes empty home, config and runtime folders in SCRATCH that
# the caller points the program at. Fails through the caller's fail().
start_xvfb() {
  local scratch=$1
  shift
  Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1280x1024x24}" -nolisten tcp "$@" \
    3>"$scratch/display" 2>"$scratch/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [[ -s $scratch/display ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  [[ -s $scratch/display ]] || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
  DISPLAY=":$(head -n1 "$scratch/display")"
  export DISPLAY
  mkdir -m 700 "$scratch/home" "$scratch/config" "$scratch/runtime"
}

# make_scratch: a new folder in $scratch and, at exit, the clean-up of what the caller
# started in it: the program in app_pid (killed outright), the X server in xvfb_pid, and
# the folder itself.
make_scratch() {
  scratch=$(mktemp -d)
  xvfb_pid=''
  app_pid=''
  trap stop_scratch EXIT
}
stop_scratch() {
  [[ -n $app_pid ]] && kill -KILL "$app_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
