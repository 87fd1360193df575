#!/usr/bin/python3
"""Time from starting ostrevane in a pseudo-terminal to its first whole
screen, on examples/device.reg: the median of 15 runs.
usage: bench/terminal_start.py PATH-TO-OSTREVANE"""
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "terminal"))
from harness import Terminal  # noqa: E402

binary = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp()
registry = os.path.join(work, "device.reg")
shutil.copy(os.path.join(os.path.dirname(__file__), "..", "examples", "device.reg"), registry)
times = []
for _ in range(15):
    start = time.monotonic()
    terminal = Terminal(binary, registry)
    while "Scan Printer Registry" not in terminal.text():
        terminal.pump(quiet=0.001)
    times.append(time.monotonic() - start)
    terminal.send("\x1b")
    terminal.wait_exit()
shutil.rmtree(work)
print("start to first screen: median %.1f ms (min %.1f, max %.1f, %d runs)"
      % (statistics.median(times) * 1000, min(times) * 1000, max(times) * 1000, len(times)))
