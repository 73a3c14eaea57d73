#!/usr/bin/env bash
# The built Welinor's options as a shell meets them: help and version on standard
# output with status 0, wrong usage on standard error with status 2, status 1 where
# that text cannot be written, and in no case a window (a window would keep the
# program running into the time limit), with a display or without one.
#
# Usage: tests/welinor_arguments_test.sh PATH/TO/Welinor VERSION
set -euo pipefail

program=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run EXPECTED-STATUS ARGUMENTS...: the program's output lands in $scratch/out and err.
run() {
  local expected=$1 status=0
  shift
  timeout 20 "$program" "$@" >"$scratch/out" 2>"$scratch/err" || status=$?
  [[ $status == "$expected" ]] || fail "Welinor $*: status $status, not $expected"
}

# Qt's own warnings (such as a missing runtime folder) may share standard error.
own_errors() { grep -v '^QStandardPaths: ' "$scratch/err" || true; }

run 0 --version
[[ $(cat "$scratch/out") == "Welinor $version" ]] || fail "--version printed '$(cat "$scratch/out")'"
[[ -z $(own_errors) ]] || fail "--version wrote to standard error: $(own_errors)"

run 0 --help
grep -q '^Usage: Welinor \[OPTIONS\] \[FILE\]$' "$scratch/out" || fail "--help printed no usage"
grep -q -- '-k,--key KEY' "$scratch/out" || fail "--help names no --key"
[[ -z $(own_errors) ]] || fail "--help wrote to standard error: $(own_errors)"

for wrong in "a.dat b.dat" "--kye 1 a.dat" "-k 12345 a.dat" "-k 1"; do
  # shellcheck disable=SC2086 # the words are the arguments
  run 2 $wrong
  [[ -z $(cat "$scratch/out") ]] || fail "Welinor $wrong wrote to standard output"
  [[ $(own_errors | tail -n 1) == "Try 'Welinor --help'." ]] ||
    fail "Welinor $wrong: standard error ends '$(own_errors | tail -n 1)'"
  [[ $(own_errors | head -n 1) == Welinor:\ * ]] ||
    fail "Welinor $wrong: standard error starts '$(own_errors | head -n 1)'"
done

# After "--" every argument is a file's name: Qt, had it taken "-platform nonexistent",
# would have stopped the program (134) for want of that platform.
run 2 -- -platform nonexistent
grep -q 'not expected: nonexistent' "$scratch/err" || fail "-- -platform: $(own_errors)"

# Nowhere to write the text: status 1 and no window, with Qt's display or none at all.
for display in offscreen none; do
  for closed in "--help >&-" "--version >&-" "--kye 1 a.dat 2>&-" "a.dat b.dat 2>&-"; do
    status=0
    if [[ $display == none ]]; then
      # shellcheck disable=SC2086 # the words are the arguments
      eval "timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \"\$program\" $closed" \
        2>/dev/null || status=$?
    else
      eval "timeout 20 \"\$program\" $closed" 2>/dev/null || status=$?
    fi
    [[ $status == 1 ]] || fail "Welinor $closed ($display): status $status, not 1"
  done
done
# Without a display wrong usage is still told, before Qt would need one.
status=0
timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --kye 1 a.dat \
  2>"$scratch/err" || status=$?
[[ $status == 2 ]] || fail "Welinor --kye without a display: status $status, not 2"
grep -q "^Try 'Welinor --help'.$" "$scratch/err" || fail "--kye without a display: $(own_errors)"

((failures == 0)) || exit 1
echo "all option checks passed"
