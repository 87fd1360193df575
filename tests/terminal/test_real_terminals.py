"""The ostrevane binary in a pseudo-terminal, as the terminals, locales and
habits of real users drive it: keys their terminal description does not
list, pasted text, another program writing over the dialog, signals from the
keyboard, locales other than UTF-8.
usage: test_real_terminals.py PATH-TO-OSTREVANE"""
import os
import signal
import subprocess
import termios

from harness import TerminalCase, main, registry

NAMES = ["P%02d" % i for i in range(12)]
HOME, END, DOWN = "\x1bOH", "\x1bOF", "\x1bOB"  # as xterm's description lists them


class RealTerminalTest(TerminalCase):
    def scanned(self, names, **options):
        """The dialog after a scan, with the invalid list focused."""
        t = self.start(registry(*names), **options)
        t.wait_for("Scan Printer Registry")
        t.send("\x1b[Z ")  # Shift-Tab from Exit to Scan, and Space
        t.wait_for(lambda _: t.list_items("Invalid Printers"))
        t.send("\x1b[Z\x1b[Z" + DOWN)  # to the list, and its first name
        t.wait_for(lambda _: t.selected_item("Invalid Printers") == names[0])
        return t

    def test_sequences_the_description_does_not_list_are_read_whole(self):
        # Home and End as PuTTY and the Linux console send them, in the SS3
        # form the Linux console's description lacks, and the other forms.
        moves = {
            "vt220 End": ("\x1b[4~", "P11"), "vt220 Home": ("\x1b[1~", "P00"),
            "rxvt End": ("\x1b[8~", "P11"), "rxvt Home": ("\x1b[7~", "P00"),
            "ANSI End": ("\x1b[F", "P11"), "ANSI Home": ("\x1b[H", "P00"),
            "SS3 End": ("\x1bOF", "P11"), "SS3 Home": ("\x1bOH", "P00"),
        }
        # None of these may close the dialog, press a button or move the
        # selection; Alt+Enter would close it as Enter on a list does. (Alt+Tab
        # is left out: the Linux console sends it for Shift-Tab.)
        inert = {
            "Alt+S": "\x1bs", "Alt+Space": "\x1b ", "Alt+Enter": "\x1b\r",
            "Alt+Up": "\x1b\x1b[A", "Insert": "\x1b[2~", "Delete": "\x1b[3~", "F5": "\x1b[15~",
            "F1": "\x1bOP", "an old-style mouse report": "\x1b[M !!",
            "a mouse report curses did not ask for": "\x1b[<0;3;3M\x1b[<0;3;3m",
        }
        for term in ("xterm", "linux", "screen"):
            with self.subTest(term=term):
                # A pty is no console: curses is kept from the console's mouse
                # server, whose library it would otherwise load for "linux".
                t = self.scanned(NAMES, env={"TERM": term, "NCURSES_GPM_TERMS": ""})
                for name, (keys, selected) in moves.items():
                    with self.subTest(name):
                        t.send(HOME if selected != "P00" else END)
                        t.send(keys)
                        t.wait_for(lambda _: t.selected_item("Invalid Printers") == selected)
                for name, keys in inert.items():
                    with self.subTest(name):
                        t.send(HOME)
                        t.wait_for(lambda _: t.selected_item("Invalid Printers") == "P00")
                        t.send(keys)
                        t.send(DOWN)  # read after the sequence: it was read whole
                        t.wait_for(lambda _: t.selected_item("Invalid Printers") == "P01")
                        self.assertTrue(t.child.isalive())
                t.send("\x1b")  # Escape alone still closes
                self.assertEqual(t.wait_exit(), (0, None))
                self.assertEqual(self.read_file(), registry(*NAMES))

    def test_pasted_text_presses_nothing(self):
        t = self.scanned(["Old", "PCL Laser"])
        t.send("\t\t\t")  # past the other list and Scan to Restore Deafult
        x, y = t.find("Restore Deafult")
        t.wait_for(lambda _: t.cell(x, y).bg == "blue")
        self.assertIn(b"\x1b[?2004h", t.raw, "bracketed paste turned on")
        t.send("\x1b[200~ \r\tx \x1b[1~\x1b\r\n\x1b[201~")
        t.send(DOWN)  # keys count again after the paste
        self.assertTrue(t.child.isalive())
        self.assertEqual(self.read_file(), registry("Old", "PCL Laser"))
        t.send(" ")  # still on Restore Deafult: typed, it deletes
        t.wait_for(lambda _: t.list_items("Invalid Printers") == [])
        t.send("\x1b")
        self.ends_cleanly(t)
        self.assertIn(b"\x1b[?2004l", t.raw[t.raw.rfind(b"\x1b[?2004h"):], "and off again")

    def test_ctrl_l_repaints_what_another_program_wrote_over(self):
        t = self.scanned(["Old", "PCL Laser"])
        painted = t.text()
        # As wall or a background job would: straight onto the terminal.
        t.stream.feed(b"\x1b[3;3HBroadcast message from root: the system is going down")
        self.assertNotEqual(t.text(), painted)
        t.send("\x0c")
        t.wait_for(lambda text: text == painted)
        t.send("\x1b")
        self.ends_cleanly(t)

    def test_every_ending_signal_gives_the_terminal_and_its_modes_back(self):
        # From the keyboard where it has a key, else as another program sends it.
        senders = {
            signal.SIGINT: lambda t: t.send("\x03"),
            signal.SIGQUIT: lambda t: t.send("\x1c"),
            signal.SIGTERM: lambda t: t.child.kill(signal.SIGTERM),
            signal.SIGHUP: lambda t: t.child.kill(signal.SIGHUP),
        }
        for number, send in senders.items():
            with self.subTest(signal.Signals(number).name):
                t = self.scanned(["Old", "PCL Laser"])
                send(t)
                t.wait_end()
                # Echo and line editing are back even with no shell to reset them.
                modes = t.line_modes()
                self.assertTrue(modes & termios.ECHO and modes & termios.ICANON, hex(modes))
                status, killed_by = t.wait_exit()
                self.assertEqual((status, killed_by), (None, number), "ended by the signal: 128 + its number")
                self.assertTrue(t.restored())
                self.assertEqual(self.read_file(), registry("Old", "PCL Laser"))

    def test_outside_utf8_every_name_is_told_apart(self):
        names = ["Caf\u00e9", "Caf\u00e8", "\u6253\u5370\u673a", "\u6253\u5370\u6a5f",
                 "\U0001F5A8 printer", "\U0001F5B6 printer", "PCL Laser"]
        ascii_shown = ["Caf<U+00E8>", "Caf<U+00E9>", "<U+1F5A8> printer", "<U+1F5B6> printer",
                       "<U+6253><U+5370><U+673A>", "<U+6253><U+5370><U+6A5F>"]
        latin1_shown = ["Caf\u00e8", "Caf\u00e9"] + ascii_shown[2:]
        locales = {
            "LC_ALL=C": ({"LC_ALL": "C"}, ascii_shown),
            "no locale set": ({"LC_ALL": None}, ascii_shown),
            "fr_FR.ISO-8859-1": (self.latin1_locale(), latin1_shown),
        }
        for name, (env, shown) in locales.items():
            with self.subTest(name):
                t = self.start(registry(*names), env=env)
                t.wait_for("Scan Printer Registry")
                t.click_text("Scan Printer Registry")
                t.wait_for(lambda _: t.list_items("Valid Printers"))
                self.assertEqual(sorted(t.list_items("Invalid Printers")), sorted(shown))
                self.assertEqual(t.list_items("Valid Printers"), ["PCL Laser"])
                t.send("\x1b")
                self.ends_cleanly(t)

    def latin1_locale(self):
        """The environment of a Latin-1 locale made for this test."""
        folder = os.path.join(self.dir, "locales")
        os.mkdir(folder)
        made = subprocess.run(["localedef", "-i", "fr_FR", "-f", "ISO-8859-1", os.path.join(folder, "fr_FR.ISO-8859-1")],
                              capture_output=True, text=True)
        self.assertIn(made.returncode, (0, 1), made.stderr)  # 1: made, with warnings
        return {"LOCPATH": folder, "LC_ALL": "fr_FR.ISO-8859-1"}

    def test_the_request_for_room_is_whole_down_to_twenty_columns(self):
        for columns, rows in ((39, 8), (20, 6)):
            with self.subTest(size="%dx%d" % (columns, rows)):
                t = self.start(registry("A"), columns=columns, rows=rows)
                t.wait_for(lambda _: t.words() == "Please make the terminal at least 70x13 (it is %dx%d)." % (columns, rows))
                t.send("\x1b")
                self.ends_cleanly(t)

    def test_the_file_being_read_is_named_before_the_dialog(self):
        t = self.start(registry("A"))
        t.wait_for("Scan Printer Registry")
        status = t.raw.find(b"reading " + self.file.encode())
        self.assertGreaterEqual(status, 0)
        self.assertLess(status, t.raw.find(b"Scan Printer Registry"))
        t.send("\x1b")
        self.ends_cleanly(t)


if __name__ == "__main__":
    main()
