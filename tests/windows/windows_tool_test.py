#!/usr/bin/env python3
"""q_vanto.exe end to end under Wine, against the device simulator on a pty.

Wine maps a Windows COM port to a Unix device through its registry; the
mapping names a link in the prefix folder, and each case points that link at
its own kova_sim pty. Keys come through piped standard input, the screen
through a pipe (Wine's console on a pty wraps every character in cursor
escapes, and its keys did not reach the console input there). Every wait has
a deadline.

Wine itself now and then ends a program it runs, with status 1 or by
SIGKILL (seen here: 2 of 130 checker runs on a busy machine). q_vanto.exe
never ends so (0 and 255 are its codes): a case that meets it says so and
runs once more.

usage: windows_tool_test.py setup Q_VANTO_EXE KOVA_SIM REPO_ROOT PREFIX
       windows_tool_test.py Q_VANTO_EXE KOVA_SIM REPO_ROOT PREFIX [unittest arguments]
"""
import functools
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from expected_transfer import byte_total, first_line_and_words, wire_bytes  # noqa: E402
from tool_session import (CONFIRM_PROMPT, DEVICE_SERVER_ACCEPTERS, EXIT_ON_FAILURE, KEY_PROMPT,  # noqa: E402
                          REPLY_TIMEOUT, TRANSFER_DEADLINE, assert_stops_with_key, device_server, sample,
                          unused_local_port, use, wait_until)
from tool_session import Device as PtyDevice  # noqa: E402

Q_VANTO = KOVA_SIM = PREFIX = None

STEP_DEADLINE = 30.0  # Wine starts slowly on a loaded machine
# One port per test group, so that the groups may run side by side.
GROUP_PORTS = {"Transfer": "COM5", "ErrorStops": "COM6", "Break": "COM7", "DeviceServer": "COM8"}


def wine_env(**extra):
    return dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all", **extra)


def port_link(port):
    return os.path.join(PREFIX, "kova-" + port.lower())


def setup_prefix():
    """A private prefix with every group's port mapped to its link."""
    env = wine_env()
    subprocess.run(["wineboot", "-i"], env=env, check=True, timeout=300,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for port in GROUP_PORTS.values():
        subprocess.run(["wine", "reg", "add", r"HKLM\Software\Wine\Ports", "/v", port, "/d",
                        port_link(port), "/f"], env=env, check=True, timeout=STEP_DEADLINE,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The mount manager reads the mapping when Wine starts.
    subprocess.run(["wineserver", "-k"], env=env, timeout=STEP_DEADLINE)
    subprocess.run(["wineserver", "-w"], env=env, timeout=STEP_DEADLINE)


WINE_ENDINGS = (1, -signal.SIGKILL)


def checker_exe():
    return os.path.join(os.path.dirname(Q_VANTO), "q_vanto_check.exe")


def run_under_wine(program, *args, expected, **options):
    """A whole run of program, once more if it ended as Wine ends a program
    and not with the expected status (1 is also the checker's "warnings
    only": a second run decides)."""
    def once():
        return subprocess.run(["wine", program, *args], capture_output=True, env=wine_env(),
                              timeout=STEP_DEADLINE, **options)
    done = once()
    if done.returncode in WINE_ENDINGS and done.returncode != expected:
        print(f"\n{os.path.basename(program)}: status {done.returncode}, as when Wine ends a program; "
              "once more:", file=sys.stderr)
        done = once()
    return done


def once_more_if_wine_ends_it(case):
    """Runs a case again, set up anew, if it failed as Wine ended a program."""
    @functools.wraps(case)
    def run(self):
        try:
            case(self)
        except AssertionError as failure:
            if not any(tool.proc.poll() in WINE_ENDINGS for tool in self.tools):
                raise
            print(f"\n{self.id()}: Wine ended q_vanto.exe: {failure}\nonce more:", file=sys.stderr)
            self.doCleanups()
            self.setUp()
            case(self)
    return run


class Device(PtyDevice):
    """kova_sim on a pty, reached through the Windows port's link."""

    def __init__(self, folder, port, *options):
        link = port_link(port)
        if os.path.lexists(link):
            os.unlink(link)
        super().__init__(folder, *options, link=link)


class Tool:
    """q_vanto.exe with piped keys (or keys from a file) and screen; on one
    processor if given."""

    def __init__(self, folder, args, port, processor=None, keys=subprocess.PIPE):
        self.screen_path = os.path.join(folder, "screen")
        self.screen_file = open(self.screen_path, "wb")
        self.wine_errors_path = os.path.join(folder, "wine_errors")
        self.wine_errors_file = open(self.wine_errors_path, "wb")
        pinned = [] if processor is None else ["taskset", "-c", str(processor)]
        self.proc = subprocess.Popen(
            [*pinned, "wine", Q_VANTO, *args], stdin=keys, stdout=self.screen_file,
            stderr=self.wine_errors_file, env=wine_env(Q_VANTO_COM1=port))

    def press(self, keys):
        self.proc.stdin.write(keys)
        self.proc.stdin.flush()

    def end_input(self):
        self.proc.stdin.close()

    def text(self):
        with open(self.screen_path, "rb") as f:
            return f.read()

    def wait_for(self, text, deadline=STEP_DEADLINE):
        def shown():
            if text in self.text():
                return True
            if self.proc.poll() in WINE_ENDINGS:
                raise AssertionError(f"{text!r} not on the screen, exit status {self.proc.poll()}\n{self.report()}")
            return False
        wait_until(shown, deadline, f"{text!r} on the screen")

    def report(self):
        with open(self.wine_errors_path, "rb") as f:
            errors = f.read()
        return f"screen:\n{self.text()!r}\nWine's standard error:\n{errors!r}"

    def assert_exit(self, code, deadline=STEP_DEADLINE, why=""):
        try:
            exited = self.proc.wait(timeout=deadline)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"q_vanto.exe still running\n{self.report()}")
        if exited != code:
            raise AssertionError(f"exit status {exited}, not {code} {why}\n{self.report()}")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=STEP_DEADLINE)
        if self.proc.stdin is not None and not self.proc.stdin.closed:
            self.proc.stdin.close()
        self.screen_file.close()
        self.wine_errors_file.close()


