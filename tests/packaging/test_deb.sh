#!/usr/bin/env bash
# The Debian packages as an administrator meets them: lintian finds no error
# or warning, the amd64 package installs with dpkg, its program and man page
# work, and it removes cleanly; the armhf program runs under qemu-user.
# usage: tests/packaging/test_deb.sh DIST VERSION
set -euo pipefail
dist=$1 version=$2
amd64=$dist/ostrevane_${version}_amd64.deb
armhf=$dist/ostrevane_${version}_armhf.deb
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "test_deb: $*" >&2; exit 1; }

# The package's version is the CMake project's; the changelog must say the same.
root=$(dirname "$0")/../..
changelog=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
[ "$changelog" = "$("$root/scripts/version.sh")" ] || fail "debian/changelog says $changelog"

lintian --pedantic --fail-on error,warning "$amd64" "$armhf"

dpkg -i "$amd64" >/dev/null
[ "$(ostrevane --version)" = "ostrevane $version" ] || fail "--version says '$(ostrevane --version)'"
cp "$root/examples/device.reg" "$work/device.reg"
listing=$(ostrevane --list "$work/device.reg")
grep -qx "$work/device.reg: valid: PCL Laser" <<< "$listing" || fail "--list printed: $listing"
grep -qx "$work/device.reg: invalid: HP Mobile" <<< "$listing" || fail "--list printed: $listing"
[ "$(man -w ostrevane)" = /usr/share/man/man1/ostrevane.1.gz ] || fail "man -w ostrevane: $(man -w ostrevane 2>&1)"
# bash-completion finds the completion by the command's name, and it works
# (zsh's and fish's are tested installed by autopkgtest: debian/tests).
completion=/usr/share/bash-completion/completions/ostrevane
offered=$(bash -c 'source /usr/share/bash-completion/bash_completion && __load_completion ostrevane &&
    COMP_WORDS=(ostrevane --rest) COMP_CWORD=1 COMP_LINE="ostrevane --rest" COMP_POINT=16 &&
    { _comp_ostrevane ostrevane --rest ostrevane; echo "${COMPREPLY[*]}"; }' 2>&1) || true
[ "$offered" = --restore ] || fail "the installed completion offers '$offered' for --rest"
dpkg -r ostrevane >/dev/null
! command -v ostrevane >/dev/null || fail "ostrevane is still installed"
[ ! -e /usr/share/man/man1/ostrevane.1.gz ] || fail "the man page is left behind"
for left in "$completion" /usr/share/zsh/vendor-completions/_ostrevane /usr/share/fish/vendor_completions.d/ostrevane.fish; do
    [ ! -e "$left" ] || fail "$left is left behind"
done

# The ARM program from its package, under the emulator with the multiarch
# libraries (through the ARM loader, as the armhf tests run).
dpkg-deb -x "$armhf" "$work/armhf"
file -b "$work/armhf/usr/bin/ostrevane" | grep -q 'ARM, EABI5' || fail "not an ARM program: $(file -b "$work/armhf/usr/bin/ostrevane")"
armhf_version=$(qemu-arm /usr/arm-linux-gnueabihf/lib/ld-linux-armhf.so.3 \
    --library-path /usr/lib/arm-linux-gnueabihf:/usr/arm-linux-gnueabihf/lib "$work/armhf/usr/bin/ostrevane" --version)
[ "$armhf_version" = "ostrevane $version" ] || fail "armhf --version says '$armhf_version'"
echo "test_deb: both packages pass"
