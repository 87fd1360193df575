#!/usr/bin/python3
"""The batch mode over a fleet: COUNT registry files of about SIZE bytes each
(bench/make_registry.py, PRINTERS subkeys each). Times `ostrevane --list` next
to `grep -c '^\\['` over the same files (and `--list --summary`, whose table
counts every name of every file, next to `--list`), and `ostrevane --restore` next to
copying them (and copying them then flushing them to disk, as the restore
does each new file; and a durable copy of each, the file and its directory
flushed one after the other, with DURABLE_COPY, bench/DurableCopy.cpp); the
peak memory of the batch run next to the largest file. Medians of RUNS runs
(five unless told), the commands taken in turn, from a warm cache.
usage: bench/batch_bench.py OSTREVANE DURABLE_COPY [COUNT [SIZE [PRINTERS [RUNS]]]]"""
import os
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from timing import medians_in_turn  # noqa: E402

binary = os.path.abspath(sys.argv[1])
durable_copy = os.path.abspath(sys.argv[2])
count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
size = int(sys.argv[4]) if len(sys.argv) > 4 else 1000000
printers = int(sys.argv[5]) if len(sys.argv) > 5 else 1000
runs = int(sys.argv[6]) if len(sys.argv) > 6 else 5
work = tempfile.mkdtemp()
source = os.path.join(work, "source")
os.mkdir(source)
template = os.path.join(work, "template.reg")
subprocess.run([sys.executable, os.path.join(here, "make_registry.py"), template, str(size), str(printers)], check=True)
for i in range(count):
    shutil.copy(template, os.path.join(source, "device-%04d.reg" % i))
files = sorted(os.path.join(source, name) for name in os.listdir(source))
largest = max(os.path.getsize(f) for f in files)


copies = os.path.join(work, "copies")


def fresh_copies():
    shutil.rmtree(copies, ignore_errors=True)
    shutil.copytree(source, copies)


def empty_target(flushed):
    shutil.rmtree(os.path.join(work, "cp-target"), ignore_errors=True)
    os.mkdir(os.path.join(work, "cp-target"))
    if flushed:
        subprocess.run(["sync"])


copied = [os.path.join(copies, os.path.basename(f)) for f in files]
subprocess.run(["cat", *files], stdout=subprocess.DEVNULL)  # warm the cache
# cp leaves the copies in the page cache; the restore flushes each new file
# before it replaces the old one. Copying and then flushing is the same work.
grep_s, list_s, summary_s, cp_s, cp_sync_s, durable_s, restore_s = medians_in_turn([
    (["grep", "-c", "^\\[", *files], None),
    ([binary, "--list", *files], None),
    ([binary, "--list", "--summary", *files], None),
    (["cp", *files, os.path.join(work, "cp-target")], lambda: empty_target(False)),
    (["sh", "-c", 'cp "$@" "$0" && sync', os.path.join(work, "cp-target"), *files], lambda: empty_target(True)),
    ([durable_copy, os.path.join(work, "cp-target"), *files], lambda: empty_target(True)),
    ([binary, "--restore", *copied], lambda: (fresh_copies(), subprocess.run(["sync"]))),
], runs, os.path.join(work, "output"))
fresh_copies()
# The largest resident set of the run's processes (the program and its
# workers), measured from a process that starts nothing else.
measure = ("import resource, subprocess, sys; subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL); "
           "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
peak_kb = int(subprocess.run([sys.executable, "-c", measure, binary, "--restore", *copied],
                             capture_output=True, text=True).stdout)
shutil.rmtree(work)
print("%d files of %.1f MB, %d printers each; median of %d runs" % (count, largest / 1e6, printers, runs))
print("  grep -c       %7.3f s" % grep_s)
print("  --list        %7.3f s  (%.2f x grep)" % (list_s, list_s / grep_s))
print("  --list --summary %4.3f s  (%.2f x --list)" % (summary_s, summary_s / list_s))
print("  cp            %7.3f s" % cp_s)
print("  cp + sync     %7.3f s" % cp_sync_s)
print("  durable copy  %7.3f s" % durable_s)
print("  --restore     %7.3f s  (%.2f x cp, %.2f x cp + sync, %.2f x durable copy)"
      % (restore_s, restore_s / cp_s, restore_s / cp_sync_s, restore_s / durable_s))
print("  peak memory   %7.1f MB  per process (largest file %.1f MB; all files %.0f MB)"
      % (peak_kb / 1024, largest / 1e6, largest * count / 1e6))
