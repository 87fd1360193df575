#!/usr/bin/python3
"""The way back on .reg files, through the real ostrevane: undo files never
replaced and no more readable than the registry, and imports that change
exactly what they name (in the file's own bytes, encoding and order) or
nothing, leaving a file the tool still reads.
usage: test_way_back.py PATH-TO-OSTREVANE"""
import json
import os
import stat
import subprocess
import unittest

from batch_harness import COMMAND, HEADER, BatchCase, as_user, registry


class WayBackTest(BatchCase):
    def directory(self, name):
        path = os.path.join(self.dir, name)
        os.mkdir(path)
        os.chmod(path, 0o777)
        return path

    def raw(self, name, data, mode=0o644):
        path = self.file(name, "", mode)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def bytes_of(self, path):
        with open(path, "rb") as f:
            return f.read()

    def restore(self, undo, path):
        result = self.run_batch("--restore", "--json", "--undo-reg", undo, path)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def test_an_undo_file_is_never_replaced_and_each_run_names_its_own(self):
        undo = self.directory("undo")
        path = self.file("d.reg", registry("PCL Laser", "HP Mobile", "Old"))
        first = self.restore(undo, path)
        self.assertEqual(first["undo"], os.path.join(undo, "d.reg"))
        kept = self.bytes_of(first["undo"])
        # The same command again: nothing left to delete, so no undo at all,
        # and the first one stays whole.
        again = self.restore(undo, path)
        self.assertEqual((again["deleted"], again["undo"]), ([], None))
        self.assertEqual(os.listdir(undo), ["d.reg"])
        self.assertEqual(self.bytes_of(first["undo"]), kept)
        # Entries back and deleted again: the next free name, in text too.
        self.assertEqual(self.run_batch("--import", first["undo"], path).returncode, 0)
        text = self.run_batch("--restore", "--undo-reg", undo, path)
        self.assertEqual(text.stdout.decode().splitlines(),
                         ["%s: deleted: HP Mobile" % path, "%s: deleted: Old" % path,
                          "%s: undo: %s" % (path, os.path.join(undo, "d.1.reg"))])
        self.assertEqual(self.bytes_of(os.path.join(undo, "d.1.reg")), kept)
        self.assertEqual(self.bytes_of(first["undo"]), kept)
        # A --list that finds nothing to delete keeps no empty undo either.
        listed = json.loads(self.run_batch("--list", "--json", "--undo-reg", undo, path).stdout)
        self.assertIsNone(listed["undo"])
        self.assertEqual(sorted(os.listdir(undo)), ["d.1.reg", "d.reg"])

    def test_runs_at_once_into_one_directory_each_keep_their_undo(self):
        undo = self.directory("undo")
        paths = []
        for i in range(6):
            self.directory("site%d" % i)
            paths.append(self.file("site%d/device.reg" % i, registry("PCL Laser", "Old%d" % i)))
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8", "HOME": self.dir}
        runs = [subprocess.Popen([*COMMAND, "--restore", "--json", "--undo-reg", undo, path], env=environment,
                                 stdout=subprocess.PIPE, preexec_fn=as_user) for path in paths]
        reports = [json.loads(run.communicate(timeout=60)[0]) for run in runs]
        names = sorted(os.path.basename(report["undo"]) for report in reports)
        self.assertEqual(names, sorted(["device.reg"] + ["device.%d.reg" % i for i in range(1, 6)]))
        self.assertEqual(sorted(os.listdir(undo)), names)
        for report in reports:
            self.assertIn(b"[HKEY_LOCAL_MACHINE\\Printers\\%s]" % report["deleted"][0].encode(),
                          self.bytes_of(report["undo"]))

    def test_an_undo_file_is_as_private_as_its_registry(self):
        undo, removals = self.directory("undo"), self.directory("removals")
        for mode, umask, expected in ((0o600, 0o077, 0o600), (0o640, 0o022, 0o640), (0o666, 0o027, 0o640),
                                      (0o755, 0o022, 0o644)):
            with self.subTest(mode=oct(mode), umask=oct(umask)):
                name = "r%o.reg" % mode
                path = self.file(name, registry("PCL Laser", "Old"), mode)
                result = self.run_batch("--restore", "--undo-reg", undo, "--removal-reg", removals, path, umask=umask)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(undo, name)).st_mode), expected)
                # A removal file holds names alone: readable as before.
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(removals, name)).st_mode), 0o644)

    def test_a_name_the_store_could_not_read_back_is_refused_whole(self):
        utf8 = self.file("utf8.reg", "\ufeff" + registry("PCL Laser", "Old"))
        cases = (
            ("nul-key.reg", (HEADER + "[HKEY_LOCAL_MACHINE\\Printers\\A\0B]\r\n").encode(), 3, "NUL character in a key name"),
            ("bad-utf8.reg", b"\xef\xbb\xbf" + HEADER.encode() + b"[HKEY_LOCAL_MACHINE\\Printers\\Caf\xe9]\r\n", 3,
             "invalid UTF-8 in a key name"),
            ("odd.reg", ("\ufeff" + HEADER + "[HKEY_LOCAL_MACHINE\\Printers\\New]\r\n").encode("utf-16-le") + b"x", 4,
             "odd number of bytes"),
            ("surrogate.reg", b"\xff\xfe" + (HEADER + "[HKEY_LOCAL_MACHINE\\Printers\\").encode("utf-16-le") +
             b"\x00\xd8" + "]\r\n".encode("utf-16-le"), 3, "lone surrogate"),
        )
        before = self.bytes_of(utf8)
        for name, data, line, reason in cases:
            with self.subTest(name):
                source = self.raw(name, data)
                result = self.run_batch("--import", source, utf8)
                self.assertEqual(result.returncode, 1)
                self.assertTrue(result.stderr.startswith(("ostrevane: %s:%d: " % (source, line)).encode()), result.stderr)
                self.assertIn(reason.encode(), result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(self.bytes_of(utf8), before)
        listed = self.run_batch("--list", utf8)
        self.assertEqual((listed.returncode, listed.stdout.decode().splitlines()),
                         (0, ["%s: invalid: Old" % utf8, "%s: valid: PCL Laser" % utf8]))

    def test_a_merge_keeps_every_byte_it_does_not_change(self):
        regedit4 = (b"REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Printers]\r\n\r\n"
                    b"[HKEY_LOCAL_MACHINE\\Printers\\HP Mobile]\r\n\"Comment\"=\"B\xfcro\"\r\n\"Driver\"=\"old.dll\"\r\n"
                    b"\"Port\"=\"LPT1:\"\r\n\r\n"
                    b"[HKEY_LOCAL_MACHINE\\Printers\\HP Mobile\\Settings]\r\n\"Tray\"=dword:00000001\r\n\r\n"
                    b"[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n\"x\"=\"y\"\r\n")
        source = self.file("set.reg", HEADER + "[HKEY_LOCAL_MACHINE\\Printers\\HP Mobile]\r\n"
                                               "\"driver\"=\"n\u00e9w.dll\"\r\n\"Port\"=-\r\n\"Speed\"=dword:00000003\r\n")
        old, new = (b"\"Driver\"=\"old.dll\"\r\n\"Port\"=\"LPT1:\"\r\n", b"\"driver\"=\"n\xe9w.dll\"\r\n\"Speed\"=dword:00000003\r\n")
        # Windows-1252 and UTF-16: each value written in the file's own encoding.
        utf16 = b"\xff\xfe" + regedit4.decode("cp1252").replace("REGEDIT4", "Windows Registry Editor Version 5.00").encode("utf-16-le")
        for name, data, encoded in (("utf16.reg", utf16, lambda text: text.decode("cp1252").encode("utf-16-le")),
                                    ("d.reg", regedit4, lambda text: text)):
            with self.subTest(name):
                path = self.raw(name, data)
                result = self.run_batch("--import", source, path)
                self.assertEqual((result.returncode, result.stdout.decode()), (0, "%s: imported: %s\n" % (path, source)))
                self.assertEqual(self.bytes_of(path), data.replace(encoded(old), encoded(new)))
        # Again: nothing changes, and the file is left as it is.
        merged = os.stat(path)
        again = self.run_batch("--import", source, path)
        self.assertEqual((again.returncode, again.stdout.decode()), (0, "%s: unchanged by: %s\n" % (path, source)))
        self.assertEqual((os.stat(path).st_ino, os.stat(path).st_mtime_ns), (merged.st_ino, merged.st_mtime_ns))
        # An 8-bit file is read in one encoding: text beyond Windows-1252 in
        # one read as Windows-1252, and a lone surrogate, which neither
        # holds, are refused with their line.
        lone = self.raw("lone.reg", b"\xff\xfe" + (HEADER + "[HKEY_LOCAL_MACHINE\\Printers\\HP Mobile]\r\n\"N").encode("utf-16-le")
                        + b"\x00\xd8" + "\"=\"x\"\r\n".encode("utf-16-le"))
        written = self.bytes_of(path)
        refused = self.run_batch("--import", lone, path)
        self.assertEqual(refused.returncode, 1)
        self.assertIn(("%s:4: a lone surrogate" % lone).encode(), refused.stderr)
        self.assertEqual(self.bytes_of(path), written)
        euro = self.file("euro.reg", HEADER + "[HKEY_LOCAL_MACHINE\\Printers\\HP Mobile]\r\n\"Note\"=\"\u20ac \u0416\"\r\n")
        beyond = self.run_batch("--import", euro, path)
        self.assertEqual(beyond.returncode, 1)
        self.assertIn(("%s:4: text that this 8-bit registry file, read as Windows-1252, cannot hold" % euro).encode(),
                      beyond.stderr)
        self.assertEqual(self.bytes_of(path), written)
        euro = self.file("euro.reg", HEADER + "[HKEY_LOCAL_MACHINE\\Printers\\HP Mobile]\r\n\"Note\"=\"\u20ac \u00e9\"\r\n")
        self.assertEqual(self.run_batch("--import", euro, path).returncode, 0)
        self.assertIn(b"\"Note\"=\"\x80 \xe9\"\r\n", self.bytes_of(path))
        self.assertTrue(self.bytes_of(path).startswith(written[:written.index(b"\r\n\r\n[HKEY_LOCAL_MACHINE\\Printers\\HP Mobile\\")]))
        listed = self.run_batch("--list", path)
        self.assertEqual(listed.stdout.decode().splitlines(), ["%s: invalid: HP Mobile" % path])
        restored = self.run_batch("--restore", path)
        self.assertEqual((restored.returncode, restored.stdout.decode()), (0, "%s: deleted: HP Mobile\n" % path))
        self.assertTrue(self.bytes_of(path).endswith(b"[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n\"x\"=\"y\"\r\n"))

    def test_every_entry_listed_is_deleted_with_an_undo_that_imports_back(self):
        # Data the import cannot read, a name longer than the registry
        # holds, comments where regedit takes them and lines before the
        # first key: the store reads them, so each entry goes, and its undo
        # puts it back as its bytes stand.
        undo = self.directory("undo")
        for name, preamble in (("plain.reg", ""), ("script.reg", "# exported by a script\r\n\"x\"=\"no key\"\r\n")):
            with self.subTest(name):
                body = ("[HKEY_LOCAL_MACHINE\\Printers\\Good]\r\n\"a\"=\"b\" ; kept for the fleet\r\n\r\n"
                        "[HKEY_LOCAL_MACHINE\\Printers\\Odd] ;note\r\n\"x\"=weird\r\n\"h\"=hex:11,22,\\\r\n  ;note\r\n  33\r\n\r\n"
                        "[HKEY_LOCAL_MACHINE\\Printers\\Zed\\" + "n" * 256 + "]\r\n\r\n"
                        "[HKEY_LOCAL_MACHINE\\Printers\\Zulu]\r\n\"a\"=dword:00000001 ;a dword\r\n")
                path = self.file(name, HEADER.rstrip("\r\n") + "\r\n" + preamble + "\r\n" + body)
                before = self.bytes_of(path)
                result = self.run_batch("--restore", "--json", "--undo-reg", undo, path)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                report = json.loads(result.stdout)
                self.assertEqual((report["deleted"], report["refused"]), (["Good", "Odd", "Zed", "Zulu"], []))
                imported = self.run_batch("--import", report["undo"], path)
                self.assertEqual((imported.returncode, imported.stderr), (0, b""))
                # The sections come back in their order, after the lines before the first key.
                self.assertEqual(self.bytes_of(path), before)

    def test_an_entry_ending_the_file_without_a_line_break_is_restored_in_every_encoding(self):
        undo = self.directory("undo")
        text = ("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Printers\\Zed]\r\n\r\n"
                "[HKEY_LOCAL_MACHINE\\Printers\\Alpha]\r\n\"b\"=\"2\"")
        forms = {"utf-16": b"\xff\xfe" + text.replace("REGEDIT4", "Windows Registry Editor Version 5.00")
                 .encode("utf-16-le"), "utf-8": b"\xef\xbb\xbf" + text.encode(), "8-bit": text.encode()}
        for form, data in forms.items():
            with self.subTest(form):
                path = self.raw(form + ".reg", data)
                result = self.run_batch("--restore", "--json", "--undo-reg", undo, path)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(json.loads(result.stdout)["deleted"], ["Alpha", "Zed"])
                imported = self.run_batch("--import", json.loads(result.stdout)["undo"], path)
                self.assertEqual((imported.returncode, imported.stderr), (0, b""))
                self.assertEqual(self.run_batch("--list", path).stdout.decode().splitlines(),
                                 ["%s: invalid: %s" % (path, name) for name in ("Alpha", "Zed")])

    def test_every_undo_imports_back_to_the_same_keys_and_values(self):
        undo = self.directory("undo")
        odd = ("\ufeff" + HEADER + "[HKEY_LOCAL_MACHINE\\Printers]\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\Printers\\Quote\"and[bracket]]\r\n@=\"default\"\r\n"
               "\"multi\"=hex(7):61,00,00,00,00,00\r\n\"q\\\"uote\"=\"a\\\\b\\\"c\"\r\n\"bin\"=hex:\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\Printers\\\U0001F5A8 \u202eevil]\r\n\"big\"=hex(b):01,00,00,00,00,00,00,00\r\n"
               "\"dw\"=dword:ffffffff\r\n").encode("utf-16-le")
        lone = odd.replace("evil".encode("utf-16-le"), b"\x00\xdc")
        for name, data in (("odd.reg", odd), ("lone.reg", lone)):
            with self.subTest(name):
                path = self.raw(name, data)
                before = self.run_batch("--list", path).stdout
                report = self.restore(undo, path)
                self.assertEqual(len(report["deleted"]), 2, report)
                imported = self.run_batch("--import", report["undo"], path)
                self.assertEqual((imported.returncode, imported.stderr), (0, b""))
                self.assertEqual(self.run_batch("--list", path).stdout, before)
                self.assertEqual(self.bytes_of(path), data)


if __name__ == "__main__":
    unittest.main(verbosity=2)
