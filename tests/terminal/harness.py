"""Runs the real ostrevane binary in a pseudo-terminal and reads the screen a
user would see, with pexpect for the terminal and pyte for the screen."""
import os
import re
import shutil
import signal
import sys
import tempfile
import termios
import time
import unittest

import pexpect
import pyte


def runner_prefix():
    """The emulator command, as a list, that a cross-built program runs under."""
    return os.environ.get("OSTREVANE_RUNNER", "").split()


class Screen(pyte.Screen):
    """pyte's screen with the scroll-up and scroll-down controls (CSI n S and
    CSI n T) that curses uses to move a list, and the repeat of the last
    character (CSI n b) it uses for lines, as real terminals have them."""

    last_drawn = ""

    def draw(self, data):
        super().draw(data)
        if data:
            self.last_drawn = data[-1]

    def repeat_last(self, count=None):
        self.draw(self.last_drawn * (count or 1))

    def scroll_up(self, count=None):
        self._scroll(count, self.index)

    def scroll_down(self, count=None):
        self._scroll(count, self.reverse_index)

    def _scroll(self, count, step):
        top, bottom = self.margins or pyte.screens.Margins(0, self.lines - 1)
        x, y = self.cursor.x, self.cursor.y
        self.cursor.y = bottom if step == self.index else top
        for _ in range(count or 1):
            step()
        self.cursor.x, self.cursor.y = x, y


class Stream(pyte.ByteStream):
    csi = dict(pyte.ByteStream.csi, S="scroll_up", T="scroll_down", b="repeat_last")


