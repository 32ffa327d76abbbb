#!/usr/bin/env python3
"""The checker and the tool agree: a file the checker calls clean goes to
kova_sim whole; on a file it says the tool stops on, the tool stops there,
with the message the checker quotes, having sent only the lines before it.

usage: agreement_test.py Q_VANTO_CHECK Q_VANTO KOVA_SIM REPO_ROOT [unittest arguments]
"""
import os
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, ".."))
from check_cases import CASES, STOPS  # noqa: E402
from expected_transfer import first_line_and_words, wire_bytes  # noqa: E402
from tool_session import (CONFIRM_PROMPT, EXIT_ON_FAILURE, TRANSFER_DEADLINE, Device, Terminal,  # noqa: E402
                          ToolCase, sample, use)

CHECKER = None
DEADLINE = 30.0


def check(path):
    done = subprocess.run([CHECKER, path], capture_output=True, timeout=DEADLINE)
    return done.returncode, done.stdout.decode("latin-1")


class Agreement(ToolCase):
    def file(self, name, content):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def session(self, path):
        """kova_sim and the tool on path, for one subtest: closed by the caller."""
        device = Device(self.folder)
        try:
            return device, Terminal([path], device.link)
        except BaseException:
            device.stop()
            raise

    def test_a_file_checked_clean_reaches_the_device_whole(self):
        files = [sample("tiny.hex")]
        files += [self.file(name, content) for name, content, exit_code, _ in CASES if exit_code == 0]
        for path in files:
            with self.subTest(os.path.basename(path)):
                self.assertEqual(check(path)[0], 0)
                first, words = first_line_and_words(path)
                device, terminal = self.session(path)
                try:
                    terminal.wait_for(CONFIRM_PROMPT)
                    terminal.press(b"\r")
                    self.assertEqual(terminal.wait_exit(TRANSFER_DEADLINE), 0)
                    self.assertEqual(device.received(), wire_bytes(first, words))
                finally:
                    terminal.close()
                    device.stop()

    def test_the_tool_stops_where_the_checker_says(self):
        for name, content, _, _ in CASES:
            if name not in STOPS:
                continue
            with self.subTest(name):
                path = self.file(name, content)
                rc, out = check(path)
                self.assertEqual(rc, 2)
                message = re.search(r'the tool stops with "([^"]*)"', out).group(1)
                device, terminal = self.session(path)
                try:
                    self.assert_stop(STOPS[name], path, message, device, terminal)
                finally:
                    terminal.close()
                    device.stop()

    def assert_stop(self, word, path, message, device, terminal):
        if word == 0:
            terminal.wait_for(message.encode())
            self.assertEqual(terminal.wait_exit(), EXIT_ON_FAILURE)
            self.assertNotIn(CONFIRM_PROMPT, terminal.text())
            self.assertEqual(device.received(), b"")
        else:
            terminal.wait_for(CONFIRM_PROMPT)
            terminal.press(b"\r")
            self.assert_stops_with_key(terminal, message.encode())
            first, words = first_line_and_words(path)
            self.assertEqual(device.received(), wire_bytes(first, words[:word - 1]))


if __name__ == "__main__":
    CHECKER, q_vanto, kova_sim, root = sys.argv[1:5]
    use(q_vanto, kova_sim, root)
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
