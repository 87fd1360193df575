"""Taking a restore back on the live registry under Wine: ostrevane.exe's
undo files (its command line's and its dialog's), imported by regedit and by
the tool itself; the Linux batch mode's removal and undo files for a device
export, applied under Wine; and no deletion where no undo file can be kept.
usage: test_undo.py OSTREVANE.EXE DRIVER.EXE LINUX-OSTREVANE"""
import glob
import json
import os
import subprocess
import sys
import unittest

import test_win32
from test_win32 import EXIT, PRINTERS, RESTORE, SCAN, WineCase

LINUX = None


def device_export():
    """A device's printers key in regedit's version 5 form: invalid entries
    holding every value type, odd names and a deep subtree, beside the
    valid ones."""
    binary = ",".join("%02x" % (i % 256) for i in range(300))
    lines = [
        "Windows Registry Editor Version 5.00", "",
        r"[HKEY_LOCAL_MACHINE\Printers]", '"Default"="PCL Laser"', "",
        r"[HKEY_LOCAL_MACHINE\Printers\PCL Laser]", '"Port"="LPT1:"', "",
        r"[HKEY_LOCAL_MACHINE\Printers\Ports]", "",
        r"[HKEY_LOCAL_MACHINE\Printers\HP Mobile]", '@="the default"', r'"Quote\"Back\\"="a\"b\\c"', '"Empty"=""',
        '"Dword"=dword:deadbeef', '"Qword"=hex(b):01,02,03,04,05,06,07,08',
        '"Expand"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00',
        '"Multi"=hex(7):61,00,00,00,62,00,00,00,00,00', '"None"=hex(0):', '"Custom"=hex(1234abcd):01,02',
        '"Binary"=hex:' + binary, '"\U0001F5A8 printer"="\U0001F5A8"', "",
        r"[HKEY_LOCAL_MACHINE\Printers\HP Mobile\Deep\Deeper\Deepest]", '"Tray"=dword:00000002', "",
        "[HKEY_LOCAL_MACHINE\\Printers\\Caf\u00e9 \"Bar\" \U0001F5A8]", "",
        r"[HKEY_LOCAL_MACHINE\Printers\PCL Laser 2]", '"Driver"="pcl.dll"', "",
    ]
    return "\r\n".join(lines) + "\r\n"


