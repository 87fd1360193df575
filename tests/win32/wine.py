"""ostrevane.exe under Wine with a virtual X server, against Wine's registry,
driven by driver.exe: a Win32 program in the same prefix that sees the
windows a user would see."""
import os
import shutil
import subprocess
import tempfile
import time

QUIET = dict(os.environ, WINEDEBUG="-all")


def free_display():
    for number in range(90, 200):
        if not os.path.exists("/tmp/.X11-unix/X%d" % number) and not os.path.exists("/tmp/.X%d-lock" % number):
            return number
    raise RuntimeError("no free X display")


class Wine:
    """One virtual X server and one booted template prefix, for a test run."""

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="ostrevane-wine-")
        self.display = ":%d" % free_display()
        self.xvfb = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.template = os.path.join(self.work, "template")
        try:
            self.wait_for_display()
            self.boot_template()
        except BaseException:
            self.close()
            raise

    def wait_for_display(self, timeout=30.0):
        socket = "/tmp/.X11-unix/X" + self.display[1:]
        deadline = time.monotonic() + timeout
        while not os.path.exists(socket):
            if self.xvfb.poll() is not None:
                raise RuntimeError("Xvfb %s ended at its start (%d)" % (self.display, self.xvfb.returncode))
            if time.monotonic() > deadline:
                raise RuntimeError("Xvfb %s did not start in %d s" % (self.display, timeout))
            time.sleep(0.05)

    def boot_template(self):
        env = self.env(self.template)
        self.step(env, "wineboot", "-i")
        # Wine draws the caption itself (without a window manager, hiding a
        # window would otherwise stall), and a crash must not start a debugger.
        for key, value, data in ((r"HKCU\Software\Wine\X11 Driver", "Managed", "N"),
                                 (r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug", "Debugger", "false")):
            self.step(env, "reg", "add", key, "/v", value, "/d", data, "/f")
        subprocess.run(["wineserver", "-w"], env=env, check=True)

    @staticmethod
    def step(env, *args):
        """One Wine program of the template's set-up. A `reg add` right after
        the boot once failed in CI (status 1, its output not kept): a failed
        step is tried again once every program of the prefix has ended, and
        what both tries printed is told if the second fails too. The output
        goes to a file: services the step starts may hold a pipe open."""
        told = []
        for attempt in range(2):
            if attempt:
                subprocess.run(["wineserver", "-w"], env=env, check=True)
            with tempfile.TemporaryFile() as output:
                status = subprocess.run(["wine", *args], env=env, stdout=output, stderr=subprocess.STDOUT).returncode
                if status == 0:
                    return
                output.seek(0)
                told.append("status %d: %s" % (status, output.read().decode(errors="replace")))
        raise RuntimeError("wine %s failed twice:\n%s" % (" ".join(args), "\n".join(told)))

    def env(self, prefix):
        return dict(QUIET, WINEPREFIX=prefix, DISPLAY=self.display)

    def prefix(self):
        """A fresh prefix: hard links to the template but for the registry files."""
        path = tempfile.mkdtemp(prefix="prefix-", dir=self.work)
        os.rmdir(path)
        subprocess.run(["cp", "-al", self.template, path], check=True)
        for hive in ("system.reg", "user.reg", "userdef.reg"):
            shutil.copy(os.path.join(self.template, hive), os.path.join(path, hive + ".copy"))
            os.replace(os.path.join(path, hive + ".copy"), os.path.join(path, hive))
        return Prefix(self, path)

    def close(self):
        self.xvfb.terminate()
        self.xvfb.wait()
        shutil.rmtree(self.work, ignore_errors=True)


class Prefix:
    def __init__(self, wine, path):
        self.wine = wine
        self.path = path
        self.env = wine.env(path)
        self.app = None
        # Wine's own services start with the first program and keep its
        # output open: give them nothing to hold, so later output can end.
        subprocess.run(["wine", "cmd.exe", "/c", "rem"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)

    def run(self, *args, check=True):
        result = subprocess.run(["wine", *args], env=self.env, capture_output=True, text=True)
        if check and result.returncode != 0:
            raise AssertionError("wine %s failed (%d): %s%s" % (" ".join(args), result.returncode, result.stdout,
                                                               result.stderr))
        return result

    def reg_add(self, *keys):
        for key in keys:
            self.run("reg", "add", key, "/f")

    def subkeys(self, key):
        """The subkeys `wine reg query` lists, by name; None when the key is missing."""
        result = self.run("reg", "query", key, check=False)
        if result.returncode != 0:
            return None
        prefix = key.upper().replace("HKLM", "HKEY_LOCAL_MACHINE") + "\\"
        return [line.strip()[len(prefix):] for line in result.stdout.splitlines()
                if line.strip().upper().startswith(prefix)]

    def export(self, key="HKEY_LOCAL_MACHINE"):
        """The key as regedit exports it, text."""
        out = os.path.join(self.path, "export.reg")
        self.run("regedit", "/E", out, key)
        with open(out, "rb") as f:
            return f.read().decode("utf-16")

    def start(self, exe):
        self.app = subprocess.Popen(["wine", exe], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def driver(self, driver, *args, check=True):
        """Runs a driver command; its output as a list of lines, names decoded."""
        result = self.run(driver, *args, check=check)
        lines = []
        for line in result.stdout.splitlines():
            words = line.split(" ")
            if words[0] in ("item", "caption", "text"):
                words[-1] = bytes.fromhex(words[-1]).decode("utf-16-le", errors="surrogatepass")
            lines.append(words)
        return lines, result.returncode

    def ended(self, timeout=10.0):
        """The application's exit code, once it has ended; None if it did not."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.app.poll() is not None:
                return self.app.returncode
            time.sleep(0.05)
        return None

    def close(self):
        if self.app is not None and self.app.poll() is None:
            self.app.kill()
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, stderr=subprocess.DEVNULL)
        if self.app is not None:
            self.app.wait()
        shutil.rmtree(self.path, ignore_errors=True)
