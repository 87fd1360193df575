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


def medians_in_turn(commands, runs, output, check=False):
    """The median wall times of `commands`, each a (command, prepare) pair,
    run one after the other in each of `runs` rounds, so that a load on the
    machine that comes and goes falls on all of them alike."""
    times = [[] for _ in commands]
    for _ in range(runs):
        for (command, prepare), taken in zip(commands, times):
            taken.append(median_seconds(command, 1, output, prepare, check))
    return [statistics.median(taken) for taken in times]
