#!/usr/bin/env python3
"""Q_VANTO.COM end to end in DOSBox, with kova_sim as the device on COM1.

Headless cases take their keys from redirected standard input; cases that
need a key at a moment, during the transfer, type it into a DOSBox window
on an Xvfb display of their own. CHECKVEC.COM records the COM1/COM2 vectors
and the 8259 mask before and after the tool in the same session.

usage: dos_tool_test.py --build BUILD --root REPO_ROOT [unittest arguments]
"""
import argparse
import os
import re
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from expected_transfer import byte_total, first_line_and_words, wire_bytes  # noqa: E402
from tool_session import EXIT_ON_FAILURE, sample, use  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dosbox_session import (STEP_DEADLINE, Display, DosBox, KovaSim, directserial, new_folder,  # noqa: E402
                            nullmodem, recorded, run_and_record, wait_for)

BUILD = None

SESSION_DEADLINE = 90.0  # a DOSBox session without a full transfer
TRANSFER_DEADLINE = 240.0  # samples/program.hex at 9600 baud takes about 15 s
# A machine far slower than the line: the receive interrupt keeps up with
# 9600 baud, the main flow does not, so the ring fills during a flood.
SLOW_CYCLES = 150


def last_field(output):
    """The six-digit progress field as it stands at the end of the output."""
    return re.findall(r"\d{6}", output.split("Transfer")[-1])[-1]


class DosCase(unittest.TestCase):
    """A folder for drive C: with the programs and samples, and cleanup of
    every process that the case starts."""

    def setUp(self):
        self.new_folder()

    def new_folder(self):
        """A fresh drive C: for the next DOSBox session."""
        self.folder = new_folder("q_vanto_dos_")
        self.addCleanup(shutil.rmtree, self.folder, True)
        for program in ("Q_VANTO.COM", "tests/dos/CHECKVEC.COM", "tests/dos/RAISEBRK.COM"):
            shutil.copy(os.path.join(BUILD, program), self.folder)
        for name in ("program.hex", "tiny.hex"):
            shutil.copy(sample(name), os.path.join(self.folder, name.upper()))

    def write(self, name, data):
        with open(os.path.join(self.folder, name), "wb") as f:
            f.write(data)

    def kova_sim(self, *arguments, pty=False):
        kova = KovaSim(os.path.join(BUILD, "tools", "kova_sim"), self.folder, arguments, pty)
        self.addCleanup(kova.stop)
        return kova

    def dosbox(self, commands, serial1="disabled", window=False, cycles=None):
        display = None
        if window:
            display = Display()
            self.addCleanup(display.close)
        extra = {} if cycles is None else {"cycles": cycles}
        box = DosBox(self.folder, commands, serial1, display, **extra)
        self.addCleanup(box.close)
        if window:
            box.focus()
        return box

    def recorded(self, name):
        return recorded(self.folder, name)

    def checked_run(self, command, name, redirect=True):
        """The tool between two CHECKVEC runs."""
        return (["CHECKVEC > BEFORE.TXT"] + run_and_record(command, name, redirect) +
                ["CHECKVEC > AFTER.TXT"])

    def assert_vectors_restored(self):
        with open(os.path.join(self.folder, "BEFORE.TXT"), encoding="latin-1") as f:
            before = f.read()
        with open(os.path.join(self.folder, "AFTER.TXT"), encoding="latin-1") as f:
            after = f.read()
        self.assertIn("vector 12 = ", before)
        self.assertEqual(before, after)

    def confirm_when_started(self, box, name):
        """Types the confirmation once the tool has started; the key waits
        in the keyboard buffer until the summary asks for it."""
        wait_for(lambda: os.path.exists(os.path.join(self.folder, f"{name}.OUT")), STEP_DEADLINE,
                 "start of the tool")
        box.key("y")

    def transfer_under_way(self):
        """program.hex going out slowly, ten lines answered: time for a key."""
        kova = self.kova_sim("--baud", "9600", "--delay", "20")
        box = self.dosbox(self.checked_run("Q_VANTO.COM PROGRAM.HEX", "RUN"), nullmodem(kova.port),
                          window=True)
        self.confirm_when_started(box, "RUN")
        wait_for(lambda: kova.lines_received() >= 10, TRANSFER_DEADLINE, "ten lines")
        return kova, box


