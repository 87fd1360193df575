"""The Windows installer as a software-deployment system runs it, under Wine:
msiexec /i /qn into a fresh prefix, a newer build over it, the older one
refused over that, the newer one again, msiexec /x /qn.
usage: test_msi.py OSTREVANE.MSI NEWER.MSI NEWER_VERSION DRIVER.EXE"""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "win32"))
from wine import Wine  # noqa: E402

MSI = NEWER = NEWER_VERSION = DRIVER = None
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
PROGRAM = r"C:\Program Files\Ostrevane\ostrevane.exe"


class InstallerTest(unittest.TestCase):
    def setUp(self):
        self.wine = Wine()
        self.prefix = self.wine.prefix()

    def tearDown(self):
        self.prefix.close()
        self.wine.close()

    def unix_path(self, windows_path):
        return self.prefix.run("winepath", "-u", windows_path).stdout.strip()

    def shortcuts(self):
        """Start-menu shortcuts named Ostrevane: the machine's folder, and the
        user's (where Wine puts a per-machine package's shortcuts)."""
        found = []
        for folder in (r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs",
                       r"C:\users\%s\AppData\Roaming\Microsoft\Windows\Start Menu\Programs" % os.environ.get(
                           "USER", "root")):
            path = os.path.join(self.unix_path(folder), "Ostrevane.lnk")
            if os.path.exists(path):
                found.append(path)
        return found

    def installed_products(self):
        """(DisplayName, DisplayVersion) of every Ostrevane entry under Uninstall."""
        products = []
        for key in self.prefix.subkeys(UNINSTALL) or []:
            values = self.prefix.run("reg", "query", UNINSTALL + "\\" + key, check=False).stdout
            fields = dict(line.split(None, 2)[0::2] for line in values.splitlines()
                          if line.startswith("    ") and len(line.split(None, 2)) == 3)
            if fields.get("DisplayName") == "Ostrevane":
                products.append(fields.get("DisplayVersion"))
        return products

    def test_install_upgrade_and_remove_silently(self):
        self.assertEqual(self.prefix.run("msiexec", "/i", MSI, "/qn").returncode, 0)
        program = self.unix_path(PROGRAM)
        self.assertTrue(os.path.isfile(program), program)
        self.assertTrue(os.path.isfile(os.path.join(os.path.dirname(program), "LICENSE.txt")))
        [shortcut] = self.shortcuts()
        with open(shortcut, "rb") as f:
            self.assertIn(PROGRAM.lower(), f.read().decode("latin-1").lower())
        self.assertEqual(len(self.installed_products()), 1)

        # The installed program shows its dialog, and closes.
        self.prefix.start(PROGRAM)
        _, code = self.prefix.driver(DRIVER, "wait-dialog", check=False)
        self.assertEqual(code, 0, "no dialog from the installed program")
        self.prefix.driver(DRIVER, "close")
        self.assertIsNotNone(self.prefix.ended())

        # A newer build replaces it: one entry, the newer version.
        self.assertEqual(self.prefix.run("msiexec", "/i", NEWER, "/qn").returncode, 0)
        self.assertEqual(self.installed_products(), [NEWER_VERSION])
        self.assertTrue(os.path.isfile(program))
        self.assertEqual(len(self.shortcuts()), 1)

        # The older one over it is refused (the versions differ in the fourth
        # field alone, which Windows Installer does not compare); the newer
        # one again installs over itself.
        self.assertNotEqual(self.prefix.run("msiexec", "/i", MSI, "/qn", check=False).returncode, 0)
        self.assertEqual(self.installed_products(), [NEWER_VERSION])
        self.assertTrue(os.path.isfile(program))
        self.assertEqual(self.prefix.run("msiexec", "/i", NEWER, "/qn").returncode, 0)
        self.assertEqual(self.installed_products(), [NEWER_VERSION])

        self.assertEqual(self.prefix.run("msiexec", "/x", NEWER, "/qn").returncode, 0)
        self.assertFalse(os.path.exists(os.path.dirname(program)), "Program Files\\Ostrevane is left behind")
        self.assertEqual(self.shortcuts(), [])
        self.assertEqual(self.installed_products(), [])
        self.assertIsNone(self.prefix.subkeys(r"HKLM\Software\Ostrevane"))


if __name__ == "__main__":
    DRIVER = os.path.abspath(sys.argv.pop())
    NEWER_VERSION = sys.argv.pop()
    NEWER = os.path.abspath(sys.argv.pop())
    MSI = os.path.abspath(sys.argv.pop())
    unittest.main(verbosity=2)