class WindowsToolCase(unittest.TestCase):
    def __init_subclass__(cls, **kwargs):
        super().__init_subclass__(**kwargs)
        for name, case in list(vars(cls).items()):
            if name.startswith("test_"):
                setattr(cls, name, once_more_if_wine_ends_it(case))

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        self.port = GROUP_PORTS[type(self).__name__]
        self.tools = []

    def device(self, *options, folder=None):
        device = Device(folder or self.folder, self.port, *options)
        self.addCleanup(device.stop)
        return device

    def tool(self, args, port=None, folder=None, processor=None, keys=subprocess.PIPE):
        tool = Tool(folder or self.folder, args, port or self.port, processor, keys)
        self.addCleanup(tool.close)
        self.tools.append(tool)
        return tool

    def confirmed_run(self, path, *device_options):
        device = self.device(*device_options)
        tool = self.tool([path])
        tool.press(b"\r")
        return device, tool


class Transfer(WindowsToolCase):
    def test_every_word_reaches_the_device_as_a_line_and_the_total_is_shown(self):
        path = sample("program.hex")
        first, words = first_line_and_words(path)
        device, tool = self.confirmed_run(path)
        tool.assert_exit(0, TRANSFER_DEADLINE)

        self.assertEqual(device.received(), wire_bytes(first, words))
        screen = tool.text()
        self.assertTrue(screen.startswith(b"\x1b[2J\r\n"), screen[:40])
        self.assertIn(b"Function name : [ MOTOR_CONTROL_V3 ]\r\n", screen)
        self.assertNotIn(b"\n", screen.replace(b"\r\n", b""), "every line end is CR LF")
        self.assertTrue(screen.endswith(b"\b" * 6 + b"%06d" % byte_total(words)), screen[-40:])

    def test_a_com_port_after_the_file_is_the_runs_device_whatever_the_variable_names(self):
        path = sample("tiny.hex")
        first, words = first_line_and_words(path)
        device = self.device()
        tool = self.tool([path, self.port.lower()], port="COM9")
        tool.wait_for(b"Rate:\t9600 baud\r\n\t\tDevice:\t\\\\.\\%s\r\n" % self.port.lower().encode())
        tool.press(b"\r")
        tool.assert_exit(0)
        self.assertNotIn(b"Parameter", tool.text(), "a port never reaches the switch parser")
        self.assertEqual(device.received(), wire_bytes(first, words))

    def test_list_names_every_mapped_port(self):
        device = self.device()  # a port in use is listed all the same, and left alone
        done = subprocess.run(["wine", Q_VANTO, "--list"], capture_output=True, stdin=subprocess.DEVNULL,
                              env=wine_env(), timeout=STEP_DEADLINE)
        self.assertEqual(done.returncode, 0, done.stderr)
        ports = [line.split("\t") for line in done.stdout.decode().splitlines()]
        for port in GROUP_PORTS.values():
            self.assertIn(port, [fields[0] for fields in ports])
        for fields in ports:
            self.assertRegex(fields[1], r"^device \\Device\\\w+$")
        self.assertEqual(device.received(), b"")

    def test_a_key_during_an_answer_ends_the_run_before_the_next_word(self):
        path = sample("tiny.hex")
        first, words = first_line_and_words(path)
        device, tool = self.confirmed_run(path, "--delay", "800")
        device.wait_for_event(b"> " + words[0])
        tool.press(b"s")
        tool.assert_exit(0)
        self.assertEqual(device.received(), wire_bytes(first, words[:1]))

    def test_a_download_file_that_is_also_standard_input_is_refused_before_anything_is_sent(self):
        path = sample("tiny.hex")
        device = self.device()
        with open(path, "rb") as keys:
            tool = self.tool([path], keys=keys)
        tool.assert_exit(EXIT_ON_FAILURE)
        self.assertIn(b"Q_VANTO : \tFile read error\r\n", tool.text())
        with open(tool.wine_errors_path, "rb") as f:
            self.assertIn(b"is standard input too, which the keys are read from", f.read())
        self.assertEqual(device.received(), b"")

    def test_a_key_wait_after_the_input_ended_exits_at_once(self):
        device = self.device("--refuse", "1:NO")
        tool = self.tool([sample("tiny.hex")])
        tool.press(b"\r")
        tool.end_input()
        tool.wait_for(KEY_PROMPT)
        tool.assert_exit(EXIT_ON_FAILURE, why="(no key can come: the stop ends without it)")


