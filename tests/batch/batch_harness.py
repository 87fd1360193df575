"""What the batch-mode tests share: the program under test (the first
argument of the test script), registry files made for a test, and runs of
the program as an ordinary user."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BINARY = os.path.abspath(sys.argv.pop(1))
# A program built for another processor runs under its emulator.
COMMAND = os.environ.get("OSTREVANE_RUNNER", "").split() + [BINARY]
HEADER = "Windows Registry Editor Version 5.00\r\n\r\n"
NOBODY = 65534


def registry(*names, tail=""):
    text = HEADER + "[HKEY_LOCAL_MACHINE\\Printers]\r\n\r\n"
    for name in names:
        text += "[HKEY_LOCAL_MACHINE\\Printers\\%s]\r\n\"Port\"=\"LPT1:\"\r\n\r\n" % name
    return text + tail


def as_user():
    """Runs the program as an ordinary user, for whom a read-only file is
    read-only (root may write any file)."""
    if os.getuid() == 0:
        os.setgid(NOBODY)
        os.setuid(NOBODY)


class BatchCase(unittest.TestCase):
    """A fresh directory, writable by all, for each test."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ostrevane-batch-")
        os.chmod(self.dir, 0o777)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def file(self, name, content, mode=0o644):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as out:
            out.write(content.encode("utf-8"))
        if os.getuid() == 0:
            os.chown(path, NOBODY, NOBODY)
        os.chmod(path, mode)
        return path

    def run_batch(self, *args, env=None, umask=None, **options):
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8", "HOME": self.dir}
        environment.update(env or {})
        options.setdefault("stdout", subprocess.PIPE)
        options.setdefault("stderr", subprocess.PIPE)

        def start():
            if umask is not None:
                os.umask(umask)
            as_user()
        return subprocess.run([*COMMAND, *args], env=environment, preexec_fn=start, timeout=60, **options)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read().decode("utf-8")
