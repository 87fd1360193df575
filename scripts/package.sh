#!/usr/bin/env bash
# Installs what packaging needs (Debian) and makes the packages into dist/:
#   ostrevane_<version>_amd64.deb   the Linux program and its man page
#   ostrevane_<version>_armhf.deb   the same, cross-built for 32-bit ARM
#   ostrevane-<version>-x64.msi     ostrevane.exe for Windows, per machine
# The Debian build runs the tests unless DEB_BUILD_OPTIONS holds nocheck;
# the cross build cannot run them (they are run under qemu by scripts/test.sh).
#   ostrevane-<version>-x64.exe     the same ostrevane.exe on its own
#   ostrevane-<version>.cdx.json    the bill of materials (CycloneDX 1.5) of these
#
# Reproducible: two builds of one source give the same files, wherever and
# whenever they run. Every date in them is SOURCE_DATE_EPOCH, by default the
# date of the last entry of debian/changelog.
#
# Signed, when given a code-signing certificate, only ever through the
# environment (never on a command line, where other users see it):
#   OSTREVANE_SIGN_CERT_PEM and OSTREVANE_SIGN_KEY_PEM   the certificate (with
#       its chain) and its private key, as PEM text
#   or OSTREVANE_SIGN_PKCS12   the path of a PKCS#12 file holding both
#   OSTREVANE_SIGN_PASSWORD_FILE   a file holding the key's password, if it has one
#   OSTREVANE_TIMESTAMP_URL   an RFC 3161 time-stamp server, only when named
#   OSTREVANE_TIMESTAMP_TIMEOUT   seconds a signing may take, time stamp
#       included, before the release fails (60 by default)
# ostrevane.exe is signed before it goes into the .msi, then the .msi.
# To rebuild a signed release without its key, attach its signatures instead
# (taken from it by osslsigncode extract-signature):
#   OSTREVANE_EXE_SIGNATURE and OSTREVANE_MSI_SIGNATURE
#
# usage: scripts/package.sh [deb] [msi]     (both when none is named)
# OSTREVANE_VERSION=X.Y.Z.W overrides the CMake project's version and
# OSTREVANE_DIST the folder, for trying an upgrade (the packaging test makes
# a higher version this way).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
add_architecture armhf
install_packages build-essential cmake debhelper dpkg-dev fakeroot libncurses-dev libgtest-dev \
    python3 python3-pexpect python3-pyte libwin-hivex-perl chntpw jq bash-completion zsh fish crossbuild-essential-armhf libncurses-dev:armhf libstdc++6:armhf \
    g++-mingw-w64-x86-64 wixl python3-olefile osslsigncode

version=${OSTREVANE_VERSION:-$(scripts/version.sh)}
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "package.sh: bad version '$version'" >&2; exit 2; }
kinds=("${@:-deb msi}")
kinds=" ${kinds[*]} "
dist=${OSTREVANE_DIST:-$PWD/dist}
mkdir -p "$dist"
work=$(mktemp -d)
chmod 755 "$work"   # the tests run the program as an unprivileged user too
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l debian/changelog -S Timestamp)}
[[ "$SOURCE_DATE_EPOCH" =~ ^[0-9]+$ ]] || { echo "package.sh: bad SOURCE_DATE_EPOCH '$SOURCE_DATE_EPOCH'" >&2; exit 2; }

# The signing certificate, from the environment; none: the files are unsigned.
signing=()
if [ -n "${OSTREVANE_SIGN_PKCS12:-}" ]; then
    [ -r "$OSTREVANE_SIGN_PKCS12" ] || { echo "package.sh: cannot read OSTREVANE_SIGN_PKCS12 ($OSTREVANE_SIGN_PKCS12)" >&2; exit 2; }
    signing=(-pkcs12 "$OSTREVANE_SIGN_PKCS12")
elif [ -n "${OSTREVANE_SIGN_CERT_PEM:-}${OSTREVANE_SIGN_KEY_PEM:-}" ]; then
    [ -n "${OSTREVANE_SIGN_CERT_PEM:-}" ] && [ -n "${OSTREVANE_SIGN_KEY_PEM:-}" ] ||
        { echo "package.sh: OSTREVANE_SIGN_CERT_PEM and OSTREVANE_SIGN_KEY_PEM go together" >&2; exit 2; }
    mkdir -m 700 "$work/signing"
    printf '%s\n' "$OSTREVANE_SIGN_CERT_PEM" > "$work/signing/certificate.pem"
    (umask 077 && printf '%s\n' "$OSTREVANE_SIGN_KEY_PEM" > "$work/signing/key.pem")
    signing=(-certs "$work/signing/certificate.pem" -key "$work/signing/key.pem")