class UndoTest(WineCase):
    def seed(self):
        path = os.path.join(self.prefix.path, "drive_c", "device.reg")
        with open(path, "wb") as f:
            f.write(b"\xff\xfe" + device_export().encode("utf-16-le", "surrogatepass"))
        self.prefix.run("regedit", "/S", r"C:\device.reg")
        return self.prefix.export(r"HKEY_LOCAL_MACHINE\Printers")

    def kept_only_the_valid(self):
        self.assertEqual(sorted(self.prefix.subkeys(PRINTERS)), ["PCL Laser", "Ports"])

    def test_a_restore_is_taken_back_by_regedit_and_by_its_own_import(self):
        before = self.seed()
        status, windows = self.run_watching("--restore", "--undo-reg", r"C:\undo.reg")
        self.assertEqual((status, windows), (0, []))
        self.kept_only_the_valid()
        with open(os.path.join(self.prefix.path, "drive_c", "undo.reg"), "rb") as f:
            self.assertTrue(f.read().startswith(b"\xff\xfeW\x00i\x00n\x00"), "regedit's version 5, UTF-16LE")
        self.prefix.run("regedit", "/S", r"C:\undo.reg")
        self.assertEqual(self.prefix.export(r"HKEY_LOCAL_MACHINE\Printers"), before)

        self.assertEqual(self.run_watching("--restore", "--undo-reg", r"C:\again.reg"), (0, []))
        self.kept_only_the_valid()
        imported = self.prefix.run(test_win32.EXE, "--import", r"C:\again.reg", check=False)
        self.assertEqual((imported.returncode, imported.stdout), (0, "imported: C:\\again.reg\n"))  # the path as given
        self.assertEqual(self.prefix.export(r"HKEY_LOCAL_MACHINE\Printers"), before)
        # Again: every value already holds its data, so nothing is written.
        again = self.prefix.run(test_win32.EXE, "--import", r"C:\again.reg", check=False)
        self.assertEqual((again.returncode, again.stdout), (0, "unchanged by: C:\\again.reg\n"))
        self.assertEqual(self.prefix.export(r"HKEY_LOCAL_MACHINE\Printers"), before)

        # The output never replaces the undo file or the file imported.
        for args in (["--restore", "--undo-reg", r"C:\u.reg", "--output", r"c:\U.REG"],
                     ["--import", r"C:\again.reg", "--output", r"C:\again.reg"]):
            self.assertEqual(self.run_watching(*args), (2, []))
        self.assertEqual(self.prefix.export(r"HKEY_LOCAL_MACHINE\Printers"), before)

        # --list writes what a restore would keep, and deletes nothing.
        self.assertEqual(self.run_watching("--list", "--undo-reg", r"C:\preview.reg"), (0, []))
        self.assertEqual(self.prefix.export(r"HKEY_LOCAL_MACHINE\Printers"), before)
        drive = os.path.join(self.prefix.path, "drive_c")
        with open(os.path.join(drive, "preview.reg"), "rb") as preview, open(os.path.join(drive, "again.reg"), "rb") as kept:
            self.assertEqual(preview.read(), kept.read())

    def test_the_dialogs_restore_keeps_its_undo_file(self):
        before = self.seed()
        self.start()
        self.click(SCAN)
        self.click(RESTORE)
        self.assertEqual(self.state()["invalid"], [])
        self.click(EXIT)
        self.assertEqual(self.prefix.ended(), 0)
        self.kept_only_the_valid()
        [undo] = glob.glob(os.path.join(self.local_app_data(), "Ostrevane", "Undo", "*.reg"))
        self.assertRegex(os.path.basename(undo), r"^\d{8}T\d{6}\.\d{3}Z-\d+\.reg$")
        self.prefix.run("regedit", "/S", self.prefix.run("winepath", "-w", undo).stdout.strip())
        self.assertEqual(self.prefix.export(r"HKEY_LOCAL_MACHINE\Printers"), before)

    def test_without_an_undo_file_nothing_is_deleted(self):
        before = self.seed()
        result = self.prefix.run(test_win32.EXE, "--restore", "--json", "--undo-reg", r"C:\no\such\folder\u.reg",
                                 check=False)
        self.assertEqual(result.returncode, 1)
        report = json.loads(result.stdout)
        self.assertEqual(report["deleted"], [])
        self.assertEqual(len(report["refused"]), 3)
        self.assertIn("no such folder (the undo file: nothing is deleted without it)", report["error"])
        self.assertEqual(self.prefix.export(r"HKEY_LOCAL_MACHINE\Printers"), before)

    def test_the_linux_batch_modes_removal_and_undo_files_apply_to_the_device(self):
        before = self.seed()
        work = os.path.join(self.prefix.path, "drive_c")
        for folder in ("removal", "undo"):
            os.mkdir(os.path.join(work, folder))
        runner = os.environ.get("OSTREVANE_RUNNER", "").split()
        listed = subprocess.run([*runner, LINUX, "--list", "--removal-reg", os.path.join(work, "removal"),
                                 "--undo-reg", os.path.join(work, "undo"), os.path.join(work, "device.reg")],
                                capture_output=True)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.prefix.run("regedit", "/S", r"C:\removal\device.reg")
        self.kept_only_the_valid()
        self.prefix.run("regedit", "/S", r"C:\undo\device.reg")
        self.assertEqual(self.prefix.export(r"HKEY_LOCAL_MACHINE\Printers"), before)


if __name__ == "__main__":
    LINUX = os.path.abspath(sys.argv.pop())
    test_win32.DRIVER = os.path.abspath(sys.argv.pop())
    test_win32.EXE = os.path.abspath(sys.argv.pop())
    unittest.main(verbosity=2)
