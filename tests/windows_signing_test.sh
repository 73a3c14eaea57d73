#!/usr/bin/env bash
# Tests the signing step of the Windows release. With a throwaway self-signed
# code-signing certificate made here, CPack makes the zip and the installer again from
# the windows-ui build, given the certificate and key as the build's cache variables
# would give them; then both programs in the zip, the installer and the uninstaller it
# writes carry a signature that osslsigncode verifies against that certificate (the form
# of the signature: trust needs a real certificate). The build's own downloads, made
# without a certificate, carry none.
# Usage: tests/windows_signing_test.sh BUILD-FOLDER   (the windows-ui build, packaged in BUILD/package)
set -uo pipefail

fail() {
  echo "windows_signing_test: FAIL: $*"
  exit 1
}
build=${1:-}
[[ -f $build/CPackConfig.cmake ]] || fail "usage: $0 BUILD-FOLDER (a configured windows-ui build)"
build=$(realpath "$build")
for tool in openssl osslsigncode cpack wine wineserver; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
scratch=$(mktemp -d)
# A wine prefix of the test's own, thrown away with it.
export WINEPREFIX=$scratch/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
trap 'wineserver -k 2>/dev/null; rm -rf "$scratch"' EXIT

# verify FILE: osslsigncode's verdict on FILE's signature, against the test's certificate.
verify() {
  osslsigncode verify -in "$1" -CAfile "$scratch/certificate.pem" >"$scratch/verify.log" 2>&1
}

echo "-- unsigned"
unsigned=("$build"/package/Welinor-*-win64.exe)
[[ -f ${unsigned[0]} ]] || fail "no installer in $build/package: run cpack there first"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Welinor test signing" \
  -addext extendedKeyUsage=codeSigning -keyout "$scratch/key.pem" -out "$scratch/certificate.pem" \
  >"$scratch/openssl.log" 2>&1 || fail "openssl could not make a certificate: $(cat "$scratch/openssl.log")"
verify "${unsigned[0]}" && fail "the installer made without a certificate is signed"

echo "-- signed"
(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" \
  -D CPACK_WELINOR_SIGN_CERTIFICATE="$scratch/certificate.pem" \
  -D CPACK_WELINOR_SIGN_KEY="$scratch/key.pem") >"$scratch/cpack.log" 2>&1 ||
  fail "cpack with a certificate failed: $(cat "$scratch/cpack.log")"
installer=("$scratch"/package/Welinor-*-win64.exe)
zip=("$scratch"/package/Welinor-*-win64.zip)
verify "${installer[0]}" || fail "the installer's signature does not verify: $(cat "$scratch/verify.log")"
echo "installer: $(grep -m1 -i 'signature verification' "$scratch/verify.log")"
mkdir "$scratch/zip"
(cd "$scratch/zip" && cmake -E tar xf "${zip[0]}") || fail "could not unpack ${zip[0]}"
for program in Welinor.exe welinor-cli.exe; do
  file=$(find "$scratch/zip" -name "$program")
  verify "$file" || fail "$program in the zip: its signature does not verify: $(cat "$scratch/verify.log")"
  echo "$program: $(grep -m1 -i 'signature verification' "$scratch/verify.log")"
done
# The uninstaller is signed before it goes into the installer, which writes it out.
wineboot -i >"$scratch/wineboot.log" 2>&1 || fail "could not make a wine prefix: $(cat "$scratch/wineboot.log")"
wine "${installer[0]}" /S "/D=$(winepath -w "$scratch/installed")" >"$scratch/install.log" 2>&1 ||
  fail "the signed installer failed: $(cat "$scratch/install.log")"
wineserver -w
verify "$scratch/installed/Uninstall.exe" ||
  fail "the installed uninstaller's signature does not verify: $(cat "$scratch/verify.log")"
echo "Uninstall.exe: $(grep -m1 -i 'signature verification' "$scratch/verify.log")"

echo "windows_signing_test: PASS: with a certificate the installer and both programs carry" \
  "signatures that verify, and so does the uninstaller it installs; without one the" \
  "installer carries none"
