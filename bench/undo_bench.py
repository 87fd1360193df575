#!/usr/bin/python3
"""What keeping a way back costs, on one registry file of SIZE bytes with
PRINTERS printer subkeys (bench/make_registry.py): `ostrevane --restore` with
and without `--undo-reg`, and `--import` of the undo file it kept, next to
their floors in the same run: one durable copy of the file (cp then sync),
and two (the undo file and the new registry file are each flushed before
the next step). Medians of RUNS runs from a warm cache; beside them the
instruction counts (callgrind) of the restore with and without its undo and of the
import, which do not move with the machine or its load.
usage: bench/undo_bench.py OSTREVANE [SIZE [PRINTERS [RUNS]]]"""
import os
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from timing import median_seconds  # noqa: E402

binary = os.path.abspath(sys.argv[1])
size = int(sys.argv[2]) if len(sys.argv) > 2 else 100000000
printers = int(sys.argv[3]) if len(sys.argv) > 3 else 100000
runs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
work = tempfile.mkdtemp()
template = os.path.join(work, "template.reg")
subprocess.run([sys.executable, os.path.join(here, "make_registry.py"), template, str(size), str(printers)], check=True)
registry = os.path.join(work, "device.reg")
undo = os.path.join(work, "undo")
os.mkdir(undo)
kept = os.path.join(undo, "device.reg")


def fresh(restored=False):
    shutil.copy(template, registry)
    if restored:
        subprocess.run([binary, "--restore", "--undo-reg", undo, registry], stdout=subprocess.DEVNULL, check=True)
    subprocess.run(["sync"])


def seconds(command, prepare):
    return median_seconds(command, runs, os.path.join(work, "output"), prepare, check=True)


def instructions(command, prepare):
    prepare()
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", *command],
                         capture_output=True, text=True).stderr
    return int([line for line in out.splitlines() if "Collected" in line][0].split()[-1])


copy = os.path.join(work, "copy.reg")
one_copy = seconds(["sh", "-c", 'cp "$0" "$1" && sync', template, copy], lambda: None)
two_copies = seconds(["sh", "-c", 'cp "$0" "$1" && sync && cp "$0" "$1.2" && sync', template, copy], lambda: None)
restore = seconds([binary, "--restore", registry], fresh)
restore_undo = seconds([binary, "--restore", "--undo-reg", undo, registry], fresh)
imported = seconds([binary, "--import", kept, registry], lambda: fresh(restored=True))
plain_restore_instr = instructions([binary, "--restore", registry], fresh)
restore_instr = instructions([binary, "--restore", "--undo-reg", undo, registry], fresh)
import_instr = instructions([binary, "--import", kept, registry], lambda: fresh(restored=True))
undo_mb = os.path.getsize(kept) / 1e6
shutil.rmtree(work)
print("one file of %.0f MB, %d printers (undo file %.1f MB); median of %d runs" % (size / 1e6, printers, undo_mb, runs))
print("  cp + sync                  %7.3f s" % one_copy)
print("  cp + sync, twice           %7.3f s" % two_copies)
print("  --restore                  %7.3f s  (%.2f x cp + sync)  %6.0f M instructions"
      % (restore, restore / one_copy, plain_restore_instr / 1e6))
print("  --restore --undo-reg       %7.3f s  (%.2f x cp + sync twice, %.2f x --restore)  %6.0f M instructions"
      " (%.2f x --restore's)" % (restore_undo, restore_undo / two_copies, restore_undo / restore, restore_instr / 1e6,
                                 restore_instr / plain_restore_instr))
print("  --import of the undo file  %7.3f s  (%.2f x cp + sync)  %6.0f M instructions"
      % (imported, imported / one_copy, import_instr / 1e6))