class ErrorStops(WindowsToolCase):
    def assert_stops_with_key(self, tool, message):
        assert_stops_with_key(self, tool, message)

    def test_refusal_shows_the_device_text(self):
        device, tool = self.confirmed_run(sample("tiny.hex"), "--refuse", "2:BAD RECORD")
        self.assert_stops_with_key(tool, b"\r\n\r\nQ_VANTO :\tKOVA error =>\t[ @BAD RECORD ]\r\n")

    def test_silence_stops_after_the_reply_time_also_on_a_busy_processor(self):
        # The tool shares one processor with a process that never sleeps, as
        # on a loaded machine: Wine's waits then end late, and a wait that
        # ends late must not lengthen the timeout.
        processor = min(os.sched_getaffinity(0))
        busy = subprocess.Popen(["taskset", "-c", str(processor), sys.executable, "-c", "while True: pass"])
        self.addCleanup(busy.wait, STEP_DEADLINE)
        self.addCleanup(busy.kill)
        device = self.device("--silent-at", "1")
        tool = self.tool([sample("tiny.hex")], processor=processor)
        tool.wait_for(CONFIRM_PROMPT)
        started = time.monotonic()
        tool.press(b"\r")
        tool.wait_for(b"Check your System : 8")
        elapsed = time.monotonic() - started
        print(f"\nno answer: stopped after {elapsed:.3f} s (key to message, one busy processor)", file=sys.stderr)
        self.assertGreaterEqual(elapsed, REPLY_TIMEOUT)
        self.assertLess(elapsed, 1.1 * REPLY_TIMEOUT, "within 10 % of the reply time")
        self.assert_stops_with_key(tool, b" ERROR \r\nQ_VANTO:\tCheck your System : 8\r\n")

    def test_input_that_came_before_the_open_is_no_answer(self):
        path = sample("tiny.hex")
        first, words = first_line_and_words(path)
        for refused in (False, True):
            with self.subTest(last_line_refused=refused):
                folder = os.path.join(self.folder, f"refused_{refused}")
                os.mkdir(folder)
                refusal = ["--refuse", f"{len(words) + 1}:NOT ACCEPTED"] if refused else []
                device = self.device("--prompt", "KOVA READY", *refusal, folder=folder)
                device.wait_for_event(b"< KOVA READY\\r")  # waiting in the port's input
                tool = self.tool([path], folder=folder)
                tool.press(b"\r")
                if refused:
                    self.assert_stops_with_key(tool, b"KOVA error =>\t[ @NOT ACCEPTED ]")
                else:
                    tool.assert_exit(0, TRANSFER_DEADLINE)
                self.assertEqual(device.received(), wire_bytes(first, words))
                device.stop()

    def test_a_port_that_does_not_exist_stops_the_run_at_once_naming_it(self):
        tool = self.tool([sample("tiny.hex")], port="COM42")
        tool.wait_for(CONFIRM_PROMPT)
        started = time.monotonic()
        tool.press(b"\r")
        self.assert_stops_with_key(tool, b" ERROR \r\nQ_VANTO:\tCOM1 not available : \\\\.\\COM42: ")
        self.assertLess(time.monotonic() - started, REPLY_TIMEOUT)


