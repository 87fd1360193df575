#!/usr/bin/env bash
# The .reg store's figures: scan and restore on generated files of 10 MB and
# 100 MB with 10, 10,000 and 100,000 printer subkeys, and the 100 MB file of
# 10,000 subkeys as regedit writes it (UTF-16LE), next to their floors on the
# same file in the same run: `grep -c '^\['` for the scan (its output to a
# file: GNU grep stops at the first match when it writes to /dev/null; for
# UTF-16, where grep is slow, `wc -l`), and a durable copy for the restore,
# which flushes its new file and its directory (bench/DurableCopy.cpp: the
# copy, then fsync of the file and of its directory). Each time is the
# median of RUNS runs (seven unless told), the floors and the scan taken in
# turn, from a warm cache; beside it the scan's instruction
# count per byte (callgrind), which does not move with the machine or its
# load. A second table sets the scan's instructions beside its floor's, each
# counted by callgrind in the same run, on the files the reader is measured
# by: 20 MB of 2,000 subkeys (the density of 100 MB of 10,000), the same in
# UTF-16LE, and 10 MB of 100,000 subkeys.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
install_packages build-essential cmake libncurses-dev python3 bc valgrind
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DOSTREVANE_TESTS=OFF -DOSTREVANE_BENCH=ON >/dev/null
cmake --build "$build" --target reg_bench durable_copy -j "$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

runs=${RUNS:-7}

once() { # the wall time of one run of a command
    local start end
    start=$(date +%s.%N)
    "$@" >"$work/out"
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

median() { # of the numbers given
    printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"
}

printf '%-10s %-8s | %-7s %-7s | %-7s %-5s %-10s %-9s | %-7s %-5s %-6s %-9s\n' \
    file subkeys floor durable scan ratio instr/byte peak/file restore ratio writes peak/file

# One row: the file's scan next to the floor command given, its restore next
# to a durable copy of it.
row() {
    local label=$1 subkeys=$2 file=$3
    shift 3
    local bytes floor_s durable_s scan_s scan_kb instructions restore_times=() line writes restore_kb restore_s
    bytes=$(stat -c %s "$file")
    cat "$file" >/dev/null
    mkdir -p "$work/durable"
    # The floors and the scan in turn, so that a load on the machine that
    # comes and goes falls on all of them alike.
    local floor_times=() durable_times=() scan_times=()
    for ((i = 0; i < runs; i++)); do
        floor_times+=("$(once "$@" "$file")")
        durable_times+=("$(once "$build/durable_copy" "$work/durable" "$file")")
        scan_times+=("$(once "$build/reg_bench" scan "$file")")
    done
    floor_s=$(median "${floor_times[@]}")
    durable_s=$(median "${durable_times[@]}")
    scan_s=$(median "${scan_times[@]}")
    scan_kb=$("$build/reg_bench" scan "$file" | sed 's/.*peak_kb=//')
    instructions=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$build/reg_bench" scan "$file" 2>&1 |
                   sed -n 's/.*Collected : *//p')
    for ((i = 0; i < runs; i++)); do
        cp "$file" "$work/restore.reg"
        line=$("$build/reg_bench" restore "$work/restore.reg")
        restore_times+=("$(echo "$line" | sed 's/.*seconds=\([0-9.]*\).*/\1/')")
        writes=$(echo "$line" | sed 's/.*writes=\([0-9]*\).*/\1/')
        restore_kb=$(echo "$line" | sed 's/.*peak_kb=//')
    done
    restore_s=$(median "${restore_times[@]}")
    printf '%-10s %-8s | %-7.3f %-7.3f | %-7.3f %-5.2f %-10.2f %-9.2f | %-7.3f %-5.2f %-6s %-9.2f\n' \
        "$label" "$subkeys" "$floor_s" "$durable_s" "$scan_s" "$(echo "$scan_s / $floor_s" | bc -l)" \
        "$(echo "$instructions / $bytes" | bc -l)" "$(echo "$scan_kb * 1024 / $bytes" | bc -l)" \
        "$restore_s" "$(echo "$restore_s / $durable_s" | bc -l)" "$writes" "$(echo "$restore_kb * 1024 / $bytes" | bc -l)"
}

to_utf16() { # the same registry as regedit writes it: UTF-16LE with its mark
    /usr/bin/python3 - "$1" "$2" <<'PYTHON'
import sys
text = open(sys.argv[1], "rb").read().decode("ascii").replace("REGEDIT4", "Windows Registry Editor Version 5.00", 1)
open(sys.argv[2], "wb").write(b"\xff\xfe" + text.encode("utf-16-le"))
PYTHON
}

for size_mb in 10 100; do
    for subkeys in 10 10000 100000; do
        file=$work/registry.reg
        /usr/bin/python3 bench/make_registry.py "$file" $((size_mb * 1000000)) "$subkeys"
        row "${size_mb}MB" "$subkeys" "$file" grep -c '^\['
    done
done
# The same 100 MB of 10,000 subkeys as regedit writes it: UTF-16LE with its
# mark, CRLF. Its floor is wc -l.
/usr/bin/python3 bench/make_registry.py "$work/ascii.reg" 100000000 10000
to_utf16 "$work/ascii.reg" "$work/utf16.reg"
row "100MB-u16" 10000 "$work/utf16.reg" wc -l
rm -f "$work/ascii.reg" "$work/utf16.reg"

instructions_of() { # callgrind's count for one run of a command, its output to a file
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >"$work/out" | sed -n 's/.*Collected : *//p'
}

echo
printf '%-10s %-8s | %-11s %-10s | %-11s %-10s %-6s | %-7s %-7s %-5s\n' \
    file subkeys scan_instr instr/byte floor_instr floor/byte ratio scan floor ratio

# One row: the scan's instructions and time next to the floor command's.
per_byte_row() {
    local label=$1 subkeys=$2 file=$3
    shift 3
    local bytes scan_instr floor_instr scan_times=() floor_times=() scan_s floor_s
    bytes=$(stat -c %s "$file")
    scan_instr=$(instructions_of "$build/reg_bench" scan "$file")
    floor_instr=$(instructions_of "$@" "$file")
    cat "$file" >/dev/null
    for ((i = 0; i < runs; i++)); do
        floor_times+=("$(once "$@" "$file")")
        scan_times+=("$(once "$build/reg_bench" scan "$file")")
    done
    floor_s=$(median "${floor_times[@]}")
    scan_s=$(median "${scan_times[@]}")
    printf '%-10s %-8s | %-11s %-10.2f | %-11s %-10.2f %-6.2f | %-7.3f %-7.3f %-5.2f\n' \
        "$label" "$subkeys" "$scan_instr" "$(echo "$scan_instr / $bytes" | bc -l)" \
        "$floor_instr" "$(echo "$floor_instr / $bytes" | bc -l)" "$(echo "$scan_instr / $floor_instr" | bc -l)" \
        "$scan_s" "$floor_s" "$(echo "$scan_s / $floor_s" | bc -l)"
}

/usr/bin/python3 bench/make_registry.py "$work/20mb.reg" 20000000 2000
per_byte_row "20MB" 2000 "$work/20mb.reg" grep -c '^\['
to_utf16 "$work/20mb.reg" "$work/20mb-u16.reg"
per_byte_row "20MB-u16" 2000 "$work/20mb-u16.reg" wc -l
/usr/bin/python3 bench/make_registry.py "$work/10mb.reg" 10000000 100000
per_byte_row "10MB" 100000 "$work/10mb.reg" grep -c '^\['
