#!/usr/bin/env bash
# The sample product packed with the real installer stub: the stub carries no link
# time stamp, two runs a second apart give the same Setup.exe, and a Setup.exe signed
# with a throwaway certificate (made here, never committed) is the same twice, passes
# osslsigncode verify, and fails it once a byte of its package changes.
#   reproducible-setup.sh VANTOR_PACK STUB PAYLOAD SAMPLE_SOURCE WORKDIR
set -euo pipefail
pack=$1 stub=$2 payload=$3 sample=$4 work=$5

fail() { echo "FAIL: $*" >&2; exit 1; }
u32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }

rm -rf "$work"; mkdir -p "$work"
"$pack" keygen -o "$work/langkey"
key=$work/langkey/private.key

pe=$(u32 "$stub" 60)
[ "$(u32 "$stub" $((pe + 8)))" = 0 ] || fail "the stub's PE header carries a link time stamp"

packit() {
  env -u SOURCE_DATE_EPOCH "$pack" installer --stub "$stub" --payload "$payload" \
    --config "$sample/InstallConfig.xml" --lang-cn "$sample/lang/InstallConfig_CN.xml" \
    --lang-tc "$sample/lang/InstallConfig_TC.xml" --lang-en "$sample/lang/InstallConfig_EN.xml" \
    --key "$key" "$@"
}

packit -o "$work/first.exe"
sleep 1.5
packit -o "$work/second.exe"
cmp "$work/first.exe" "$work/second.exe" || fail "two runs of the packer differ"

openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj '/CN=Vantor test signer' \
  -keyout "$work/sign.key" -out "$work/sign.crt" 2>/dev/null
packit --sign-cert "$work/sign.crt" --sign-key "$work/sign.key" -o "$work/signed1.exe"
sleep 1.5
packit --sign-cert "$work/sign.crt" --sign-key "$work/sign.key" -o "$work/signed2.exe"
cmp "$work/signed1.exe" "$work/signed2.exe" || fail "two signed runs differ"
osslsigncode verify -CAfile "$work/sign.crt" -in "$work/signed1.exe" > "$work/verify.log" 2>&1 ||
  { cat "$work/verify.log"; fail "the signed Setup.exe does not verify"; }

# One bit of the package's closing text flipped.
at=$(grep -obUaF 'This is a file list .' "$work/signed1.exe" | head -1 | cut -d: -f1)
[ -n "$at" ] || fail "no package in the signed Setup.exe"
cp "$work/signed1.exe" "$work/changed.exe"
printf 'I' | dd of="$work/changed.exe" bs=1 seek="$at" conv=notrunc status=none
cmp -s "$work/signed1.exe" "$work/changed.exe" && fail "the byte was not changed"
if osslsigncode verify -CAfile "$work/sign.crt" -in "$work/changed.exe" > "$work/verify.log" 2>&1; then
  fail "a Setup.exe changed after signing still verifies"
fi
rm -rf "$work"
echo "reproducible-setup: ok"
