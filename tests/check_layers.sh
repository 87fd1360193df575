#!/usr/bin/env bash
# The tool's own folders include the framework, each other and the standard
# library only: never a platform, windows.h or curses.
set -euo pipefail
cd "$(dirname "$0")/.."
bad=$(grep -HnE '^\s*#\s*include' app/* dialog/* registry/* |
      grep -vE '#\s*include\s*"(framework|registry|dialog|app|res)/[^"]+"' |
      grep -vE '#\s*include\s*"[A-Za-z]+\.h"' |
      grep -vE '#\s*include\s*<[a-z_]+>' || true)
if [ -n "$bad" ]; then
    echo "includes outside the framework:"
    echo "$bad"
    exit 1
fi
echo "the tool includes framework headers only"
