#!/usr/bin/env bash
# welinor-cli.exe as a Windows build step runs it: from a batch file under wine's cmd,
# which expands no * itself. A loop over the files with `if errorlevel 1` must see each
# file that check fails and fail the build, and check given a pattern must expand it as
# a shell would. (Wine's cmd runs a for loop to its end even past `exit /b` or `goto`,
# so the loop notes the failure and exits after it.)
# Usage: tests/wine_batch_test.sh welinor-cli.exe   (WINEPREFIX set)
set -uo pipefail

fail() {
  echo "wine_batch_test: FAIL: $*"
  exit 1
}
cli=${1:-}
[[ -f $cli ]] || fail "'$cli' is not a file (usage: $0 welinor-cli.exe)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$cli" "$scratch/welinor-cli.exe"
mkdir "$scratch/data"
cd "$scratch" || fail "no scratch folder"

printf 'Twoje dane\n\nitd...\n' | wine welinor-cli.exe pack data/a.dat -k 5926 ||
  fail "pack failed"
cp data/a.dat data/b.dat
printf 'tail' >>data/b.dat
cp data/a.dat data/c.dat

# CR LF line ends, as a batch file has on Windows.
sed 's/$/\r/' >loop.bat <<'BAT'
@echo off
set failed=0
for %%f in (data\*.dat) do (
  welinor-cli.exe check "%%f" >nul
  if errorlevel 1 (
    echo failed: %%f
    set failed=1
  ) else (
    echo passed: %%f
  )
)
if %failed%==1 exit /b 1
echo all passed
BAT
out=$(wine cmd /c loop.bat 2>/dev/null | tr -d '\r')
expected=$'passed: data\\a.dat\nfailed: data\\b.dat\npassed: data\\c.dat'
[[ $out == "$expected" ]] || fail "the loop printed '$out', expected '$expected'"
wine cmd /c loop.bat >/dev/null 2>&1 && fail "the loop exited 0 past a failing check"

# The pattern reaches the program as it is, as cmd leaves it.
out=$(wine welinor-cli.exe check 'data\*.dat' 2>/dev/null | tr -d '\r')
[[ $out == *"data\\b.dat"*"fails:"* && $out == *"2 passed, 1 failed" ]] ||
  fail "check 'data\\*.dat' printed '$out'"
rm data/b.dat
wine cmd /c loop.bat >/dev/null 2>&1 || fail "the loop failed over good files"
echo "wine_batch_test: PASS"
