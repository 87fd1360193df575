#!/usr/bin/python3
"""The examples of the README, its guides under doc/ and the man page, run:
every shell example that can run here is run in a directory made for it,
with the real ostrevane on the PATH, and checked against what the documents
say it does. An example that cannot run here carries a mark saying why
(Markdown: an HTML comment before it; man page: a comment before .EX); an
example with neither a mark nor a check here fails, so that a new one is not
forgotten. Every link between the documents leads somewhere.
usage: test_documents.py PATH-TO-OSTREVANE"""
import fcntl
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

import pexpect

from batch_harness import BINARY, COMMAND, HEADER, BatchCase, registry

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tests", "terminal"))
from harness import Terminal  # noqa: E402

NOT_RUN_README = re.compile(r"^\s*<!-- not run by the tests: (.+) -->$")
NOT_RUN_MAN = re.compile(r'^\.\\" not run by the tests: (.+)$')


# The README and its guides.
MARKDOWN = ["README.md"] + sorted(os.path.join("doc", name) for name in os.listdir(os.path.join(SOURCE, "doc"))
                                  if name.endswith(".md"))


def markdown(name):
    with open(os.path.join(SOURCE, name)) as f:
        return f.read()


def markdown_examples(name):
    """(first line, text, mark or None) of each fenced block of a Markdown document."""
    lines = markdown(name).split("\n")
    examples = []
    i = 0
    while i < len(lines):
        fence = re.match(r"^(\s*)```\w*\s*$", lines[i])
        if not fence:
            i += 1
            continue
        mark = NOT_RUN_README.match(lines[i - 1]) if i > 0 else None
        indent = len(fence.group(1))
        body = []
        i += 1
        while not re.match(r"^\s*```\s*$", lines[i]):
            body.append(lines[i][indent:])
            i += 1
        i += 1
        examples.append((body[0].strip(), "\n".join(body) + "\n", mark.group(1) if mark else None))
    return examples


def man_page_examples():
    """The same for each .EX block of the man page, its roff escapes undone."""
    with open(os.path.join(SOURCE, "doc", "ostrevane.1.in")) as f:
        lines = f.read().split("\n")
    examples = []
    for i, line in enumerate(lines):
        if line == ".EX":
            end = lines.index(".EE", i)
            body = [re.sub(r"\\(.)", r"\1", text) for text in lines[i + 1:end]]
            mark = NOT_RUN_MAN.match(lines[i - 1])
            examples.append((body[0].strip(), "\n".join(body) + "\n", mark.group(1) if mark else None))
    return examples


def totals_lines():
    """The line of totals the Markdown documents show, and the man page."""
    pattern = r"ostrevane: \d+ files read, [^`\n]*"
    with open(os.path.join(SOURCE, "doc", "ostrevane.1.in")) as f:
        page = re.findall(pattern, f.read())
    return {"markdown": [line for name in MARKDOWN for line in re.findall(pattern, markdown(name))],
            "doc/ostrevane.1.in": page}


def slug(heading):
    """The anchor a heading gets, as GitHub makes it."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def headings(name):
    """The anchors of a Markdown document's headings (outside its code)."""
    anchors, fence = set(), False
    for line in markdown(name).split("\n"):
        if re.match(r"^\s*```", line):
            fence = not fence
        elif not fence and re.match(r"^#+ ", line):
            anchors.add(slug(line.lstrip("#")))
    return anchors