class CommandLineTest(DosCase):
    """The ends before the port is opened, in one headless session."""

    CASES = [
        # name, arguments, keys, exit code, texts in the output
        ("NOARGS", "", b"", EXIT_ON_FAILURE,
         ["\n\tQ_VANTO(2.0)\tHelp\t:\n", "\nSyntax\t:\tQ_VANTO  Filename  [/t/1/2]\n",
          "\t\t/2 : Set Port 2\n"]),
        ("NOFILE", "NOSUCH.HEX", b"", EXIT_ON_FAILURE,
         ["\nQ_vanto ERROR : can't open inputfile\n\n", "\nSyntax\t:"]),
        ("DECLINE", "TINY.HEX /2 /q /X", b"e", 0,
         ["\x1b[2J", "\nQ_vanto Warning : Parameter [ /q ]\n\n",
          "\n\n XT COM-2 selected with parameters:\n", "\t\tParity:\teven\n",
          "\t\tRate:\t9600 baud\n", " Q_VANTO:\tTransfer file : [ TINY.HEX ] ----> KOVA\n",
          "\n Q_VANTO:\tFunction name : [ BLINK ]\n\n", "\n Press [E,e] for Exit else continue\n"]),
    ]

    def test_help_open_failure_and_summary(self):
        commands = []
        for name, arguments, keys, _, _ in self.CASES:
            self.write(f"{name}.KEY", keys)
            commands += run_and_record(f"Q_VANTO.COM {arguments} < {name}.KEY", name)
        self.dosbox(commands).wait(SESSION_DEADLINE)
        for name, _, _, exit_code, texts in self.CASES:
            with self.subTest(name):
                rc, output = self.recorded(name)
                self.assertEqual(rc, exit_code)
                output = output.replace("\r\n", "\n")
                for text in texts:
                    self.assertIn(text, output)
                self.assertNotIn("Transfer\t:", output)


class DeviceStopsTest(DosCase):
    """The device ends the run at the first line; the operator's key after
    the message comes from redirected input."""

    CASES = [
        # name, kova_sim arguments, what follows the progress field
        ("refusal", ["--refuse", "1:LOCKED"], "\n\nQ_VANTO :\tKOVA error =>\t[ @LOCKED ]\n"),
        ("timeout", ["--silent-at", "1"], "\b\b\b\b\b\b ERROR \nQ_VANTO:\tCheck your System : 8\n"),
    ]

    def test_refusal_and_timeout(self):
        first, _ = first_line_and_words(sample("tiny.hex"))
        for name, arguments, message in self.CASES:
            with self.subTest(name):
                self.new_folder()
                self.write("KEYS.IN", b"yx")
                kova = self.kova_sim("--baud", "9600", *arguments)
                box = self.dosbox(self.checked_run("Q_VANTO.COM TINY.HEX < KEYS.IN", "RUN"),
                                  nullmodem(kova.port))
                box.wait(SESSION_DEADLINE)
                kova.stop()
                rc, output = self.recorded("RUN")
                output = output.replace("\r\n", "\n")
                self.assertEqual(rc, EXIT_ON_FAILURE)
                self.assertIn(f"\t:\t {len(first):06d}{message}Press any KEY\n", output)
                self.assertEqual(kova.captured(), first + b"\r")
                self.assert_vectors_restored()


