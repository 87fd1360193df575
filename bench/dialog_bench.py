#!/usr/bin/python3
"""What the user waits for in the real ostrevane, driven in a pseudo-terminal
as a user drives it: start to first screen, "Scan Printer Registry" to the
lists shown, "Restore Deafult" to the new lists shown, and a scroll to the end
of the invalid list (End), next to the model's own scan and restore of the
same file (reg_bench). Medians of RUNS runs on a file of SIZE bytes with
PRINTERS subkeys made by bench/make_registry.py.
usage: bench/dialog_bench.py OSTREVANE REG_BENCH [PRINTERS [SIZE [RUNS]]]"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "terminal"))
from harness import Terminal  # noqa: E402

binary, reg_bench = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
printers = int(sys.argv[3]) if len(sys.argv) > 3 else 100000
size = int(sys.argv[4]) if len(sys.argv) > 4 else 10000000
runs = int(sys.argv[5]) if len(sys.argv) > 5 else 3
work = tempfile.mkdtemp()
source = os.path.join(work, "source.reg")
registry = os.path.join(work, "registry.reg")
subprocess.run([sys.executable, os.path.join(here, "make_registry.py"), source, str(size), str(printers)], check=True)


def timed(terminal, action, shown, timeout=120.0):
    """Seconds from an action to the screen showing what it should."""
    start = time.monotonic()
    action()
    deadline = start + timeout
    while not shown(terminal.text()):
        if time.monotonic() > deadline:
            raise AssertionError("the screen never showed the result:\n" + terminal.text())
        terminal.pump(quiet=0.001)
    return time.monotonic() - start


def model_seconds(mode):
    shutil.copy(source, registry)
    line = subprocess.run([reg_bench, mode, registry], capture_output=True, text=True).stdout
    return float(re.search(r"seconds=([0-9.]+)", line).group(1))


last = "Printer %06d" % (printers - 4)
figures = {"start": [], "scan": [], "end": [], "restore": [], "model scan": [], "model restore": []}
for _ in range(runs):
    shutil.copy(source, registry)
    t = Terminal(binary, registry)
    figures["start"].append(timed(t, lambda: None, lambda s: "Scan Printer Registry" in s))
    figures["scan"].append(timed(t, lambda: t.click_text("Scan Printer Registry", one_write=True, settle=False),
                                 lambda s: "Printer 000000" in s))
    # Focus to the invalid list, then to its end.
    t.click_text("Printer 000000")
    figures["end"].append(timed(t, lambda: t.child.send("\x1bOF"), lambda s: last in s))
    figures["restore"].append(timed(t, lambda: t.click_text("Restore Deafult", one_write=True, settle=False),
                                    lambda s: last not in s and "PCL Laser" in s))
    t.send("\x1b")
    t.wait_exit(timeout=60)
    figures["model scan"].append(model_seconds("scan"))
    figures["model restore"].append(model_seconds("restore"))
shutil.rmtree(work)
median = {name: statistics.median(values) for name, values in figures.items()}
print("%d printers, %.0f MB, median of %d runs" % (printers, size / 1e6, runs))
for name in ("start", "scan", "end", "restore"):
    print("  %-14s %8.3f s  (%.2f x model scan)" % (name, median[name], median[name] / median["model scan"]))
for name in ("model scan", "model restore"):
    print("  %-14s %8.3f s" % (name, median[name]))