fi
attaching=${OSTREVANE_EXE_SIGNATURE:-}${OSTREVANE_MSI_SIGNATURE:-}
if [ -n "$attaching" ] && { [ ${#signing[@]} -gt 0 ] || [ -z "${OSTREVANE_EXE_SIGNATURE:-}" ] ||
                            [ -z "${OSTREVANE_MSI_SIGNATURE:-}" ]; }; then
    echo "package.sh: OSTREVANE_EXE_SIGNATURE and OSTREVANE_MSI_SIGNATURE go together, without a certificate" >&2
    exit 2
fi
if [ ${#signing[@]} -gt 0 ]; then
    if [ -n "${OSTREVANE_SIGN_PASSWORD_FILE:-}" ]; then
        [ -r "$OSTREVANE_SIGN_PASSWORD_FILE" ] ||
            { echo "package.sh: cannot read OSTREVANE_SIGN_PASSWORD_FILE ($OSTREVANE_SIGN_PASSWORD_FILE)" >&2; exit 2; }
        signing+=(-readpass "$OSTREVANE_SIGN_PASSWORD_FILE")
    fi
    if [ -n "${OSTREVANE_TIMESTAMP_URL:-}" ]; then
        signing+=(-ts "$OSTREVANE_TIMESTAMP_URL")
    fi
fi
signing_timeout=${OSTREVANE_TIMESTAMP_TIMEOUT:-60}
[[ "$signing_timeout" =~ ^[1-9][0-9]{0,5}$ ]] ||
    { echo "package.sh: OSTREVANE_TIMESTAMP_TIMEOUT is a number of seconds, not '$signing_timeout'" >&2; exit 2; }

# Signs a Windows file in place with the certificate, when there is one, or
# attaches the signature given for it.
sign() { # FILE SIGNATURE
    if [ ${#signing[@]} -gt 0 ]; then
        # A time-stamp server that never answers must not hold the release.
        local status=0
        timeout -k 10 "$signing_timeout" osslsigncode sign "${signing[@]}" -h sha256 -n Ostrevane \
            -in "$1" -out "$1.signed" >"$work/sign.log" 2>&1 || status=$?
        if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
            rm -f "$1.signed"
            echo "package.sh: signing $(basename "$1") took more than $signing_timeout s" \
                "${OSTREVANE_TIMESTAMP_URL:+(the time-stamp server $OSTREVANE_TIMESTAMP_URL did not answer) }and was" \
                "stopped; nothing is signed (OSTREVANE_TIMESTAMP_TIMEOUT sets the limit)" >&2
            return 1
        elif [ "$status" -ne 0 ]; then
            rm -f "$1.signed"
            tail -n 60 "$work/sign.log" >&2
            echo "package.sh: failed: osslsigncode sign $(basename "$1")" >&2
            return 1
        fi
    elif [ -n "$2" ]; then
        # It fails where it cannot verify the certificate's chain (and flags
        # the PE checksum it is about to set), which is not its task here; a
        # signature of other bytes is: the digest it calculates differs.
        osslsigncode attach-signature -sigin "$2" -in "$1" -out "$1.signed" >"$work/attach.log" 2>&1 || true
        if [ ! -s "$1.signed" ] || grep -Eq "Calculated (message digest|DigitalSignature) .*MISMATCH" "$work/attach.log"; then
            grep -E "digest|DigitalSignature" "$work/attach.log" >&2 || true
            echo "package.sh: $2 is not a signature of this build's $(basename "$1")" >&2
            return 1
        fi
    else
        return 0
    fi
    mv "$1.signed" "$1"
}

# dpkg-buildpackage writes beside the source tree: build from a copy of it.
source_copy() {
    local copy="$work/$1/ostrevane-$version"
    mkdir -p "$copy"
    tar --exclude=./build --exclude=./dist --exclude=./.git -cf - . | tar -xf - -C "$copy"
    if [ -n "${OSTREVANE_VERSION:-}" ]; then
        sed -i "s/^project(Ostrevane VERSION [0-9.]*/project(Ostrevane VERSION $version/" "$copy/CMakeLists.txt"
        sed -i "1s/([0-9.]*)/($version)/" "$copy/debian/changelog"
    fi
    echo "$copy"
}

# Each build's output goes to a log, shown when it fails.
quietly() {
    local log="$work/$1.log"; shift
    "$@" >"$log" 2>&1 || { tail -n 60 "$log" >&2; echo "package.sh: failed: $*" >&2; return 1; }
}

if [[ "$kinds" == *" deb "* ]]; then
for arch in amd64 armhf; do
    copy=$(source_copy "$arch")
    if [ "$arch" = "$(dpkg --print-architecture)" ]; then
        (cd "$copy" && quietly "$arch" dpkg-buildpackage -us -uc -b)
    else
        (cd "$copy" && DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" \
            quietly "$arch" dpkg-buildpackage -us -uc -b -a"$arch" -Pcross,nocheck)
    fi
    mv "$work/$arch/ostrevane_${version}_$arch.deb" "$dist/"
done
fi

# The Windows installer: ostrevane.exe, cross-compiled, in an .msi.
if [[ "$kinds" == *" msi "* ]]; then
    copy=$(source_copy win32)
    cmake -S "$copy" -B "$work/win32/build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=Release -DOSTREVANE_TESTS=OFF >/dev/null
    quietly win32 cmake --build "$work/win32/build" --target ostrevane -j "$(nproc)"
    exe=$work/win32/build/ostrevane.exe
    sign "$exe" "${OSTREVANE_EXE_SIGNATURE:-}"
    IFS=. read -r major minor patch tweak <<< "$version"
    # One product and one package code for each version, from the product's
    # upgrade code (which never changes) and the version.
    upgrade_code=5B69C9B6-9C05-4F9E-8BAB-24604F4DF0EE
    code_of() { /usr/bin/python3 -c 'import sys, uuid; print(uuid.uuid5(uuid.UUID(sys.argv[1]), sys.argv[2]))' "$upgrade_code" "$1"; }
    # The cabinet keeps each file's time: the same for every build.
    touch -d "@$SOURCE_DATE_EPOCH" "$exe" "$copy/LICENSE" "$copy/res/ostrevane.ico"
    msi=$work/win32/ostrevane-$version-x64.msi
    # wixl takes the sources' paths relative to where it runs.
    (cd "$work/win32" && quietly wixl wixl -a x64 -D Version="$version" -D SameVersionEnd="$major.$minor.$((patch + 1))" \
        -D Tweak="$tweak" -D ProductCode="$(code_of "product $version")" \
        -D Exe=build/ostrevane.exe -D SourceDir="ostrevane-$version" \
        -o "$msi" "ostrevane-$version/packaging/windows/ostrevane.wxs")
    /usr/bin/python3 packaging/windows/set_summary.py "$msi" "$(code_of "package $version")" "$SOURCE_DATE_EPOCH"
    sign "$msi" "${OSTREVANE_MSI_SIGNATURE:-}"
    cp "$exe" "$dist/ostrevane-$version-x64.exe"
    mv "$msi" "$dist/"
    if [ ${#signing[@]} -gt 0 ] || [ -n "$attaching" ]; then
        echo "package.sh: ostrevane.exe and the .msi are signed"
    else
        echo "package.sh: ostrevane.exe and the .msi are unsigned: see doc/releases.md, \"Signing the Windows files\""
    fi
fi
# The bill of materials of what this run made (scripts/sbom.py): the source
# commit is HEAD's, or OSTREVANE_COMMIT's where the source is no checkout.
made=()
[[ "$kinds" == *" deb "* ]] && made+=("$dist/ostrevane_${version}_amd64.deb" "$dist/ostrevane_${version}_armhf.deb")
[[ "$kinds" == *" msi "* ]] && made+=("$dist/ostrevane-$version-x64.exe" "$dist/ostrevane-$version-x64.msi")
commit=${OSTREVANE_COMMIT:-$(git rev-parse HEAD 2>/dev/null || true)}
[[ "$commit" =~ ^[0-9a-f]{40}$ ]] ||
    { echo "package.sh: no source commit: build from a git checkout, or set OSTREVANE_COMMIT" >&2; exit 2; }
/usr/bin/python3 scripts/sbom.py "$dist/ostrevane-$version.cdx.json" "$version" "$commit" "$SOURCE_DATE_EPOCH" "${made[@]}"
ls -l "$dist"/ostrevane*"$version"*