class Terminal:
    def __init__(self, binary, registry, columns=100, rows=36, env=None, preexec=None, home=None):
        environment = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home or os.path.dirname(registry),
            "TERM": "xterm-256color",
            "LC_ALL": "C.UTF-8",
            "NCURSES_NO_UTF8_ACS": "1",
            "ESCDELAY": "25",
            "OSTREVANE_REGISTRY": registry,
        }
        environment.update(env or {})
        # A name given None is left out of the environment.
        environment = {name: value for name, value in environment.items() if value is not None}
        self.screen = Screen(columns, rows)
        self.stream = Stream(self.screen)
        # Outside UTF-8 the bytes are the locale's; Latin-1 reads them as they are.
        self.stream.use_utf8 = "UTF-8" in (environment.get("LC_ALL") or "")
        self.raw = b""
        # pexpect splits the command as a shell would: backslashes and blanks
        # in a file name are escaped. A program built for another processor
        # runs under its emulator (OSTREVANE_RUNNER).
        runner = runner_prefix()
        command = re.sub(r"([\\\s])", r"\\\1", runner[0] if runner else binary)
        self.child = pexpect.spawn(command, runner[1:] + [binary] if runner else [], env=environment, dimensions=(rows, columns),
                                   preexec_fn=preexec)

    # Seeing -----------------------------------------------------------------
    def pump(self, quiet=0.05):
        """Reads what the program wrote until it has been quiet a moment."""
        while True:
            try:
                data = self.child.read_nonblocking(65536, timeout=quiet)
            except pexpect.TIMEOUT:
                return
            except pexpect.EOF:
                return
            self.raw += data
            self.stream.feed(data)

    def text(self):
        return "\n".join(self.screen.display)

    def wait_for(self, what, timeout=5.0):
        """Waits until the screen shows `what` (text or a predicate on the screen text)."""
        check = what if callable(what) else (lambda text: what in text)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.pump()
            if check(self.text()):
                return
        raise AssertionError("screen never showed %r; it shows:\n%s" % (what, self.text()))

    def find(self, text):
        """(column, row) of the first place the screen shows `text`."""
        for row, line in enumerate(self.screen.display):
            column = line.find(text)
            if column >= 0:
                return column, row
        raise AssertionError("%r is not on the screen:\n%s" % (text, self.text()))

    def cell(self, column, row):
        return self.screen.buffer[row][column]

    def words(self):
        """The screen's text as one line of words, however it was wrapped."""
        return " ".join(" ".join(self.screen.display).split())

    def list_corner(self, label):
        """The top left corner of the list box under a label."""
        column, row = self.find(label)
        lines = self.screen.display
        left = column - 1
        top = next(r for r in range(row + 1, len(lines)) if lines[r][left] == "\u250c")
        return left, top

    def selected_item(self, label):
        """The name drawn as selected in the focused list under a label."""
        left, top = self.list_corner(label)
        for index, item in enumerate(self.list_items(label)):
            if self.cell(left + 1, top + 1 + index).bg == "blue":
                return item
        return None

    def list_items(self, label):
        """The names shown in the list box under a label, top to bottom."""
        left, top = self.list_corner(label)
        lines = self.screen.display
        right = lines[top].find("\u2510", left)  # the list's top right corner
        items = []
        for line in lines[top + 1:]:
            if line[left] != "\u2502":
                break
            # Wide characters take two cells but one place in the line's text.
            text = line[left + 1:right].rstrip(" \u2502\u2592")
            if text:
                items.append(text)
        return items

    # Doing ------------------------------------------------------------------
    def send(self, keys):
        self.child.send(keys)
        self.pump()

    def click(self, column, row, button=0, one_write=False, settle=True):
        """Press and release; in one write they reach the program in one read,
        as on a slow link. Without settle, returns at once (for timing)."""
        press = "\x1b[<%d;%d;%dM" % (button, column + 1, row + 1)
        release = "\x1b[<%d;%d;%dm" % (button, column + 1, row + 1)
        if one_write:
            self.child.send(press + release)
        else:
            self.child.send(press)
            self.child.send(release)
        if settle:
            self.pump()

    def click_text(self, text, one_write=False, settle=True):
        column, row = self.find(text)
        self.click(column + len(text) // 2, row, one_write=one_write, settle=settle)

    def wheel(self, column, row, down=True, with_release=False):
        button = 65 if down else 64
        press = "\x1b[<%d;%d;%dM" % (button, column + 1, row + 1)
        self.child.send(press + ("\x1b[<%d;%d;%dm" % (button, column + 1, row + 1) if with_release else ""))
        self.pump()

    def resize(self, columns, rows):
        self.child.setwinsize(rows, columns)
        self.screen.resize(rows, columns)
        self.pump()

    def wait_exit(self, timeout=5.0):
        self.wait_end(timeout)
        self.child.close()
        return self.child.exitstatus, self.child.signalstatus

    def wait_end(self, timeout=5.0):
        """Waits for the program to end, the terminal still open to look at."""
        deadline = time.monotonic() + timeout
        while self.child.isalive() and time.monotonic() < deadline:
            self.pump()
        self.pump()

    def line_modes(self):
        """The terminal's local modes as the program left them (termios lflag)."""
        return termios.tcgetattr(self.child.child_fd)[3]

    def restored(self):
        """The terminal was given back: alternate screen left, cursor shown, mouse off."""
        tail = self.raw[self.raw.rfind(b"\x1b[?1049h"):]
        mouse_off = re.search(rb"\x1b\[\?[0-9;]*1000[0-9;]*l", tail) is not None
        return mouse_off and b"\x1b[?1049l" in tail and b"\x1b[?25h" in tail


def escapes_in(data):
    """Every escape sequence in the raw output."""
    return re.findall(rb"\x1b[\[\]][^a-zA-Z\x07]*[a-zA-Z\x07]?", data)


HEADER = "Windows Registry Editor Version 5.00\r\n\r\n"


def registry(*names, extra=""):
    """A UTF-8 .reg file whose printers key holds these subkeys."""
    text = HEADER + "[HKEY_LOCAL_MACHINE\\Printers]\r\n\r\n"
    for name in names:
        text += "[HKEY_LOCAL_MACHINE\\Printers\\%s]\r\n\"Driver\"=\"pcl.dll\"\r\n\r\n" % name
    return text + extra


class TerminalCase(unittest.TestCase):
    """A fresh directory with a registry file for each test, and the
    terminals started in it, killed if a test left them running."""
    binary = None  # the program under test, from the command line

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ostrevane-pty-")
        self.file = os.path.join(self.dir, "registry.reg")
        self.terminals = []

    def tearDown(self):
        for terminal in self.terminals:
            if terminal.child.isalive():
                terminal.child.kill(signal.SIGKILL)
        shutil.rmtree(self.dir)

    def start(self, content=None, binary=None, **options):
        if content is not None:
            with open(self.file, "wb") as f:
                f.write(content.encode("utf-8") if isinstance(content, str) else content)
        terminal = Terminal(binary or self.binary, self.file, **options)
        self.terminals.append(terminal)
        return terminal

    def read_file(self):
        with open(self.file, "rb") as f:
            return f.read().decode("utf-8")

    def ends_cleanly(self, terminal):
        status, killed_by = terminal.wait_exit()
        self.assertEqual((status, killed_by), (0, None))
        self.assertTrue(terminal.restored(), "terminal not given back")


def main():
    """Runs a test module: its one argument is the program under test."""
    TerminalCase.binary = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
