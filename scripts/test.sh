#!/usr/bin/env bash
# Installs what the tests need (Debian), builds, and runs every test: once
# plain, once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
install_packages build-essential cmake libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev \
    python3 python3-pexpect python3-pyte clang

jobs=$(nproc)
for variant in plain sanitize; do
    dir=build/test-$variant
    sanitize=OFF
    [ "$variant" = sanitize ] && sanitize=ON
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DOSTREVANE_SANITIZE=$sanitize >/dev/null
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs")
done
