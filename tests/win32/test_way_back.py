"""The way back on the live registry under Wine: undo files never replaced,
one entry that cannot be exported refused alone (in the command line and in
the dialog), names no .reg line carries, and imports that refuse a name the
registry would cut short or a registry link on their way, before anything
is written.
usage: test_way_back.py OSTREVANE.EXE DRIVER.EXE"""
import json
import os
import sys
import unittest

import test_win32
from test_win32 import EXIT, PRINTERS, RESTORE, SCAN, WineCase, hex_path


def hex_units(text):
    """Text as the driver takes it, lone surrogates included."""
    return text.encode("utf-16-le", "surrogatepass").hex()


class WayBackTest(WineCase):
    def drive(self, name):
        return os.path.join(self.prefix.path, "drive_c", name)

    def write(self, name, data):
        with open(self.drive(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.drive(name), "rb") as f:
            return f.read()

    def restore_json(self, *args):
        result = self.prefix.run(test_win32.EXE, "--restore", "--json", *args, check=False)
        return result.returncode, json.loads(result.stdout)

    def import_file(self, name):
        return self.prefix.run(test_win32.EXE, "--import", "C:\\" + name, check=False)

    def printers(self):
        """The printers key as regedit exports it, bytes: names may hold lone surrogates."""
        self.prefix.run("regedit", "/E", r"C:\printers.reg", r"HKEY_LOCAL_MACHINE\Printers")
        return self.read("printers.reg")

    def test_a_rerun_never_replaces_the_undo_it_kept(self):
        self.prefix.reg_add(PRINTERS + r"\PCL Laser", PRINTERS + r"\Old\Tray", PRINTERS + r"\HP Mobile")
        before = self.printers()
        status, first = self.restore_json("--undo-reg", r"C:\undo.reg")
        self.assertEqual((status, first["deleted"], first["undo"]), (0, ["HP Mobile", "Old"], r"C:\undo.reg"))
        kept = self.read("undo.reg")
        # Run again with nothing to delete: no undo, the first one whole.
        status, again = self.restore_json("--undo-reg", r"C:\undo.reg")
        self.assertEqual((status, again["deleted"], again["undo"]), (0, [], None))
        self.assertEqual(self.read("undo.reg"), kept)
        # Back and deleted again: the next free name, named in the text too.
        self.assertEqual(self.import_file("undo.reg").returncode, 0)
        self.assertEqual(self.printers(), before)
        text = self.prefix.run(test_win32.EXE, "--restore", "--undo-reg", r"C:\undo.reg", check=False)
        self.assertEqual((text.returncode, text.stdout.splitlines()),
                         (0, ["deleted: HP Mobile", "deleted: Old", r"undo: C:\undo.1.reg"]))  # the path as given
        self.assertEqual(self.read("undo.1.reg"), kept)
        self.assertEqual(self.read("undo.reg"), kept)

    def test_messages_show_paths_as_they_were_given(self):
        # A Windows path's backslashes are its separators: a message shows
        # them as they are, and so do the tool's own words.
        self.prefix.reg_add(PRINTERS + r"\PCL Laser", PRINTERS + r"\Old")
        failed = self.prefix.run(test_win32.EXE, "--restore", "--undo-reg", r"C:\nosuchdir\u.reg", check=False)
        self.assertEqual(failed.returncode, 1)
        self.assertIn(r"ostrevane: cannot write C:\nosuchdir\u.reg: ", failed.stdout)
        self.write("outside.reg", "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n"
                   .encode("utf-16"))
        refused = self.import_file("outside.reg")
        self.assertEqual((refused.returncode, refused.stdout.strip()),
                         (1, r"ostrevane: C:\outside.reg:3: only keys under HKEY_LOCAL_MACHINE\Printers are imported "
                             "(nothing is imported)"))
        for told in (failed, refused):
            self.assertNotIn("\\\\", told.stdout + told.stderr)

    def test_an_entry_that_cannot_be_exported_is_refused_alone(self):
        self.prefix.reg_add(*(PRINTERS + "\\" + name for name in ("PCL Laser", "Beta", r"Yak\Tray", "Zulu")))
        _, code = self.prefix.driver(test_win32.DRIVER, "lock-key", r"Printers\Aardvark\Locked")
        self.assertEqual(code, 0)
        # A name no line of a .reg file carries, in a key or a value.
        for path in (r"Printers\Broken" + "\\Line\nBreak", r"Printers\Carriage"):
            _, code = self.prefix.driver(test_win32.DRIVER, "add-key", hex_path(path))
            self.assertEqual(code, 0)
        _, code = self.prefix.driver(test_win32.DRIVER, "add-value", hex_path(r"Printers\Carriage"), hex_path("a\rb"))
        self.assertEqual(code, 0)
        # A line feed in a value's name is carried, as \n; lone surrogates as they are.
        for path, value in ((r"Printers\Zulu", "a\nb"), ("Printers\\Yak\\\udc00lone", "v\ud800")):
            _, code = self.prefix.driver(test_win32.DRIVER, "add-value", hex_units(path), hex_units(value))
            self.assertEqual(code, 0)
        before = self.printers()
        status, report = self.restore_json("--undo-reg", r"C:\undo.reg")
        self.assertEqual(status, 1)
        self.assertEqual((report["deleted"], report["refused"]), (["Beta", "Yak", "Zulu"], ["Aardvark", "Broken", "Carriage"]))
        self.assertIn("cannot export Aardvark: access denied", report["error"])
        self.assertEqual(report["undo"], r"C:\undo.reg")
        self.assertEqual(sorted(self.prefix.subkeys(PRINTERS)), ["Aardvark", "Broken", "Carriage", "PCL Laser"])
        imported = self.import_file("undo.reg")
        self.assertEqual((imported.returncode, imported.stderr), (0, ""))
        self.assertEqual(self.printers(), before)

    def test_the_dialog_refuses_the_entry_alone(self):
        self.prefix.reg_add(*(PRINTERS + "\\" + name for name in ("PCL Laser", "Beta", "Yak", "Zulu")))
        _, code = self.prefix.driver(test_win32.DRIVER, "lock-key", r"Printers\Aardvark\Locked")
        self.assertEqual(code, 0)
        self.start()
        self.click(SCAN)
        self.click(RESTORE)
        lines, code = self.prefix.driver(test_win32.DRIVER, "message-box")
        self.assertEqual(code, 0, lines)
        self.assertEqual(dict((words[0], words[1:]) for words in lines)["text"], ["Registry reset failed"])
        self.prefix.driver(test_win32.DRIVER, "dismiss")
        self.assertEqual(self.state()["invalid"], ["Aardvark"])
        _, code = self.prefix.driver(test_win32.DRIVER, "message-box", check=False)
        self.assertNotEqual(code, 0, "one box: for Aardvark alone")
        self.click(EXIT)
        self.assertEqual(self.prefix.ended(), 0)
        self.assertEqual(sorted(self.prefix.subkeys(PRINTERS)), ["Aardvark", "PCL Laser"])

    def test_a_name_the_registry_would_cut_short_is_refused_whole(self):
        self.prefix.reg_add(PRINTERS + r"\PCL Laser", PRINTERS + r"\PCL Inkjet", PRINTERS + r"\Ports")
        before = self.printers()
        header = "\ufeffWindows Registry Editor Version 5.00\r\n\r\n"
        for name, text in (("remove.reg", header + "[-HKEY_LOCAL_MACHINE\\Printers\\\0]\r\n"),
                           ("set.reg", header + "[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser\0x]\r\n\"Driver\"=\"evil.dll\"\r\n")):
            with self.subTest(name):
                self.write(name, text.encode("utf-16-le"))
                result = self.import_file(name)
                self.assertEqual(result.returncode, 1)
                self.assertIn(r"C:\%s:3: NUL character in a key name (nothing is imported)" % name, result.stdout)
                self.assertEqual(self.printers(), before)

    def test_an_import_never_goes_through_a_link(self):
        self.prefix.run("reg", "add", r"HKLM\Software\Victim", "/v", "v", "/d", "original", "/f")
        self.prefix.reg_add(PRINTERS + r"\PCL Laser")
        _, code = self.prefix.driver(test_win32.DRIVER, "make-link", r"Printers\Link", r"\Registry\Machine\Software\Victim")
        self.assertEqual(code, 0)
        victim = self.prefix.export(r"HKEY_LOCAL_MACHINE\Software\Victim")
        header = "Windows Registry Editor Version 5.00\r\n\r\n"
        through = (header + "[HKEY_LOCAL_MACHINE\\Printers\\New]\r\n\"a\"=\"b\"\r\n\r\n"
                   "[HKEY_LOCAL_MACHINE\\Printers\\Link]\r\n\"v\"=\"changed\"\r\n\r\n"
                   "[HKEY_LOCAL_MACHINE\\Printers\\Link\\Sub]\r\n")
        self.write("through.reg", through.encode("utf-16"))
        result = self.import_file("through.reg")
        self.assertEqual(result.returncode, 1)
        self.assertIn(r"HKEY_LOCAL_MACHINE\Printers\Link is a registry link", result.stdout)
        self.assertEqual(self.prefix.export(r"HKEY_LOCAL_MACHINE\Software\Victim"), victim)
        self.assertEqual(sorted(self.prefix.subkeys(PRINTERS)), ["Link", "PCL Laser"], "nothing was written")
        # Removing the link removes the link alone.
        self.write("unlink.reg", (header + "[-HKEY_LOCAL_MACHINE\\Printers\\Link]\r\n").encode("utf-16"))
        self.assertEqual(self.import_file("unlink.reg").returncode, 0)
        self.assertEqual(self.prefix.subkeys(PRINTERS), ["PCL Laser"])
        self.assertEqual(self.prefix.export(r"HKEY_LOCAL_MACHINE\Software\Victim"), victim)


if __name__ == "__main__":
    test_win32.DRIVER = os.path.abspath(sys.argv.pop())
    test_win32.EXE = os.path.abspath(sys.argv.pop())
    unittest.main(verbosity=2)
