#!/usr/bin/env bash
# Installs what is missing (Debian), builds, and starts ostrevane on the
# registry file: $OSTREVANE_REGISTRY, else ~/.local/share/ostrevane/registry.reg.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
install_packages build-essential cmake libncurses-dev
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DOSTREVANE_TESTS=OFF >/dev/null
cmake --build build/release --target ostrevane -j "$(nproc)" >/dev/null
exec build/release/ostrevane
