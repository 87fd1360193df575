#!/usr/bin/env bash
# The tool's own folders include the framework, each other and the standard
# library only: never a platform, windows.h or curses, however it is written.
# A quoted include must name a file of the tool or the framework that exists
# (from the tree's root, or beside the including file); an angled one a
# standard C++ header, which has no extension.
set -euo pipefail
cd "$(dirname "$0")/.."
bad=""
for source in app/* dialog/* registry/*; do
    while IFS= read -r line; do
        header=$(sed -nE 's/^\s*#\s*include\s*([<"][^>"]+[>"]).*/\1/p' <<< "$line")
        name=${header:1:${#header}-2}
        case "$header" in
            \"framework/*\" | \"registry/*\" | \"dialog/*\" | \"app/*\" | \"res/*\")
                [ -f "$name" ] && continue ;;
            \"*/*\") ;;
            \"*\") [ -f "$(dirname "$source")/$name" ] && continue ;;
            \<*\>) [[ "$name" =~ ^[a-z_]+$ ]] && continue ;;
        esac
        bad+="$source: $line"$'\n'
    done < <(grep -E '^\s*#\s*include' "$source" || true)
done
if [ -n "$bad" ]; then
    echo "includes outside the framework:"
    printf '%s' "$bad"
    exit 1
fi
echo "the tool includes framework headers only"
