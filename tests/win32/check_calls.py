#!/usr/bin/python3
"""Fails when an object of the Windows platform imports a Windows call that is
not on the lists given: platform/win32/windows-ce-calls.txt, the calls Windows
CE 4.2 also has, and for the one desktop-only file desktop-only-calls.txt too.
Reads the objects' undefined symbols (the MinGW runtime's own are not looked
at: a Windows CE toolchain brings its own).
usage: check_calls.py NM LIST[+LIST...] OBJECT..."""
import subprocess
import sys

nm, allowed_path, objects = sys.argv[1], sys.argv[2], sys.argv[3:]
if not objects:
    sys.exit("check_calls: no objects given")
allowed = set()
for path in allowed_path.split("+"):
    with open(path) as listing:
        allowed |= {line.split("#")[0].strip() for line in listing} - {""}
imported = set()
for line in subprocess.run([nm, "-u", *objects], capture_output=True, text=True, check=True).stdout.splitlines():
    symbol = line.split()[-1] if line.strip() else ""
    if symbol.startswith("__imp_"):
        imported.add(symbol[len("__imp_"):])
unlisted = sorted(imported - allowed)
if unlisted:
    sys.exit("check_calls: not on %s: %s" % (allowed_path, ", ".join(unlisted)))
print("check_calls: %d Windows calls, all on the list" % len(imported))
