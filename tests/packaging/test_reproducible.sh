#!/usr/bin/env bash
# Builds the packages a second time, as somebody checking a release would:
# from a copy of the source in another directory, later, under another
# umask, locale and time zone, without the build-time tests. Every file must
# be the same, byte for byte, as the first build's; for one that is not,
# diffoscope names the bytes that differ.
# usage: tests/packaging/test_reproducible.sh DIST VERSION
set -euo pipefail
dist=$(realpath "$1") version=$2
root=$(realpath "$(dirname "$0")/../..")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "test_reproducible: $*" >&2; exit 1; }

files=("ostrevane_${version}_amd64.deb" "ostrevane_${version}_armhf.deb" "ostrevane-$version-x64.exe"
       "ostrevane-$version-x64.msi" "ostrevane-$version.cdx.json")
for file in "${files[@]}"; do
    [ -f "$dist/$file" ] || fail "the first build made no $file"
done

elsewhere=$work/another/place/ostrevane-source
mkdir -p "$elsewhere"
(cd "$root" && tar --exclude=./build --exclude=./dist --exclude=./.git -cf - .) | tar -xf - -C "$elsewhere"
(
    cd "$elsewhere"
    umask 0002
    export LC_ALL=C.UTF-8 LANG=C.UTF-8 TZ=Pacific/Kiritimati DEB_BUILD_OPTIONS=nocheck
    # No checkout here: the commit the release names.
    OSTREVANE_COMMIT=$(git -C "$root" rev-parse HEAD)
    export OSTREVANE_COMMIT
    unset OSTREVANE_SIGN_PKCS12 OSTREVANE_SIGN_CERT_PEM OSTREVANE_SIGN_KEY_PEM
    OSTREVANE_DIST=$work/dist scripts/package.sh >"$work/build.log" 2>&1
) || { tail -n 40 "$work/build.log" >&2; fail "the second build failed"; }

differ=0
for file in "${files[@]}"; do
    if ! cmp -s "$dist/$file" "$work/dist/$file"; then
        echo "test_reproducible: $file differs between the two builds:" >&2
        diffoscope --text - --max-report-size 20000 "$dist/$file" "$work/dist/$file" >&2 || true
        differ=1
    fi
done
[ "$differ" = 0 ] || fail "the builds differ"
echo "test_reproducible: the two builds are the same files: ${files[*]}"
