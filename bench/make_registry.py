#!/usr/bin/env python3
"""Writes a .reg file of about SIZE bytes whose printers key holds PRINTERS
subkeys (all but the two valid ones and "Ports" invalid), among other keys.
usage: make_registry.py FILE SIZE PRINTERS"""
import sys

path, size, printers = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(path, "w", newline="\r\n", encoding="ascii") as out:
    out.write("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Printers]\n\"Default\"=\"PCL Laser\"\n\n")
    written = 0
    names = ["PCL Laser", "PCL Inkjet", "Ports"] + [f"Printer {i:06d}" for i in range(max(0, printers - 3))]
    for name in names:
        section = f"[HKEY_LOCAL_MACHINE\\Printers\\{name}]\n\"Driver\"=\"pcl.dll\"\n\"Port\"=\"LPT1:\"\n\n"
        out.write(section)
        written += len(section) + section.count("\n")
    filler = 0
    value = "\"Data\"=hex:" + ",".join(["5a"] * 24) + ",\\\n  " + ",".join(["a5"] * 24) + "\n"
    while out.tell() < size:
        out.write(f"[HKEY_LOCAL_MACHINE\\Software\\Vendor\\Application {filler:07d}]\n"
                  f"\"Path\"=\"C:\\\\Program Files\\\\Vendor\\\\App{filler}\"\n{value}\n")
        filler += 1
