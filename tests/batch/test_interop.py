#!/usr/bin/python3
"""ostrevane's batch mode with the real tools that read and write .reg files:
hivexregedit (libwin-hivex-perl) and reged (chntpw) export a hive into .reg
files the tool reads and restores, and hivexregedit --merge takes the tool's
output back into a hive.
usage: test_interop.py PATH-TO-OSTREVANE"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

BINARY = os.path.abspath(sys.argv.pop(1))
COMMAND = os.environ.get("OSTREVANE_RUNNER", "").split() + [BINARY]
PREFIX = "HKEY_LOCAL_MACHINE"
# What goes into the hive; both tools need a key's parent before the key.
DEVICE = ("Windows Registry Editor Version 5.00\r\n\r\n"
          "[HKEY_LOCAL_MACHINE\\Printers]\r\n\r\n"
          "[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\r\n\"Port\"=\"LPT1:\"\r\n\r\n"
          "[HKEY_LOCAL_MACHINE\\Printers\\HP Mobile]\r\n\r\n"
          "[HKEY_LOCAL_MACHINE\\Printers\\HP Mobile\\Settings]\r\n\"Dpi\"=dword:00000258\r\n\r\n"
          "[HKEY_LOCAL_MACHINE\\Printers\\Ports]\r\n\r\n"
          "[HKEY_LOCAL_MACHINE\\Printers\\zeta]\r\n\r\n"
          "[HKEY_LOCAL_MACHINE\\Software]\r\n\r\n"
          "[HKEY_LOCAL_MACHINE\\Software\\Kept]\r\n\"v\"=\"1\"\r\n\r\n")


def empty_hive(path):
    """A registry hive holding its root key alone: a base block, then one
    bin with the root key, its security cell and free space."""
    def cell(payload):
        size = (4 + len(payload) + 7) // 8 * 8
        return struct.pack("<i", -size) + payload + b"\0" * (size - 4 - len(payload))
    name = b"ROOT"
    root = 0x20  # cells start after the bin's header
    security = root + len(cell(b"\0" * (76 + len(name))))
    descriptor = struct.pack("<BBHIIII", 1, 0, 0x8004, 0, 0, 0, 0)  # self-relative, no ACL
    sk = b"sk" + struct.pack("<HIIII", 0, security, security, 1, len(descriptor)) + descriptor
    # Flags: the hive's entry, not to be deleted, an ASCII name; no subkeys,
    # values or class (0xFFFFFFFF: no list).
    nk = b"nk" + struct.pack("<HQIIIIIIIIIIIIIIIHH", 0x2C, 0, 0, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFF,
                             security, 0xFFFFFFFF, 0, 0, 0, 0, 0, len(name), 0) + name
    cells = cell(nk) + cell(sk)
    free = 4096 - 0x20 - len(cells)
    hbin = b"hbin" + struct.pack("<IIQQI", 0, 4096, 0, 0, 0) + cells + struct.pack("<i", free) + b"\0" * (free - 4)
    base = bytearray(4096)
    struct.pack_into("<4sIIQIIIIIII", base, 0, b"regf", 1, 1, 0, 1, 3, 0, 1, root, 4096, 1)
    checksum = 0
    for offset in range(0, 508, 4):
        checksum ^= struct.unpack_from("<I", base, offset)[0]
    struct.pack_into("<I", base, 508, checksum)
    with open(path, "wb") as out:
        out.write(bytes(base) + hbin)


class InteropTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ostrevane-interop-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def hive_with(self, reg_file):
        hive = self.path("hive-%d" % len(os.listdir(self.dir)))
        empty_hive(hive)
        subprocess.run(["hivexregedit", "--merge", hive, "--prefix", PREFIX, reg_file], check=True,
                       capture_output=True)
        return hive

    def keys_of(self, hive):
        export = subprocess.run(["hivexregedit", "--export", hive, "\\", "--prefix", PREFIX], check=True,
                                capture_output=True, text=True).stdout
        return [line for line in export.splitlines() if line.startswith("[")]

    def ostrevane(self, *args):
        return subprocess.run([*COMMAND, *args], capture_output=True, text=True, timeout=60)

    def exports(self):
        """The device's hive as each tool exports it: tool -> .reg file."""
        with open(self.path("device.reg"), "w", newline="") as out:
            out.write(DEVICE)
        hive = self.hive_with(self.path("device.reg"))
        exports = {"hivexregedit": self.path("hivex.reg"), "reged": self.path("reged.reg")}
        with open(exports["hivexregedit"], "w") as out:
            subprocess.run(["hivexregedit", "--export", hive, "\\", "--prefix", PREFIX], check=True, stdout=out)
        subprocess.run(["reged", "-x", hive, PREFIX, "\\", exports["reged"]], check=True, capture_output=True)
        return exports

    def test_exports_of_both_tools_are_read_restored_and_merged_back(self):
        exports = self.exports()
        with open(exports["hivexregedit"]) as export:
            self.assertIn("[HKEY_LOCAL_MACHINE\\]\n", export.read(), "the whole-hive form this test is about")

        for tool, export in exports.items():
            with self.subTest(tool=tool):
                listed = self.ostrevane("--list", export)
                self.assertEqual((listed.returncode, listed.stderr), (0, ""))
                self.assertEqual(listed.stdout.splitlines(), ["%s: invalid: %s" % (export, name) for name in
                                                              ("HP Mobile", "zeta")] + ["%s: valid: PCL Laser" % export])
                restored = self.ostrevane("--restore", export)
                self.assertEqual((restored.returncode, restored.stderr), (0, ""))
                # The tool's file goes back into a hive, with all it kept.
                self.assertEqual(self.keys_of(self.hive_with(export)), [
                    "[HKEY_LOCAL_MACHINE\\]", "[HKEY_LOCAL_MACHINE\\Printers]",
                    "[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]", "[HKEY_LOCAL_MACHINE\\Printers\\Ports]",
                    "[HKEY_LOCAL_MACHINE\\Software]", "[HKEY_LOCAL_MACHINE\\Software\\Kept]"])

    def values_of(self, hive):
        """Every key with its values, as hivexregedit exports the hive."""
        return subprocess.run(["hivexregedit", "--export", hive, "\\", "--prefix", PREFIX], check=True,
                              capture_output=True, text=True).stdout

    def test_a_restore_of_either_tools_export_is_taken_back_by_its_undo_file(self):
        exports = self.exports()
        os.mkdir(self.path("undo"))
        for tool, export in exports.items():
            with self.subTest(tool=tool):
                before = self.values_of(self.hive_with(export))
                listed = self.ostrevane("--list", export).stdout
                restored = self.ostrevane("--restore", "--undo-reg", self.path("undo"), export)
                self.assertEqual((restored.returncode, restored.stderr), (0, ""))
                undo = os.path.join(self.path("undo"), os.path.basename(export))
                # The undo file is one the tools import too: merged into a
                # hive of the restored file, it gives the hive back.
                restored_hive = self.hive_with(export)
                subprocess.run(["hivexregedit", "--merge", restored_hive, "--prefix", PREFIX, undo], check=True,
                               capture_output=True)
                self.assertEqual(self.values_of(restored_hive), before)
                imported = self.ostrevane("--import", undo, export)
                self.assertEqual((imported.returncode, imported.stderr), (0, ""))
                self.assertEqual(self.ostrevane("--list", export).stdout, listed)
                self.assertEqual(self.values_of(self.hive_with(export)), before)


if __name__ == "__main__":
    unittest.main(verbosity=2)
