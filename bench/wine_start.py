#!/usr/bin/python3
"""ostrevane.exe under Wine: from start to its dialog on screen and to its
end (closed at once with Escape), next to `wine reg query HKLM\\Printers`
timed the same way; medians of 7 runs, warm prefix.
usage: bench/wine_start.py OSTREVANE.EXE DRIVER.EXE"""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "win32"))
from wine import Wine  # noqa: E402

exe, driver = (os.path.abspath(arg) for arg in sys.argv[1:3])
wine = Wine()
prefix = wine.prefix()
try:
    prefix.reg_add(r"HKLM\Printers\PCL Laser", r"HKLM\Printers\Old")
    shown, ended, query = [], [], []
    for _ in range(7):
        start = time.monotonic()
        prefix.start(exe)
        prefix.driver(driver, "wait-dialog")
        shown.append(time.monotonic() - start)
        prefix.driver(driver, "key", "escape")
        prefix.ended()
        ended.append(time.monotonic() - start)
        start = time.monotonic()
        subprocess.run(["wine", "reg", "query", r"HKLM\Printers"], env=prefix.env, stdout=subprocess.DEVNULL)
        query.append(time.monotonic() - start)
    print("start to dialog shown (driver included): %.0f ms" % (statistics.median(shown) * 1000))
    print("start to exit (driver included):         %.0f ms" % (statistics.median(ended) * 1000))
    print("wine reg query HKLM\\Printers:            %.0f ms" % (statistics.median(query) * 1000))
finally:
    prefix.close()
    wine.close()
