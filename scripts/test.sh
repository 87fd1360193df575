#!/usr/bin/env bash
# Installs what the tests need (Debian), builds, and runs every test: the
# in-process tests and the terminal program in a pty, once plain and once
# under AddressSanitizer and UndefinedBehaviorSanitizer; ostrevane.exe under
# Wine; the same on 32-bit ARM (armhf) under qemu-user; the Debian packages
# and the Windows installer, installed and removed; a short run of the .reg
# reader's fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
add_architecture armhf
install_packages build-essential cmake libgtest-dev libncurses-dev \
    g++-arm-linux-gnueabihf qemu-user libncurses-dev:armhf libgtest-dev:armhf \
    python3 python3-pexpect python3-pyte clang libclang-rt-dev \
    g++-mingw-w64-x86-64 wine wine64 xvfb xauth fonts-wine python3-pefile \
    lintian man-db file libwin-hivex-perl chntpw locales parallel jq bash-completion zsh fish autopkgtest \
    osslsigncode msitools openssl diffoscope-minimal python3-olefile

jobs=$(nproc)
for variant in plain sanitize; do
    dir=build/test-$variant
    sanitize=OFF
    [ "$variant" = sanitize ] && sanitize=ON
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DOSTREVANE_SANITIZE=$sanitize >/dev/null
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs")
done

# 32-bit ARM: every in-process test and both scripts run the ARM binaries
# under qemu-user (the toolchain file names the emulator for ctest).
cmake -S . -B build/armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-linux-gnueabihf.cmake -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/armhf -j "$jobs"
(cd build/armhf && ctest --output-on-failure -j "$jobs")

# ostrevane.exe, cross-compiled, under Wine with a virtual X server.
cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/win32 -j "$jobs"
# The platform's own objects call only what Windows CE 4.2 also has; the
# desktop-only files (standard output and error, registry links) what the
# desktop adds too.
objects=build/win32/CMakeFiles/ostrevane.dir/platform/win32
/usr/bin/python3 tests/win32/check_calls.py x86_64-w64-mingw32-nm platform/win32/windows-ce-calls.txt \
    $(ls "$objects"/*.obj | grep -v '/Desktop[^/]*\.cpp\.obj$')
/usr/bin/python3 tests/win32/check_calls.py x86_64-w64-mingw32-nm \
    platform/win32/windows-ce-calls.txt+platform/win32/desktop-only-calls.txt "$objects"/Desktop*.cpp.obj
/usr/bin/python3 tests/win32/test_win32.py build/win32/ostrevane.exe build/win32/wine_driver.exe
/usr/bin/python3 tests/win32/test_live_registry.py build/win32/ostrevane.exe build/win32/wine_driver.exe
# Its undo files, and the Linux batch mode's files for a device applied under Wine.
/usr/bin/python3 tests/win32/test_undo.py build/win32/ostrevane.exe build/win32/wine_driver.exe \
    build/test-plain/ostrevane
# The way back held to the restore's standard: undo names, entries refused
# alone, imports refused whole.
/usr/bin/python3 tests/win32/test_way_back.py build/win32/ostrevane.exe build/win32/wine_driver.exe

# The packages, made as a release makes them, then installed, run and
# removed as administrators do: the .deb with dpkg (the armhf program under
# qemu-user), the .msi with msiexec under Wine, and a newer .msi over it.
packaged=$(mktemp)
scripts/package.sh | tee "$packaged"
grep -q "are unsigned" "$packaged" || { echo "package.sh did not say that its files are unsigned" >&2; exit 1; }
rm -f "$packaged"
version=$(scripts/version.sh)
tests/packaging/test_deb.sh dist "$version"
# The installed package as Debian's CI tests it (debian/tests): the null
# runner installs the amd64 .deb here, with what the tests depend on.
autopkgtest --no-built-binaries "dist/ostrevane_${version}_amd64.deb" . -- null
dpkg -r ostrevane >/dev/null
# The bill of materials, checked by the CycloneDX library's validator (npm,
# pinned) under node, and against the files beside it.
command -v npm >/dev/null || install_packages nodejs npm
# Node reads its own bundle of authorities; the system's holds the local ones too.
[ -z "${NODE_EXTRA_CA_CERTS:-}" ] && [ -r /etc/ssl/certs/ca-certificates.crt ] &&
    export NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt
sbom_tools=$(mktemp -d)
(cd "$sbom_tools" && npm install --no-audit --no-fund --loglevel=error @cyclonedx/cyclonedx-library@6.13.1 ajv@8.17.1 \
    ajv-formats@3.0.1 ajv-formats-draft2019@1.6.1)
NODE_PATH=$sbom_tools/node_modules node tests/packaging/check_sbom.js "dist/ostrevane-$version.cdx.json"
rm -rf "$sbom_tools"
# Built again elsewhere, later, otherwise: the same files.
tests/packaging/test_reproducible.sh dist "$version"
# Signed with a throwaway authority's certificate; the signed installers
# install, upgrade and remove as the unsigned ones do.
IFS=. read -r major minor patch tweak <<< "$version"
newer=$major.$minor.$patch.$((tweak + 1))
signed=$(mktemp -d)
tests/packaging/test_signing.sh "$signed" "$version" "$newer"
/usr/bin/python3 tests/packaging/test_msi.py "$signed/pem/ostrevane-$version-x64.msi" \
    "$signed/pkcs12/ostrevane-$newer-x64.msi" "$newer" build/win32/wine_driver.exe
rm -rf "$signed"

# The .reg reader under libFuzzer, briefly; run it longer by hand with
# build/fuzz/reg_fuzz -max_len=16384 -runs=10000000 <corpus-dir> examples
CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREVANE_TESTS=OFF -DOSTREVANE_FUZZ=ON >/dev/null
cmake --build build/fuzz --target reg_fuzz -j "$jobs"
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
build/fuzz/reg_fuzz -max_len=16384 -max_total_time=20 -print_final_stats=1 "$corpus" examples 2>&1 | tail -3
