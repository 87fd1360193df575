#!/usr/bin/python3
"""A Tab in a folder of many files: the time from Tab to the common start
of the names appearing on the line, in an interactive bash in a
pseudo-terminal, for `ostrevane --import` with the completion given beside
bash-completion's own file completion (`cat`), in the same run. Medians of
RUNS.
usage: bench/completion_bench.py COMPLETION [FILES [RUNS]]"""
import os
import shutil
import statistics
import sys
import tempfile
import time

import pexpect

completion = os.path.abspath(sys.argv[1])
files = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
folder = tempfile.mkdtemp()
for number in range(files):
    open(os.path.join(folder, "device-%05d.reg" % number), "w").close()


def tab_seconds(typed):
    bash = pexpect.spawn("bash", ["--norc", "--noprofile", "-i"], cwd=folder, encoding="utf-8", dimensions=(50, 200),
                         timeout=60, env={"PATH": os.environ["PATH"], "HOME": folder, "TERM": "xterm", "PS1": "$ ",
                                          "INPUTRC": "/dev/null"})
    bash.sendline("source /usr/share/bash-completion/bash_completion && source %s && echo LOAD''ED" % completion)
    bash.expect("LOADED\r\n")
    bash.expect(r"\$ ")
    times = []
    for _ in range(runs):
        bash.send(typed)
        bash.expect(typed[-1])
        start = time.perf_counter()
        bash.send("\t")
        bash.expect("evice-")
        times.append(time.perf_counter() - start)
        bash.send("\x15\r")
        bash.expect(r"\$ ")
    bash.close(force=True)
    return statistics.median(times)


try:
    print("%d files, medians of %d" % (files, runs))
    print("  ostrevane --import d<Tab>       %.3f s" % tab_seconds("ostrevane --import d"))
    print("  cat d<Tab> (bash-completion)    %.3f s" % tab_seconds("cat d"))
finally:
    shutil.rmtree(folder)
