#!/usr/bin/env python3
"""QVCHECK.COM in DOSBox: the exit code as ERRORLEVEL sees it, and the same
text as q_vanto_check gives on the host for the same files.

usage: qvcheck_dos_test.py QVCHECK.COM Q_VANTO_CHECK REPO_ROOT [unittest arguments]
"""
import os
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "dos"))
from check_cases import CASES  # noqa: E402
from dosbox_session import DosBox, new_folder  # noqa: E402

QVCHECK = CHECKER = ROOT = None
SESSION_DEADLINE = 90.0

# DOS name, case (or sample), exit code; the last runs quiet and on two files.
RUNS = [
    ("TINY", "tiny.hex", "TINY.HEX", 0),
    ("OVERLAP", "overlap", "OVERLAP.HEX", 1),
    ("CHECKSUM", "checksum", "CHECKSUM.HEX", 2),
    ("CRINSIDE", "first_line_cr_inside", "CRINSIDE.HEX", 2),
    ("QUIET", None, "--quiet TINY.HEX OVERLAP.HEX", 1),
]


def errorlevel(name):
    """DOS commands that write the exit code, 0, 1 or 2, to NAME.RC."""
    # ">>": DOSBox's shell opens a redirection even when the IF is false.
    return [f"IF ERRORLEVEL 2 ECHO 2 >> {name}.RC",
            f"IF ERRORLEVEL 1 IF NOT ERRORLEVEL 2 ECHO 1 >> {name}.RC",
            f"IF NOT ERRORLEVEL 1 ECHO 0 >> {name}.RC"]


class QvcheckInDosBox(unittest.TestCase):
    def test_exit_codes_and_text_match_the_host_checker(self):
        folder = new_folder("qvcheck_dos_")
        self.addCleanup(shutil.rmtree, folder, True)
        shutil.copy(QVCHECK, folder)
        cases = {name: content for name, content, _, _ in CASES}
        commands = []
        for name, source, arguments, _ in RUNS:
            if source == "tiny.hex":
                shutil.copy(os.path.join(ROOT, "samples", source), os.path.join(folder, f"{name}.HEX"))
            elif source is not None:
                with open(os.path.join(folder, f"{name}.HEX"), "wb") as f:
                    f.write(cases[source])
            commands += [f"QVCHECK {arguments} > {name}.OUT"] + errorlevel(name)
        box = DosBox(folder, commands)
        self.addCleanup(box.close)
        box.wait(SESSION_DEADLINE)

        for name, _, arguments, exit_code in RUNS:
            with self.subTest(name):
                with open(os.path.join(folder, f"{name}.RC")) as f:
                    self.assertEqual(f.read().split(), [str(exit_code)])
                with open(os.path.join(folder, f"{name}.OUT"), "rb") as f:
                    dos_text = f.read()
                host = subprocess.run([CHECKER, *arguments.split()], cwd=folder, capture_output=True,
                                      timeout=SESSION_DEADLINE)
                self.assertEqual(host.returncode, exit_code)
                self.assertEqual(dos_text, host.stdout.replace(b"\n", b"\r\n"))
                self.assertEqual(dos_text == b"", name == "QUIET")


if __name__ == "__main__":
    QVCHECK, CHECKER, ROOT = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
