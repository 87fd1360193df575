"""ostrevane.exe's command line on the live registry under Wine, where it
could do harm: registry links and loops under the printers key, two runs at
once, a walk cut short, and the edges of its output.
usage: test_live_registry.py OSTREVANE.EXE DRIVER.EXE"""
import json
import os
import subprocess
import sys
import unittest

import test_win32
from test_win32 import PRINTERS, WineCase, hex_path


class LiveRegistryTest(WineCase):
    def restore_json(self, *args):
        result = self.prefix.run(test_win32.EXE, "--restore", "--json", *args, check=False)
        return result.returncode, json.loads(result.stdout), result.stderr

    def canary_kept(self):
        kept = self.prefix.run("reg", "query", r"HKLM\Software\Canary\Sub", "/v", "keep", check=False)
        return kept.returncode == 0 and "me" in kept.stdout

    def test_a_link_is_deleted_as_the_link_never_what_it_names(self):
        self.prefix.run("reg", "add", r"HKLM\Software\Canary\Sub", "/v", "keep", "/d", "me", "/f")
        self.prefix.reg_add(PRINTERS + r"\PCL Laser", PRINTERS + r"\Old\Deep")
        canary = r"\Registry\Machine\Software\Canary"
        for link in (r"Printers\Alias", r"Printers\Old\Deep\Link", r"Printers\Old\Broken"):
            _, code = self.prefix.driver(test_win32.DRIVER, "make-link", link,
                                         canary if "Broken" not in link else r"\Registry\Machine\Nowhere")
            self.assertEqual(code, 0)
        status, report, _ = self.restore_json()
        self.assertEqual((status, report["deleted"], report["refused"], report["error"]), (0, ["Alias", "Old"], [], None))
        self.assertTrue(self.canary_kept(), "the key a link names is kept")
        self.assertEqual(self.prefix.subkeys(r"HKLM\Software\Canary"), ["Sub"])
        self.assertEqual(self.prefix.subkeys(PRINTERS), ["PCL Laser"])

    def test_a_link_that_loops_back_is_deleted_and_nothing_else(self):
        self.prefix.reg_add(*(PRINTERS + "\\" + name for name in ("PCL Laser", "PCL Inkjet", "Ports", "A")))
        # A deep subtree too: the deletion walks down without recursion.
        self.prefix.reg_add(PRINTERS + "\\Deep\\" + "\\".join("d%d" % depth for depth in range(200)))
        _, code = self.prefix.driver(test_win32.DRIVER, "make-link", r"Printers\Zloop", r"\Registry\Machine\Printers")
        self.assertEqual(code, 0)
        status, windows = self.run_watching("--restore", "--output", r"C:\restore.txt")
        self.assertEqual((status, windows), (0, []))
        with open(os.path.join(self.prefix.path, "drive_c", "restore.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "deleted: A\ndeleted: Deep\ndeleted: Zloop\n")
        self.assertEqual(sorted(self.prefix.subkeys(PRINTERS)), ["PCL Inkjet", "PCL Laser", "Ports"])

    def test_two_restores_at_once_each_report_what_they_deleted_alone(self):
        count = 3000
        seed = os.path.join(self.prefix.path, "drive_c", "seed.reg")
        with open(seed, "w", encoding="utf-16") as f:
            f.write("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\r\n\r\n")
            for number in range(count):
                f.write("[HKEY_LOCAL_MACHINE\\Printers\\Old %04d\\Tray]\r\n\"n\"=dword:%08x\r\n\r\n" % (number, number))
        self.prefix.run("regedit", "/S", r"C:\seed.reg")
        self.assertEqual(len(self.prefix.subkeys(PRINTERS)), count + 1)
        runs = [subprocess.Popen(["wine", test_win32.EXE, "--restore", "--json"], env=self.prefix.env,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE) for _ in range(2)]
        reports = []
        for run in runs:
            out, err = run.communicate(timeout=600)
            self.assertEqual(run.returncode, 0, err)
            reports.append(json.loads(out))
        for report in reports:
            self.assertEqual((report["refused"], report["invalid"], report["error"]), ([], [], None))
        first, second = (set(report["deleted"]) for report in reports)
        self.assertEqual(first & second, set(), "an entry reported deleted by both runs")
        self.assertEqual(len(first | second), count)
        self.assertEqual(self.prefix.subkeys(PRINTERS), ["PCL Laser"])

    def test_a_walk_cut_short_fails_the_run(self):
        self.prefix.reg_add(PRINTERS + r"\PCL Laser", PRINTERS + r"\Zed")
        _, code = self.prefix.driver(test_win32.DRIVER, "add-key", hex_path("Printers\\" + "M" * 256))
        self.assertEqual(code, 0)
        cause = "the printers key could not be read to its end: a subkey's name is longer than 255 characters"
        for mode in ("--check", "--list", "--restore"):
            with self.subTest(mode):
                result = self.prefix.run(test_win32.EXE, mode, check=False)
                self.assertEqual(result.returncode, 1)
                self.assertIn("ostrevane: " + cause, result.stdout)
                listed = self.prefix.run(test_win32.EXE, mode, "--json", check=False)
                self.assertEqual((listed.returncode, json.loads(listed.stdout)["error"]), (1, cause))
        self.assertIn("Zed", self.prefix.subkeys(PRINTERS), "the walk never reached it")

    def test_a_detection_leaves_a_missing_printers_key_missing(self):
        self.assertIsNone(self.prefix.subkeys(PRINTERS))
        for mode in ("--list", "--check"):
            with self.subTest(mode):
                result = self.prefix.run(test_win32.EXE, mode, "--json", check=False)
                self.assertEqual(result.returncode, 0, result.stderr)
                report = json.loads(result.stdout)
                self.assertEqual((report["valid"], report["invalid"], report["error"]), ([], [], None))
                self.assertIsNone(self.prefix.subkeys(PRINTERS), "a detection created the key")
        # A restore is a change, and makes the key as the dialog does.
        self.assertEqual(self.prefix.run(test_win32.EXE, "--restore", check=False).returncode, 0)
        self.assertEqual(self.prefix.subkeys(PRINTERS), [])

    def test_an_option_given_twice_is_a_wrong_command_line(self):
        seed = os.path.join(self.prefix.path, "drive_c")
        for name, key in (("a.reg", "A"), ("b.reg", "B")):
            with open(os.path.join(seed, name), "w", encoding="utf-8") as f:
                f.write("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Printers\\%s]\r\n" % key)
        for option, args in (("--import", ["--import", r"C:\a.reg", r"--import=C:\b.reg"]),
                             ("--output", ["--list", "--output", r"C:\o1.txt", "--output", r"C:\o2.txt"]),
                             ("--undo-reg", ["--restore", r"--undo-reg=C:\u1.reg", "--undo-reg", r"C:\u2.reg"])):
            with self.subTest(option):
                result = self.prefix.run(test_win32.EXE, *args, check=False)
                self.assertEqual(result.returncode, 2)
                self.assertIn("ostrevane: %s is given twice: it takes one value" % option, result.stderr)
        self.assertIsNone(self.prefix.subkeys(PRINTERS), "nothing was imported or restored")
        self.assertFalse({"o1.txt", "o2.txt", "u1.reg", "u2.reg"} & set(os.listdir(seed)))

    def test_the_output_edges(self):
        self.prefix.reg_add(PRINTERS + r"\Old")
        # The longest name a file may have: the new file beside it must fit too.
        longest = "n" * 245 + ".json"
        status, _ = self.run_watching("--list", "--output", "C:\\" + longest)
        self.assertEqual(status, 0)
        drive = os.path.join(self.prefix.path, "drive_c")
        with open(os.path.join(drive, longest), encoding="utf-8") as f:
            self.assertEqual(f.read(), "invalid: Old\n")
        self.assertEqual([name for name in os.listdir(drive) if "ostrevane-new" in name], [])
        # A device is written as it is.
        self.assertEqual(self.run_watching("--list", "--output", "NUL"), (0, []))
        # A standard output that cannot be written says why; the file is written.
        with open("/dev/full", "w") as full:
            result = subprocess.run(["wine", test_win32.EXE, "--check", "--output", r"C:\full.txt"],
                                    env=self.prefix.env, stdout=full, stderr=subprocess.PIPE, text=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("ostrevane: cannot write the standard output: the disk is full", result.stderr)
        with open(os.path.join(drive, "full.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "invalid: Old\n")
        wrong = self.prefix.run(test_win32.EXE, "/list", check=False)
        self.assertEqual(wrong.returncode, 2)
        self.assertIn("unknown option /list", wrong.stderr)


if __name__ == "__main__":
    test_win32.DRIVER = os.path.abspath(sys.argv.pop())
    test_win32.EXE = os.path.abspath(sys.argv.pop())
    unittest.main(verbosity=2)
