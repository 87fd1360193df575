"""Timing whole commands, as the benchmarks do."""
import statistics
import subprocess
import time


def median_seconds(command, runs, output, prepare=None, check=False):
    """The median wall time of `runs` runs of `command`, its output written to
    the file `output` (not /dev/null: GNU grep stops at the first match when
    it sees that), `prepare` run before each."""
    times = []
    for _ in range(runs):
        if prepare:
            prepare()
        with open(output, "wb") as out:
            start = time.monotonic()
            subprocess.run(command, stdout=out, check=check)
            times.append(time.monotonic() - start)
    return statistics.median(times)
