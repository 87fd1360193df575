#!/usr/bin/env bash
# The .reg store's figures: scan and restore on generated files of 10 MB and
# 100 MB with 10, 10,000 and 100,000 printer subkeys, next to their floors on
# the same file in the same run: `grep -c '^\['` for the scan (its output to a
# file: GNU grep stops at the first match when it writes to /dev/null), and
# `cp` then `sync` for the restore, which flushes its new file before the
# rename. Each time is the median of three runs, from a warm cache; beside it
# the scan's instruction count per MB (callgrind), which does not move with
# the machine or its load.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
install_packages build-essential cmake libncurses-dev python3 bc valgrind
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DOSTREVANE_TESTS=OFF -DOSTREVANE_BENCH=ON >/dev/null
cmake --build "$build" --target reg_bench -j "$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds() { # median wall time of a command, three runs
    local times=()
    for _ in 1 2 3; do
        local start end
        start=$(date +%s.%N)
        "$@" >"$work/out"
        end=$(date +%s.%N)
        times+=("$(echo "$end - $start" | bc)")
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n 2p
}

printf '%-6s %-8s | %-7s %-7s | %-7s %-5s %-9s %-9s | %-7s %-9s %-5s %-9s\n' \
    size subkeys grep cp+sync scan ratio Minstr/MB peak/file restore ratio writes peak/file
for size_mb in 10 100; do
    for subkeys in 10 10000 100000; do
        file=$work/registry.reg
        /usr/bin/python3 bench/make_registry.py "$file" $((size_mb * 1000000)) "$subkeys"
        bytes=$(stat -c %s "$file")
        cat "$file" >/dev/null
        grep_s=$(seconds grep -c '^\[' "$file")
        cp_s=$(seconds sh -c 'cp "$0" "$1" && sync' "$file" "$work/copy.reg")
        scan_s=$(seconds "$build/reg_bench" scan "$file")
        scan_kb=$("$build/reg_bench" scan "$file" | sed 's/.*peak_kb=//')
        instructions=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$build/reg_bench" scan "$file" 2>&1 |
                       sed -n 's/.*Collected : *//p')
        restore_times=()
        for _ in 1 2 3; do
            cp "$file" "$work/restore.reg"
            line=$("$build/reg_bench" restore "$work/restore.reg")
            restore_times+=("$(echo "$line" | sed 's/.*seconds=\([0-9.]*\).*/\1/')")
            writes=$(echo "$line" | sed 's/.*writes=\([0-9]*\).*/\1/')
            restore_kb=$(echo "$line" | sed 's/.*peak_kb=//')
        done
        restore_s=$(printf '%s\n' "${restore_times[@]}" | sort -n | sed -n 2p)
        printf '%-6s %-8s | %-7.3f %-7.3f | %-7.3f %-5.2f %-9.1f %-9.2f | %-7.3f %-9.2f %-5s %-9.2f\n' \
            "${size_mb}MB" "$subkeys" "$grep_s" "$cp_s" "$scan_s" "$(echo "$scan_s / $grep_s" | bc -l)" \
            "$(echo "$instructions / ($bytes / 1000000) / 1000000" | bc -l)" \
            "$(echo "$scan_kb * 1024 / $bytes" | bc -l)" "$restore_s" "$(echo "$restore_s / $cp_s" | bc -l)" \
            "$writes" "$(echo "$restore_kb * 1024 / $bytes" | bc -l)"
    done
done
