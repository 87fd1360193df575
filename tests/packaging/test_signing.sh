#!/usr/bin/env bash
# Signing with an organisation's certificate, as scripts/package.sh takes it:
# a throwaway certificate authority and a code-signing certificate made
# here; the packages built with them, once from PEM text in the environment
# and once (a newer version) from a PKCS#12 file with a password file; then
# ostrevane.exe, the ostrevane.exe inside the .msi and the .msi verified
# against that authority, and each verified again after a byte of it changed.
# The signed release rebuilt without the key, its signatures attached, is the
# same files; a signature attached to other bytes is refused.
# usage: tests/packaging/test_signing.sh OUT VERSION NEWER_VERSION
#   leaves OUT/pem/ostrevane-VERSION-x64.msi and OUT/pkcs12/ostrevane-NEWER-x64.msi
set -euo pipefail
out=$(realpath "$1") version=$2 newer=$3
root=$(realpath "$(dirname "$0")/../..")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "test_signing: $*" >&2; exit 1; }

# The authority, and a certificate for signing code that it issued.
cd "$work"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Ostrevane Test CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=Ostrevane Test Publisher" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > signer.ext
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile signer.ext \
    -out signer.pem 2>/dev/null
echo "a password" > password
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -passout file:password -out signer.p12

verify() { osslsigncode verify -CAfile "$work/ca.pem" -in "$1" >"$work/verify.log" 2>&1; }
must_verify() { # FILE WHAT
    verify "$1" || { cat "$work/verify.log" >&2; fail "$2 does not verify"; }
}
check_signed() { # DIR VERSION
    local exe=$1/ostrevane-$2-x64.exe msi=$1/ostrevane-$2-x64.msi
    must_verify "$exe" "$exe"
    must_verify "$msi" "$msi"
    mkdir -p "$work/extracted-$2"
    (cd "$work/extracted-$2" && msiextract "$msi" >/dev/null)
    must_verify "$work/extracted-$2/Ostrevane/ostrevane.exe" "the ostrevane.exe inside $msi"
    cmp -s "$exe" "$work/extracted-$2/Ostrevane/ostrevane.exe" || fail "the .msi holds another ostrevane.exe"
    # A byte changed after signing, in the code or in the installer's cabinet.
    for file in "$exe" "$msi"; do
        cp "$file" "$work/changed"
        local size
        size=$(stat -c %s "$file")
        printf '\x5a' | dd of="$work/changed" bs=1 seek=$((size / 2)) conv=notrunc 2>/dev/null
        cmp -s "$file" "$work/changed" && printf '\x5b' | dd of="$work/changed" bs=1 seek=$((size / 2)) conv=notrunc 2>/dev/null
        ! verify "$work/changed" || fail "$(basename "$file") still verifies with a byte changed"
    done
}

cd "$root"
signing_log=$work/pem.log
OSTREVANE_SIGN_CERT_PEM=$(cat "$work/signer.pem" "$work/ca.pem") OSTREVANE_SIGN_KEY_PEM=$(cat "$work/signer.key") \
    OSTREVANE_DIST=$out/pem scripts/package.sh msi >"$signing_log" 2>&1 || { tail -n 40 "$signing_log" >&2; fail "package.sh with PEM failed"; }
grep -q "are signed" "$signing_log" || fail "package.sh did not say that it signed: $(tail -n 3 "$signing_log")"
check_signed "$out/pem" "$version"

# Rebuilt by somebody without the key: the release's signatures attached.
for kind in exe msi; do
    osslsigncode extract-signature -in "$out/pem/ostrevane-$version-x64.$kind" -out "$work/$kind.p7" >/dev/null
done
OSTREVANE_EXE_SIGNATURE=$work/exe.p7 OSTREVANE_MSI_SIGNATURE=$work/msi.p7 OSTREVANE_DIST=$work/rebuilt \
    scripts/package.sh msi >"$work/rebuilt.log" 2>&1 || { tail -n 40 "$work/rebuilt.log" >&2; fail "the rebuild failed"; }
