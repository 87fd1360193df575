#!/usr/bin/env bash
# Installs what packaging needs (Debian) and makes the packages into dist/:
#   ostrevane_<version>_amd64.deb   the Linux program and its man page
#   ostrevane_<version>_armhf.deb   the same, cross-built for 32-bit ARM
#   ostrevane-<version>-x64.msi     ostrevane.exe for Windows, per machine
# The Debian build runs the tests unless DEB_BUILD_OPTIONS holds nocheck;
# the cross build cannot run them (they are run under qemu by scripts/test.sh).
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
    python3 python3-pexpect python3-pyte libwin-hivex-perl chntpw jq bash-completion crossbuild-essential-armhf libncurses-dev:armhf libstdc++6:armhf \
    g++-mingw-w64-x86-64 wixl

version=${OSTREVANE_VERSION:-$(scripts/version.sh)}
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "package.sh: bad version '$version'" >&2; exit 2; }
kinds=("${@:-deb msi}")
kinds=" ${kinds[*]} "
dist=${OSTREVANE_DIST:-$PWD/dist}
mkdir -p "$dist"
work=$(mktemp -d)
chmod 755 "$work"   # the tests run the program as an unprivileged user too
trap 'rm -rf "$work"' EXIT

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
    IFS=. read -r major minor patch tweak <<< "$version"
    # wixl takes the sources' paths relative to where it runs.
    (cd "$work/win32" && wixl -a x64 -D Version="$version" -D SameVersionEnd="$major.$minor.$((patch + 1))" \
        -D Tweak="$tweak" \
        -D Exe=build/ostrevane.exe -D SourceDir="ostrevane-$version" \
        -o "$dist/ostrevane-$version-x64.msi" "ostrevane-$version/packaging/windows/ostrevane.wxs")
fi
ls -l "$dist"/ostrevane*"$version"*
