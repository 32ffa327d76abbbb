#!/usr/bin/env python3
"""q_vanto_check on small files: one problem each, the exact diagnostic and
exit code; the summary against an independent reckoning of the transfer;
the command line.

usage: check_test.py Q_VANTO_CHECK REPO_ROOT [unittest arguments]
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, ".."))
from check_cases import CASES, END, record  # noqa: E402
from expected_transfer import byte_total, first_line_and_words, wire_bytes  # noqa: E402

CHECKER = ROOT = None
DEADLINE = 30.0


def run(*arguments):
    done = subprocess.run([CHECKER, *arguments], capture_output=True, timeout=DEADLINE)
    return done.returncode, done.stdout.decode("latin-1")


class Checker(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name

    def file(self, name, content):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as f:
            f.write(content)
        return path


class Diagnostics(Checker):
    def test_each_problem_gives_its_message_and_exit_code(self):
        for name, content, exit_code, messages in CASES:
            with self.subTest(name):
                path = self.file(name + ".hex", content)
                rc, out = run(path)
                verdict = re.escape(path) + r": (clean|\d+ errors?, \d+ warnings?)"
                shown = [line for line in out.splitlines()
                         if line.startswith(path + ":") and not re.fullmatch(verdict, line)]
                self.assertEqual(shown, [m.format(f=path) for m in messages], out)
                self.assertEqual(rc, exit_code, out)
                self.assertIn(path + (": clean" if exit_code == 0 else ": "), out)

    def test_quiet_prints_nothing_and_keeps_the_exit_code(self):
        for name, content, exit_code, _ in CASES:
            with self.subTest(name):
                self.assertEqual(run("--quiet", self.file(name, content)), (exit_code, ""))

    def test_several_files_exit_with_the_worst(self):
        clean = self.file("clean", b"N\n" + END + b"\n")
        warned = self.file("warned", b"N\nx\n" + END + b"\n")
        missing = os.path.join(self.folder, "missing")
        self.assertEqual(run(clean, warned)[0], 1)
        rc, out = run(clean, missing, warned)
        self.assertEqual(rc, 2)
        self.assertIn(missing + ": error: cannot open the file\n", out)
        self.assertIn(warned + ": 0 errors, 1 warning\n", out, "files after a failed one are checked")


class CommandLine(Checker):
    USAGE = "usage: q_vanto_check [--quiet] FILE..."

    def test_no_file_or_an_unknown_option_shows_the_usage(self):
        for arguments in ([], ["--loud", "x"]):
            with self.subTest(arguments):
                rc, out = run(*arguments)
                self.assertEqual(rc, 2)
                self.assertIn(self.USAGE, out)

    def test_help_and_version_answer_with_exit_0_and_check_nothing(self):
        tiny = os.path.join(ROOT, "samples", "tiny.hex")
        for arguments in (["--help"], ["-h"], [tiny, "--help"], ["--quiet", "-h", tiny]):
            with self.subTest(arguments):
                rc, out = run(*arguments)
                self.assertEqual(rc, 0)
                self.assertTrue(out.startswith(self.USAGE + "\n"), out)
                self.assertNotIn(tiny, out)
        rc, out = run("--version")
        self.assertEqual(rc, 0)
        self.assertRegex(out, r"^q_vanto_check \d+\.\d+\.\d+\n$")


class Summary(Checker):
    def summary(self, path):
        rc, out = run(path)
        fields = dict(re.findall(r"^  ([a-z ]+): (.*)$", out, re.M))
        return rc, fields

    def assert_matches_the_transfer(self, path):
        first, words = first_line_and_words(path)
        rc, fields = self.summary(path)
        total = byte_total(words) if words else len(first)
        self.assertIn(f"the progress field ends on {total:06d}", fields["data bytes"])
        lines = 1 + len(words)
        self.assertEqual(fields["on the wire"],
                         f"{len(wire_bytes(first, words))} characters in {lines} lines, {lines} answer characters")
        return rc, fields

    def test_samples_check_clean_and_match_the_transfer(self):
        for name in ("program.hex", "tiny.hex"):
            with self.subTest(name):
                path = os.path.join(ROOT, "samples", name)
                rc, fields = self.assert_matches_the_transfer(path)
                self.assertEqual(rc, 0)
        rc, fields = self.summary(os.path.join(ROOT, "samples", "tiny.hex"))
        self.assertEqual(fields["records"], "3 data, 1 end")
        self.assertEqual(fields["data bytes"], "48, the progress field ends on 000048")
        self.assertEqual(fields["addresses"], "0x00000100-0x0000012F")
        # 150 characters and 5 answers at 10 bits: 1550 bits
        self.assertEqual(fields["at the wire limit"], "300 baud 5.2 s, 600 baud 2.6 s, 1200 baud 1.3 s, "
                                                      "2400 baud 0.6 s, 4800 baud 0.3 s, 9600 baud 0.2 s")

    def test_progress_wraps_at_16_bits_and_counts_every_word_sent(self):
        # 600 records of 112 bytes: 67200 data bytes. The field adds every count
        # pair: also the 2 of the address record and the 127 that "X7F", no
        # record, gives; 67329 shows as 67329 - 65536.
        data = bytes(112)
        words = [b"FLASH"] + [record(i * 112, data) for i in range(585)]
        words += [record(0, kind=4, data=b"\x00\x01")] + [record(i * 112, data) for i in range(15)]
        words += [b"X7F", END]
        path = self.file("big.hex", b"\n".join(words) + b"\n")
        rc, fields = self.assert_matches_the_transfer(path)
        self.assertEqual(rc, 1, "one word is not a record")
        self.assertEqual(fields["data bytes"], "67200, the progress field ends on 001793")
        self.assertEqual(fields["addresses"], "0x00000000-0x0000FFEF, 0x00010000-0x0001068F")

    def test_address_ranges_follow_the_extended_address_records(self):
        path = self.file("ranges.hex", b"\n".join([
            b"N", record(0, kind=4, data=b"\x00\x01"), record(0x0010, bytes(16)), record(0x0000, bytes(16)),
            record(0, kind=2, data=b"\x20\x00"), record(0x0020, bytes(4)),
            record(0, kind=5, data=b"\x00\x01\x00\x00"), END]) + b"\n")
        rc, fields = self.summary(path)
        self.assertEqual(rc, 0)
        self.assertEqual(fields["addresses"], "0x00010000-0x0001001F, 0x00020020-0x00020023")
        self.assertEqual(fields["records"], "3 data, 1 end, 1 extended segment address, "
                                            "1 extended linear address, 1 start linear address")


if __name__ == "__main__":
    CHECKER, ROOT = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