for kind in exe msi; do
    cmp "$out/pem/ostrevane-$version-x64.$kind" "$work/rebuilt/ostrevane-$version-x64.$kind" ||
        fail "the .$kind rebuilt with the release's signature is not the release"
done

OSTREVANE_SIGN_PKCS12=$work/signer.p12 OSTREVANE_SIGN_PASSWORD_FILE=$work/password OSTREVANE_VERSION=$newer \
    OSTREVANE_DIST=$out/pkcs12 scripts/package.sh msi >"$work/pkcs12.log" 2>&1 ||
    { tail -n 40 "$work/pkcs12.log" >&2; fail "package.sh with PKCS#12 failed"; }
check_signed "$out/pkcs12" "$newer"

# A certificate from another authority does not verify against this one.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/other.key" -out "$work/other.pem" -days 2 \
    -subj "/CN=Another CA" 2>/dev/null
! osslsigncode verify -CAfile "$work/other.pem" -in "$out/pem/ostrevane-$version-x64.msi" >/dev/null 2>&1 ||
    fail "the .msi verifies against an authority that did not sign it"
# A half-given certificate is refused before anything is built.
if OSTREVANE_SIGN_CERT_PEM=x OSTREVANE_DIST=$work/none scripts/package.sh msi >"$work/half.log" 2>&1; then
    fail "package.sh took a certificate without its key"
fi
grep -q "go together" "$work/half.log" || fail "package.sh said: $(tail -n 2 "$work/half.log")"
# A signature of another version's ostrevane.exe is not attached to this one.
if OSTREVANE_EXE_SIGNATURE=$work/exe.p7 OSTREVANE_MSI_SIGNATURE=$work/msi.p7 OSTREVANE_VERSION=$newer \
    OSTREVANE_DIST=$work/other scripts/package.sh msi >"$work/other.log" 2>&1; then
    fail "package.sh attached a signature of other bytes"
fi
grep -q "is not a signature of this build's ostrevane.exe" "$work/other.log" || fail "package.sh said: $(tail -n 2 "$work/other.log")"
# A time-stamp server that takes the connection and never answers: the
# release fails within its limit, signing nothing into dist/, and leaves no
# key behind in its temporary files.
/usr/bin/python3 -c '
import socket, sys
server = socket.create_server(("127.0.0.1", 0))
print(server.getsockname()[1], flush=True)
held = []
while True:
    held.append(server.accept()[0])
' > "$work/port" &
listener=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
mkdir "$work/tmp"
status=0
OSTREVANE_SIGN_CERT_PEM=$(cat "$work/signer.pem" "$work/ca.pem") OSTREVANE_SIGN_KEY_PEM=$(cat "$work/signer.key") \
    OSTREVANE_TIMESTAMP_URL=http://127.0.0.1:$(cat "$work/port")/ OSTREVANE_TIMESTAMP_TIMEOUT=5 TMPDIR=$work/tmp \
    OSTREVANE_DIST=$work/stalled timeout 600 scripts/package.sh msi >"$work/stalled.log" 2>&1 || status=$?
kill "$listener"
[ "$status" -ne 124 ] || fail "package.sh did not end with a time-stamp server that never answers"
[ "$status" -ne 0 ] || fail "package.sh said it signed without a time stamp"
grep -q "did not answer) and was stopped; nothing is signed" "$work/stalled.log" ||
    fail "package.sh said: $(tail -n 3 "$work/stalled.log")"
[ -z "$(ls "$work/stalled" 2>/dev/null)" ] || fail "dist/ holds $(ls "$work/stalled") after a failed signing"
[ -z "$(ls -A "$work/tmp")" ] || fail "package.sh left $(ls -A "$work/tmp") behind"
echo "test_signing: signed with PEM and with PKCS#12; the .exe, its copy in the .msi and the .msi verify"
