#!/usr/bin/python3
"""The zsh and fish completions for ostrevane, each in a real interactive
shell in a pseudo-terminal, found where each looks for them: Tab pressed,
then a key whose binding writes the words of the line as the shell reads
them, quoting taken off, to a file.
usage: test_shell_completion.py ZSH-COMPLETION FISH-COMPLETION"""
import os
import shutil
import sys
import tempfile
import time
import unittest

import pexpect

ZSH_COMPLETION = os.path.abspath(sys.argv.pop(1))
FISH_COMPLETION = os.path.abspath(sys.argv.pop(1))

FILES = ["a device.reg", "site.reg", "plain.reg", "notes.txt", "list of files", "x$(touch PWNED).reg",
         "it's.reg", "-dash.reg", "nl\nx.reg", "tab\there.reg", "back\\slash.reg"]
FOLDERS = ["fleet", "undo dir"]

# What Tab makes of what was typed after "ostrevane ", the same in both
# shells: the line's words.
CASES = {
    "a partial option": ("--rem", ["--removal-reg"]),
    "the summary": ("--list --sum", ["--list", "--summary"]),
    "--undo-reg: directories": ("--restore --undo-reg u", ["--restore", "--undo-reg", "undo dir/"]),
    "--import: .reg files": ("--import a", ["--import", "a device.reg"]),
    "--files-from: any file": ("--check --files-from l", ["--check", "--files-from", "list of files"]),
    "--NAME=VALUE kept whole": ("--import=pl", ["--import=plain.reg"]),
    "in double quotes": ('--list "a d', ["--list", "a device.reg"]),
    "in single quotes": ("--list 'it", ["--list", "it's.reg"]),
    "a backslash typed escaped": ("--list back\\\\", ["--list", "back\\slash.reg"]),
    "a name that would run a command": ("--list x", ["--list", "x$(touch PWNED).reg"]),
    "past --, a name like an option": ("--list -- -", ["--list", "--", "-dash.reg"]),
    "nothing after --help": ("--help -", ["--help", "-"]),
    "a line break's name not offered": ("--list nl", ["--list", "nl"]),
    "a variable is not expanded": ("--list $HOME/s", ["--list", "$HOME/s"]),
    "~/ stands for the home folder": ("--list ~/s", ["--list", "~/secret.reg"]),
}


class ShellCase:
    """One shell; `start` gives the command that starts it and `setup` the
    lines that load the completion and bind Ctrl-T to write the words."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ostrevane-%s-" % self.SHELL)
        self.work = os.path.join(self.dir, "work")
        self.home = os.path.join(self.dir, "home")
        self.out = os.path.join(self.dir, "words")
        os.makedirs(self.work)
        os.makedirs(self.home)
        open(os.path.join(self.home, "secret.reg"), "w").close()
        for name in FILES:
            open(os.path.join(self.work, name), "w").close()
        for name in FOLDERS:
            os.mkdir(os.path.join(self.work, name))
        # The command itself, as installed: fish loads the completion of a
        # command there is.
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        with open(os.path.join(bin_dir, "ostrevane"), "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(os.path.join(bin_dir, "ostrevane"), 0o755)
        command, arguments, lines = self.start()
        self.shell = pexpect.spawn(command, arguments, cwd=self.work, encoding="utf-8", dimensions=(24, 200),
                                   timeout=10, env={"PATH": bin_dir + ":" + os.environ["PATH"], "HOME": self.home, "TERM": "xterm",
                                                    "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
                                                    "XDG_DATA_HOME": os.path.join(self.dir, "data"),
                                                    "XDG_DATA_DIRS": os.path.join(self.dir, "share") + ":/usr/share"})
        for line in lines + ["echo LOAD''ED"]:
            self.shell.sendline(line)
        self.shell.expect("LOADED\r\n")

    def tearDown(self):
        self.shell.close(force=True)
        shutil.rmtree(self.dir)

    def words_after_tab(self, typed):
        if os.path.exists(self.out):
            os.remove(self.out)
        self.shell.send("ostrevane " + typed + "\t\x14")
        end = "<end>\0\n"
        deadline = time.monotonic() + 10
        while not self.written().endswith(end):
            self.assertLess(time.monotonic(), deadline, "the shell never wrote its line")
            time.sleep(0.02)
        return self.written()[:-len(end)].split("\0")[1:-1]  # less the command's name

    def written(self):
        if not os.path.exists(self.out):
            return ""
        with open(self.out) as f:
            return f.read()

    def test_what_tab_inserts(self):
        for name, (typed, expected) in CASES.items():
            with self.subTest(name):
                self.assertEqual(self.words_after_tab(typed), expected)
        self.assertFalse(os.path.exists(os.path.join(self.work, "PWNED")), "a typed word was run")


class ZshTest(ShellCase, unittest.TestCase):
    SHELL = "zsh"

    def start(self):
        functions = os.path.join(self.dir, "functions")
        os.mkdir(functions)
        shutil.copy(ZSH_COMPLETION, os.path.join(functions, "_ostrevane"))
        return "zsh", ["-f", "-i"], [
            "fpath=(%s $fpath); autoload -Uz compinit; compinit -u -D; bindkey -e" % functions,
            "_words() { print -rN -- \"${(@Q)${(z)BUFFER}}\" '<end>' > %s; print >> %s; BUFFER=; zle accept-line }"
            % (self.out, self.out),
            "zle -N _words; bindkey '^T' _words"]

    def test_a_tab_in_a_name_is_inserted_whole(self):
        self.assertEqual(self.words_after_tab("--list ta"), ["--list", "tab\there.reg"])


class FishTest(ShellCase, unittest.TestCase):
    SHELL = "fish"

    def start(self):
        # Where a package puts it, as /usr/share/fish/vendor_completions.d.
        completions = os.path.join(self.dir, "share", "fish", "vendor_completions.d")
        os.makedirs(completions)
        shutil.copy(FISH_COMPLETION, os.path.join(completions, "ostrevane.fish"))
        return "fish", ["-i"], [
            "function _words; begin; commandline -o; echo '<end>'; end | string join0 > %s; echo >> %s; "
            "commandline -r ''; end" % (self.out, self.out),
            "bind \\ct _words"]

    def test_a_tab_in_a_name_is_not_offered(self):
        # fish reads a tab in what is offered as the start of its description.
        self.assertEqual(self.words_after_tab("--list ta"), ["--list", "ta"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
