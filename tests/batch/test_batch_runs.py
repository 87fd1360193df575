#!/usr/bin/python3
"""The real ostrevane's batch mode over whole runs: interrupted by a signal,
with a worker killed, two runs at once, paths that lead elsewhere, files a
user cannot replace, fleets named by a list and split over shards.
usage: test_batch_runs.py PATH-TO-OSTREVANE"""
import json
import os
import signal
import subprocess
import time
import unittest

import pexpect

from batch_harness import COMMAND, NOBODY, BatchCase, as_user, registry

ENVIRONMENT = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8"}
NOT_DONE = "not done: the run was interrupted"
DIED = "its process ended before it was done"


def padded_registry(count, valid=("PCL Laser",), pad=0):
    """A file of `count` invalid entries, each with `pad` bytes of value."""
    value = "\"Note\"=\"%s\"\r\n" % ("x" * pad) if pad else ""
    text = registry(*valid)
    for i in range(count):
        text += "[HKEY_LOCAL_MACHINE\\Printers\\Old %06d]\r\n%s\r\n" % (i, value)
    return text


def children_of(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(child) for child in f.read().split()]
    except OSError:
        return []


class BatchRunTest(BatchCase):
    def start(self, *args, **options):
        return subprocess.Popen([*COMMAND, *args], env=ENVIRONMENT, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                preexec_fn=as_user, **options)

    def fleet_of(self, count, entries, pad=0, prefix="device"):
        content = padded_registry(entries, pad=pad)
        return [self.file("%s%04d.reg" % (prefix, i), content) for i in range(count)], content

    def assert_nothing_beside(self, files):
        """Each file has at most its lock beside it: no new file is left."""
        allowed = {os.path.basename(f) for f in files} | {"." + os.path.basename(f) + ".lock" for f in files}
        self.assertEqual(set(os.listdir(os.path.dirname(files[0]))) - allowed, set())

    def assert_each_file_told_as_it_is(self, files, old, stdout):
        """One JSON line per file, in order; a changed file says what it
        deleted, one left as it was says why."""
        lines = [json.loads(line) for line in stdout.decode().splitlines()]
        self.assertEqual([line["file"] for line in lines], files)
        self.assertEqual([line["refused"] for line in lines], [[]] * len(files))
        deleted = padded_names(old)
        for path, line in zip(files, lines):
            if self.read(path) == old:
                self.assertEqual(line["deleted"], [])
                self.assertIn("not done", line["error"] or "", (path, line["error"]))
            else:
                self.assertEqual(self.read(path), registry("PCL Laser"))
                self.assertEqual((line["deleted"], line["error"]), (deleted, None))
        return lines

    # Interrupted and dying runs ---------------------------------------------
    def test_a_signal_mid_write_leaves_the_file_old_or_new_and_nothing_beside(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal.Signals(number).name):
                content = padded_registry(20000, pad=1000)  # 20 MB
                path = self.file("big.reg", content)
                run = self.start("--restore", "--json", path)
                deadline = time.monotonic() + 30
                while (not any(".ostrevane-new." in name for name in os.listdir(self.dir))
                       and run.poll() is None and time.monotonic() < deadline):
                    time.sleep(0.001)
                run.send_signal(number)
                stdout, _ = run.communicate(timeout=60)
                self.assertIn(run.returncode, (-number, 0), "ended by the signal, or done before it came")
                self.assert_nothing_beside([path])
                self.assert_each_file_told_as_it_is([path], content, stdout)
                os.remove(path)

    def test_ctrl_c_over_a_fleet_reports_every_file_and_every_change(self):
        files, content = self.fleet_of(300, 200, pad=50)
        run = self.start("--restore", "--json", *files, start_new_session=True)
        first = b""
        while b"\n" not in first:  # the run is under way; read unbuffered, for communicate to go on from
            first += os.read(run.stdout.fileno(), 65536)
        os.killpg(run.pid, signal.SIGINT)  # as Ctrl-C reaches the whole group
        rest, _ = run.communicate(timeout=60)
        self.assertEqual(run.returncode, -signal.SIGINT)
        self.assert_nothing_beside(files)
        lines = self.assert_each_file_told_as_it_is(files, content, first + rest)
        self.assertTrue(any(line["error"] == NOT_DONE for line in lines), "interrupted before the end")

    def test_a_killed_worker_s_files_still_get_their_lines(self):
        files, content = self.fleet_of(400, 100)
        run = self.start("--restore", "--json", *files)
        deadline = time.monotonic() + 30
        while not children_of(run.pid) and time.monotonic() < deadline:
            time.sleep(0.0005)
        workers = children_of(run.pid)
        self.assertTrue(workers, "the run has workers")
        os.kill(workers[0], signal.SIGKILL)  # as the out-of-memory killer would
        stdout, stderr = run.communicate(timeout=60)
        self.assertEqual(run.returncode, 1)
        lines = [json.loads(line) for line in stdout.decode().splitlines()]
        self.assertEqual([line["file"] for line in lines], files)
        lost = [line for line in lines if line["error"] == DIED]
        self.assertTrue(lost)
        for line in lost:
            self.assertEqual(line["deleted"], [])
            self.assertIn(("ostrevane: %s: %s" % (line["file"], DIED)).encode(), stderr)

    # Truthful results ---------------------------------------------------------
    def test_a_file_reached_through_dev_stdin_is_the_one_read_written_and_told(self):
        content = registry("B", "HP Mobile", "PCL Laser", "pcl inkjet 2")
        path = self.file("s.reg", content)
        with open(path, "rb") as stdin:
            result = subprocess.run([*COMMAND, "--restore", "--json", "/dev/stdin"], stdin=stdin, env=ENVIRONMENT,
                                    capture_output=True, preexec_fn=as_user, timeout=60)
        line = json.loads(result.stdout)
        self.assertEqual((result.returncode, line["deleted"], line["refused"]),
                         (0, ["B", "HP Mobile", "pcl inkjet 2"], []))
        self.assertEqual(self.read(path), registry("PCL Laser"))
        # A pipe has no name to write to: refused, and said so.
        piped = subprocess.run([*COMMAND, "--restore", "--json", "/dev/stdin"], input=content.encode(),
                               env=ENVIRONMENT, capture_output=True, preexec_fn=as_user, timeout=60)
        self.assertEqual(piped.returncode, 1)
        self.assertIn("leads to no file by a name", json.loads(piped.stdout)["error"])

    def test_two_runs_at_once_claim_each_deletion_once(self):
        files, content = self.fleet_of(20, 300)
        runs = [self.start("--restore", "--json", *files) for _ in range(2)]
        outputs = [run.communicate(timeout=120)[0] for run in runs]
        self.assertEqual([run.returncode for run in runs], [0, 0])
        claimed = {}
        for output in outputs:
            for line in output.decode().splitlines():
                report = json.loads(line)
                self.assertEqual((report["refused"], report["error"]), ([], None))
                for name in report["deleted"]:
                    claimed.setdefault((report["file"], name), 0)
                    claimed[(report["file"], name)] += 1
        self.assertEqual(len(claimed), 20 * 300)
        self.assertEqual(set(claimed.values()), {1})
        for path in files:
            self.assertEqual(self.read(path), registry("PCL Laser"))

    def test_a_file_that_cannot_be_replaced_names_what_failed_once(self):
        folder = os.path.join(self.dir, "kept")
        os.mkdir(folder)
        path = os.path.join(folder, "f.reg")
        content = padded_registry(30)
        with open(path, "w", newline="") as out:
            out.write(content)
        if os.getuid() == 0:
            os.chown(folder, NOBODY, NOBODY)
            os.chown(path, NOBODY, NOBODY)
        os.chmod(path, 0o644)  # the file may be written ...
        os.chmod(folder, 0o555)  # ... but no new one made beside it
        try:
            result = self.run_batch("--restore", "--json", path)
        finally:
            os.chmod(folder, 0o755)
        cause = "cannot write %s: no new file can be made in its directory %s: Permission denied" % (path, folder)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode().splitlines(),
                         ["ostrevane: %s: Registry reset failed" % path, "ostrevane: " + cause])
        self.assertEqual(json.loads(result.stdout)["error"], "Registry reset failed: " + cause)
        self.assertEqual(self.read(path), content)

    # A whole fleet ------------------------------------------------------------
    def test_files_from_a_list_run_as_one_run_with_one_status(self):
        odd = self.file("with\nline break.reg", registry("Old"))
        files, _ = self.fleet_of(2000, 1)
        lists = {
            "lines": ("\n".join(files) + "\n").encode(),
            "NUL, no last ending": ("\0".join(files + [odd])).encode(),
        }
        for name, listed in lists.items():
            with self.subTest(name):
                null = ["-0"] if "NUL" in name else []
                result = subprocess.run([*COMMAND, "--check", *null, "--files-from", "-"], input=listed,
                                        env=ENVIRONMENT, capture_output=True, timeout=120)
                self.assertEqual(result.returncode, 3, result.stderr)
                told = {line.rsplit(": invalid: ", 1)[0] for line in result.stdout.decode().splitlines()
                        if ": invalid: " in line}
                self.assertEqual(len(told), len(files) + (1 if null else 0))
        # As find hands them over, with the fleet's one exit status.
        found = subprocess.run("find %s -name 'device*.reg' -print0 | %s --check -0 --files-from -"
                               % (self.dir, " ".join(COMMAND)), shell=True, env=ENVIRONMENT, capture_output=True,
                               timeout=120)
        self.assertEqual(found.returncode, 3)
        listed = self.file("list.txt", "\n".join(files[:3]) + "\n")
        from_file = self.run_batch("--list", "--files-from", listed, odd)
        self.assertEqual(from_file.returncode, 0)
        self.assertEqual(from_file.stdout.decode().count(": invalid: "), 4)
        wrong = {
            "no such list": (["--check", "--files-from", os.path.join(self.dir, "missing")], 1,
                             "cannot read the file list %s" % os.path.join(self.dir, "missing")),
            "-0 alone": (["--check", "-0", files[0]], 2, "-0 says how --files-from's names end"),
            "no list named": (["--check", "--files-from"], 2, "--files-from needs a file"),
        }
        for name, (args, status, message) in wrong.items():
            with self.subTest(name):
                result = self.run_batch(*args)
                self.assertEqual(result.returncode, status)
                self.assertIn(message, result.stderr.decode())

    def test_on_a_terminal_a_long_run_shows_progress_and_totals_elsewhere_nothing(self):
        files, _ = self.fleet_of(600, 50, pad=100)
        listed = self.file("list.txt", "\n".join(files) + "\n")
        out = os.path.join(self.dir, "out.txt")
        command = " ".join(COMMAND + ["--check", "--files-from", listed])
        terminal = pexpect.spawn("/bin/sh", ["-c", "exec %s > %s" % (command, out)], env=ENVIRONMENT, timeout=120)
        terminal.expect(pexpect.EOF)
        terminal.close()
        shown = terminal.before.decode()
        self.assertEqual(terminal.exitstatus, 3)
        self.assertTrue(shown.endswith("ostrevane: 600 files read, 600 with invalid entries found, 0 changed, 0 failed\r\n"),
                        shown[-300:])
        for drawn in shown.split("\r")[:-2]:  # each in-place redraw
            if drawn.strip():
                self.assertRegex(drawn.strip(), r"^ostrevane: \d+/600 files, \d+ a second, \d+:\d\d left$")
        with open(out) as f:
            self.assertNotIn("files read", f.read())
        piped = self.run_batch("--check", "--files-from", listed)
        self.assertEqual((piped.returncode, piped.stderr), (3, b""))

    def test_shards_run_by_gnu_parallel_add_up_to_one_run(self):
        good, _ = self.fleet_of(30, 0, prefix="good")
        invalid, _ = self.fleet_of(30, 2, prefix="invalid")
        broken = self.file("broken.reg", "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Printers\r\n")
        fleets = {"all well": good, "work to do": good + invalid, "a file fails": good + invalid + [broken]}
        for name, fleet in fleets.items():
            with self.subTest(name):
                whole = subprocess.run([*COMMAND, "--check", "--json", *fleet], env=ENVIRONMENT, capture_output=True)
                shards = [self.file("shard%d.txt" % i, "\n".join(fleet[i::2]) + "\n") for i in range(2)]
                joblog = os.path.join(self.dir, "jobs.log")
                sharded = subprocess.run(["parallel", "--joblog", joblog, "-j2", *COMMAND, "--check", "--json",
                                          "--files-from", "{}", ":::", *shards], env=ENVIRONMENT, capture_output=True)
                with open(joblog) as f:
                    statuses = [int(line.split("\t")[6]) for line in f.read().splitlines()[1:]]
                self.assertEqual(combined_status(statuses), whole.returncode)
                self.assertEqual(sorted(sharded.stdout.decode().splitlines()),
                                 sorted(whole.stdout.decode().splitlines()))


def combined_status(statuses):
    """The README's rule: 2 before 1 before 3 before 0."""
    for status in (2, 1, 3):
        if status in statuses:
            return status
    return max(statuses)


def padded_names(content):
    """The invalid names of a file made by padded_registry, as deleted lists them."""
    names = []
    for line in content.splitlines():
        if line.startswith("[HKEY_LOCAL_MACHINE\\Printers\\Old "):
            names.append(line[len("[HKEY_LOCAL_MACHINE\\Printers\\"):-1])
    return names


if __name__ == "__main__":
    unittest.main(verbosity=2)
