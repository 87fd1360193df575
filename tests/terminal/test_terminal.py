"""The ostrevane binary in a pseudo-terminal, against .reg files made here.
usage: test_terminal.py PATH-TO-OSTREVANE"""
import fcntl
import os
import resource
import shutil
import signal
import subprocess

from harness import HEADER, TerminalCase, escapes_in, main, registry, runner_prefix


class TerminalTest(TerminalCase):
    def test_start_state_then_scan_shows_sorted_lists(self):
        t = self.start(registry("zeta", "PCL Laser", "Alpha", "Ports", "beta", "PCL Inkjet"))
        t.wait_for("Scan Printer Registry")
        self.assertIn("Ostrevane", t.text())
        self.assertEqual(t.list_items("Invalid Printers"), [])
        self.assertEqual(t.list_items("Valid Printers"), [])
        exit_x, exit_y = t.find("Exit")
        restore_x, restore_y = t.find("Restore Deafult")
        scan_x, scan_y = t.find("Scan Printer Registry")
        self.assertEqual(t.cell(exit_x, exit_y).bg, "blue", "focus starts on Exit")
        self.assertEqual(t.cell(restore_x, restore_y).fg, "white", "Restore starts disabled")
        self.assertEqual(t.cell(scan_x, scan_y).fg, "black")
        t.click_text("Scan Printer Registry")
        t.wait_for(lambda _: t.list_items("Invalid Printers"))
        self.assertEqual(t.list_items("Invalid Printers"), ["Alpha", "beta", "zeta"])
        self.assertEqual(t.list_items("Valid Printers"), ["PCL Inkjet", "PCL Laser"])
        self.assertEqual(t.cell(restore_x, restore_y).fg, "black", "Restore enabled")
        t.click_text("Exit")
        self.ends_cleanly(t)

    def test_restore_changes_the_file_and_the_lists(self):
        t = self.start(registry("Old", "PCL Laser", "Ports", extra="[HKEY_CURRENT_USER\\Kept]\r\n"))
        t.wait_for("Scan Printer Registry")
        t.click_text("Scan Printer Registry")
        t.wait_for(lambda _: t.list_items("Invalid Printers") == ["Old"])
        t.click_text("Restore Deafult")
        t.wait_for(lambda _: t.list_items("Invalid Printers") == [])
        self.assertEqual(t.list_items("Valid Printers"), ["PCL Laser"])
        self.assertEqual(self.read_file(), registry("PCL Laser", "Ports", extra="[HKEY_CURRENT_USER\\Kept]\r\n"))
        t.send("\x1b")
        self.ends_cleanly(t)

    def press_restore(self, t, invalid):
        t.wait_for("Scan Printer Registry")
        t.click_text("Scan Printer Registry")
        t.wait_for(lambda _: t.list_items("Invalid Printers") == invalid)
        t.click_text("Restore Deafult")

    def test_each_restore_keeps_an_undo_file_that_puts_it_back(self):
        content = registry("Old", "PCL Laser", "Zeta")
        state = os.path.join(self.dir, "state")
        for env, folder in (({}, os.path.join(self.dir, ".local/state/ostrevane/undo")),
                            ({"XDG_STATE_HOME": state}, os.path.join(state, "ostrevane/undo"))):
            with self.subTest(env=env):
                t = self.start(content, env=env)
                self.press_restore(t, ["Old", "Zeta"])
                t.wait_for(lambda _: t.list_items("Invalid Printers") == [])
                t.send("\x1b")
                self.ends_cleanly(t)
                [name] = os.listdir(folder)
                self.assertRegex(name, r"^\d{8}T\d{6}\.\d{6}Z-\d+\.reg$")
                with open(os.path.join(folder, name), "rb") as f:
                    self.assertEqual(f.read().decode("utf-8"), HEADER + content[content.index("[HKEY_LOCAL_MACHINE\\Printers\\Old]"):
                                                                        content.index("[HKEY_LOCAL_MACHINE\\Printers\\PCL")]
                                     + content[content.index("[HKEY_LOCAL_MACHINE\\Printers\\Zeta]"):])
                runner = os.environ.get("OSTREVANE_RUNNER", "").split()
                subprocess.run([*runner, self.binary, "--import", os.path.join(folder, name), self.file], check=True,
                               capture_output=True)
                self.assertEqual(sorted(self.read_file().split("\r\n\r\n")), sorted(content.split("\r\n\r\n")))
        # Where no undo file can be kept, nothing is deleted.
        t = self.start(content, env={"XDG_STATE_HOME": self.file})
        self.press_restore(t, ["Old", "Zeta"])
        t.wait_for("Registry reset failed")
        t.send("\r")
        t.wait_for("Registry reset failed")  # once for each entry
        t.send("\r")
        t.wait_for(lambda _: "Registry reset failed" not in t.text())
        self.assertEqual(t.list_items("Invalid Printers"), ["Old", "Zeta"])
        t.send("\x1b")
        self.ends_cleanly(t)
        self.assertIn(b"(the undo file: nothing is deleted without it)", t.raw)
        self.assertEqual(self.read_file(), content)

    def test_a_bad_file_says_failed_to_open_registry_before_the_dialog(self):
        bad = HEADER + "[HKEY_LOCAL_MACHINE\\Printers\r\n"
        t = self.start(bad)
        t.wait_for("Failed to open Registry")
        self.assertNotIn("Scan Printer Registry", t.text())
        self.assertIn(" ! ", t.text())
        self.assertIn("OK", t.text())
        t.send("\r")
        t.wait_for("Scan Printer Registry")
        t.click_text("Scan Printer Registry")
        self.assertEqual(t.list_items("Invalid Printers"), [])
        t.click_text("Exit")
        self.ends_cleanly(t)
        self.assertIn(("ostrevane: %s:3: unterminated key line" % self.file).encode(), t.raw)
        self.assertEqual(self.read_file(), bad)

    def test_the_causes_told_at_the_end_show_a_hostile_file_name_escaped(self):
        # The path is the user's, but a file's name may come from anywhere:
        # once the screen is the terminal's again, it must not act on it.
        self.file = os.path.join(self.dir, "a\\b\x1b[2J\u202ex.reg")
        t = self.start(HEADER + "[HKEY_LOCAL_MACHINE\\Printers\r\n")
        t.wait_for("Failed to open Registry")
        t.send("\r")
        t.wait_for("Scan Printer Registry")
        t.send("\x1b")
        self.ends_cleanly(t)
        told = t.raw[t.raw.rindex(b"ostrevane: "):]
        shown = os.path.join(self.dir, "a\\b\\u001B[2J\\u202Ex.reg").encode()
        self.assertTrue(told.startswith(b"ostrevane: " + shown + b":3: unterminated key line"), told)
        self.assertNotIn(b"\x1b", told)

    def test_each_failure_shows_the_message_the_documents_name(self):
        lock = os.path.join(self.dir, ".%s.lock" % os.path.basename(self.file))

        def held_lock():
            holder = open(lock, "a")
            fcntl.flock(holder, fcntl.LOCK_EX)
            return holder

        def made_unreadable():
            os.rename(self.file, self.file + ".away")
            os.mkdir(self.file)

        # What each case holds, what strikes at the start (where the dialog
        # scans) and what at a restore, and the message the dialog shows.
        cases = (
            ("a file not understood", "no header\r\n", None, None, "Failed to open Registry"),
            ("locked at the start, the printers key to create", HEADER, held_lock, None, "Failed to open Printer subkey"),
            ("locked at a restore", registry("Old"), None, held_lock, "Registry reset failed"),
            ("made unreadable since the scan", registry("Old"), None, made_unreadable, "Failed to open registry"),
        )
        for name, content, at_start, at_restore, message in cases:
            with self.subTest(name):
                if os.path.isdir(self.file):
                    os.rmdir(self.file)
                holder = at_start() if at_start else None
                t = self.start(content)
                if at_restore:
                    t.wait_for("Scan Printer Registry")
                    t.click_text("Scan Printer Registry")
                    t.wait_for(lambda _: t.list_items("Invalid Printers") == ["Old"])
                    holder = at_restore()
                    t.click_text("Restore Deafult")
                t.wait_for(message, timeout=20)
                if holder:
                    holder.close()
                t.send(" ")
                t.wait_for("Scan Printer Registry")
                t.send("\x1b")
                t.wait_exit()

    def test_a_refused_write_shows_its_message(self):
        padding = "[HKEY_LOCAL_MACHINE\\Software]\r\n\"pad\"=\"%s\"\r\n\r\n" % ("x" * 3000)

        def small_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))

        with self.subTest("creating the printers key"):
            content = HEADER + padding
            t = self.start(content, preexec=small_files)
            t.wait_for("Failed to open Printer subkey")
            t.send(" ")
            t.wait_for("Scan Printer Registry")
            t.send("\x1b")
            self.ends_cleanly(t)
            self.assertIn(b"cannot write", t.raw)
            self.assertEqual(self.read_file(), content)
        with self.subTest("deleting an entry"):
            content = registry("Old", extra=padding)
            t = self.start(content, preexec=small_files)
            t.wait_for("Scan Printer Registry")
            t.click_text("Scan Printer Registry")
            t.click_text("Restore Deafult")
            t.wait_for("Registry reset failed")
            t.send("\r")
            t.wait_for(lambda _: "Registry reset failed" not in t.text())
            self.assertEqual(t.list_items("Invalid Printers"), ["Old"])
            t.send("\x1b")
            self.ends_cleanly(t)
            self.assertEqual(self.read_file(), content)

    def test_every_way_of_closing_ends_with_the_terminal_restored(self):
        ways = {
            "Exit": lambda t: t.click_text("Exit"),
            "Escape": lambda t: t.send("\x1b"),
            "caption OK": lambda t: t.click_text("[OK]"),
            "close box": lambda t: t.click_text("[X]"),
            "Enter on a list": lambda t: t.send("\t\r"),
            "Enter on Exit": lambda t: t.send("\r"),
        }
        for name, close in ways.items():
            with self.subTest(name):
                t = self.start(registry("A"))
                t.wait_for("Scan Printer Registry")
                close(t)
                self.ends_cleanly(t)
                self.assertEqual(self.read_file(), registry("A"))

    def test_keys_walk_the_focus_and_the_lists(self):
        t = self.start(registry(*["P%02d" % i for i in range(12)]))
        t.wait_for("Scan Printer Registry")
        t.send("\x1b[Z")  # Shift-Tab: from Exit back to Scan, past the disabled Restore
        scan_x, scan_y = t.find("Scan Printer Registry")
        self.assertEqual(t.cell(scan_x, scan_y).bg, "blue")
        t.send(" ")  # Space presses the focused button
        t.wait_for(lambda _: t.list_items("Invalid Printers"))
        self.assertEqual(t.list_items("Invalid Printers")[0], "P00")
        t.send("\x1b[Z\x1b[Z")  # to the invalid list
        t.send("\x1bOB" * 8)  # Down eight times: the view follows the selection
        self.assertIn("P07", t.list_items("Invalid Printers"))
        self.assertNotIn("P00", t.list_items("Invalid Printers"))
        x, y = t.find("P07")
        self.assertEqual(t.cell(x, y).bg, "blue", "the selected name")
        t.send("\x1bOH")  # Home
        self.assertEqual(t.list_items("Invalid Printers")[0], "P00")
        t.send("\x1b")
        self.ends_cleanly(t)

    def test_mouse_selects_and_the_wheel_scrolls_however_the_bytes_arrive(self):
        # In one write, press and release reach the program in one read, as
        # on a slow link; ncurses then reports them as one click.
        for one_write in (False, True):
            with self.subTest(one_write=one_write):
                t = self.start(registry(*["Q%02d" % i for i in range(12)]))
                t.wait_for("Scan Printer Registry")
                t.click_text("Scan Printer Registry", one_write=one_write)
                t.wait_for(lambda _: t.list_items("Invalid Printers"))
                x, y = t.find("Q02")
                t.click(x, y, one_write=one_write)
                # Waited for, not read at once: a loaded machine answers late.
                t.wait_for(lambda _: t.cell(x, y).bg == "blue")
                t.wheel(x, y, down=True, with_release=one_write)
                t.wait_for(lambda _: t.list_items("Invalid Printers")[0] == "Q03")
                t.wheel(x, y, down=False, with_release=one_write)
                t.wait_for(lambda _: t.list_items("Invalid Printers")[0] == "Q00")
                t.click_text("[X]", one_write=one_write)
                self.ends_cleanly(t)

    def test_the_focused_list_is_drawn_more_prominent_than_the_other(self):
        for env in ({}, {"NO_COLOR": "1"}):
            with self.subTest(env=env):
                t = self.start(registry("A", "PCL Laser"), env=env)
                t.wait_for("Scan Printer Registry")
                t.click_text("Scan Printer Registry")
                t.wait_for(lambda _: t.list_items("Invalid Printers"))
                t.click_text("PCL Laser")  # the valid list takes the focus
                corners = []
                for label in ("Invalid Printers", "Valid Printers"):
                    corners.append(t.cell(*t.list_corner(label)))
                unfocused, focused = corners
                if env:
                    self.assertTrue(focused.reverse and not unfocused.reverse)
                else:
                    self.assertEqual((focused.bg, unfocused.bg), ("blue", "white"))
                t.send("\x1b")
                self.ends_cleanly(t)

    def test_a_renamed_copy_or_a_link_gives_the_message_box_its_name(self):
        copy = os.path.join(self.dir, "fix-printers.bin")
        shutil.copy(self.binary, copy)
        backslash = os.path.join(self.dir, "back\\slash.v2")
        shutil.copy(self.binary, backslash)
        link = os.path.join(self.dir, "printer-fix")
        os.symlink(self.binary, link)
        for binary, name in ((copy, "fix-printers"), (backslash, "back\\slash"), (link, "printer-fix")):
            with self.subTest(name):
                t = self.start(HEADER + "[HKEY_LOCAL_MACHINE\\A\r\n", binary=binary)
                t.wait_for("Failed to open Registry")
                self.assertIn(" %s " % name, t.text())
                t.send("\x1b")
                t.wait_for("Scan Printer Registry")
                t.send("\x1b")
                self.ends_cleanly(t)

    def test_hostile_names_are_drawn_safely(self):
        names = ["\x1b]0;pwned\x07Title", "\x1b[2JClear", "Tab\there", "\u6253\u5370\u673a", "L" * 255]
        t = self.start(registry(*names))
        t.wait_for("Scan Printer Registry")
        before = len(t.raw)
        t.click_text("Scan Printer Registry")
        t.wait_for(lambda _: len(t.list_items("Invalid Printers")) == 5)
        shown = t.list_items("Invalid Printers")
        self.assertIn("<U+001B>]0;pwned<U+0007>Title", shown)
        self.assertIn("<U+001B>[2JClear", shown)
        self.assertIn("Tab<U+0009>here", shown)
        self.assertIn("\u6253\u5370\u673a", shown)
        long_line = [name for name in shown if name.startswith("LLL")][0]
        self.assertTrue(long_line.endswith("\u2026"))
        self.assertLess(len(long_line), 70)
        output = t.raw[before:]
        self.assertNotIn(b"pwned\x07", output)
        self.assertNotIn(b"\x1b]0;", output)
        self.assertNotIn(b"\x1b[2J", output)
        for sequence in escapes_in(output):
            self.assertNotIn(b"]", sequence[:2][1:], sequence)
        t.send("\x1b")
        self.ends_cleanly(t)

    def test_the_whole_flow_in_a_standard_terminal_and_in_the_smallest_one(self):
        names = ["Q%02d" % i for i in range(12)] + ["PCL Laser", "PCL Inkjet"]
        for columns, rows in ((80, 24), (70, 13)):
            for close in ("mouse", "keys"):
                with self.subTest(size="%dx%d" % (columns, rows), close=close):
                    t = self.start(registry(*names), columns=columns, rows=rows)
                    t.wait_for("Scan Printer Registry")
                    lines = t.screen.display
                    self.assertIn("[OK] [X]", lines[0], "the caption's boxes, whole, on the first row")
                    self.assertIn("\u2518", lines[rows - 1], "the frame's bottom on the last row")
                    for label in ("Restore Deafult", "Exit", "Invalid Printers", "Valid Printers"):
                        self.assertIn(label, t.text())
                    t.click_text("Scan Printer Registry")
                    t.wait_for(lambda _: t.list_items("Invalid Printers"))
                    shown = t.list_items("Invalid Printers")
                    self.assertGreaterEqual(len(shown), 2)
                    self.assertEqual(shown, names[:len(shown)])
                    self.assertEqual(t.list_items("Valid Printers"), ["PCL Inkjet", "PCL Laser"])
                    x, y = t.find("Q01")
                    t.click(x, y)
                    self.assertEqual(t.cell(x, y).bg, "blue", "the clicked name is selected")
                    t.wheel(x, y, down=True)
                    self.assertNotEqual(t.list_items("Invalid Printers")[0], "Q00")
                    t.wheel(x, y, down=False)
                    self.assertEqual(t.list_items("Invalid Printers")[0], "Q00")
                    t.click_text("Restore Deafult")
                    t.wait_for(lambda _: t.list_items("Invalid Printers") == [])
                    self.assertEqual(self.read_file(), registry("PCL Laser", "PCL Inkjet"))
                    if close == "mouse":
                        t.click_text("Exit")
                    else:
                        for _ in range(7):  # Tab round to Exit, then Enter
                            if t.cell(*t.find("Exit")).bg == "blue":
                                break
                            t.send("\t")
                        t.send("\r")
                    self.ends_cleanly(t)

    def test_a_resize_lays_the_dialog_out_again_both_ways(self):
        t = self.start(registry("A", "B", "PCL Laser"), columns=80, rows=24)
        t.wait_for("Scan Printer Registry")
        t.click_text("Scan Printer Registry")
        t.wait_for(lambda _: t.list_items("Invalid Printers"))
        for columns, rows, height in ((120, 40, 30), (80, 24, 24), (70, 13, 13)):
            t.resize(columns, rows)
            t.wait_for(lambda _: t.find("Ostrevane")[0] == (columns - 70) // 2 + 2)
            frame = [y for y, line in enumerate(t.screen.display) if "\u2518" in line]
            self.assertEqual(frame[-1] - t.find("Ostrevane")[1] + 1, height)
            self.assertEqual(t.list_items("Invalid Printers"), ["A", "B"])
            self.assertEqual(t.list_items("Valid Printers"), ["PCL Laser"])
        t.click_text("[X]")
        self.ends_cleanly(t)

    def test_a_small_terminal_asks_for_more_room_and_redraws_when_it_grows(self):
        for columns, rows in ((60, 20), (80, 12)):
            with self.subTest(size="%dx%d" % (columns, rows)):
                t = self.start(registry("A"), columns=columns, rows=rows)
                t.wait_for("Please make the terminal at least 70x13 (it is %dx%d)." % (columns, rows))
                t.resize(100, 36)
                t.wait_for("Scan Printer Registry")
                x, _ = t.find("Ostrevane")
                self.assertGreater(x, 10, "centred")
                t.resize(120, 40)
                t.wait_for(lambda _: t.find("Scan Printer Registry")[0] > x)
                t.send("\x1b")
                self.ends_cleanly(t)

    def test_without_colour_focus_shows_in_reverse(self):
        t = self.start(registry("A"), env={"NO_COLOR": "1"})
        t.wait_for("Scan Printer Registry")
        exit_x, exit_y = t.find("Exit")
        self.assertTrue(t.cell(exit_x, exit_y).reverse)
        self.assertEqual(t.cell(exit_x, exit_y).bg, "default")
        t.send("\x1b")
        self.ends_cleanly(t)

    def test_a_signal_or_a_crash_gives_the_terminal_back(self):
        for name in ("SIGTERM", "SIGINT", "SIGHUP", "SIGSEGV", "SIGABRT"):
            with self.subTest(name):
                t = self.start(registry("A"))
                t.wait_for("Scan Printer Registry")
                t.child.kill(getattr(signal, name))
                status, killed_by = t.wait_exit()
                self.assertEqual(killed_by, getattr(signal, name))
                self.assertTrue(t.restored())

    def test_a_crash_gives_the_terminal_back_however_long_its_terminfo_strings(self):
        # TERMINFO is the user's to set: each string that gives the terminal
        # back is made long here, harmlessly, with repeated attribute resets.
        padding = "\\E[0m" * 40
        entry = os.path.join(self.dir, "long.ti")
        with open(entry, "w") as out:
            out.write("xterm-long|xterm with long strings,\n"
                      "\tsgr0=\\E(B\\E[m%s, cnorm=\\E[?12l\\E[?25h%s,\n"
                      "\trmkx=\\E[?1l\\E>%s, rmcup=\\E[?1049l%s,\n"
                      "\tuse=xterm-256color,\n" % (padding, padding, padding, padding))
        terminfo = os.path.join(self.dir, "terminfo")
        subprocess.run(["tic", "-x", "-o", terminfo, entry], check=True)
        t = self.start(registry("A"), env={"TERMINFO": terminfo, "TERM": "xterm-long"})
        t.wait_for("Scan Printer Registry")
        t.child.kill(signal.SIGSEGV)
        status, killed_by = t.wait_exit()
        self.assertEqual(killed_by, signal.SIGSEGV)
        tail = t.raw[t.raw.rfind(b"\x1b[?1049h"):]
        for capability in (b"\x1b(B\x1b[m", b"\x1b[?12l\x1b[?25h", b"\x1b[?1l\x1b>", b"\x1b[?1049l"):
            self.assertIn(capability + b"\x1b[0m" * 40, tail)
        self.assertTrue(t.restored())

    def test_without_a_terminal_it_says_so_and_leaves_the_registry_alone(self):
        missing = os.path.join(self.dir, "never.reg")
        environment = dict(os.environ, OSTREVANE_REGISTRY=missing, TERM="xterm-256color")
        cases = {
            "stdin not a terminal": (environment, subprocess.DEVNULL),
            "TERM unset": ({k: v for k, v in environment.items() if k != "TERM"}, None),
            "TERM unknown": (dict(environment, TERM="no-such-terminal"), None),
            # Emacs' shell and IDE consoles: no cursor addressing, no clearing.
            "TERM cannot place the cursor": (dict(environment, TERM="dumb"), None),
        }
        for name, (env, stdin) in cases.items():
            with self.subTest(name):
                if stdin is None:
                    # A real terminal for stdin and stdout, so only TERM is wrong.
                    t = self.start(None, env={"TERM": env.get("TERM", "")} if "TERM" in env else {"TERM": ""})
                    status, _ = t.wait_exit()
                    output = t.raw.decode()
                else:
                    run = subprocess.run(runner_prefix() + [self.binary], env=env, stdin=stdin, capture_output=True, text=True)
                    status, output = run.returncode, run.stderr
                self.assertNotEqual(status, 0)
                self.assertEqual(len(output.strip().splitlines()), 1, output)
                self.assertIn("needs a terminal", output)
                self.assertFalse(os.path.exists(missing))
                self.assertFalse(os.path.exists(self.file))


if __name__ == "__main__":
    main()
