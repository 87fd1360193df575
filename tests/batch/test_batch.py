#!/usr/bin/python3
"""The real ostrevane in its batch mode, through its command line, on small
registry files: exit statuses, standard output and error, the files' bytes
after, --json read back, no terminal, and two runs at once on one file.
usage: test_batch.py PATH-TO-OSTREVANE"""
import json
import os
import subprocess
import unittest

from batch_harness import COMMAND, HEADER, NOBODY, BatchCase, registry


class BatchTest(BatchCase):
    def fleet(self):
        """Four devices: two plain, one malformed, one read-only."""
        return {
            "one": self.file("one.reg", registry("PCL Laser", "HP Mobile", "Ports", "b")),
            "bad": self.file("bad.reg", HEADER + "[HKEY_LOCAL_MACHINE\\Printers\\Broken\r\n"),
            "locked": self.file("locked.reg", registry("Old", "PCL Inkjet"), mode=0o444),
            "two": self.file("two.reg", registry("zeta", "PCL Inkjet")),
        }

    def test_list_over_many_files_goes_on_past_a_bad_one(self):
        files = self.fleet()
        before = {name: self.read(path) for name, path in files.items()}
        order = [files["one"], files["bad"], files["locked"], files["two"]]
        result = self.run_batch("--list", *order)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.decode().splitlines(), [
            "%s: invalid: b" % files["one"], "%s: invalid: HP Mobile" % files["one"],
            "%s: valid: PCL Laser" % files["one"],
            "%s: invalid: Old" % files["locked"], "%s: valid: PCL Inkjet" % files["locked"],
            "%s: invalid: zeta" % files["two"], "%s: valid: PCL Inkjet" % files["two"],
        ])
        self.assertEqual(result.stderr.decode().splitlines(), [
            "ostrevane: %s: Failed to open Registry" % files["bad"],
            "ostrevane: %s:3: unterminated key line: no ']'" % files["bad"],
        ])
        self.assertEqual({name: self.read(path) for name, path in files.items()}, before)

    def test_restore_deletes_what_it_can_and_says_what_it_could_not(self):
        files = self.fleet()
        bad_before, locked_before = self.read(files["bad"]), self.read(files["locked"])
        result = self.run_batch("--restore", files["one"], files["bad"], files["locked"], files["two"])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.decode().splitlines(), [
            "%s: deleted: b" % files["one"], "%s: deleted: HP Mobile" % files["one"],
            "%s: refused: Old" % files["locked"],
            "%s: deleted: zeta" % files["two"],
        ])
        self.assertEqual(result.stderr.decode().splitlines(), [
            "ostrevane: %s: Failed to open Registry" % files["bad"],
            "ostrevane: %s:3: unterminated key line: no ']'" % files["bad"],
            "ostrevane: %s: Registry reset failed" % files["locked"],
            "ostrevane: cannot write %s: Permission denied" % files["locked"],
        ])
        self.assertEqual(self.read(files["one"]), registry("PCL Laser", "Ports"))
        self.assertEqual(self.read(files["two"]), registry("PCL Inkjet"))
        self.assertEqual(self.read(files["bad"]), bad_before)
        self.assertEqual(self.read(files["locked"]), locked_before)
        # Nothing left to do: a second run succeeds and prints nothing.
        again = self.run_batch("--restore", files["one"], files["two"])
        self.assertEqual((again.returncode, again.stdout, again.stderr), (0, b"", b""))

    def test_check_tells_by_its_status_whether_there_is_work(self):
        clean = self.file("clean.reg", registry("PCL Laser", "Ports"))
        dirty = self.file("dirty.reg", registry("PCL Inkjet", "Old"))
        bad = self.file("bad.reg", HEADER + "[HKEY_LOCAL_MACHINE\\Printers\\Broken\r\n")
        cases = [
            ([clean], 0),
            ([clean, dirty], 3),
            ([dirty, bad], 1),  # a file not read is a failure, whatever the others hold
        ]
        for files, status in cases:
            with self.subTest(files=[os.path.basename(f) for f in files]):
                before = [self.read(f) for f in files]
                result = self.run_batch("--check", *files)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual([self.read(f) for f in files], before)
        # A walk that meets a name the registry cannot hand over (256
        # characters) did not finish: never "clean".
        cut = self.file("cut.reg", registry("PCL Laser", "M" * 256, "Zed"))
        for mode in ("--check", "--list", "--restore"):
            with self.subTest(cut=mode):
                result = self.run_batch(mode, "--json", cut)
                self.assertEqual(result.returncode, 1)
                cause = "the printers key could not be read to its end: a subkey's name is longer than 255 characters"
                self.assertEqual(json.loads(result.stdout)["error"], cause)
                self.assertIn(("ostrevane: %s: %s" % (cut, cause)).encode(), result.stderr)
        self.assertIn("Zed]", self.read(cut))
        listed = self.run_batch("--check", dirty).stdout.decode().splitlines()
        self.assertEqual(listed, ["%s: invalid: Old" % dirty, "%s: valid: PCL Inkjet" % dirty])
        self.run_batch("--restore", dirty)
        self.assertEqual(self.run_batch("--check", "--json", dirty).returncode, 0)

    def test_json_reads_back_one_object_per_file(self):
        files = self.fleet()
        result = self.run_batch("--json", "--restore", files["one"], files["bad"], files["locked"])
        reports = [json.loads(line) for line in result.stdout.decode().splitlines()]
        self.assertEqual(reports, [
            {"file": files["one"], "valid": ["PCL Laser"], "invalid": [], "deleted": ["b", "HP Mobile"],
             "refused": [], "error": None, "undo": None},
            {"file": files["bad"], "valid": [], "invalid": [], "deleted": [], "refused": [],
             "error": "Failed to open Registry: %s:3: unterminated key line: no ']'" % files["bad"], "undo": None},
            {"file": files["locked"], "valid": ["PCL Inkjet"], "invalid": ["Old"], "deleted": [], "refused": ["Old"],
             "error": "Registry reset failed: cannot write %s: Permission denied" % files["locked"], "undo": None},
        ])
        listed = json.loads(self.run_batch("--list", "--json", files["two"]).stdout)
        self.assertEqual((listed["invalid"], listed["valid"]), (["zeta"], ["PCL Inkjet"]))

    def test_names_crafted_to_mislead_are_escaped_and_read_back_whole(self):
        names = ["\x1b]0;pwned\x07x", "\u202eresaL LCP", "PCL\u200b Laser", "Tab\there", "\u6253\u5370"]
        path = self.file("hostile.reg", registry(*names))
        text = self.run_batch("--list", path).stdout.decode()
        for raw in ("\x1b", "\x07", "\u202e", "\u200b", "\t"):
            self.assertNotIn(raw, text)
        for shown in ("\\u001B]0;pwned\\u0007x", "\\u202EresaL LCP", "PCL\\u200B Laser", "Tab\\u0009here",
                      "\u6253\u5370"):
            self.assertIn(": invalid: " + shown + "\n", text)
        report = json.loads(self.run_batch("--list", "--json", path).stdout)
        self.assertEqual(sorted(report["invalid"]), sorted(names))
        # Look-alikes of "PCL Laser" and names that hide their ends.
        look_alikes = {"PCL\u00a0Laser": "PCL\\u00A0Laser", "PCL\u2028Laser": "PCL\\u2028Laser",
                       "PCL Laser\ue000": "PCL Laser\\uE000", "PCL Laser\ufdd0": "PCL Laser\\uFDD0",
                       "\u0301PCL Laser": "\\u0301PCL Laser", "PCL Laser ": "PCL Laser\\u0020",
                       " PCL Laser": "\\u0020PCL Laser", "PCL\u3000Laser": "PCL\\u3000Laser"}
        path = self.file("look-alikes.reg", registry(*look_alikes))
        lines = self.run_batch("--list", path).stdout.decode().splitlines()
        self.assertEqual(sorted(line.split(": invalid: ", 1)[1] for line in lines), sorted(look_alikes.values()))

    def test_messages_show_a_name_as_given_and_the_tools_own_words_unescaped(self):
        # In the output's lines a backslash is doubled, so that each reads
        # back; a message is read by a person, who copies the path from it.
        # What would act on a terminal stays escaped in both.
        good = self.file("a\\b\x1b[2J\u202e.reg", registry("Old"))
        bad = self.file("c\\d\x1b[2J.reg", HEADER + "[HKEY_LOCAL_MACHINE\\Printers\r\n")
        result = self.run_batch("--list", good, bad)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.decode(), "%s/a\\\\b\\u001B[2J\\u202E.reg: invalid: Old\n" % self.dir)
        self.assertEqual(result.stderr.decode().splitlines(), [
            "ostrevane: %s/c\\d\\u001B[2J.reg: Failed to open Registry" % self.dir,
            "ostrevane: %s/c\\d\\u001B[2J.reg:3: unterminated key line: no ']'" % self.dir])
        outside = self.file("out\\side.reg", HEADER + "[HKEY_LOCAL_MACHINE\\Software]\r\n")
        refused = self.run_batch("--import", outside, good)
        self.assertEqual(refused.stderr.decode(), "ostrevane: %s/out\\side.reg:3: only keys under "
                         "HKEY_LOCAL_MACHINE\\Printers are imported (nothing is imported)\n" % self.dir)
        missing = os.path.join(self.dir, "no\\dir\u200b")
        wrong = self.run_batch("--list", "--undo-reg", missing, good)
        self.assertEqual((wrong.returncode, wrong.stderr.decode()),
                         (2, "ostrevane: --undo-reg: %s/no\\dir\\u200B is not a directory\n" % self.dir))

    def test_a_printer_name_that_is_not_valid_utf16_is_listed_escaped_and_deleted(self):
        text = (HEADER + "[HKEY_LOCAL_MACHINE\\Printers\\X\ud800]\r\n\r\n"
                "[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\r\n\r\n")
        path = self.file("lone.reg", "")
        with open(path, "wb") as out:
            out.write(b"\xff\xfe" + text.encode("utf-16-le", errors="surrogatepass"))
        self.assertIn(": invalid: X\\uD800\n", self.run_batch("--list", path).stdout.decode())
        report = json.loads(self.run_batch("--list", "--json", path).stdout)
        self.assertEqual(report["invalid"], ["X\ud800"])
        restored = self.run_batch("--restore", path)
        self.assertEqual((restored.returncode, restored.stdout.decode()), (0, "%s: deleted: X\\uD800\n" % path))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"\xff\xfe" + (HEADER + "[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\r\n\r\n")
                             .encode("utf-16-le"))

    def test_names_alike_but_for_letter_case_are_one_key_shown_as_first_spelled(self):
        text = (HEADER + "[HKEY_LOCAL_MACHINE\\Printers\\Old]\r\n\"a\"=\"1\"\r\n\r\n"
                "[hkey_local_machine\\PRINTERS\\OLD]\r\n\"b\"=\"2\"\r\n\r\n"
                "[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\r\n\r\n")
        path = self.file("case.reg", text)
        self.assertEqual(self.run_batch("--list", path).stdout.decode().splitlines(),
                         ["%s: invalid: Old" % path, "%s: valid: PCL Laser" % path])
        self.assertEqual(self.run_batch("--restore", path).stdout.decode(), "%s: deleted: Old\n" % path)
        self.assertEqual(self.read(path), HEADER + "[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\r\n\r\n")

    def test_json_keeps_file_names_that_are_not_utf8_apart_and_recoverable(self):
        odd = os.path.join(self.dir.encode(), b"bad\xff\xfe.reg")
        real = os.path.join(self.dir, "bad\ufffd\ufffd.reg")
        for path in (odd, real):
            with open(path, "wb") as out:
                out.write(registry("Old").encode())
            os.chmod(path, 0o666)
        lines = self.run_batch("--list", "--json", odd, real).stdout.splitlines()
        files = [json.loads(line)["file"] for line in lines]
        self.assertNotEqual(files[0], files[1])
        self.assertEqual([os.fsencode(name) for name in files], [odd, real.encode()])
        text = self.run_batch("--list", odd).stdout
        self.assertIn(b"bad\\uDCFF\\uDCFE.reg: invalid: Old", text)

    def test_needs_no_terminal(self):
        path = self.file("one.reg", registry("A", "PCL Laser"))
        result = self.run_batch("--restore", env={"OSTREVANE_REGISTRY": path}, stdin=subprocess.DEVNULL,
                                close_fds=True)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, ("%s: deleted: A\n" % path).encode(), b""))
        # With standard input closed outright, and TERM unset as above.
        closed = subprocess.run([*COMMAND, "--list", path], capture_output=True, preexec_fn=lambda: os.close(0),
                                env={"PATH": "/usr/bin:/bin"}, timeout=60)
        self.assertEqual(closed.returncode, 0)
        self.assertEqual(closed.stdout.decode(), "%s: valid: PCL Laser\n" % path)

    def test_two_runs_at_once_on_one_file_lose_nothing(self):
        names = ["Old %03d" % i for i in range(300)]
        kept = "[HKEY_LOCAL_MACHINE\\Software\\Kept]\r\n\"v\"=\"1\"\r\n\r\n"
        path = self.file("shared.reg", registry(*names, "PCL Laser", tail=kept))
        environment = {"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8"}
        runs = [subprocess.Popen([*COMMAND, "--restore", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 env=environment) for _ in range(2)]
        outcomes = [run.communicate(timeout=60) + (run.returncode,) for run in runs]
        for stdout, stderr, status in outcomes:
            self.assertEqual((status, stderr), (0, b""))
        self.assertEqual(self.read(path), registry("PCL Laser", tail=kept))

    def test_removal_reg_files_undo_the_invalid_entries_on_a_live_device(self):
        files = self.fleet()
        out = os.path.join(self.dir, "removals")
        os.mkdir(out)
        os.chmod(out, 0o777)
        result = self.run_batch("--restore", "--removal-reg", out, files["one"], files["bad"], files["two"])
        self.assertEqual(result.returncode, 1)  # the malformed file
        self.assertEqual(sorted(os.listdir(out)), ["one.reg", "two.reg"])
        with open(os.path.join(out, "one.reg"), "rb") as f:
            self.assertEqual(f.read().decode("utf-16"),
                             "Windows Registry Editor Version 5.00\r\n\r\n"
                             "[-HKEY_LOCAL_MACHINE\\Printers\\b]\r\n\r\n"
                             "[-HKEY_LOCAL_MACHINE\\Printers\\HP Mobile]\r\n\r\n")
        # Refused: a directory that is not one, one holding the registry files,
        # two files of one name.
        elsewhere = os.path.join(self.dir, "sub")
        os.mkdir(elsewhere)
        same_name = self.file("sub/one.reg", registry("x"))
        for args in (["--removal-reg", files["one"], files["two"]], ["--removal-reg", self.dir, files["two"]],
                     ["--removal-reg", out, files["one"], same_name], ["--removal-reg"], ["--removal-reg", ""],
                     ["--removal-reg=", files["two"]]):
            with self.subTest(args=args):
                refused = self.run_batch("--list", *args)
                self.assertEqual((refused.returncode, refused.stdout), (2, b""))
                self.assertIn(b"--removal-reg", refused.stderr)

    def test_removal_files_never_land_on_a_registry_file_however_it_is_reached(self):
        fleet, out = os.path.join(self.dir, "fleet"), os.path.join(self.dir, "out")
        for folder in (fleet, out):
            os.mkdir(folder)
            os.chmod(folder, 0o777)
        real = self.file("out/a.reg", registry("Old", "PCL Laser"))
        os.symlink("../out/a.reg", os.path.join(fleet, "a.reg"))  # the registry lives in out/
        other = self.file("b.reg", registry("Old"))
        os.symlink(other, os.path.join(out, "b.reg"))  # out/b.reg leads to a registry file
        hard = self.file("fleet/c.reg", registry("Old"))
        os.link(hard, os.path.join(out, "c.reg"))  # out/c.reg is a registry file under another name
        before = {path: self.read(path) for path in (real, other, hard)}
        for option in ("--removal-reg", "--undo-reg"):
            for files in ([os.path.join(fleet, "a.reg")], [other], [hard]):
                with self.subTest(option=option, files=files):
                    refused = self.run_batch("--restore", option, out, *files)
                    self.assertEqual(refused.returncode, 2, refused.stderr)
                    self.assertIn(option.encode(), refused.stderr)
        self.assertEqual({path: self.read(path) for path in before}, before)
        both = self.run_batch("--list", "--removal-reg", out, "--undo-reg", out + "/.", self.file("lone.reg", registry()))
        self.assertEqual(both.returncode, 2)
        self.assertIn(b"name one directory", both.stderr)

    def directory(self, name, mode=0o777):
        path = os.path.join(self.dir, name)
        os.mkdir(path)
        os.chmod(path, mode)
        return path

    def raw_file(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as out:
            out.write(data)
        if os.getuid() == 0:
            os.chown(path, NOBODY, NOBODY)
        return path

    def test_an_undo_file_takes_a_restore_back_in_the_files_own_form(self):
        utf16 = ("\ufeff" + registry("PCL Laser", "HP Mobile", "Old", tail="[HKEY_LOCAL_MACHINE\\Printers\\Old\\Tray]"
                 "\r\n\"Size\"=hex:01,02,\\\r\n  03\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Kept]\r\n")).encode("utf-16-le")
        regedit4 = (b"REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Printers\\Caf\xe9]\r\n\"Name\"=\"\xe9t\xe9\"\r\n\r\n"
                    b"[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\r\n\r\n[HKEY_LOCAL_MACHINE\\Printers\\Zed]")
        undo, preview = self.directory("undo"), self.directory("preview")
        for name, data, header, unit in (("utf16.reg", utf16, utf16[:utf16.index("[".encode("utf-16-le"))], 2),
                                         ("regedit4.reg", regedit4, b"REGEDIT4\r\n\r\n", 1)):
            with self.subTest(name):
                path = self.raw_file(name, data)
                sections = [data[start:end] for start, end in self.sections(data, unit)]
                listed = self.run_batch("--list", "--undo-reg", preview, path)
                self.assertEqual(listed.returncode, 0, listed.stderr)
                restored = self.run_batch("--restore", "--undo-reg", undo, path)
                self.assertEqual(restored.returncode, 0, restored.stderr)
                with open(os.path.join(undo, name), "rb") as f:
                    kept = f.read()
                with open(os.path.join(preview, name), "rb") as f:
                    self.assertEqual(f.read(), kept, "--list's undo is the one --restore keeps")
                self.assertTrue(kept.startswith(header))
                removed = [section for section in sections if section not in self.read_bytes(path)]
                self.assertGreaterEqual(len(removed), 2)
                for section in removed:
                    self.assertIn(section, kept)
                imported = self.run_batch("--import", os.path.join(undo, name), path)
                self.assertEqual((imported.returncode, imported.stderr), (0, b""))
                self.assertEqual(self.run_batch("--list", path).stdout + ("%s: undo: %s\n" % (path, os.path.join(preview, name))).encode(),
                                 listed.stdout)
                after = self.read_bytes(path)
                for section in sections:
                    self.assertIn(section.rstrip(b"\r\n\x00"), after)

    def sections(self, data, unit):
        """Where each key's section of a .reg file's bytes begins and ends."""
        bracket = "\n[".encode("utf-16-le") if unit == 2 else b"\n["
        starts = []
        at = data.find(bracket)
        while at >= 0:
            starts.append(at + unit)
            at = data.find(bracket, at + 1)
        return list(zip(starts, starts[1:] + [len(data)]))

    def read_bytes(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_without_its_undo_file_a_restore_deletes_nothing(self):
        path = self.file("one.reg", registry("Old", "HP Mobile", "PCL Laser"))
        before = self.read(path)
        locked = self.directory("locked-undo", 0o555)  # the program runs as an ordinary user
        not_a_directory = self.file("plain", "")
        for place in (locked, not_a_directory):
            with self.subTest(place=place):
                result = self.run_batch("--restore", "--json", "--undo-reg", place, path)
                self.assertEqual(result.returncode, 1 if place == locked else 2, result.stderr)
                if place == locked:
                    report = json.loads(result.stdout)
                    self.assertEqual((report["deleted"], report["refused"]), ([], ["HP Mobile", "Old"]))
                    self.assertIn("Permission denied (the undo file: nothing is deleted without it)", report["error"])
                self.assertEqual(self.read(path), before)

    def test_an_import_checks_the_whole_file_first_and_keeps_every_other_byte(self):
        one = self.file("one.reg", registry("Old", "PCL Laser", tail="[HKEY_LOCAL_MACHINE\\Software]\r\n"))
        two = self.file("two.reg", registry("PCL Laser"))
        before = {one: self.read(one), two: self.read(two)}
        bad = self.file("bad.reg", HEADER + "[HKEY_LOCAL_MACHINE\\Printers\\New]\r\n\r\n"
                                            "[-HKEY_LOCAL_MACHINE\\Software]\r\n")
        refused = self.run_batch("--import", bad, one, two)
        self.assertEqual(refused.returncode, 1)
        self.assertIn(("ostrevane: %s:5: only keys below" % bad).encode(), refused.stderr)
        self.assertEqual({path: self.read(path) for path in before}, before)
        for args, status in ((["--import", one, one], 2), (["--import"], 2), (["--import", bad, "--list"], 2),
                             (["--import", os.path.join(self.dir, "missing.reg"), one], 1)):
            with self.subTest(args=args):
                self.assertEqual(self.run_batch(*args).returncode, status)
        self.assertEqual({path: self.read(path) for path in before}, before)
        # A removal file imports as it would on a device; a key added merges.
        removals = self.directory("removals")
        self.run_batch("--list", "--removal-reg", removals, one)
        good = self.file("good.reg", HEADER + "[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\r\n\"Tray\"=dword:00000002\r\n")
        for source, told in ((os.path.join(removals, "one.reg"), ("imported", "unchanged by")), (good, ("imported",) * 2)):
            result = self.run_batch("--import", source, one, two)
            self.assertEqual((result.returncode, result.stderr), (0, b""))
            self.assertEqual(result.stdout.decode().splitlines(),
                             ["%s: %s: %s" % (path, what, source) for path, what in zip((one, two), told)])
        self.assertEqual(self.run_batch("--list", one).stdout.decode().splitlines(), ["%s: valid: PCL Laser" % one])
        self.assertIn("[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\r\n\"Port\"=\"LPT1:\"\r\n\"Tray\"=dword:00000002\r\n",
                      self.read(two))
        self.assertIn("[HKEY_LOCAL_MACHINE\\Software]\r\n", self.read(one))

    def test_a_removal_file_that_cannot_be_written_says_why_in_json(self):
        path = self.file("one.reg", registry("Old"))
        out = os.path.join(self.dir, "locked-out")
        os.mkdir(out)
        os.chmod(out, 0o555)  # the program runs as an ordinary user
        result = self.run_batch("--list", "--json", "--removal-reg", out, path)
        self.assertEqual(result.returncode, 1)
        report = json.loads(result.stdout)
        self.assertIn("Permission denied", report["error"])
        self.assertEqual(report["invalid"], ["Old"])

    def test_listing_changes_nothing_and_typing_mistakes_create_nothing(self):
        no_key = self.file("no-key.reg", HEADER + "[HKEY_CURRENT_USER\\Kept]\r\n")
        stamp = os.stat(no_key)
        names = sorted(os.listdir(self.dir))
        for mode in ("--list", "--check", "--restore"):
            with self.subTest(mode=mode):
                result = self.run_batch(mode, "--json", no_key)
                self.assertEqual(result.returncode, 0, result.stderr)
                report = json.loads(result.stdout)
                self.assertEqual((report["valid"], report["invalid"], report["error"]), ([], [], None))
                after = os.stat(no_key)
                self.assertEqual((after.st_ino, after.st_mtime_ns, after.st_size),
                                 (stamp.st_ino, stamp.st_mtime_ns, stamp.st_size))
                self.assertEqual(sorted(os.listdir(self.dir)), names)
        for typo in ("nosuch/dir/typo.reg", "typo.reg", ""):
            with self.subTest(typo=typo):
                result = self.run_batch("--list", typo, cwd=self.dir)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"cannot read", result.stderr)
                self.assertEqual(sorted(os.listdir(self.dir)), names)
        self.assertIn(b"cannot read nosuch/dir/typo.reg: No such file or directory",
                      self.run_batch("--list", "nosuch/dir/typo.reg", cwd=self.dir).stderr)
        # No file named: the dialog's, which, missing, is an empty registry,
        # as the dialog sees it; no mode but --import makes it.
        for default in ({"OSTREVANE_REGISTRY": os.path.join(self.dir, "state", "registry.reg")},
                        {"XDG_DATA_HOME": os.path.join(self.dir, "data")}):
            for mode in ("--list", "--check", "--restore"):
                with self.subTest(default=default, mode=mode):
                    result = self.run_batch(mode, "--json", env=default, cwd=self.dir)
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                    report = json.loads(result.stdout)
                    self.assertEqual((report["valid"], report["invalid"], report["error"]), ([], [], None))
                    self.assertEqual(sorted(os.listdir(self.dir)), names)

    def test_a_restore_leaves_no_new_visible_name_beside_the_files(self):
        fleet = os.path.join(self.dir, "fleet")
        os.mkdir(fleet)
        os.chmod(fleet, 0o777)
        paths = [self.file("fleet/device-%02d.reg" % i, registry("Old", "PCL Laser")) for i in range(20)]
        # The longest names a file may have: every name the store makes must still fit.
        paths += [self.file("fleet/" + "n" * (length - 4) + ".reg", registry("Old")) for length in (235, 251, 255)]
        visible = sorted(os.listdir(fleet))
        result = self.run_batch("--restore", *paths)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(sorted(name for name in os.listdir(fleet) if not name.startswith(".")), visible)
        self.assertEqual([self.read(path) for path in paths[-3:]], [registry()] * 3)

    def test_a_summary_counts_each_name_once_a_file_across_the_fleet(self):
        def utf16(name, text):
            path = self.file(name, "")
            with open(path, "wb") as out:
                out.write(b"\xff\xfe" + text.encode("utf-16-le", errors="surrogatepass"))
            return path

        files = [
            self.file("a.reg", registry("Old", "PCL Laser", "Zed\x1b[2J")),
            # One key spelled twice is one name; a name as spelled is counted
            # as spelled, letter case and all.
            self.file("b.reg", registry("Old", "OLD", "PCL Laser", "PCL Inkjet", "Ports")),
            self.file("c.reg", registry("old", "PCL Laser")),
            # Lone surrogates that a JSON reader may take for one another.
            utf16("d.reg", registry("X\ud800", "Old")),
            utf16("e.reg", registry("X\udc80")),
            self.file("broken.reg", HEADER + "[HKEY_LOCAL_MACHINE\\Printers\r\n"),
        ]
        listed = self.run_batch("--list", "--summary", *files)
        self.assertEqual(listed.returncode, 1)
        table = listed.stdout.decode().split("summary: ", 1)[1]
        self.assertEqual(table, "5 files read, 1 not read\n"
                                "invalid 3  Old\n"
                                "invalid 1  X\\uD800\n"
                                "invalid 1  X\\uDC80\n"
                                "invalid 1  Zed\\u001B[2J\n"
                                "invalid 1  old\n"
                                "valid   3  PCL Laser\n"
                                "valid   1  PCL Inkjet\n")
        lines = self.run_batch("--check", "--json", "--summary", *files).stdout.decode().splitlines()
        self.assertEqual(len(lines), len(files) + 1)
        summary = json.loads(lines[-1])["summary"]
        self.assertEqual((summary["files"], summary["unread"]), (5, 1))
        self.assertEqual([(row["name"], row["shown"], row["files"]) for row in summary["invalid"]],
                         [("Old", "Old", 3), ("X\ud800", "X\\uD800", 1), ("X\udc80", "X\\uDC80", 1),
                          ("Zed\x1b[2J", "Zed\\u001B[2J", 1), ("old", "old", 1)])
        self.assertEqual([(row["name"], row["files"]) for row in summary["valid"]], [("PCL Laser", 3), ("PCL Inkjet", 1)])
        # A restore counts what each file held as it was read; the names
        # come in from the workers as they are, from a list as from arguments.
        listing = os.path.join(self.dir, "list")
        with open(listing, "w") as out:
            out.write("\n".join(files) + "\n")
        restored = self.run_batch("--restore", "--summary", "--files-from", listing)
        self.assertEqual(restored.stdout.decode().split("summary: ", 1)[1], table)
        self.assertEqual(self.run_batch("--list", "--summary", *files).stdout.decode().split("summary: ", 1)[1],
                         "5 files read, 1 not read\nvalid   3  PCL Laser\nvalid   1  PCL Inkjet\n")
        wrong = self.run_batch("--import", files[0], "--summary", files[1])
        self.assertEqual((wrong.returncode, wrong.stderr.decode().splitlines()[0]),
                         (2, "ostrevane: --import takes no other option"))

    def test_one_file_named_twice_is_worked_on_once(self):
        path = self.file("f.reg", registry("Old", "PCL Laser"))
        os.symlink("f.reg", os.path.join(self.dir, "link.reg"))
        names = ["f.reg", "./f.reg", "link.reg", os.path.join(self.dir, "f.reg")]
        result = self.run_batch("--restore", *names, cwd=self.dir)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout.decode().splitlines(), ["f.reg: deleted: Old"])
        # A hard link is the same file too (the store never writes one).
        os.link(path, os.path.join(self.dir, "hard.reg"))
        listed = self.run_batch("--list", "--json", "hard.reg", *names, cwd=self.dir)
        self.assertEqual([json.loads(line)["file"] for line in listed.stdout.splitlines()], ["hard.reg"])

    def test_output_that_cannot_be_written_is_a_failure(self):
        path = self.file("f.reg", registry("Old"))
        for args in (["--list", path], ["--list", "--json", path], ["--version"], ["--help"]):
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                result = self.run_batch(*args, stdout=full, stderr=subprocess.PIPE)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"cannot write the standard output", result.stderr)

    def test_a_string_left_open_by_its_last_backslash_hides_no_key(self):
        # The backslash escapes the closing quote: the string does not close
        # on its line, and the key after it is refused with it, not hidden.
        path = self.file("open.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\r\n"
                                     "\"Path\"=\"C:\\dir\\\"\r\n\r\n[HKEY_LOCAL_MACHINE\\Printers\\Hidden Invalid]\r\n"
                                     "\"Port\"=\"LPT1:\"\r\n")
        checked = self.run_batch("--check", path)
        self.assertEqual((checked.returncode, checked.stdout), (1, b""))
        self.assertIn(("ostrevane: %s:4: unterminated string value" % path).encode(), checked.stderr)
        imported = self.run_batch("--import", path, self.file("target.reg", registry()))
        self.assertEqual(imported.returncode, 1)
        self.assertIn(b"open.reg:4: ", imported.stderr)

    def test_command_line_errors_help_and_version(self):
        for args in (["--list", "--restore"], ["--check", "--list"], ["--frobnicate"], ["--json"]):
            with self.subTest(args=args):
                result = self.run_batch(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(b"usage: ostrevane", result.stderr)
                self.assertEqual(result.stdout, b"")
        # An option that takes one value, given two: which one was meant is
        # not for the tool to guess; nothing is read or written.
        path = self.file("d.reg", registry("Old"))
        a = self.file("a.reg", HEADER + "[-HKEY_LOCAL_MACHINE\\Printers\\Old]\r\n")
        b = self.file("b.reg", HEADER + "[HKEY_LOCAL_MACHINE\\Printers\\New]\r\n")
        twice = {"--import": (a, b), "--undo-reg": (self.dir, self.dir), "--removal-reg": (self.dir, self.dir),
                 "--files-from": (path, "-")}
        for option, (first, second) in twice.items():
            for args in ([option, first, option, second], [option + "=" + first, option, second]):
                if option != "--import":
                    args = ["--restore"] + args
                with self.subTest(args=args):
                    result = self.run_batch(*args, path)
                    self.assertEqual(result.returncode, 2)
                    self.assertIn(("ostrevane: %s is given twice: it takes one value" % option).encode(), result.stderr)
                    self.assertEqual(self.read(path), registry("Old"))
        # A flag given twice is taken once, as the documents say.
        once = self.run_batch("--list", "--json", path)
        for args in (["--list", "--json", "--json"], ["--list", "--list", "--json"]):
            with self.subTest(args=args):
                again = self.run_batch(*args, path)
                self.assertEqual((again.returncode, again.stdout), (0, once.stdout))
        self.assertEqual(self.run_batch("--version").stdout, b"ostrevane 1.0.0.1\n")
        help_text = self.run_batch("--help")
        self.assertEqual(help_text.returncode, 0)
        self.assertIn(b"--restore", help_text.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
