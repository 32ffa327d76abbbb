#!/usr/bin/env python3
"""The host tool end to end: an operator at its terminal, the device on its line.

q_vanto runs with a pseudo-terminal as its terminal (the test types keys and
reads the screen); kova_sim answers on another pseudo-terminal, bound to COM1
through a link. Every wait has a deadline.

usage: host_tool_test.py Q_VANTO KOVA_SIM REPO_ROOT [unittest arguments]
"""
import grp
import hashlib
import os
import pwd
import pty
import re
import resource
import select
import shutil
import signal
import socket
import stat
import subprocess
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from expected_transfer import byte_total, first_line_and_words, wire_bytes  # noqa: E402
from tool_session import (CLOSED, CONFIRM_PROMPT, EXIT_ON_FAILURE, KEY_PROMPT, REPLY_TIMEOUT,  # noqa: E402
                          DEVICE_SERVER_ACCEPTERS, STEP_DEADLINE, TRANSFER_DEADLINE, Device, ToolCase,
                          device_server, sample, unused_local_port, use, wait_until)

Q_VANTO = KOVA_SIM = None


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def open_files(pid):
    fd_dir = f"/proc/{pid}/fd"
    return {os.path.realpath(os.path.join(fd_dir, fd)) for fd in os.listdir(fd_dir)}


