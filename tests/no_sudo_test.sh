#!/usr/bin/env bash
# Runs scripts/install-deps, which starts scripts/run and scripts/test alike, as an
# unprivileged user: with everything installed it needs no root at all; with a package
# missing it goes through sudo where there is one, and without sudo it prints the one
# line to run as root and stops. sudo is a stand-in that records its call (it could not
# install anything here), and a package is made missing by a dpkg-query that denies it.
# Usage: tests/no_sudo_test.sh   (as root it runs the cases as user nobody)
set -uo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"

fail() {
  echo "no_sudo_test: FAIL: $*"
  exit 1
}

# A copy the unprivileged user may read, whatever the checkout's modes.
mkdir "$scratch/scripts"
cp "$repo/scripts/lib.sh" "$repo/scripts/install-deps" "$scratch/scripts/"

# The system's commands without sudo.
mkdir "$scratch/system"
for file in /usr/local/bin/* /usr/bin/* /usr/sbin/*; do
  name=${file##*/}
  [[ $name == sudo || -e $scratch/system/$name ]] || ln -s "$file" "$scratch/system/$name"
done

mkdir "$scratch/sudo" "$scratch/missing"
cat >"$scratch/sudo/sudo" <<'EOF'
#!/bin/sh
echo "$*" >>"${0%/*}/calls"
EOF
# Denies that the package named last is installed.
cat >"$scratch/missing/dpkg-query" <<'EOF'
#!/bin/sh
for last; do :; done
[ "$last" = cmake ] && exit 1
exec /usr/bin/dpkg-query "$@"
EOF
chmod 755 "$scratch/sudo/sudo" "$scratch/missing/dpkg-query"
touch "$scratch/sudo/calls"
chmod 666 "$scratch/sudo/calls"

as_user() {
  if [[ $(id -u) -eq 0 ]]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
  else
    "$@"
  fi
}

# sudo | package missing | exit status | what sudo was asked | what standard error holds
cases=$(cat <<'CASES'
none||0||
stand-in||0||
none|missing|1||^scripts/install-deps: missing Debian packages and no sudo; as root run: su -c 'apt-get install --no-install-recommends cmake', then run scripts/install-deps again$
stand-in|missing|0|env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends cmake|^Installing: cmake$
CASES
)
count=0
while IFS='|' read -r sudo missing status asked said; do
  path=$scratch/system
  [[ $sudo == stand-in ]] && path=$scratch/sudo:$path
  [[ -n $missing ]] && path=$scratch/missing:$path
  : >"$scratch/sudo/calls"
  name="sudo: $sudo, cmake ${missing:-installed}"
  (cd "$scratch" && as_user env -i PATH="$path" HOME="$scratch" LANG=C.UTF-8 \
    bash scripts/install-deps test >"$scratch/out" 2>"$scratch/err")
  got=$?
  [[ $got -eq $status ]] || fail "$name: exit status $got, expected $status:"$'\n'"$(cat "$scratch/err")"
  [[ ! -s $scratch/out ]] || fail "$name: wrote to standard output: $(cat "$scratch/out")"
  if [[ -n $said ]]; then
    [[ $(wc -l <"$scratch/err") -eq 1 && $(cat "$scratch/err") =~ $said ]] ||
      fail "$name: standard error holds:"$'\n'"$(cat "$scratch/err")"
  else
    [[ ! -s $scratch/err ]] || fail "$name: standard error holds:"$'\n'"$(cat "$scratch/err")"
  fi
  if [[ -n $asked ]]; then
    grep -qxF "$asked" "$scratch/sudo/calls" ||
      fail "$name: sudo was not asked to install; it was asked:"$'\n'"$(cat "$scratch/sudo/calls")"
  else
    [[ ! -s $scratch/sudo/calls ]] || fail "$name: sudo was called: $(cat "$scratch/sudo/calls")"
  fi
  count=$((count + 1))
done <<<"$cases"

echo "no_sudo_test: PASS: $count cases as $(as_user id -un): nothing missing needs no root," \
  "a missing package goes through sudo, or without it the one line to run as root"
