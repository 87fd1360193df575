#!/usr/bin/python3
"""The bash completion for ostrevane, as bash-completion loads it: sourced
in a bash that is not interactive, with COMP_WORDS and COMP_CWORD set as
bash sets them when Tab is pressed, in a directory of files to offer; and
in an interactive bash in a pseudo-terminal, Tab pressed, where readline
quotes and unquotes the words as a user meets them.
usage: test_completion.py PATH-TO-THE-COMPLETION"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import pexpect

COMPLETION = os.path.abspath(sys.argv.pop(1))
LOADER = "/usr/share/bash-completion/bash_completion"

# Each word as bash-completion hands the completion function its words.
SCRIPT = r'''
source "$1" && source "$2" || exit 9
shift 2
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
_comp_ostrevane ostrevane "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
for word in "${COMPREPLY[@]}"; do printf '%s\0' "$word"; done
'''

ALL_OPTIONS = ["--check", "--files-from", "--help", "--import", "--json", "--list", "--null", "--removal-reg",
               "--restore", "--summary", "--undo-reg", "--version", "-0", "-h"]
REGISTRY_FILES = ["a device.reg", "fleet", "site.reg", "undo dir"]  # .reg files and directories


class CompletionTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ostrevane-completion-")
        for name in ("a device.reg", "site.reg", "notes.txt", "list of files"):
            open(os.path.join(self.dir, name), "w").close()
        for name in ("fleet", "undo dir"):
            os.mkdir(os.path.join(self.dir, name))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def offered(self, *words, home=None):
        result = subprocess.run(["bash", "-c", SCRIPT, "bash", LOADER, COMPLETION, "ostrevane", *words],
                                cwd=self.dir, capture_output=True,
                                env={"PATH": os.environ["PATH"], "HOME": home or os.path.join(self.dir, "none")})
        self.assertEqual(result.returncode, 0, result.stderr)
        return sorted(word.decode() for word in result.stdout.split(b"\0")[:-1])

    def test_what_each_place_on_the_line_offers(self):
        cases = {
            "a partial option": (["--re"], ["--removal-reg", "--restore"]),
            "every option": (["-"], ALL_OPTIONS),
            "after a mode, the options": (["--list", "--j"], ["--json"]),
            "--undo-reg: directories": (["--restore", "--undo-reg", ""], ["fleet", "undo dir"]),
            "--removal-reg: directories": (["--list", "--removal-reg", "u"], ["undo dir"]),
            "--import: .reg files": (["--import", ""], REGISTRY_FILES),
            "--files-from: any file": (["--check", "--files-from", "l"], ["list of files"]),
            "registry files": (["--list", ""], REGISTRY_FILES),
            "a name with a space, whole": (["--list", "a"], ["a device.reg"]),
            "after --import's file, registry files": (["--import", "site.reg", "a"], ["a device.reg"]),
            "after --, only files": (["--list", "--", ""], REGISTRY_FILES),
            "after --, no options": (["--list", "--", "--"], []),
            "nothing after --help": (["--help", ""], []),
            "nothing after --version": (["--version", "-"], []),
            "nothing after -h": (["-h", ""], []),
        }
        for name, (words, expected) in cases.items():
            with self.subTest(name):
                self.assertEqual(self.offered(*words), expected)

    def test_nothing_typed_is_run_or_expanded(self):
        os.mkdir(os.path.join(self.dir, "home"))
        open(os.path.join(self.dir, "home", "secret.reg"), "w").close()
        traps = ["$(touch PWNED)", "`touch PWNED`", "$HOME/", "${HOME}/", "~$(touch PWNED)/", "$(touch PWNED)/x"]
        for trap in traps:
            for quote in ("", "'", '"'):
                for before in (["--list"], ["--import"], ["--restore", "--undo-reg"], ["--check", "--files-from"],
                               ["--list", "--"]):
                    word = quote + trap
                    with self.subTest(word=word, before=before):
                        self.assertEqual(self.offered(*before, word, home=os.path.join(self.dir, "home")), [])
                        self.assertFalse(os.path.exists(os.path.join(self.dir, "PWNED")), "a typed word was run")

    def test_quotes_are_read_as_the_shell_reads_them_and_a_name_with_a_line_break_is_left_out(self):
        open(os.path.join(self.dir, "two\nlines.reg"), "w").close()
        open(os.path.join(self.dir, "it's.reg"), "w").close()
        for word, expected in (("'a d", ["a device.reg"]), ('"a d', ["a device.reg"]), ("a\\ d", ["a device.reg"]),
                               ("it\\'", ["it's.reg"]), ('"it\'s', ["it's.reg"]), ("t", []), ("", REGISTRY_FILES + ["it's.reg"])):
            with self.subTest(word):
                self.assertEqual(self.offered("--list", word), sorted(expected))
        self.assertEqual(self.offered("--list", "~/"), [], "no home to offer from")
        self.assertEqual(self.offered("--list", "~/s", home=self.dir), [os.path.join(self.dir, "site.reg")])


class InteractiveTest(unittest.TestCase):
    """Tab in a real interactive bash: the line it leaves is then printed a
    word at a time, as bash reads it."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ostrevane-interactive-")
        for name in ("a\\b.reg", "nl\nx.reg", "x.reg", "plain.reg"):
            open(os.path.join(self.dir, name), "w").close()
        self.bash = pexpect.spawn("bash", ["--norc", "--noprofile", "-i"], cwd=self.dir, encoding="utf-8",
                                  dimensions=(24, 200), timeout=10,
                                  env={"PATH": os.environ["PATH"], "HOME": self.dir, "TERM": "xterm", "PS1": "$ ",
                                       "INPUTRC": "/dev/null"})
        self.bash.sendline("source %s && source %s && echo LOAD''ED" % (LOADER, COMPLETION))
        self.bash.expect("LOADED\r\n")

    def tearDown(self):
        self.bash.close(force=True)
        shutil.rmtree(self.dir)

    def words_after_tab(self, typed):
        """The words of the line that `typed` and Tab leave."""
        self.bash.send(typed + "\t")
        self.bash.send("\x01printf '<%s>\\n' \r")  # Ctrl-A: the words printed, one a line
        # Up to the next prompt, so that every word printed has come.
        self.bash.expect("<ostrevane>\r\n((?:<[^\r]*>\r\n)*)(?:\x1b\\[\\?2004h)?\\$ ")
        return re.findall("<([^\r]*)>", self.bash.match.group(1))

    def test_a_name_with_a_backslash_is_completed_typed_either_way(self):
        self.assertEqual(self.words_after_tab("ostrevane --import a\\\\b"), ["--import", "a\\b.reg"])
        self.assertEqual(self.words_after_tab('ostrevane --import "a\\b'), ["--import", "a\\b.reg"])

    def test_only_names_that_begin_with_what_was_typed_are_offered(self):
        # "nl" begins only the name with a line break, which is not offered.
        self.assertEqual(self.words_after_tab("ostrevane --import nl"), ["--import", "nl"])

    def test_an_option_joined_to_its_file_is_kept(self):
        self.bash.sendline("COMP_WORDBREAKS=${COMP_WORDBREAKS//=}; echo S''ET")
        self.bash.expect("SET\r\n")
        self.assertEqual(self.words_after_tab("ostrevane --import=pl"), ["--import=plain.reg"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