class DeviceServer(WindowsToolCase):
    """The device behind ser2net on loopback, named after the file while
    COM1 leads to the group's own port: raw TCP and RFC 2217."""

    def run_through(self, *device_options, scheme, args=()):
        folder = os.path.join(self.folder, f"{scheme}-{len(os.listdir(self.folder))}")
        os.mkdir(folder)
        device = self.device(*device_options, folder=folder)
        server, url = device_server(self, device, scheme, folder)
        tool = self.tool([sample("tiny.hex"), url, *args], folder=folder)
        return device, server, url, tool

    def test_a_transfer_is_byte_exact_both_ways(self):
        first, words = first_line_and_words(sample("tiny.hex"))
        for scheme in DEVICE_SERVER_ACCEPTERS:
            with self.subTest(scheme=scheme):
                device, _, url, tool = self.run_through(scheme=scheme)
                tool.wait_for(b"\t\tDevice:\t%s\r\n" % url.encode())
                tool.press(b"\r")
                tool.assert_exit(0)
                self.assertEqual(device.received(), wire_bytes(first, words))

    def test_a_refusal_holding_0xff_is_shown_as_the_device_sent_it(self):
        for scheme in DEVICE_SERVER_ACCEPTERS:
            with self.subTest(scheme=scheme):
                _, _, _, tool = self.run_through("--refuse", b"2:\xffNO", scheme=scheme)
                tool.press(b"\r")
                assert_stops_with_key(self, tool, b"KOVA error =>\t[ @\\x7FNO ]\r\n")

    def test_silence_and_a_server_gone_mid_run_stop_by_the_timeout(self):
        for scheme in DEVICE_SERVER_ACCEPTERS:
            with self.subTest(scheme=scheme, case="silence"):
                _, _, _, tool = self.run_through("--silent-at", "2", scheme=scheme)
                tool.press(b"\r")
                assert_stops_with_key(self, tool, b"Check your System : 8")
            with self.subTest(scheme=scheme, case="server killed"):
                device, server, url, tool = self.run_through("--delay", "800", scheme=scheme)
                tool.press(b"\r")
                device.wait_for_event(b"> BLINK")
                server.kill()
                assert_stops_with_key(self, tool, b"Check your System : 8")

    def test_a_server_that_is_not_running_stops_the_run_at_once(self):
        url = "tcp://127.0.0.1:%d" % unused_local_port()
        tool = self.tool([sample("tiny.hex"), url])
        tool.wait_for(CONFIRM_PROMPT)
        started = time.monotonic()
        tool.press(b"\r")
        assert_stops_with_key(self, tool, b"COM1 not available : %s: " % url.encode())
        self.assertLess(time.monotonic() - started, REPLY_TIMEOUT)

    def test_rfc2217_carries_the_runs_rate_to_the_servers_port(self):
        device, _, _, tool = self.run_through("--delay", "800", scheme="rfc2217", args=("/t",))
        tool.press(b"1\r1\r1200\r")  # COM1, even parity, 1200 baud
        tool.wait_for(CONFIRM_PROMPT)
        tool.press(b"\r")
        device.wait_for_event(b"> BLINK")
        self.assertEqual(device.line_speed(), 1200)
        tool.press(b"s")
        tool.assert_exit(0)