class TransferTest(DosCase):
    """samples/program.hex at 9600 baud on the screen, as the operator sees it."""

    def test_full_transfer_delivers_every_byte(self):
        first, words = first_line_and_words(sample("program.hex"))
        kova = self.kova_sim("--baud", "9600")
        box = self.dosbox(self.checked_run("Q_VANTO.COM PROGRAM.HEX", "RUN", redirect=False),
                          nullmodem(kova.port), window=True)
        wait_for(lambda: os.path.exists(os.path.join(self.folder, "BEFORE.TXT")), STEP_DEADLINE,
                 "start of the session")
        box.key("y")
        wait_for(lambda: kova.lines_received() > len(words) // 2, TRANSFER_DEADLINE, "half the file")
        box.screenshot(os.path.join(BUILD, "tests", "dos", "dos_transfer.png"))
        box.wait(TRANSFER_DEADLINE)
        kova.stop()
        self.assertEqual(self.recorded("RUN")[0], 0)
        self.assertEqual(kova.captured(), wire_bytes(first, words))
        self.assert_vectors_restored()


class DirectSerialTest(DosCase):
    """COM1 on a host serial device, as with a USB adapter: here the
    simulator's pseudo-terminal, reached through DOSBox's directserial."""

    def test_transfer_through_a_host_serial_device(self):
        first, words = first_line_and_words(sample("tiny.hex"))
        kova = self.kova_sim("--baud", "9600", pty=True)
        box = self.dosbox(run_and_record("Q_VANTO.COM TINY.HEX", "RUN"), directserial(kova.device),
                          window=True)
        self.confirm_when_started(box, "RUN")
        box.wait(SESSION_DEADLINE)
        kova.stop()
        rc, output = self.recorded("RUN")
        self.assertEqual(rc, 0, output)
        self.assertEqual(kova.captured(), wire_bytes(first, words))
        self.assertTrue(output.endswith(f"{byte_total(words):06d}"), output[-40:])


class KeyStopTest(DosCase):
    """A key during the transfer ends it after the word in progress."""

    def test_key_stops_between_words(self):
        first, words = first_line_and_words(sample("program.hex"))
        kova, box = self.transfer_under_way()
        seen = kova.lines_received()
        box.key("q")
        box.wait(TRANSFER_DEADLINE)
        kova.stop()
        rc, output = self.recorded("RUN")
        self.assertEqual(rc, 0)
        sent = kova.captured().count(b"\r")
        self.assertLess(sent, 1 + len(words))
        self.assertLessEqual(sent, seen + 2)  # the word in progress, and at most one more
        self.assertEqual(kova.captured(), wire_bytes(first, words[:sent - 1]))
        self.assertEqual(last_field(output), f"{byte_total(words[:sent - 1]):06d}")
        self.assert_vectors_restored()


class BreakTest(DosCase):
    """No way out leaves the receive handler hooked."""

    def test_ctrl_c_mid_transfer_leaves_vectors_as_they_were(self):
        # DOSBox hands Ctrl-C to the program as a key; DOS itself would call
        # the break handler, whose path the next case takes.
        _, words = first_line_and_words(sample("program.hex"))
        kova, box = self.transfer_under_way()
        box.key("ctrl+c")
        box.wait(TRANSFER_DEADLINE)
        kova.stop()
        self.assertIsNotNone(self.recorded("RUN")[0])
        self.assertLess(kova.captured().count(b"\r"), 1 + len(words))
        self.assert_vectors_restored()

    def test_dos_break_handler_closes_the_port(self):
        commands = ["CHECKVEC > BEFORE.TXT"] + run_and_record("RAISEBRK.COM", "RAISE") + \
            ["CHECKVEC > AFTER.TXT"]
        self.dosbox(commands).wait(SESSION_DEADLINE)
        rc, output = self.recorded("RAISE")
        self.assertEqual(rc, EXIT_ON_FAILURE)
        self.assertNotIn("the break returned", output)
        hooked = re.search(r"hooked (\d+:\d+)", output).group(1)
        with open(os.path.join(self.folder, "BEFORE.TXT")) as f:
            self.assertNotIn(f"vector 12 = {hooked}\n", f.read().replace("\r\n", "\n"))
        self.assert_vectors_restored()


class FlowControlTest(DosCase):
    """On a machine slower than the line, a flood from the device fills the
    ring: RTS holds the device back, or the run stops with an overflow. The
    flood is DC3, which belongs to the answer it comes before: chatter of
    text would be answers out of step."""

    FLOOD = 3000
    QUIET = 8.0  # no line for this long after the flood: the tool has stopped, even on a loaded machine

    def is_flood(self, event):
        """The device's note that the flood and its answer are sent."""
        return event.startswith("< " + "\\x13" * self.FLOOD)

    def run_flood(self, *kova_arguments, stops=False):
        """The run; when it stops, a key once the tool has stopped sending, for its key wait."""
        first, words = first_line_and_words(sample("program.hex"))
        kova = self.kova_sim("--baud", "9600", "--line-state", "--dc3", f"{self.FLOOD}@2",
                             *kova_arguments)
        box = self.dosbox(self.checked_run("Q_VANTO.COM PROGRAM.HEX", "RUN"),
                          nullmodem(kova.port, line_state=True), window=True, cycles=SLOW_CYCLES)
        self.confirm_when_started(box, "RUN")
        state = {"lines": -1, "since": time.monotonic()}

        def ended_or_quiet():
            if box.process.poll() is not None:
                return True
            if not stops:
                return False  # a key would stop a run that is only slow
            lines = kova.lines_received()
            if lines != state["lines"]:
                state.update(lines=lines, since=time.monotonic())
            flooded = any(map(self.is_flood, kova.events()))
            return flooded and time.monotonic() - state["since"] > self.QUIET
        wait_for(ended_or_quiet, TRANSFER_DEADLINE, "end of the flood")
        if box.process.poll() is None:
            box.key("x")
        box.wait(STEP_DEADLINE)
        kova.stop()
        return first, words, kova

    def test_rts_holds_the_device_back(self):
        first, words, kova = self.run_flood("--honour-rts")
        rc, output = self.recorded("RUN")
        self.assertEqual(rc, 0, output)
        events = kova.events()
        flood_end = next(i for i, event in enumerate(events) if self.is_flood(event))
        self.assertIn("! rts off", events[:flood_end])  # held back during the flood, not only at the close
        self.assertEqual(kova.captured(), wire_bytes(first, words))
        self.assert_vectors_restored()

    def test_flood_without_flow_control_overflows(self):
        self.run_flood(stops=True)
        rc, output = self.recorded("RUN")
        self.assertEqual(rc, EXIT_ON_FAILURE)
        self.assertIn("\nQ_VANTO:\tBuffer overflow   : 7\nPress any KEY\n", output.replace("\r\n", "\n"))
        self.assert_vectors_restored()


def main():
    global BUILD
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--root", required=True)
    arguments, rest = parser.parse_known_args()
    BUILD = arguments.build
    use(root=arguments.root)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
