"""ostrevane.exe under Wine, driven by driver.exe, against Wine's registry.
usage: test_win32.py OSTREVANE.EXE DRIVER.EXE"""
import json
import os
import re
import shutil
import sys
import threading
import unittest

import pefile

from wine import Wine

EXE = DRIVER = None
PRINTERS = r"HKLM\Printers"
EXIT, INVALID, VALID, SCAN, RESTORE = 1000, 1001, 1002, 1003, 1004


def hex_path(path):
    return path.encode("utf-16-le").hex()


def without_printers(export):
    """An HKLM export without the printers key's sections."""
    sections = re.split(r"\r?\n(?=\[)", export)
    return [s for s in sections if not s.upper().startswith("[HKEY_LOCAL_MACHINE\\PRINTERS")]


class WineCase(unittest.TestCase):
    """A Wine prefix of its own for each test, and what a user sees and does."""
    wine = None

    @classmethod
    def setUpClass(cls):
        cls.wine = Wine()

    @classmethod
    def tearDownClass(cls):
        cls.wine.close()

    def setUp(self):
        self.prefix = self.wine.prefix()

    def tearDown(self):
        self.prefix.close()

    # Seeing and doing, as a user would --------------------------------------
    def state(self):
        lines, code = self.prefix.driver(DRIVER, "state")
        self.assertEqual(code, 0, lines)
        state = {"invalid": [], "valid": [], "enabled": {}}
        for words in lines:
            if words[0] == "item":
                state["invalid" if int(words[1]) == INVALID else "valid"].append(words[2])
            elif words[0] == "enabled":
                state["enabled"][words[1]] = words[2] == "1"
            elif words[0] in ("focus", "visible"):
                state[words[0]] = int(words[1])
            elif words[0] in ("rect", "screen"):
                state[words[0]] = [int(w) for w in words[1:]]
        return state

    def click(self, control):
        _, code = self.prefix.driver(DRIVER, "click", str(control), check=False)
        return code

    def start(self, exe=None):
        self.prefix.start(exe or EXE)
        _, code = self.prefix.driver(DRIVER, "wait-dialog", check=False)
        self.assertEqual(code, 0, "the dialog did not appear")

    def run_watching(self, *args):
        """Runs ostrevane.exe with these arguments and no standard handles:
        its exit status and the classes of the top-level windows it made."""
        exe = self.prefix.run("winepath", "-w", EXE).stdout.strip()
        lines, code = self.prefix.driver(DRIVER, "run-watching", exe, *args, check=False)
        return code, [" ".join(words) for words in lines]


    def local_app_data(self):
        """The Linux path of the prefix's per-user application-data folder."""
        folder = self.prefix.run("cmd.exe", "/c", "echo", "%LOCALAPPDATA%").stdout.strip()
        return self.prefix.run("winepath", "-u", folder).stdout.strip()