class HostToolCase(ToolCase):
    def file_of_long_words(self, count, length):
        """A download file whose records each take a while to send."""
        path = os.path.join(self.folder, "long.hex")
        with open(path, "wb") as f:
            f.write(b"LONG\n" + b"".join(b":%02X%s\n" % (i, b"0" * (length - 3)) for i in range(count)))
        return path

    def traced_run(self, device, *strace_options):
        """tiny.hex sent to the device, confirmed by a piped key, with the
        tool's system calls on the device traced (strace -P)."""
        trace = os.path.join(self.folder, "strace")
        run = subprocess.run(
            ["strace", "-f", "-qq", "-o", trace, "-e", "trace=ioctl,close",
             "-P", os.path.realpath(device.link), *strace_options, Q_VANTO, sample("tiny.hex")],
            input=b"x", capture_output=True,
            # LeakSanitizer cannot work under ptrace; every other check can.
            env=dict(os.environ, Q_VANTO_COM1=device.link,
                     ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"),
            timeout=TRANSFER_DEADLINE)
        with open(trace) as f:
            return run, [re.sub(r"^\d+\s+", "", line) for line in f if "TIOCM" not in line]



class Transfer(HostToolCase):
    def test_every_word_reaches_the_device_as_a_line_and_the_total_is_shown(self):
        path = sample("program.hex")
        first, words = first_line_and_words(path)
        device, terminal = self.confirmed_run(path)
        self.assertEqual(terminal.wait_exit(TRANSFER_DEADLINE), 0)

        self.assertEqual(device.received(), wire_bytes(first, words))
        screen = terminal.text()
        self.assertIn(b"AT COM-1 selected with parameters:", screen)
        self.assertIn(b"Function name : [ MOTOR_CONTROL_V3 ]", screen)
        self.assertIn(b"Transfer\t:\t %06d" % len(first), screen)
        self.assertTrue(screen.endswith(b"\b" * 6 + b"%06d" % byte_total(words)), screen[-40:])
        self.assertTrue(terminal.local_modes() & termios.ECHO, "echo back on after the run")

    def test_a_key_during_an_answer_ends_the_run_before_the_next_word(self):
        path = sample("tiny.hex")
        first, words = first_line_and_words(path)
        device, terminal = self.confirmed_run(path, "--delay", "800")
        device.wait_for_event(b"> " + words[0])
        terminal.press(b"s")
        self.assertEqual(terminal.wait_exit(), 0)

        self.assertEqual(device.received(), wire_bytes(first, words[:1]))
        self.assertTrue(terminal.text().endswith(b"%06d" % byte_total(words[:1])))

    def test_a_cursor_key_confirms_and_its_rest_stops_the_run_after_the_first_line(self):
        path = sample("tiny.hex")
        first, words = first_line_and_words(path)
        device = self.device()
        terminal = self.terminal([path], device.link)
        terminal.wait_for(CONFIRM_PROMPT)
        terminal.press(b"\x1b[A")
        self.assertEqual(terminal.wait_exit(), 0)
        self.assertEqual(device.received(), wire_bytes(first, []))
        self.assertTrue(terminal.text().endswith(b"Transfer\t:\t %06d" % len(first)))

    def test_e_or_E_declines_and_nothing_reaches_the_device(self):
        for key in (b"E", b"e"):
            with self.subTest(key=key):
                # A link of its own: the first device's link names a live line.
                device = Device(self.folder, link=f"com1-{key.decode()}")
                self.addCleanup(device.stop)
                terminal = self.terminal([sample("tiny.hex")], device.link)
                terminal.wait_for(CONFIRM_PROMPT)
                terminal.press(key)
                self.assertEqual(terminal.wait_exit(), 0)
                self.assertEqual(device.received(), b"")
                self.assertNotIn(b"Transfer\t:", terminal.text())

    def test_dialogue_answers_are_typed_with_echo_and_set_the_line(self):
        device = self.device()
        terminal = self.terminal([sample("tiny.hex"), "/t"], device.link)
        for prompt, answer in ((b"enter # of COM [1,2]: ", b"x\r1"), (b"enter parity [0,1,2]: ", b"0"),
                               (b"enter baudrate [300...9600]: ", b"2400")):
            terminal.wait_for(prompt)
            terminal.press(answer + b"\r")
        terminal.wait_for(CONFIRM_PROMPT)
        screen = terminal.text()
        self.assertIn(b"enter # of COM [1,2]: x\r\n", screen, "answers are echoed as typed")
        self.assertEqual(screen.count(b"enter # of COM [1,2]: "), 2, "a word is no number: asked again")
        self.assertIn(b"Parity:\tnone\r\n\t\tRate:\t2400 baud", screen)
        terminal.press(b"E")
        self.assertEqual(terminal.wait_exit(), 0)
        self.assertEqual(device.received(), b"")


class ErrorStops(HostToolCase):
    def test_refusal_shows_the_device_text_with_the_line_released(self):
        device, terminal = self.confirmed_run(sample("tiny.hex"), "--refuse", "2:BAD RECORD")
        terminal.wait_for(b"\r\n\r\nQ_VANTO :\tKOVA error =>\t[ @BAD RECORD ]\r\n")
        terminal.wait_for(KEY_PROMPT)
        self.assertNotIn(os.path.realpath(device.slave_path), open_files(terminal.proc.pid),
                         "the serial device must be closed before the key wait")
        self.assert_stops_with_key(terminal, KEY_PROMPT)

    def test_silence_stops_by_timeout_after_the_reply_time(self):
        device, terminal = self.confirmed_run(sample("tiny.hex"), "--silent-at", "1")
        started = time.monotonic()
        terminal.wait_for(b"Check your System : 8")
        elapsed = time.monotonic() - started
        self.assertGreaterEqual(elapsed, REPLY_TIMEOUT)
        self.assertLess(elapsed, 4 * REPLY_TIMEOUT)
        self.assertIn(b"\b" * 6 + b" ERROR \r\nQ_VANTO:\tCheck your System : 8\r\n", terminal.text())
        self.assert_stops_with_key(terminal, KEY_PROMPT)

    def test_a_flood_of_text_stops_the_run(self):
        # Lines of text pile up: answers out of step at the next line, or an
        # overflow first, whichever the ring shows when the tool looks.
        device, terminal = self.confirmed_run(sample("tiny.hex"), "--flood", "4000")
        terminal.wait_for(KEY_PROMPT)
        self.assertRegex(terminal.text(), rb" ERROR \r\nQ_VANTO:\t(Buffer overflow   : 7|Answers out of step, word : 1)\r\n")
        self.assert_stops_with_key(terminal, KEY_PROMPT)

    def test_a_flood_of_dc3_each_costing_a_tick_overflows_however_fast_the_host(self):
        # Every DC3 is an empty poll and a tick: the tool takes 2000 a second
        # while the line brings them at once, so the ring overflows on any host.
        device, terminal = self.confirmed_run(sample("tiny.hex"), "--dc3", "4000")
        self.assert_stops_with_key(terminal, b" ERROR \r\nQ_VANTO:\tBuffer overflow   : 7\r\n")

    def test_device_hanging_up_mid_transfer_stops_by_timeout_with_the_reason(self):
        device, terminal = self.confirmed_run(sample("tiny.hex"), "--hangup-at", "3")
        self.assert_stops_with_key(terminal, b"Check your System : 8")
        self.assertEqual(device.proc.wait(timeout=STEP_DEADLINE), 0)
        self.assertIn(b"q_vanto: %s: " % device.link.encode(), terminal.text())

    def test_a_device_that_cannot_be_used_stops_at_once_naming_port_path_and_reason(self):
        not_a_tty = os.path.join(self.folder, "plain-file")
        open(not_a_tty, "w").close()
        for path, reason in ((os.path.join(self.folder, "no-such-port"), b"No such file or directory"),
                             (not_a_tty, b"Inappropriate ioctl for device")):
            with self.subTest(reason=reason):
                terminal = self.terminal([sample("tiny.hex")], path)
                terminal.wait_for(CONFIRM_PROMPT)
                terminal.press(b"\r")
                started = time.monotonic()
                terminal.wait_for(KEY_PROMPT)
                self.assertLess(time.monotonic() - started, REPLY_TIMEOUT, "no reply timeout first")
                self.assertIn(b" ERROR \r\nQ_VANTO:\tCOM1 not available : %s: %s\r\n" % (path.encode(), reason),
                              terminal.text())
                self.assert_stops_with_key(terminal, KEY_PROMPT)


    def test_a_device_that_says_more_than_it_was_asked_never_ends_in_success(self):
        """Whether the extra answer is seen before the next line or the shift
        it causes is seen after the last one, the refusal of the last line stops
        the run."""
        path = sample("tiny.hex")
        lines = 1 + len(first_line_and_words(path)[1])
        refuse_last = ["--refuse", f"{lines}:NOT ACCEPTED"]
        for options in (["--answer", "text:OK", "--extra", "2:", *refuse_last],  # "OK\r\r"
                        ["--extra", "2:\x11", *refuse_last],                     # DC1, then DC1 and CR
                        ["--echo", *refuse_last],
                        ["--extra", f"{lines}:@NOT ACCEPTED"]):  # a refusal behind the last answer
            with self.subTest(options=options):
                device, terminal = self.confirmed_run(path, *options)
                terminal.wait_for(KEY_PROMPT)
                self.assertRegex(terminal.text(), rb"Answers out of step, word : \d+\r\n|"
                                                  rb"KOVA error =>\t\[ @NOT ACCEPTED \]\r\n")
                self.assert_stops_with_key(terminal, KEY_PROMPT)
                self.doCleanups()
                self.setUp()

    def test_text_after_the_last_answer_is_heard_and_is_no_failure(self):
        path = sample("tiny.hex")
        lines = 1 + len(first_line_and_words(path)[1])
        device, terminal = self.confirmed_run(path, "--extra", f"{lines}:PROGRAM STORED")
        self.assertEqual(terminal.wait_exit(), 0)
        self.assertIn(b"< PROGRAM STORED\\r", open(device.transcript, "rb").read())

    def test_a_7_bit_line_delivers_7_bits(self):
        # A pty carries all eight; the UART of a 7-bit line clears bit 7, so
        # this answer reads "@NO", a refusal.
        device, terminal = self.confirmed_run(sample("tiny.hex"), "--answer", b"text:\xC0NO")
        terminal.wait_for(b"KOVA error =>\t[ @NO ]\r\n")
        self.assert_stops_with_key(terminal, KEY_PROMPT)

    def test_a_device_the_user_may_not_open_says_what_would_help(self):
        """As an unprivileged user: the serial group's hint only where joining
        it helps; otherwise who may open the device."""
        self.assertEqual(os.geteuid(), 0, "this case changes a device's group and runs the tool as nobody")
        dialout = grp.getgrnam("dialout").gr_gid
        cases = (("tty", 0o620, [], "owner root, group tty, mode 0620"),
                 ("dialout", 0o660, [], "your user needs access to it: join the group dialout"
                                        " (sudo adduser $USER dialout), then log in again"),
                 ("dialout", 0o600, [dialout], "owner root, group dialout, mode 0600"))
        for group, mode, groups, hint in cases:
            with self.subTest(group=group, mode=oct(mode), groups=groups):
                device = Device(self.folder, link=f"com1-{group}-{mode:o}-{len(groups)}")
                self.addCleanup(device.stop)
                os.chown(device.slave_path, 0, grp.getgrnam(group).gr_gid)
                os.chmod(device.slave_path, mode)
                done = subprocess.run(
                    ["setpriv", "--reuid=nobody", "--regid=nogroup",
                     "--groups=" + ",".join(map(str, groups)) if groups else "--clear-groups",
                     Q_VANTO, sample("tiny.hex"), device.slave_path],
                    input=b"x", capture_output=True, timeout=STEP_DEADLINE)
                self.assertEqual(done.returncode, EXIT_ON_FAILURE)
                self.assertIn(b"q_vanto: COM1 not available : %s: Permission denied; %s\n"
                              % (device.slave_path.encode(), hint.encode()), done.stderr)
                self.assertIn(b"\t\t%s\n" % hint.encode(), done.stdout, "the screen keeps its layout")
                self.assertEqual(device.received(), b"")

class OneToolPerPort(HostToolCase):
    def assert_busy(self, link, why):
        terminal = self.terminal([sample("tiny.hex")], link)
        terminal.wait_for(CONFIRM_PROMPT)
        terminal.press(b"\r")
        self.assert_stops_with_key(terminal, b"COM1 not available : %s: " % link.encode())
        self.assertRegex(terminal.text(), why)

    def test_a_second_tool_on_the_device_stops_and_the_first_transfer_stays_whole(self):
        path = sample("program.hex")
        first, words = first_line_and_words(path)
        device, owner = self.confirmed_run(path)
        device.wait_for_event(b"> " + words[0])
        # flock stops it; as a user without root, TIOCEXCL already refuses the open.
        self.assert_busy(device.link, rb"busy, in use by another program|Device or resource busy")
        self.assertEqual(owner.wait_exit(TRANSFER_DEADLINE), 0)
        self.assertEqual(device.received(), wire_bytes(first, words))

    def test_a_uucp_lock_file_of_a_live_process_makes_the_device_busy(self):
        name = f"q_vanto_test_{os.getpid()}"
        device = self.device(link=name)
        lock_file = os.path.join("/run/lock", "LCK.." + name)
        gone = subprocess.Popen(["true"])
        gone.wait()
        for owner, busy in ((os.getpid(), True), (gone.pid, False)):
            with self.subTest(busy=busy):
                with open(lock_file, "w") as f:
                    f.write("%10d\n" % owner)
                self.addCleanup(lambda: os.path.exists(lock_file) and os.remove(lock_file))
                if busy:
                    self.assert_busy(device.link, rb"busy, locked by process %d \(%s\)" % (
                        owner, lock_file.encode()))
                    self.assertEqual(device.received(), b"")
                else:
                    terminal = self.terminal([sample("tiny.hex")], device.link)
                    terminal.wait_for(CONFIRM_PROMPT)
                    terminal.press(b"\r")
                    self.assertEqual(terminal.wait_exit(), 0, "a stale lock file is no owner")


class ScriptsAndPipes(HostToolCase):
    def test_input_at_its_end_at_the_summary_ends_with_end_of_input(self):
        for index, stdin in enumerate((subprocess.DEVNULL, CLOSED)):
            with self.subTest(stdin=stdin):
                device = Device(self.folder, link=f"com1-{index}")
                self.addCleanup(device.stop)
                terminal = self.terminal([sample("tiny.hex")], device.link, stdin)
                self.assertEqual(terminal.wait_exit(), EXIT_ON_FAILURE)
                self.assertTrue(terminal.text().endswith(b"\r\nQ_VANTO : end of input\r\n"))
                self.assertEqual(device.received(), b"", "the file's bytes are no keys")

    def test_input_at_its_end_at_the_key_wait_exits_at_once(self):
        device = self.device("--refuse", "2:BAD")
        keys = os.pipe()
        terminal = self.terminal([sample("tiny.hex")], device.link, keys[0])
        os.close(keys[0])
        os.write(keys[1], b"x")
        os.close(keys[1])
        self.assertEqual(terminal.wait_exit(), EXIT_ON_FAILURE)
        self.assertTrue(terminal.text().endswith(b"[ @BAD ]\r\n" + KEY_PROMPT + b"\r\n"))

    def test_a_screen_pipe_closed_early_leaves_the_run_going_and_settings_back(self):
        path = sample("tiny.hex")
        first, words = first_line_and_words(path)
        device = self.device()
        screen = os.pipe()
        terminal = self.terminal([path], device.link, stdout=screen[1])
        os.close(screen[1])
        seen = b""
        end = time.monotonic() + STEP_DEADLINE
        while CONFIRM_PROMPT not in seen:
            self.assertTrue(select.select([screen[0]], [], [], max(end - time.monotonic(), 0))[0],
                            "no summary on the pipe")
            seen += os.read(screen[0], 4096)
        os.close(screen[0])  # as `| head -c 300` does
        terminal.press(b"\r")
        self.assertEqual(terminal.wait_exit(), 0)
        self.assertEqual(device.received(), wire_bytes(first, words))
        self.assertTrue(terminal.local_modes() & termios.ECHO, "echo back on")


class Signals(HostToolCase):
    def test_sigterm_mid_transfer_ends_by_the_signal_with_the_terminal_restored(self):
        path = sample("tiny.hex")
        first, words = first_line_and_words(path)
        device, terminal = self.confirmed_run(path, "--delay", "800")
        device.wait_for_event(b"> " + words[0])
        self.assertFalse(terminal.local_modes() & termios.ECHO, "keys are read without echo")
        terminal.proc.send_signal(signal.SIGTERM)
        self.assertEqual(terminal.wait_exit(), -signal.SIGTERM)

        modes = terminal.local_modes()
        self.assertTrue(modes & termios.ECHO and modes & termios.ICANON)
        self.assertEqual(device.received(), wire_bytes(first, words[:1]))


    def test_a_break_mid_line_lets_that_line_out_first(self):
        path = self.file_of_long_words(40, 120)
        first, words = first_line_and_words(path)
        device, terminal = self.confirmed_run(path)
        device.wait_for_event(b"> " + words[2])

        def mid_line():
            received = device.received()
            return not received.endswith(b"\r") and len(received) > len(wire_bytes(first, words[:3]))
        wait_until(mid_line, STEP_DEADLINE, "a line under way")
        terminal.proc.send_signal(signal.SIGINT)
        self.assertEqual(terminal.wait_exit(), -signal.SIGINT)

        time.sleep(0.2)  # the device takes in what the kernel still holds
        received = device.received()
        self.assertTrue(received.endswith(b"\r"), received[-40:])
        lines = received.count(b"\r")
        self.assertEqual(received, wire_bytes(first, words[:lines - 1]))


class LowLatency(HostToolCase):
    """The tool asks the device for low latency when it opens it and puts the
    old setting back before it closes it; a pty refuses, as it should."""

    # On the device: TCGETS (its settings), TIOCEXCL, then the request.
    REQUEST_IOCTLS = "3..4"

    def ioctls_on_the_device(self, *strace_options):
        device = self.device()
        run, calls = self.traced_run(device, *strace_options)
        self.assertEqual(run.returncode, 0, run.stderr)
        _, words = first_line_and_words(sample("tiny.hex"))
        self.assertEqual(device.received().count(b"\r"), len(words) + 1, "the transfer is whole")
        return calls

    def test_granted_it_is_set_after_the_open_and_undone_before_the_close(self):
        calls = self.ioctls_on_the_device("-e", f"inject=ioctl:retval=0:when={self.REQUEST_IOCTLS}")
        names = [re.match(r"(?:ioctl\(\d+, )?(\w+)", c).group(1) for c in calls]
        self.assertEqual(names[2:4], ["TIOCGSERIAL", "TIOCSSERIAL"], calls)
        self.assertEqual(names[-3:], ["TIOCSSERIAL", "TIOCNXCL", "close"], calls)
        self.assertEqual(names.count("TIOCSSERIAL"), 2, calls)

    def test_refused_as_by_a_pty_nothing_is_set_and_the_run_goes_on(self):
        calls = self.ioctls_on_the_device()
        self.assertTrue(any(c.startswith("ioctl") and "TIOCGSERIAL" in c and "ENOTTY" in c for c in calls), calls)
        self.assertFalse(any("TIOCSSERIAL" in c for c in calls), calls)


class KeyWaits(HostToolCase):
    def test_waiting_for_a_key_sleeps(self):
        for input_name in ("terminal", "silent pipe"):
            with self.subTest(stdin=input_name):
                stdin = None if input_name == "terminal" else subprocess.PIPE
                terminal = self.terminal([sample("tiny.hex")], os.path.join(self.folder, "none"), stdin)
                terminal.wait_for(CONFIRM_PROMPT)
                before = cpu_seconds(terminal.proc.pid)
                time.sleep(1.0)
                used = cpu_seconds(terminal.proc.pid) - before
                self.assertLess(used, 0.1, "a key wait must not burn a core")
                terminal.proc.send_signal(signal.SIGTERM)
                self.assertEqual(terminal.wait_exit(), -signal.SIGTERM)
                if terminal.proc.stdin is not None:
                    terminal.proc.stdin.close()


class CommandLine(HostToolCase):
    def run_tool(self, *args):
        return subprocess.run([Q_VANTO, *args], capture_output=True, stdin=subprocess.DEVNULL,
                              timeout=STEP_DEADLINE, env=dict(os.environ, Q_VANTO_COM1="/nonexistent"))

    def test_help_and_version_as_argument_1_answer_and_exit_0(self):
        for flag in ("--help", "-h"):
            with self.subTest(flag=flag):
                done = self.run_tool(flag)
                self.assertEqual(done.returncode, 0)
                for text in (b"\tQ_VANTO(2.0)\tHelp\t:", b"/2 : Set Port 2", b"/x :",
                             b"Q_VANTO prog.hex /dev/ttyUSB0", b"tcp://HOST:PORT", b"rfc2217://HOST:PORT",
                             b"Q_VANTO_COM1", b"Q_VANTO_COM2", b"(default /dev/ttyS0, /dev/ttyS1)", b"Q_VANTO_LOG",
                             b"255 any failure", b"q_vanto --list", b"man q_vanto"):
                    self.assertIn(text, done.stdout)
        done = self.run_tool("--version")
        self.assertEqual(done.returncode, 0)
        self.assertRegex(done.stdout, rb"^q_vanto \d+\.\d+\.\d+\n$")

    def test_any_other_first_argument_is_a_file_name(self):
        for name in ("--helpx", "-H", "--Version", "/h"):
            with self.subTest(name=name):
                done = self.run_tool(name)
                self.assertEqual(done.returncode, EXIT_ON_FAILURE)
                self.assertIn(b"can't open inputfile", done.stdout)

    def test_a_file_named_like_a_flag_is_the_download_file(self):
        for name in ("--help", "--version"):
            with self.subTest(name=name):
                shutil.copy(sample("tiny.hex"), os.path.join(self.folder, name))
                done = subprocess.run([Q_VANTO, name], cwd=self.folder, input=b"E", capture_output=True,
                                      timeout=STEP_DEADLINE, env=dict(os.environ, Q_VANTO_COM1="/nonexistent"))
                self.assertEqual(done.returncode, 0)
                self.assertIn(b"Transfer file : [ " + name.encode(), done.stdout)
                self.assertNotIn(b"Q_VANTO_COM1", done.stdout)

    def test_why_the_file_cannot_be_used_is_said_on_standard_error(self):
        def file_of(content):
            path = os.path.join(self.folder, "f%d.hex" % len(os.listdir(self.folder)))
            with open(path, "wb") as f:
                f.write(content)
            return path
        missing = os.path.join(self.folder, "missing.hex")
        cases = [
            (missing, "can't open inputfile %s: No such file or directory"),
            (file_of(b"F" * 255 + b"\n:00000001FF\n"), "File read error: %s:1:255: first line over 254 characters"),
            (file_of(b"FU\rNC\n"), "File read error: %s:1:3: CR inside the first line"),
            (file_of(b"FUN\xc3\n"), "File read error: %s:1:4: byte of 0x80 or above in the first line"),
            (file_of(b"FUNC"), "File read error: %s:1:5: first line has no line end"),
        ]
        for path, reason in cases:
            with self.subTest(reason=reason):
                done = self.run_tool(path)
                self.assertEqual(done.returncode, EXIT_ON_FAILURE)
                self.assertEqual(done.stderr.decode(), "q_vanto: " + reason % path + "\n")

    def test_help_after_the_file_name_is_a_refused_switch(self):
        terminal = self.terminal([sample("tiny.hex"), "--help"], os.path.join(self.folder, "none"))
        terminal.wait_for(CONFIRM_PROMPT)
        self.assertIn(b"Q_vanto Warning : Parameter [ --help ]", terminal.text())
        self.assertNotIn(b"Q_VANTO_COM1", terminal.text())
        terminal.press(b"E")
        self.assertEqual(terminal.wait_exit(), 0)


    def test_a_device_after_the_file_is_the_runs_device_whatever_the_variable_names(self):
        path = sample("tiny.hex")
        first, words = first_line_and_words(path)
        a = self.device(link="a")
        b = self.device(link="b")
        for switches in ([], ["/2"]):
            with self.subTest(switches=switches):
                before = len(b.received())
                terminal = self.terminal([path, *switches[:1], b.link, *switches[1:]], a.link,
                                         env=dict(os.environ, Q_VANTO_COM2=a.link))
                terminal.wait_for(CONFIRM_PROMPT)
                self.assertIn(b"Rate:\t9600 baud\r\n\t\tDevice:\t%s\r\n" % b.link.encode(), terminal.text())
                self.assertNotIn(b"Parameter", terminal.text(), "a device never reaches the switch parser")
                terminal.press(b"\r")
                self.assertEqual(terminal.wait_exit(), 0)
                self.assertEqual(b.received()[before:], wire_bytes(first, words))
                self.assertEqual(a.received(), b"")

    def test_a_missing_device_under_dev_stops_the_run_naming_it(self):
        missing = "/dev/q_vanto-no-such-adapter"
        device = self.device()
        terminal = self.terminal([sample("tiny.hex"), missing], device.link)
        terminal.wait_for(CONFIRM_PROMPT)
        terminal.press(b"\r")
        self.assert_stops_with_key(terminal, b"COM1 not available : %s: No such file or directory" % missing.encode())
        self.assertEqual(device.received(), b"", "never the port's default device")

    def test_two_devices_on_the_command_line_end_before_anything(self):
        a = self.device(link="a")
        b = self.device(link="b")
        done = subprocess.run([Q_VANTO, sample("tiny.hex"), a.link, b.link], capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=STEP_DEADLINE)
        self.assertEqual(done.returncode, EXIT_ON_FAILURE)
        self.assertIn(b"q_vanto: two devices named: %s and %s" % (a.link.encode(), b.link.encode()), done.stderr)
        self.assertEqual(done.stdout, b"")

def recorded_sysfs(root):
    """A copy of the parts of /sys and /dev that --list reads, as a machine
    with a USB adapter, a USB modem-class device, a built-in UART, a ttyS
    name with no UART behind it and a virtual terminal shows them."""
    def write(path, text):
        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
        with open(os.path.join(root, path), "w") as f:
            f.write(text + "\n")

    def link(path, target):
        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
        os.symlink(target, os.path.join(root, path))

    def driver(device, bus, name):
        os.makedirs(os.path.join(root, "sys/bus", bus, "drivers", name), exist_ok=True)
        link(f"{device}/driver", os.path.relpath(os.path.join(root, "sys/bus", bus, "drivers", name),
                                                 os.path.join(root, device)))

    def tty(name, device):
        node = f"{device}/tty/{name}"
        os.makedirs(os.path.join(root, node), exist_ok=True)
        link(f"{node}/device", os.path.relpath(os.path.join(root, device), os.path.join(root, node)))
        link(f"sys/class/tty/{name}", os.path.relpath(os.path.join(root, node), os.path.join(root, "sys/class/tty")))
        return node

    hub = "sys/devices/pci0000:00/0000:00:14.0/usb1"
    for usb, ids in (("1-2", ("0403", "6001", "FTDI", "FT232R USB UART", "A50285BI")),
                     ("1-3", ("2341", "0043", "Example Corp", "KOVA programmer", None))):
        for key, value in zip(("idVendor", "idProduct", "manufacturer", "product", "serial"), ids):
            if value is not None:
                write(f"{hub}/{usb}/{key}", value)
    adapter = f"{hub}/1-2/1-2:1.0/ttyUSB0"
    write(f"{adapter}/latency_timer", "16")
    driver(adapter, "usb-serial", "ftdi_sio")
    tty("ttyUSB0", adapter)
    driver(f"{hub}/1-3/1-3:1.0", "usb", "cdc_acm")
    tty("ttyACM0", f"{hub}/1-3/1-3:1.0")
    uart = "sys/devices/pnp0/00:05"
    driver(uart, "pnp", "serial")
    driver(f"{uart}/00:05:0", "serial-base", "ctrl")
    driver(f"{uart}/00:05:0/00:05:0.0", "serial-base", "port")
    write(tty("ttyS0", f"{uart}/00:05:0/00:05:0.0") + "/type", "4")
    write(tty("ttyS1", "sys/devices/platform/serial8250/serial8250:0/serial8250:0.1") + "/type", "0")
    os.makedirs(os.path.join(root, "sys/devices/virtual/tty/tty0"))
    link("sys/class/tty/tty0", "../../devices/virtual/tty/tty0")
    link("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "../../ttyUSB0")
    link("dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", "../../ttyUSB0")
    link("dev/serial/by-id/usb-Example_Corp_KOVA_programmer-if00", "../../ttyACM0")


class PortList(HostToolCase):
    """--list: what tells the ports apart, read without opening any."""

    def list_ports(self, *root):
        return subprocess.run([Q_VANTO, "--list", *root], capture_output=True, stdin=subprocess.DEVNULL,
                              timeout=STEP_DEADLINE, cwd=self.folder)

    def test_a_recorded_machine_lists_each_port_with_what_tells_it_apart(self):
        root = os.path.join(self.folder, "root")
        recorded_sysfs(root)
        done = self.list_ports(root)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.decode().splitlines(), [
            "/dev/ttyACM0\tusb 2341:0043\tmanufacturer Example Corp\tproduct KOVA programmer\tdriver cdc_acm"
            "\tby-id /dev/serial/by-id/usb-Example_Corp_KOVA_programmer-if00",
            "/dev/ttyS0\tdriver serial",
            "/dev/ttyUSB0\tusb 0403:6001\tmanufacturer FTDI\tproduct FT232R USB UART\tserial A50285BI"
            "\tdriver ftdi_sio\tlatency 16 ms\tby-id /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
            "\tby-path /dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0",
        ])

    def test_a_machine_without_ports_says_so(self):
        done = self.list_ports(self.folder)
        self.assertEqual((done.returncode, done.stdout), (1, b""))
        self.assertIn(b"q_vanto: no serial port found", done.stderr)

    def test_this_machines_ports_are_listed_without_opening_one(self):
        trace = os.path.join(self.folder, "trace")
        done = subprocess.run(["strace", "-f", "-e", "trace=open,openat", "-o", trace, Q_VANTO, "--list"],
                              capture_output=True, stdin=subprocess.DEVNULL, timeout=STEP_DEADLINE,
                              # LeakSanitizer cannot work under ptrace; every other check can.
                              env=dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"))
        self.assertIn(done.returncode, (0, 1), done.stderr)
        for line in done.stdout.decode().splitlines():
            self.assertTrue(stat.S_ISCHR(os.stat(line.split("\t")[0]).st_mode), line)
        with open(trace) as f:
            opened = [line for line in f if re.search(r'open(at)?\([^"]*"/dev/', line) and "O_DIRECTORY" not in line]
        self.assertEqual(opened, [], "no device is opened, only the folders of its names are read")

    def test_a_file_named_list_is_the_download_file(self):
        shutil.copy(sample("tiny.hex"), os.path.join(self.folder, "--list"))
        done = subprocess.run([Q_VANTO, "--list"], cwd=self.folder, input=b"E", capture_output=True,
                              timeout=STEP_DEADLINE, env=dict(os.environ, Q_VANTO_COM1="/nonexistent"))
        self.assertEqual(done.returncode, 0)
        self.assertIn(b"Transfer file : [ --list ]", done.stdout)


class DeviceServer(HostToolCase):
    """The device behind a device server on loopback (ser2net): raw TCP,
    where the server's port settings apply, and RFC 2217, where ours do."""

    SCHEMES = DEVICE_SERVER_ACCEPTERS

    def run_through(self, scheme, *device_options, keys=(b"\r",), args=()):
        device = self.device(*device_options, link=f"com1-{scheme}-{len(os.listdir(self.folder))}")
        server, url = device_server(self, device, scheme, self.folder)
        terminal = self.terminal([sample("tiny.hex"), url, *args], os.path.join(self.folder, "none"))
        return device, server, url, terminal

    def test_a_transfer_is_byte_exact_both_ways(self):
        path = sample("tiny.hex")
        first, words = first_line_and_words(path)
        for scheme in self.SCHEMES:
            with self.subTest(scheme=scheme):
                device, _, url, terminal = self.run_through(scheme)
                terminal.wait_for(CONFIRM_PROMPT)
                self.assertIn(b"\t\tDevice:\t%s\r\n" % url.encode(), terminal.text())
                terminal.press(b"\r")
                self.assertEqual(terminal.wait_exit(), 0)
                self.assertEqual(device.received(), wire_bytes(first, words))

    def test_a_refusal_holding_0xff_is_shown_as_the_device_sent_it(self):
        # 0xFF is telnet's IAC: doubled by the server and undone by the tool;
        # the 7-bit line then clears its bit 7, as a UART would.
        for scheme in self.SCHEMES:
            with self.subTest(scheme=scheme):
                device, _, _, terminal = self.run_through(scheme, "--refuse", b"2:\xffNO")
                terminal.wait_for(CONFIRM_PROMPT)
                terminal.press(b"\r")
                self.assert_stops_with_key(terminal, b"KOVA error =>\t[ @\\x7FNO ]\r\n")

    def test_silence_and_a_server_gone_mid_run_stop_by_the_timeout(self):
        for scheme in self.SCHEMES:
            with self.subTest(scheme=scheme, case="silence"):
                _, _, _, terminal = self.run_through(scheme, "--silent-at", "2")
                terminal.wait_for(CONFIRM_PROMPT)
                terminal.press(b"\r")
                self.assert_stops_with_key(terminal, b"Check your System : 8")
            with self.subTest(scheme=scheme, case="server killed"):
                device, server, url, terminal = self.run_through(scheme, "--delay", "800")
                terminal.wait_for(CONFIRM_PROMPT)
                terminal.press(b"\r")
                device.wait_for_event(b"> BLINK")
                server.kill()
                self.assert_stops_with_key(terminal, b"Check your System : 8")
                self.assertIn(b"q_vanto: %s: hung up" % url.encode(), terminal.text())

    def test_a_server_that_is_not_running_stops_the_run_at_once(self):
        url = "tcp://127.0.0.1:%d" % unused_local_port()
        terminal = self.terminal([sample("tiny.hex"), url], os.path.join(self.folder, "none"))
        terminal.wait_for(CONFIRM_PROMPT)
        terminal.press(b"\r")
        self.assert_stops_with_key(terminal, b"COM1 not available : %s: Connection refused" % url.encode())

    def test_rfc2217_carries_the_runs_rate_to_the_servers_port(self):
        device, _, _, terminal = self.run_through("rfc2217", "--delay", "800", args=("/t",))
        for prompt, answer in ((b"enter # of COM [1,2]: ", b"1"), (b"enter parity [0,1,2]: ", b"1"),
                               (b"enter baudrate [300...9600]: ", b"1200")):
            terminal.wait_for(prompt)
            terminal.press(answer + b"\r")
        terminal.wait_for(CONFIRM_PROMPT)
        terminal.press(b"\r")
        device.wait_for_event(b"> BLINK")
        self.assertEqual(device.line_speed(), 1200)
        terminal.press(b"s")
        self.assertEqual(terminal.wait_exit(), 0)


class Transcript(HostToolCase):
    """Q_VANTO_LOG: one record per line, tab-separated fields, runs appended."""

    def records(self, log):
        """Each record as (time, kind, {name: value}); the line's own text under "line" or "text"."""
        records = []
        with open(log, "rb") as f:
            for line in f.read().decode("ascii").splitlines():
                time_field, kind, *fields = line.split("\t")
                self.assertRegex(time_field, r"^\d+\.\d{3}$")
                records.append((float(time_field), kind, dict(f.split(" ", 1) for f in fields)))
        return records

    def run_logged(self, log, keys, *device_options, signal_at=None):
        device = self.device(*device_options, link=f"com1-{len(os.listdir(self.folder))}")
        terminal = self.terminal([sample("tiny.hex")], device.link, env=dict(os.environ, Q_VANTO_LOG=log))
        for prompt, key in keys:
            terminal.wait_for(prompt)
            terminal.press(key)
        if signal_at is not None:
            device.wait_for_event(signal_at)
            terminal.proc.send_signal(signal.SIGTERM)
        return device, terminal.wait_exit()

    def test_a_completed_run_is_proof_of_what_was_sent_and_answered(self):
        log = os.path.join(self.folder, "runs.log")
        path = sample("tiny.hex")
        first, words = first_line_and_words(path)
        device, code = self.run_logged(log, [(CONFIRM_PROMPT, b"\r")])
        self.assertEqual(code, 0)
        records = self.records(log)
        (_, kind, start), (_, _, port), *exchange, (duration, _, result) = records
        with open(path, "rb") as f:
            content = f.read()
        self.assertEqual(kind, "start")
        self.assertRegex(start.pop("time"), r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4}$")
        version = subprocess.run([Q_VANTO, "--version"], capture_output=True, text=True, timeout=STEP_DEADLINE)
        self.assertEqual(start, {"tool": version.stdout.strip(),
                                 "machine": os.uname().sysname, "host": socket.gethostname(),
                                 "user": pwd.getpwuid(os.geteuid()).pw_name, "file": os.path.realpath(path),
                                 "size": str(len(content)), "sha256": hashlib.sha256(content).hexdigest(),
                                 "first-line": first.decode()})
        self.assertEqual(port, {"port": "COM1", "device": device.link, "settings": "9600 7E1"})
        expected = []
        for line in [first] + words:
            expected += [("sent", {"line": line.decode()}), ("answer", {"text": "\\x11"})]
        self.assertEqual([(kind, fields) for _, kind, fields in exchange], expected)
        self.assertEqual(float(result.pop("duration")), duration)
        self.assertEqual(result, {"outcome": "completed", "sent": str(1 + len(words)),
                                  "answered": str(1 + len(words)), "progress": "%06d" % byte_total(words), "exit": "0"})

    def test_each_way_of_ending_has_its_result_and_runs_append(self):
        log = os.path.join(self.folder, "runs.log")
        go = (CONFIRM_PROMPT, b"\r")
        key = (KEY_PROMPT, b"k")
        cases = [
            ("declined", [(CONFIRM_PROMPT, b"E")], (), None, 0,
             {"outcome": "declined", "sent": "0", "answered": "0", "exit": "0"}),
            ("key stop", [go, (b"Transfer", b"s")], ("--delay", "800"), None, 0,
             {"outcome": "key-stop", "sent": "1", "answered": "1", "progress": "000005", "exit": "0"}),
            ("refusal", [go, key], ("--refuse", "2:BAD\tREC"), None, 255,
             {"outcome": "refused", "text": "@BAD\\x09REC", "message": "Q_VANTO : KOVA error => [ @BAD\\x09REC ]",
              "sent": "2", "answered": "2", "progress": "000005", "exit": "255"}),
            ("timeout", [go, key], ("--silent-at", "2"), None, 255,
             {"outcome": "timeout", "message": "ERROR Q_VANTO: Check your System : 8", "sent": "2", "answered": "1",
              "progress": "000005", "exit": "255"}),
            ("break", [go], ("--delay", "800"), b"> :", -signal.SIGTERM,
             {"outcome": "break", "sent": "2", "answered": "1", "progress": "000005"}),
        ]
        for name, keys, options, signal_at, code, result in cases:
            with self.subTest(name):
                self.assertEqual(self.run_logged(log, keys, *options, signal_at=signal_at)[1], code)
                fields = self.records(log)[-1][2]
                fields.pop("duration")
                self.assertEqual(fields, result)
        self.assertEqual(sum(kind == "start" for _, kind, _ in self.records(log)), len(cases))
        self.assertIn(("answer", {"text": "@BAD\\x09REC\\x0D"}), [(k, f) for _, k, f in self.records(log)])

    def test_a_stop_before_the_port_opens_says_its_own_message(self):
        log = os.path.join(self.folder, "runs.log")
        missing = os.path.join(self.folder, "missing.hex")
        done = subprocess.run([Q_VANTO, missing], capture_output=True, stdin=subprocess.DEVNULL,
                              timeout=STEP_DEADLINE, env=dict(os.environ, Q_VANTO_LOG=log))
        self.assertEqual(done.returncode, EXIT_ON_FAILURE)
        (_, _, start), (_, _, result) = self.records(log)
        self.assertEqual(start["file"], missing)
        self.assertNotIn("sha256", start)
        result.pop("duration")
        self.assertEqual(result, {"outcome": "stopped", "message": "Q_vanto ERROR : can't open inputfile",
                                  "sent": "0", "answered": "0", "exit": "255"})

    def test_a_transcript_that_cannot_be_started_stops_the_run_before_anything(self):
        for log, reason in ((os.path.join(self.folder, "no-such-folder", "runs.log"), "No such file or directory"),
                            ("/dev/full", "No space left on device")):
            with self.subTest(log=log):
                device = Device(self.folder, link=f"com1-{len(reason)}")
                self.addCleanup(device.stop)
                terminal = self.terminal([sample("tiny.hex")], device.link, env=dict(os.environ, Q_VANTO_LOG=log))
                self.assertEqual(terminal.wait_exit(), EXIT_ON_FAILURE)
                self.assertEqual(terminal.text(), b"q_vanto: transcript %s: %s\r\n" % (log.encode(), reason.encode()))
                self.assertEqual(device.received(), b"")

    def test_a_transcript_that_fails_later_is_said_once_and_called_incomplete_last(self):
        log = os.path.join(self.folder, "runs.log")
        first, words = first_line_and_words(sample("tiny.hex"))
        device = self.device()

        def file_size_limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past it fails instead
            resource.setrlimit(resource.RLIMIT_FSIZE, (300, 300))
        done = subprocess.run([Q_VANTO, sample("tiny.hex")], input=b"x", capture_output=True,
                              env=dict(os.environ, Q_VANTO_COM1=device.link, Q_VANTO_LOG=log),
                              preexec_fn=file_size_limit, timeout=TRANSFER_DEADLINE)
        self.assertEqual(done.returncode, 0, "the download goes on")
        self.assertEqual(device.received(), wire_bytes(first, words))
        errors = done.stderr.decode().splitlines()
        self.assertEqual(errors, [f"q_vanto: transcript {log}: File too large", f"q_vanto: transcript {log} is incomplete"])


class OpeningThePort(HostToolCase):
    """What the tool finds when it opens the port: input that came before,
    and settings that the device may not take."""

    def test_input_that_came_before_the_open_is_no_answer(self):
        path = sample("tiny.hex")
        first, words = first_line_and_words(path)
        last_line = len(words) + 1
        for refused in (False, True):
            with self.subTest(last_line_refused=refused):
                folder = os.path.join(self.folder, f"refused_{refused}")
                os.mkdir(folder)
                refusal = ["--refuse", f"{last_line}:NOT ACCEPTED"] if refused else []
                device = Device(folder, "--prompt", "KOVA READY", *refusal)
                self.addCleanup(device.stop)
                device.wait_for_event(b"< KOVA READY\\r")  # waiting in the port's input
                terminal = self.terminal([path], device.link)
                terminal.wait_for(CONFIRM_PROMPT)
                terminal.press(b"\r")
                if refused:
                    self.assert_stops_with_key(terminal, b"KOVA error =>\t[ @NOT ACCEPTED ]")
                else:
                    self.assertEqual(terminal.wait_exit(), 0)
                self.assertEqual(device.received(), wire_bytes(first, words))

    # On the device: TCGETS (its settings), TIOCEXCL, TIOCGSERIAL (a pty
    # refuses it), then the line's settings by tcsetattr (TCGETS, TCSETS and
    # TCGETS, as glibc makes it) and their reading back (TCGETS).
    SET_SETTINGS, READ_BACK = 5, 7

    def test_settings_the_device_did_not_take_stop_the_run_at_the_open(self):
        # What a driver that lacks 9600 baud leaves: 4800 baud, 8N1, read
        # back as the kernel's termios (c_iflag, c_oflag, c_cflag).
        other_rate = "0" * 16 + (termios.B4800 | termios.CS8 | termios.CREAD | termios.CLOCAL).to_bytes(4, "little").hex()
        cases = [
            ("refused", f"inject=ioctl:error=EINVAL:when={self.SET_SETTINGS}",
             b"settings not taken: Invalid argument"),
            ("taken otherwise", f"inject=ioctl:poke_exit=@arg3={other_rate}:when={self.READ_BACK}",
             b"settings not taken: asked 9600 baud 7E1, the device took 4800 baud 8N1"),
        ]
        for name, injection, reason in cases:
            with self.subTest(name):
                folder = os.path.join(self.folder, name.replace(" ", "_"))
                os.mkdir(folder)
                device = Device(folder)
                self.addCleanup(device.stop)
                run, _ = self.traced_run(device, "-e", injection)
                self.assertEqual(run.returncode, EXIT_ON_FAILURE, run.stdout)
                self.assertIn(b" ERROR \nQ_VANTO:\tCOM1 not available : %s: %s\n" % (device.link.encode(), reason),
                              run.stdout)
                self.assertEqual(device.received(), b"", "nothing is sent on a line set otherwise")


class DownloadFile(HostToolCase):
    def test_a_download_file_that_is_also_standard_input_is_refused_before_anything_is_sent(self):
        path = sample("tiny.hex")
        with open(path, "rb") as f:
            content = f.read()
        for kind in ("file", "pipe"):
            with self.subTest(stdin=kind):
                folder = os.path.join(self.folder, kind)
                os.mkdir(folder)
                device = Device(folder)
                self.addCleanup(device.stop)
                if kind == "file":
                    keys = os.open(path, os.O_RDONLY)
                else:
                    keys, writer = os.pipe()
                    os.write(writer, content)
                    os.close(writer)
                terminal = self.terminal(["/dev/stdin"], device.link, keys)
                os.close(keys)
                self.assertEqual(terminal.wait_exit(), EXIT_ON_FAILURE)
                screen = terminal.text()
                self.assertIn(b"q_vanto: /dev/stdin: is standard input too, which the keys are read from", screen)
                self.assertIn(b"Q_VANTO : \tFile read error\r\n", screen)
                self.assertEqual(device.received(), b"")

    def test_a_file_that_changes_size_while_it_is_sent_stops_at_the_next_word(self):
        def cut_in_half(f):
            f.truncate(os.fstat(f.fileno()).st_size // 2)

        def write_more(f):
            f.seek(0, os.SEEK_END)
            f.write(b":00000001FF\n" * 4)

        for change in (cut_in_half, write_more):
            with self.subTest(change.__name__):
                folder = os.path.join(self.folder, change.__name__)
                os.mkdir(folder)
                path = self.file_of_long_words(40, 120)
                first, words = first_line_and_words(path)
                device = Device(folder, "--delay", "300")
                self.addCleanup(device.stop)
                terminal = self.terminal([path], device.link)
                terminal.wait_for(CONFIRM_PROMPT)
                terminal.press(b"\r")
                device.wait_for_event(b"> " + words[1])
                with open(path, "r+b") as f:
                    change(f)
                self.assert_stops_with_key(terminal, b" ERROR \r\nQ_VANTO:\tFile read error, word : ")
                self.assertEqual(terminal.text().count(b"changed size while being read"), 1)
                received = device.received()
                lines_sent = received.count(b"\r")
                self.assertEqual(received, wire_bytes(first, words[:lines_sent - 1]), "whole words only")
                self.assertLess(lines_sent - 1, len(words))


if __name__ == "__main__":
    Q_VANTO, KOVA_SIM, root = sys.argv[1:4]
    use(Q_VANTO, KOVA_SIM, root)
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
