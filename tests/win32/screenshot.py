#!/usr/bin/python3
"""Takes the README's picture of ostrevane.exe under Wine: the dialog after
"Scan Printer Registry" on examples/device.reg, imported into Wine's registry.
usage: screenshot.py OSTREVANE.EXE DRIVER.EXE OUTPUT.PNG"""
import os
import subprocess
import sys

from wine import Wine

exe, driver, output = (os.path.abspath(arg) for arg in sys.argv[1:4])
example = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "device.reg")
wine = Wine()
prefix = wine.prefix()
try:
    prefix.run("regedit", "/S", os.path.abspath(example))
    prefix.start(exe)
    prefix.driver(driver, "click", "1003")
    lines, _ = prefix.driver(driver, "state")
    left, top, right, bottom = [int(word) for word in next(line for line in lines if line[0] == "rect")[1:]]
    subprocess.run(["import", "-display", wine.display, "-window", "root", "-crop",
                    "%dx%d+%d+%d" % (right - left, bottom - top, left, top), "+repage", output], check=True)
    prefix.driver(driver, "click", "1000")
finally:
    prefix.close()
    wine.close()