class DocumentsTest(BatchCase):
    def setUp(self):
        super().setUp()
        # The program by its name, as the examples call it (under its
        # emulator when built for another processor).
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        with open(os.path.join(bin_dir, "ostrevane"), "w") as f:
            f.write("#!/bin/sh\nexec %s \"$@\"\n" % " ".join("'%s'" % word for word in COMMAND))
        os.chmod(os.path.join(bin_dir, "ostrevane"), 0o755)
        self.home = os.path.join(self.dir, "home")
        os.mkdir(self.home)
        self.environment = {"PATH": bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
                            "LC_ALL": "C.UTF-8", "HOME": self.home}

    # What --list prints of device-07 and device-12, in their order.
    FLEET_LISTED = ["fleet/device-07.reg: invalid: B", "fleet/device-07.reg: invalid: HP Mobile",
                    "fleet/device-07.reg: valid: PCL Laser", "fleet/device-12.reg: valid: PCL Inkjet",
                    "fleet/device-12.reg: valid: PCL Laser"]

    def fleet(self, *names):
        """The devices the examples name: device-07 with two invalid entries,
        device-12 with none, broken.reg unreadable at its third line."""
        files = {
            "device-07.reg": registry("PCL Laser", "B", "HP Mobile", "HP Mobile\\Settings", "Ports"),
            "device-12.reg": registry("PCL Inkjet", "PCL Laser", "Ports"),
            "broken.reg": HEADER + "[HKEY_LOCAL_MACHINE\\Printers\r\n",
        }
        os.makedirs(os.path.join(self.home, "fleet"), exist_ok=True)
        for name in names:
            with open(os.path.join(self.home, "fleet", name), "w", newline="") as f:
                f.write(files[name])

    def shell(self, script):
        return subprocess.run(["bash", "-c", script], cwd=self.home, env=self.environment, capture_output=True,
                              text=True, timeout=120)

    def listed(self, path):
        result = self.shell("ostrevane --list '%s'" % path)
        return [line.split(": ", 1)[1] for line in result.stdout.splitlines()]

    # What each example must do, by its first line -----------------------
    def check_list_restore_and_jq(self, script):
        self.fleet("device-07.reg", "device-12.reg", "broken.reg")
        result = self.shell(script)
        self.assertEqual(result.returncode, 0, result.stderr)  # jq read every line as JSON
        self.assertEqual(result.stdout.splitlines(), self.FLEET_LISTED + [
            "fleet/device-07.reg: deleted: B", "fleet/device-07.reg: deleted: HP Mobile"])
        self.assertIn("ostrevane: fleet/broken.reg: Failed to open Registry", result.stderr)

    def check_transcript(self, text):
        self.fleet("device-07.reg", "device-12.reg", "broken.reg")
        commands, expected = [], ""
        for line in text.splitlines():
            if line.startswith("$ "):
                commands.append(line[2:])
            else:
                expected += line + "\n"
        result = self.shell("exec 2>&1\n" + "\n".join(commands))
        self.assertEqual(result.stdout, expected)

    def check_find_and_status(self, script):
        self.fleet("device-07.reg", "device-12.reg")
        result = self.shell(script)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[-1], "3")  # the comment's first case
        self.assertEqual(sorted(lines[:-1]), self.FLEET_LISTED)

    def check_summaries_of_shards_merged(self, script):
        # A fleet whose names jq takes for one another (it reads each lone
        # low surrogate as U+FFFD): the merged summaries must be the single
        # run's, row for row.
        self.fleet("device-07.reg", "device-12.reg", "broken.reg")
        names = [["Old", "X\udc81"], ["Old", "X\udc80", "B"], ["old", "PCL Laser"], ["Zed\x1b[2J", "Old"]]
        for number, held in enumerate(names):
            with open(os.path.join(self.home, "fleet", "extra-%d.reg" % number), "wb") as f:
                f.write(b"\xff\xfe" + registry(*held).encode("utf-16-le", errors="surrogatepass"))
        files = sorted("fleet/" + name for name in os.listdir(os.path.join(self.home, "fleet")))
        for shard, part in (("shard.aa", files[:3]), ("shard.ab", files[3:])):
            with open(os.path.join(self.home, shard), "w") as f:
                f.write("\n".join(part) + "\n")
        merged = self.shell(script)
        self.assertEqual(merged.returncode, 0, merged.stderr)
        whole = self.shell("ostrevane --check --json --summary " + " ".join(files)).stdout.splitlines()[-1]

        def table(line):
            summary = json.loads(line)["summary"]
            return (summary["files"], summary["unread"],
                    [[(row["shown"], row["files"]) for row in summary[kind]] for kind in ("invalid", "valid")])
        self.assertEqual(table(merged.stdout), table(whole))
        self.assertEqual(table(whole)[:2], (6, 1))
        self.assertIn(("X\\uDC80", 1), table(whole)[2][0])
        self.assertIn(("X\\uDC81", 1), table(whole)[2][0])
        self.assertIn(("Old", 3), table(whole)[2][0])

    def check_taking_back(self, script):
        # The dialog's registry after a restore, its undo where the dialog
        # keeps them, and a fleet.
        shutil.copy(os.path.join(SOURCE, "examples", "device.reg"), os.path.join(self.dir, "device.reg"))
        before = self.listed(os.path.join(self.dir, "device.reg"))
        registry_file = os.path.join(self.home, ".local/share/ostrevane/registry.reg")
        undo_dir = os.path.join(self.home, ".local/state/ostrevane/undo")
        os.makedirs(os.path.dirname(registry_file))
        os.makedirs(undo_dir)
        shutil.copy(os.path.join(self.dir, "device.reg"), registry_file)
        self.assertEqual(self.shell("ostrevane --restore --undo-reg '%s' '%s'" % (undo_dir, registry_file)).returncode, 0)
        kept = "20261215T143012.123456Z-4242.reg"  # as the dialog names them; the man page names this one
        os.rename(os.path.join(undo_dir, "registry.reg"), os.path.join(undo_dir, kept))
        self.fleet("device-07.reg", "device-12.reg")
        fleet_before = self.listed("fleet/device-07.reg")
        result = self.shell(script)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        self.assertEqual(result.stdout.splitlines(), [
            "%s: imported: %s" % (registry_file, os.path.join(undo_dir, kept)),
            "fleet/device-07.reg: deleted: B", "fleet/device-07.reg: deleted: HP Mobile",
            "fleet/device-07.reg: undo: undo/device-07.reg",
            "fleet/device-07.reg: imported: undo/device-07.reg"])
        self.assertEqual(self.listed(registry_file), before)
        self.assertEqual(self.listed("fleet/device-07.reg"), fleet_before)

    def check_screen(self, text):
        registry_file = os.path.join(self.dir, "device.reg")
        shutil.copy(os.path.join(SOURCE, "examples", "device.reg"), registry_file)
        terminal = Terminal(BINARY, registry_file, columns=80, rows=24)
        try:
            terminal.wait_for("Scan Printer Registry")
            terminal.click_text("Scan Printer Registry")
            terminal.wait_for("HP Mobile")
            self.assertEqual([line.rstrip() for line in terminal.screen.display],
                             [line.rstrip() for line in text.splitlines()])
        finally:
            terminal.child.kill(9)

    def check_totals(self, text):
        self.assertIn(text.strip(), totals_lines()["markdown"])

    CHECKS = {
        "ostrevane --list fleet/*.reg          # each file's invalid and valid entries": check_list_restore_and_jq,
        "$ ostrevane --list fleet/device-07.reg fleet/broken.reg": check_transcript,
        "$ ostrevane --list --summary fleet/device-07.reg fleet/device-12.reg fleet/broken.reg": check_transcript,
        "ostrevane --check --json --summary --files-from shard.aa > aa.json": check_summaries_of_shards_merged,
        "find fleet -name '*.reg' -print0 | ostrevane --check -0 --files-from -": check_find_and_status,
        "# the terminal dialog's last restore": check_taking_back,
        "ostrevane --import ~/.local/state/ostrevane/undo/20261215T143012.123456Z-4242.reg": check_taking_back,
        "Ostrevane                                                  [OK] [X]": check_screen,
        "ostrevane: 599 files read, 12 with invalid entries found, 12 changed, 1 failed": check_totals,
    }

    def test_every_example_runs_as_the_documents_say_or_says_why_not(self):
        documents = [(name, markdown_examples(name)) for name in MARKDOWN] + [("ostrevane.1", man_page_examples())]
        for document, examples in documents:
            for first, text, mark in examples:
                with self.subTest(document=document, example=first):
                    if mark is not None:
                        self.assertNotIn(first, self.CHECKS, "marked as not run, yet checked")
                        continue
                    self.assertIn(first, self.CHECKS, "an example the tests neither run nor mark")
                    self.tearDown()
                    self.setUp()
                    self.CHECKS[first](self, text)

    def test_the_line_of_totals_is_a_real_runs(self):
        shown = totals_lines()
        self.assertEqual(len(shown["markdown"]), 1)
        self.assertEqual(shown["markdown"], shown["doc/ostrevane.1.in"])
        # 600 files, 12 with invalid entries, one that cannot be read.
        fleet = os.path.join(self.dir, "fleet")
        os.mkdir(fleet)
        for i in range(600):
            content = registry("PCL Laser", "Old") if i % 50 == 7 else registry("PCL Laser", "PCL Inkjet")
            if i == 300:
                content = HEADER + "[HKEY_LOCAL_MACHINE\\Printers\r\n"
            with open(os.path.join(fleet, "d%03d.reg" % i), "w", newline="") as f:
                f.write(content)
        command = " ".join(COMMAND + ["--restore"]) + " " + fleet + "/*.reg"
        terminal = pexpect.spawn("/bin/sh", ["-c", "%s > /dev/null" % command], env=self.environment, timeout=120)
        terminal.expect(pexpect.EOF)
        terminal.close()
        self.assertEqual(terminal.exitstatus, 1)
        self.assertEqual(terminal.before.decode().split("\r")[-2].strip("\n"), shown["markdown"][0])

    def said(self, *fragments):
        """Each fragment stands in the man page and in the README or its
        guides, as their text reads (the man page's roff and Markdown's
        marks taken away, lines joined)."""
        texts = {}
        with open(os.path.join(SOURCE, "doc", "ostrevane.1.in")) as f:
            sources = {"the README and its guides": "\n".join(markdown(name) for name in MARKDOWN),
                       "doc/ostrevane.1.in": f.read()}
        for name, source in sources.items():
            text = re.sub(r"^\.[A-Z]+ ?", "", source, flags=re.M)
            text = re.sub(r"\\f[A-Z]|[`*]", "", text).replace("\\e", "\\").replace("\\-", "-")
            texts[name] = " ".join(text.split())
        for fragment in fragments:
            for name, text in texts.items():
                self.assertIn(fragment, text, "%s no longer says it" % name)

    def test_what_each_mode_creates_is_as_the_documents_say(self):
        self.said("--import creates the keys it names", "a dialog's file that does not exist is", "-- ends the options")
        no_key = self.file("no-key.reg", HEADER + "[HKEY_CURRENT_USER\\Kept]\r\n")
        before = self.read(no_key)
        for mode in ("--list", "--check", "--restore"):
            self.assertEqual(self.run_batch(mode, no_key).returncode, 0)
        self.assertEqual(self.read(no_key), before)
        added = self.file("added.reg", HEADER + "[HKEY_LOCAL_MACHINE\\Printers\\New]\r\n")
        self.assertEqual(self.run_batch("--import", added, no_key).returncode, 0)
        self.assertEqual(self.run_batch("--list", no_key).stdout.decode(), "%s: invalid: New\n" % no_key)
        # The dialog's file, unnamed and missing: an empty registry, left missing.
        missing = os.path.join(self.dir, "state", "registry.reg")
        for mode in ("--list", "--check", "--restore"):
            result = self.run_batch(mode, env={"OSTREVANE_REGISTRY": missing})
            self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        self.assertFalse(os.path.exists(os.path.dirname(missing)))
        # After --, a name that looks like an option is a file.
        odd = self.file("-odd.reg", registry("Old"))
        result = self.run_batch("--list", "--", "-odd.reg", cwd=self.dir)
        self.assertEqual(result.stdout.decode(), "-odd.reg: invalid: Old\n", result.stderr)
        self.assertTrue(os.path.exists(odd))

    def test_the_header_rule_and_the_lock_are_as_the_documents_say(self):
        self.said("first line is not a registry header", "waits up to 10",
                  "cannot lock FILE: another program holds it")
        for name, content, status in (("blank-first.reg", "\r\n" + registry("Old"), 1),
                                      ("blanks-after.reg", registry("Old").replace("\r\n", " \t\r\n", 1), 0)):
            with self.subTest(name):
                self.assertEqual(self.run_batch("--list", self.file(name, content)).returncode, status)
        # Another program holds the lock: the writer waits, then refuses.
        path = self.file("held.reg", registry("Old"))
        lock = os.path.join(self.dir, ".held.reg.lock")
        with open(lock, "w") as held:
            os.chmod(lock, 0o666)
            fcntl.flock(held, fcntl.LOCK_EX)
            result = self.run_batch("--restore", path)
        self.assertEqual(result.returncode, 1)
        self.assertIn(("cannot lock %s: another program holds it" % path).encode(), result.stderr)
        self.assertEqual(self.read(path), registry("Old"))

    def test_every_link_between_the_documents_leads_somewhere(self):
        for name in MARKDOWN:
            for target in re.findall(r"\]\(([^)\s]+)\)", markdown(name)):
                with self.subTest(document=name, link=target):
                    self.assertNotRegex(target, r"^[a-z]+:", "a link out of the source tree")
                    path, _, anchor = target.partition("#")
                    linked = os.path.normpath(os.path.join(os.path.dirname(name), path)) if path else name
                    self.assertTrue(os.path.exists(os.path.join(SOURCE, linked)), "no such file")
                    if anchor:
                        self.assertIn(anchor, headings(linked), "no such heading")

    def test_the_developers_build_makes_every_program_the_documents_name(self):
        readme = "\n".join(markdown(name) for name in MARKDOWN)
        with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
            cmake = f.read()
        section = readme[readme.index("### A developer's build"):]
        block = section[section.index("```sh"):section.index("```\n", section.index("```sh") + 5)]
        configured = {directory: flags for directory, flags in re.findall(r"cmake -S \. -B (build/\w+)(.*)", block)}
        built = re.findall(r"cmake --build (build/\w+)(.*)", block)
        self.assertEqual(sorted(directory for directory, _ in built), sorted(configured))
        self.assertFalse([rest for _, rest in built if "--target" in rest], "a build of some targets only")

        def made_under(option):
            """The programs CMakeLists.txt makes only with `option` on."""
            body = re.search(r"if\(%s\)(.*?)endif\(\)" % option, cmake, re.S).group(1)
            return set(re.findall(r"add_executable\((\w+)", body))
        bench, tests = made_under("OSTREVANE_BENCH"), made_under("OSTREVANE_TESTS")
        for directory, program in set(re.findall(r"(build/\w+)/(\w+(?:\.exe)?)\b", readme)):
            with self.subTest(program="%s/%s" % (directory, program)):
                self.assertIn(directory, configured, "no developer's build makes it")
                flags = configured[directory]
                windows = program.endswith(".exe")
                self.assertEqual("mingw-w64" in flags, windows)
                name = program[:-4] if windows else program
                if name in bench:
                    self.assertIn("-DOSTREVANE_BENCH=ON", flags)
                if name in tests:
                    self.assertNotIn("-DOSTREVANE_TESTS=OFF", flags)


if __name__ == "__main__":
    unittest.main(verbosity=2)