class Checker(unittest.TestCase):
    """q_vanto_check.exe says what the host's checker says, with its exit code."""

    def test_the_windows_checker_agrees_with_the_hosts(self):
        with tempfile.TemporaryDirectory() as folder:
            bad = os.path.join(folder, "bad.hex")
            with open(bad, "wb") as f:
                f.write(b"PUMP\n:0300000001020301\n:00000001FF\n")
            for path, expected in ((sample("program.hex"), 0), (bad, 2)):
                with self.subTest(path=os.path.basename(path)):
                    on_windows = run_under_wine(checker_exe(), path, expected=expected)
                    on_host = subprocess.run([os.environ["Q_VANTO_CHECK"], path], capture_output=True,
                                             timeout=STEP_DEADLINE)
                    self.assertEqual(on_windows.returncode, expected)
                    self.assertEqual(on_host.returncode, expected)
                    self.assertEqual(on_windows.stdout.replace(b"\r\n", b"\n"), on_host.stdout)


class CommandLine(unittest.TestCase):
    """--help, -h and --version of both programs, as argument 1: exit 0."""

    def test_help_and_version_answer_with_exit_0(self):
        tool_help = [b"\tQ_VANTO(2.0)\tHelp\t:", b"/2 : Set Port 2", b"/x :", b"Q_VANTO prog.hex COM7",
                     b"(COMn or \\\\.\\COMn,", b"tcp://HOST:PORT", b"rfc2217://HOST:PORT", b"Q_VANTO_COM1",
                     b"Q_VANTO_COM2", b"(default COM1, COM2)", b"Q_VANTO_LOG", b"255 any failure",
                     b"q_vanto.exe --list", b"README.txt"]
        checker_help = [b"usage: q_vanto_check [--quiet] FILE...\n"]
        programs = ((Q_VANTO, b"q_vanto", tool_help), (checker_exe(), b"q_vanto_check", checker_help))
        for program, name, texts in programs:
            for flag in ("--help", "-h"):
                with self.subTest(program=name, flag=flag):
                    done = run_under_wine(program, flag, expected=0)
                    self.assertEqual(done.returncode, 0)
                    for text in texts:
                        self.assertIn(text, done.stdout.replace(b"\r\n", b"\n"))
            with self.subTest(program=name, flag="--version"):
                done = run_under_wine(program, "--version", expected=0)
                self.assertEqual(done.returncode, 0)
                self.assertRegex(done.stdout, rb"^" + name + rb" \d+\.\d+\.\d+\r\n$")

    def test_a_file_named_like_a_flag_is_the_download_file(self):
        with tempfile.TemporaryDirectory() as folder:
            for name in ("--help", "--version", "--list"):
                with self.subTest(name=name):
                    shutil.copy(sample("tiny.hex"), os.path.join(folder, name))
                    done = run_under_wine(Q_VANTO, name, expected=0, cwd=folder, input=b"E")
                    self.assertEqual(done.returncode, 0)
                    self.assertIn(b"Transfer file : [ " + name.encode(), done.stdout)


class Break(WindowsToolCase):
    # Wine turns SIGINT into the console's CTRL_C_EVENT for the program's
    # control handler, as Windows does for Ctrl-C typed at its console.
    def test_ctrl_c_mid_line_ends_between_lines_with_exit_code_255(self):
        path = sample("tiny.hex")
        first, words = first_line_and_words(path)
        device, tool = self.confirmed_run(path, "--delay", "800")
        device.wait_for_event(b"> " + words[0])
        tool.proc.send_signal(signal.SIGINT)
        tool.assert_exit(EXIT_ON_FAILURE)
        self.assertEqual(device.received(), wire_bytes(first, words[:1]))

        # Released: the same port opens again at once for the next run.
        device.stop()
        device = self.device()
        tool = self.tool([path])
        tool.press(b"\r")
        tool.assert_exit(0, TRANSFER_DEADLINE)
        self.assertEqual(device.received(), wire_bytes(first, words))


if __name__ == "__main__":
    if sys.argv[1] == "setup":
        Q_VANTO, KOVA_SIM, _, PREFIX = sys.argv[2:6]
        setup_prefix()
        sys.exit(0)
    Q_VANTO, KOVA_SIM, root, PREFIX = sys.argv[1:5]
    use(kova_sim=KOVA_SIM, root=root)
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