class Win32Test(WineCase):
    def test_scan_and_restore_on_the_real_registry(self):
        self.prefix.reg_add(*(PRINTERS + "\\" + name for name in
                              ("Zeta", "alpha", "PCL Laser", "PCL Inkjet", "Ports", r"Old\Sub\Deep")))
        self.prefix.reg_add(r"HKLM\Software\Kept\Below")
        self.start()
        state = self.state()
        self.assertEqual((state["invalid"], state["valid"]), ([], []))
        self.assertFalse(state["enabled"][str(RESTORE)])
        self.assertEqual(state["focus"], EXIT)
        left, top, right, bottom = state["rect"]
        width, height = state["screen"]
        self.assertLessEqual(abs((left + right) - width), 1, "centred across")
        self.assertLessEqual(abs((top + bottom) - height), 1, "centred down")

        self.prefix.reg_add(PRINTERS + r"\Late")  # after the start: Scan does not show it
        self.assertEqual(self.click(SCAN), 0)
        state = self.state()
        self.assertEqual(state["invalid"], ["alpha", "Old", "Zeta"])
        self.assertEqual(state["valid"], ["PCL Inkjet", "PCL Laser"])
        self.assertTrue(state["enabled"][str(RESTORE)])

        before = self.prefix.export()
        self.assertEqual(self.click(RESTORE), 0)
        state = self.state()
        self.assertEqual((state["invalid"], state["valid"]), ([], ["PCL Inkjet", "PCL Laser"]))
        self.assertTrue(state["enabled"][str(RESTORE)])
        self.assertEqual(sorted(self.prefix.subkeys(PRINTERS)), ["PCL Inkjet", "PCL Laser", "Ports"])
        self.assertEqual(without_printers(self.prefix.export()), without_printers(before))

        self.assertEqual(self.click(EXIT), 0)
        self.assertEqual(self.prefix.ended(), 0)

    def test_a_missing_printers_key_is_created(self):
        self.assertIsNone(self.prefix.subkeys(PRINTERS))
        self.start()
        self.assertEqual(self.prefix.subkeys(PRINTERS), [])
        self.click(EXIT)
        self.assertEqual(self.prefix.ended(), 0)

    def test_every_way_of_closing_ends_the_process_writing_nothing(self):
        ways = {
            "Exit": ("click", str(EXIT)),
            "Escape": ("key", "escape"),
            "Enter on a list": ("key", "enter", str(INVALID)),
            "the close box": ("close",),
        }
        for name, command in ways.items():
            with self.subTest(name):
                self.prefix.close()
                self.prefix = self.wine.prefix()
                self.prefix.reg_add(PRINTERS + r"\A", PRINTERS + r"\PCL Laser")
                before = self.prefix.export()
                self.start()
                self.prefix.driver(DRIVER, *command)
                self.assertEqual(self.prefix.ended(), 0)
                self.assertEqual(self.prefix.export(), before)

    def test_a_message_box_names_the_program_and_blocks_the_dialog(self):
        renamed = os.path.join(self.prefix.path, "Fix Printers.exe")
        shutil.copy(EXE, renamed)
        # Where no undo file can be kept (a file stands where its folder
        # would be), the deletion is refused.
        with open(os.path.join(self.local_app_data(), "Ostrevane"), "w") as blocker:
            blocker.write("not a folder")
        self.prefix.reg_add(PRINTERS + r"\Zeta")
        self.start(renamed)
        self.click(SCAN)
        self.click(RESTORE)
        lines, code = self.prefix.driver(DRIVER, "message-box")
        self.assertEqual(code, 0, lines)
        box = {words[0]: words[1:] for words in lines}
        self.assertEqual(box["caption"], ["Fix Printers"])
        self.assertEqual(box["text"], ["Registry reset failed"])
        self.assertEqual(box["buttons"], ["1"])
        self.assertEqual(box["owner"], ["1", "enabled", "0", "visible", "1"])
        self.assertEqual(self.click(EXIT), 3, "the dialog takes no input meanwhile")
        self.prefix.driver(DRIVER, "dismiss")
        state = self.state()
        self.assertEqual(state["invalid"], ["Zeta"])
        self.assertEqual(sorted(self.prefix.subkeys(PRINTERS)), ["Zeta"])
        self.click(EXIT)
        self.assertEqual(self.prefix.ended(), 0)

    # The command line, on the live registry -------------------------------
    def test_the_command_line_works_on_the_live_registry_with_no_window(self):
        self.prefix.reg_add(*(PRINTERS + "\\" + name for name in
                              ("PCL Laser", "PCL Inkjet", "Ports", "zeta", r"Old\Sub\Deep")))
        self.assertEqual(self.run_watching("--check"), (3, []))
        self.assertEqual(self.run_watching("--list", "--json", "--output", r"C:\lists.json"), (0, []))
        with open(os.path.join(self.prefix.path, "drive_c", "lists.json"), encoding="utf-8") as f:
            self.assertEqual(json.loads(f.read()), {
                "file": "HKEY_LOCAL_MACHINE\\Printers", "valid": ["PCL Inkjet", "PCL Laser"],
                "invalid": ["Old", "zeta"], "deleted": [], "refused": [], "error": None, "undo": None})
        # Where the process has a standard output, the same goes there too.
        listed = self.prefix.run(EXE, "--check", check=False)
        self.assertEqual((listed.returncode, listed.stdout.splitlines()),
                         (3, ["invalid: Old", "invalid: zeta", "valid: PCL Inkjet", "valid: PCL Laser"]))

        self.assertEqual(self.run_watching("--restore", "--output", r"C:\restore.txt"), (0, []))
        with open(os.path.join(self.prefix.path, "drive_c", "restore.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "deleted: Old\ndeleted: zeta\n")
        self.assertEqual(sorted(self.prefix.subkeys(PRINTERS)), ["PCL Inkjet", "PCL Laser", "Ports"])
        self.assertEqual(self.run_watching("--check"), (0, []))

        for wrong in (["--frobnicate"], ["--list", "--restore"], ["--output"], ["--list", "C:\\some.reg"]):
            with self.subTest(wrong=wrong):
                self.assertEqual(self.run_watching(*wrong), (2, []))
        unwritable = self.prefix.run(EXE, "--list", "--output", r"C:\no\such\folder\out.txt", check=False)
        self.assertEqual(unwritable.returncode, 1)
        self.assertIn("no such folder", unwritable.stderr)

    def test_the_window_watch_sees_the_dialog(self):
        # Without arguments the program shows its dialog, and the watch that
        # found no window above sees it.
        watching = threading.Thread(target=lambda: self.__dict__.update(watched=self.run_watching()))
        watching.start()
        _, code = self.prefix.driver(DRIVER, "wait-dialog", check=False)
        self.assertEqual(code, 0)
        self.prefix.driver(DRIVER, "close")
        watching.join(30)
        status, windows = self.watched
        self.assertEqual(status, 0)
        self.assertIn("#32770", windows)

    def test_hostile_names_are_listed_intact(self):
        names = ["Esc\x1b[2J", "Ctl\x01\x07\t", "\u6253\u5370\u673a", "\u041f\u0440\u0438\u043d\u0442\u0435\u0440",
                 "\u0637\u0627\u0628\u0639\u0629", "L" * 255]
        for name in names:
            _, code = self.prefix.driver(DRIVER, "add-key", hex_path("Printers\\" + name))
            self.assertEqual(code, 0, repr(name))
        self.start()
        self.click(SCAN)
        self.assertEqual(sorted(self.state()["invalid"]), sorted(names))
        self.click(EXIT)
        self.assertEqual(self.prefix.ended(), 0)


class ResourceTest(unittest.TestCase):
    """What the built file carries: the version record and icon 128, and none
    of the calls that Windows CE does not have."""

    def test_imports_no_call_that_windows_ce_lacks(self):
        pe = pefile.PE(EXE)
        imported = {symbol.name.decode() for entry in pe.DIRECTORY_ENTRY_IMPORT for symbol in entry.imports
                    if symbol.name}
        self.assertIn("RegDeleteKeyW", imported)
        for call in ("GetWindowLongPtrW", "SetWindowLongPtrW", "RegDeleteTreeW"):
            self.assertNotIn(call, imported)

    def test_version_resource(self):
        pe = pefile.PE(EXE)
        fixed = pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00010000, 0x00000001))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00010000, 0x00000001))
        self.assertEqual((fixed.FileOS, fixed.FileType, fixed.FileFlagsMask, fixed.FileFlags), (4, 1, 0x3F, 0))
        tables = [table for info in pe.FileInfo[0] if info.Key == b"StringFileInfo" for table in info.StringTable]
        self.assertEqual([table.LangID for table in tables], [b"040904B0"])
        strings = {k.decode(): v.decode() for k, v in tables[0].entries.items()}
        for key in ("CompanyName", "FileDescription", "InternalName", "OriginalFilename", "ProductName",
                    "LegalCopyright"):
            self.assertTrue(strings[key], key)
        self.assertEqual(strings["FileVersion"], "1, 0, 0, 1")
        self.assertEqual(strings["ProductVersion"], "1, 0, 0, 1")
        self.assertEqual(strings["LegalTrademarks"], "")
        translations = [var.entry for info in pe.FileInfo[0] if info.Key == b"VarFileInfo" for var in info.Var]
        self.assertEqual(translations, [{b"Translation": "0x0409 0x04b0"}])

    def test_icon_128_has_two_sixteen_colour_images(self):
        pe = pefile.PE(EXE)
        groups = [entry for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries
                  if entry.id == pefile.RESOURCE_TYPE["RT_GROUP_ICON"]]
        self.assertEqual([e.id for e in groups[0].directory.entries], [128])
        data_entry = groups[0].directory.entries[0].directory.entries[0].data.struct
        data = pe.get_data(data_entry.OffsetToData, data_entry.Size)
        count = int.from_bytes(data[4:6], "little")
        images = [data[6 + 14 * i: 20 + 14 * i] for i in range(count)]
        sizes = sorted((image[0], image[2], int.from_bytes(image[6:8], "little")) for image in images)
        self.assertEqual(sizes, [(16, 16, 4), (32, 16, 4)])


if __name__ == "__main__":
    DRIVER = os.path.abspath(sys.argv.pop())
    EXE = os.path.abspath(sys.argv.pop())
    unittest.main(verbosity=2)
