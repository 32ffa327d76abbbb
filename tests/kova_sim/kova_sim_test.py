#!/usr/bin/env python3
"""kova_sim driven as the download tool would drive it, over a pty and over TCP
on 127.0.0.1, plus the sample download files.

    kova_sim_test.py PATH_TO_KOVA_SIM [unittest arguments]
"""
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import time
import tty
import unittest

KOVA_SIM = None  # set from the command line
HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
SAMPLES = os.path.join(REPO, "samples")

DC1 = b"\x11"
DC3 = b"\x13"
STEP_S = 5.0  # deadline of any single step of a handshake
SUMMARY = re.compile(rb"^kova_sim: (\d+) lines, (\d+) bytes, (\d+\.\d{3}) s$", re.M)


def wait_readable(fd, deadline):
    left = deadline - time.monotonic()
    return left > 0 and bool(select.select([fd], [], [], left)[0])


def read_exact(fd, n, timeout=STEP_S):
    """Exactly n bytes from fd, or a failure when they do not come in time."""
    deadline = time.monotonic() + timeout
    got = b""
    while len(got) < n:
        if not wait_readable(fd, deadline):
            raise AssertionError("waited %.1f s for %d bytes, got %r" % (timeout, n, got))
        chunk = os.read(fd, n - len(got))
        if not chunk:
            raise AssertionError("line closed after %r" % got)
        got += chunk
    return got


def read_for(fd, seconds):
    """Whatever arrives within the given time, with the time of each arrival."""
    deadline = time.monotonic() + seconds
    got = []
    while wait_readable(fd, deadline):
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        got.append((time.monotonic(), chunk))
    return got


class Sim:
    """One kova_sim process; its first stdout line (line or port) is read at start."""

    def __init__(self, args, announces=True):
        self.dir = tempfile.TemporaryDirectory()
        self.transcript = os.path.join(self.dir.name, "transcript.txt")
        self.capture = os.path.join(self.dir.name, "capture.bin")
        self.proc = subprocess.Popen(
            [KOVA_SIM] + list(args) + ["--transcript", self.transcript, "--capture", self.capture],
            stdout=subprocess.PIPE)
        self.out = b""
        self.first_line = self._stdout_line() if announces else b""

    def _stdout_line(self):
        fd = self.proc.stdout.fileno()
        deadline = time.monotonic() + STEP_S
        while b"\n" not in self.out:
            if not wait_readable(fd, deadline):
                self.kill()
                raise AssertionError("kova_sim did not announce its line: %r" % self.out)
            chunk = os.read(fd, 4096)
            if not chunk:
                raise AssertionError("kova_sim ended early: %r" % self.out)
            self.out += chunk
        line, self.out = self.out.split(b"\n", 1)
        return line.decode()

    def wait_exit(self, timeout=STEP_S):
        """Waits for kova_sim to end by itself; returns (summary numbers, seconds waited)."""
        start = time.monotonic()
        rest, _ = self.proc.communicate(timeout=timeout)
        waited = time.monotonic() - start
        self.out += rest
        if self.proc.returncode != 0:
            raise AssertionError("kova_sim exit code %d" % self.proc.returncode)
        match = SUMMARY.search(self.out)
        if match is None:
            raise AssertionError("no summary line in %r" % self.out)
        return (int(match.group(1)), int(match.group(2)), float(match.group(3))), waited

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        return self.wait_exit()[0]

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=STEP_S)

    def transcript_lines(self):
        with open(self.transcript, "rb") as f:
            return f.read().decode("ascii").splitlines()

    def captured(self):
        with open(self.capture, "rb") as f:
            return f.read()

    def close(self):
        self.kill()
        self.proc.stdout.close()
        self.dir.cleanup()


class PtyCase(unittest.TestCase):
    """The test is the tool: it opens the pty's slave in raw mode."""

    def start(self, *args, link=None):
        line_args = ["--pty"] + ([link] if link else [])
        self.sim = Sim(line_args + list(args))
        self.addCleanup(self.sim.close)
        self.assertTrue(self.sim.first_line.startswith("kova_sim: line /dev/"), self.sim.first_line)
        self.tool = os.open(link or self.sim.first_line.split()[-1], os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, self.tool)
        tty.setraw(self.tool, termios.TCSANOW)  # no flush: a prompt may be waiting

    def link_folder(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        return folder.name

    def open_pty(self):
        """A live pty of the test's own; its slave stays open for the test."""
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        return slave

    def exchange(self, line, answer_length):
        os.write(self.tool, line)
        return read_exact(self.tool, answer_length)

    def assert_quiet(self, seconds=0.3):
        self.assertEqual(read_for(self.tool, seconds), [])


class AnswerTest(PtyCase):
    def test_answers(self):
        cases = [
            ([], [b"HELLO\r"], [DC1]),
            (["--answer", "dc1"], [b":10000000\r", b"X\r"], [DC1, DC1]),
            (["--answer", "text:OK 1"], [b"A\r"], [b"OK 1\r"]),
            (["--refuse", "2:BAD RECORD"], [b"A\r", b"B\r", b"C\r"], [DC1, b"@BAD RECORD\r", DC1]),
            (["--refuse", "1:NO", "--refuse", "3:NO 3"], [b"A\r", b"B\r", b"C\r"],
             [b"@NO\r", DC1, b"@NO 3\r"]),
            (["--dc3", "3"], [b"A\r"], [DC3 * 3 + DC1]),
            (["--dc3", "1", "--answer", "text:T", "--refuse", "2:R"], [b"A\r", b"B\r"],
             [DC3 + b"T\r", DC3 + b"@R\r"]),
            (["--dc3", "2@2"], [b"A\r", b"B\r", b"C\r"], [DC1, DC3 * 2 + DC1, DC1]),
            (["--extra", "2:MORE", "--extra", "2:"], [b"A\r", b"B\r"], [DC1, DC1 + b"MORE\r\r"]),
            (["--echo", "--refuse", "2:NO"], [b"A\r", b"B\r"], [b"A\r" + DC1, b"B\r@NO\r"]),
            (["--prompt", "KOVA READY"], [b"A\r"], [b"KOVA READY\r" + DC1]),
        ]
        for args, lines, answers in cases:
            with self.subTest(args=args):
                self.start(*args)
                for line, answer in zip(lines, answers):
                    self.assertEqual(self.exchange(line, len(answer)), answer)
                self.assert_quiet(0.1)
                self.assertEqual(self.sim.stop()[:2], (len(lines), sum(map(len, lines))))
                self.doCleanups()

    def test_a_line_ends_only_at_cr(self):
        self.start()
        os.write(self.tool, b"AB\nC")
        self.assert_quiet(0.2)
        self.assertEqual(self.exchange(b"D\r", 1), DC1)
        self.sim.stop()
        self.assertEqual(self.sim.transcript_lines(), ["> AB\\nCD\\r", "< \\x11"])

    def test_silent_at_reads_and_logs_but_does_not_answer(self):
        self.start("--silent-at", "2")
        self.assertEqual(self.exchange(b"A\r", 1), DC1)
        os.write(self.tool, b"B\r")
        self.assert_quiet()
        os.write(self.tool, b"C\r")
        self.assert_quiet(0.1)
        self.assertEqual(self.sim.stop()[:2], (3, 6))
        self.assertEqual(self.sim.transcript_lines(), ["> A\\r", "< \\x11", "> B\\r", "> C\\r"])

    def test_delay_holds_back_the_answer(self):
        self.start("--delay", "250")
        start = time.monotonic()
        self.assertEqual(self.exchange(b"A\r", 1), DC1)
        self.assertGreaterEqual(time.monotonic() - start, 0.24)

    def test_trickle_spaces_the_characters(self):
        self.start("--trickle", "120", "--dc3", "1", "--answer", "text:AB")
        os.write(self.tool, b"A\r")
        arrivals = []
        for _ in range(4):
            read_exact(self.tool, 1)
            arrivals.append(time.monotonic())
        gaps = [b - a for a, b in zip(arrivals, arrivals[1:])]
        self.assertTrue(all(g >= 0.1 for g in gaps), gaps)
        self.assertEqual(self.sim.stop()[:2], (1, 2))
        self.assertEqual(self.sim.transcript_lines()[-1], "< \\x13AB\\r")

    def test_flood_comes_before_the_answer_of_its_line(self):
        self.start("--flood", "80@2")
        self.assertEqual(self.exchange(b"A\r", 1), DC1)
        self.assert_quiet(0.1)
        got = self.exchange(b"B\r", 81)
        flood, answer = got[:80], got[80:]
        self.assertEqual(answer, DC1)
        # Text lines ended by CR, none a refusal or a flow-control byte.
        self.assertTrue(all((0x20 <= b < 0x7F or b == 0x0D) and b != ord("@") for b in flood), flood)
        self.assertEqual(flood[62:63], b"\r")
        self.assertFalse(flood.startswith(b"@"))
        self.assertGreater(len(set(flood)), 2)
        self.assertEqual(self.exchange(b"C\r", 1), DC1)
        self.sim.stop()
        self.assertEqual(self.sim.transcript_lines(),
                         ["> A\\r", "< \\x11", "> B\\r", "~ flood 80 sent", "< \\x11", "> C\\r", "< \\x11"])

    def test_transcript_escapes_capture_and_summary(self):
        received = b"a\\b\x01\n\xab\x7f ~\r"
        self.start("--answer", "text:\\x\t")
        self.assertEqual(self.exchange(received, 4), b"\\x\t\r")
        lines, count, seconds = self.sim.stop()
        self.assertEqual((lines, count), (1, len(received)))
        self.assertLess(seconds, 1.0)
        self.assertEqual(self.sim.transcript_lines(), ["> a\\\\b\\x01\\n\\xAB\\x7F ~\\r", "< \\\\x\\x09\\r"])
        self.assertEqual(self.sim.captured(), received)


class LinkTest(PtyCase):
    """The link names the line; nothing of anyone else's is replaced."""

    def test_only_a_stale_link_to_a_gone_pty_is_replaced(self):
        folder = self.link_folder()
        cases = (("a file", lambda path: open(path, "w").close(), False),
                 ("a link elsewhere", lambda path: os.symlink(os.devnull, path), False),
                 ("a link to a live pty", lambda path: os.symlink(os.ttyname(self.open_pty()), path), False),
                 ("a link to a gone pty", lambda path: os.symlink("/dev/pts/999999", path), True))
        for name, make, replaced in cases:
            with self.subTest(name):
                link = os.path.join(folder, name.replace(" ", "_"))
                make(link)
                before = os.readlink(link) if os.path.islink(link) else None
                proc = subprocess.Popen([KOVA_SIM, "--pty", link], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                if replaced:
                    announced = proc.stdout.readline().decode().split()[-1]
                    self.assertEqual(os.readlink(link), announced)
                    proc.send_signal(signal.SIGTERM)
                    proc.communicate(timeout=STEP_S)
                    self.assertFalse(os.path.lexists(link), "removed when it ends")
                else:
                    _, err = proc.communicate(timeout=STEP_S)
                    self.assertNotEqual(proc.returncode, 0)
                    self.assertIn(b"File exists", err)
                    self.assertEqual(os.readlink(link) if os.path.islink(link) else None, before)

    def test_a_link_put_in_its_place_is_left_at_the_end(self):
        link = os.path.join(self.link_folder(), "kova_line")
        self.start(link=link)
        os.unlink(link)
        os.symlink(os.devnull, link)
        self.sim.stop()
        self.assertEqual(os.readlink(link), os.devnull)


class EndTest(PtyCase):
    def test_hangup_closes_the_line_without_answering(self):
        link_dir = tempfile.TemporaryDirectory()
        self.addCleanup(link_dir.cleanup)
        link = os.path.join(link_dir.name, "kova_line")
        self.start("--hangup-at", "2", link=link)
        self.assertEqual(os.readlink(link), self.sim.first_line.split()[-1])
        self.assertEqual(self.exchange(b"A\r", 1), DC1)
        os.write(self.tool, b"B\r")
        (lines, count, _), _ = self.sim.wait_exit()
        self.assertEqual((lines, count), (2, 4))
        self.assertEqual(self.sim.transcript_lines(), ["> A\\r", "< \\x11", "> B\\r"])
        try:
            self.assertEqual(os.read(self.tool, 1), b"")
        except OSError:
            pass  # EIO: the other way a pty reports its closed master
        self.assertFalse(os.path.lexists(link))

    def test_lines_ends_after_the_last_answer_reaches_the_tool(self):
        self.start("--lines", "2", "--delay", "50")
        self.assertEqual(self.exchange(b"A\r", 1), DC1)
        os.write(self.tool, b"B\r")
        time.sleep(0.3)  # the tool is slow to read: the answer must still be there
        self.assertEqual(read_exact(self.tool, 1), DC1)
        (lines, _, _), _ = self.sim.wait_exit()
        self.assertEqual(lines, 2)

    def test_once_ends_when_the_tool_lets_go_after_a_transfer(self):
        link = os.path.join(self.link_folder(), "kova_line")
        self.start("--once", link=link)
        time.sleep(0.2)
        self.assertIsNone(self.sim.proc.poll(), "no transfer yet: the line stays open")
        self.assertEqual(self.exchange(b"A\r", 1), DC1)
        self.assertEqual(self.exchange(b"B\r", 1), DC1)
        os.close(self.tool)
        self.tool = os.open(os.devnull, os.O_RDONLY)  # for the cleanup's close
        (lines, count, _), _ = self.sim.wait_exit()
        self.assertEqual((lines, count), (2, 4))
        self.assertFalse(os.path.lexists(link))

    def test_idle_counts_from_the_last_traffic(self):
        self.start("--idle", "0.4", "--delay", "300")
        self.assertEqual(self.exchange(b"A\r", 1), DC1)
        answered = time.monotonic()
        (lines, _, _), _ = self.sim.wait_exit()
        self.assertEqual(lines, 1)
        self.assertGreaterEqual(time.monotonic() - answered, 0.35)


class PacingTest(PtyCase):
    def test_9600_baud_takes_a_second_for_960_characters(self):
        self.start("--baud", "9600")
        lines = [b"%08d\r" % i for i in range(96)]
        data = b"".join(b":" + line for line in lines)  # 10 characters a line
        self.assertEqual(len(data), 960)
        start = time.monotonic()
        os.write(self.tool, data)
        self.assertEqual(read_exact(self.tool, 96), DC1 * 96)
        elapsed = time.monotonic() - start
        self.assertGreater(elapsed, 0.9)
        self.assertLess(elapsed, 1.6)
        lines_seen, count, seconds = self.sim.stop()
        self.assertEqual((lines_seen, count), (96, 960))
        self.assertGreater(seconds, 0.88)
        self.assertLess(seconds, 1.6)

    def test_an_idle_line_buys_no_burst(self):
        self.start("--baud", "9600")
        self.assertEqual(self.exchange(b"A\r", 1), DC1)
        time.sleep(0.5)
        start = time.monotonic()
        os.write(self.tool, b":0000000\r" * 48)
        self.assertEqual(read_exact(self.tool, 48), DC1 * 48)
        self.assertGreater(time.monotonic() - start, 0.45)

    def test_answers_go_out_at_the_rate_too(self):
        self.start("--baud", "9600", "--flood", "480")
        start = time.monotonic()
        self.assertEqual(self.exchange(b"A\r", 481)[-1:], DC1)
        elapsed = time.monotonic() - start
        self.assertGreater(elapsed, 0.45)
        self.assertLess(elapsed, 1.2)


class TcpCase(unittest.TestCase):
    def start_listening(self, *args):
        self.sim = Sim(["--listen", "0"] + list(args))
        self.addCleanup(self.sim.close)
        match = re.match(r"kova_sim: listening 127\.0\.0\.1:(\d+)$", self.sim.first_line)
        self.assertIsNotNone(match, self.sim.first_line)
        self.peer = socket.create_connection(("127.0.0.1", int(match.group(1))), timeout=STEP_S)
        self.addCleanup(self.peer.close)
        self.peer.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return self.peer.fileno()


class LineTest(TcpCase):
    def test_listen(self):
        fd = self.start_listening()
        os.write(fd, b"A\r")
        self.assertEqual(read_exact(fd, 1), DC1)
        self.assertEqual(self.sim.stop()[:2], (1, 2))

    def test_connect(self):
        server = socket.socket()
        self.addCleanup(server.close)
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        server.settimeout(STEP_S)
        sim = Sim(["--connect", "127.0.0.1:%d" % server.getsockname()[1], "--answer", "text:OK"],
                  announces=False)
        self.addCleanup(sim.close)
        peer, _ = server.accept()
        self.addCleanup(peer.close)
        os.write(peer.fileno(), b"A\r")
        self.assertEqual(read_exact(peer.fileno(), 3), b"OK\r")
        peer.close()  # the tool going away ends the simulation
        self.assertEqual(sim.wait_exit()[0][:2], (1, 2))

    def test_device_path(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        sim = Sim(["--device", os.ttyname(slave)], announces=False)
        self.addCleanup(sim.close)
        # Wait until the line is raw, then talk. (A pty keeps 8N1 whatever the frame.)
        deadline = time.monotonic() + STEP_S
        while termios.tcgetattr(slave)[3] & (termios.ICANON | termios.ECHO):
            self.assertLess(time.monotonic(), deadline, "the device was not set raw")
            time.sleep(0.01)
        self.assertTrue(termios.tcgetattr(slave)[2] & termios.CLOCAL)
        os.write(master, b"A\r")
        self.assertEqual(read_exact(master, 1), DC1)
        self.assertEqual(sim.stop()[:2], (1, 2))


class CommandLineTest(unittest.TestCase):
    def run_sim(self, args):
        return subprocess.run([KOVA_SIM] + args, capture_output=True, timeout=STEP_S)

    def test_bad_command_lines_are_refused(self):
        # A value that reads like --help is a value: the prompt's text here.
        for args in (["--answer", "dc1"], ["--pty", "--listen", "0"], ["--pty", "--line-state"],
                     ["--pty", "--flood", "x"], ["--pty", "--bogus", "1"], ["--device", "/dev/null", "--once"],
                     ["--prompt", "--help"]):
            with self.subTest(args=args):
                proc = self.run_sim(args)
                self.assertEqual(proc.returncode, 2)
                self.assertIn(b"kova_sim:", proc.stderr)

    def test_help_and_version_answer_on_standard_output_with_exit_0(self):
        for args in (["--help"], ["-h"], ["--pty", "--baud", "9600", "--help"]):
            with self.subTest(args=args):
                proc = self.run_sim(args)
                self.assertEqual((proc.returncode, proc.stderr), (0, b""))
                self.assertTrue(proc.stdout.startswith(b"usage: kova_sim LINE"), proc.stdout)
        proc = self.run_sim(["--version"])
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        self.assertRegex(proc.stdout, rb"^kova_sim \d+\.\d+\.\d+\n$")


class LineStateTest(TcpCase):
    RTS_OFF = b"\xff\x02"  # DTR on, RTS off
    RTS_ON = b"\xff\x03"

    def test_framing_and_doubled_ff(self):
        fd = self.start_listening("--line-state", "--answer", b"text:\xff")
        self.assertEqual(read_exact(fd, 2), b"\xff\x03")  # our CTS and DSR, at connect
        # A data FF and a line-state pair, each split between two segments.
        for part in (b"X\xff", b"\xffY\xff", b"\x02Z\xff", b"\x03\r"):
            os.write(fd, part)
            time.sleep(0.05)
        self.assertEqual(read_exact(fd, 3), b"\xff\xff\r")
        self.assertEqual(self.sim.stop()[:2], (1, 5))
        self.assertEqual(self.sim.transcript_lines(),
                         ["! rts off", "! rts on", "> X\\xFFYZ\\r", "< \\xFF\\r"])
        self.assertEqual(self.sim.captured(), b"X\xffYZ\r")

    def test_rts_off_pauses_a_flood(self):
        fd = self.start_listening("--line-state", "--honour-rts", "--baud", "9600", "--flood", "600")
        self.assertEqual(read_exact(fd, 2), b"\xff\x03")
        os.write(fd, b"A\r")
        before = read_exact(fd, 100)
        os.write(fd, self.RTS_OFF)
        dropped = time.monotonic()
        paused = read_for(fd, 0.5)
        late = [chunk for t, chunk in paused if t > dropped + 0.05]
        self.assertEqual(late, [])
        self.assertLessEqual(sum(len(c) for _, c in paused), 8)
        os.write(fd, self.RTS_ON)
        rest = read_exact(fd, 600 + 1 - len(before) - sum(len(c) for _, c in paused))
        self.assertEqual(rest[-1:], DC1)
        self.sim.stop()
        self.assertEqual(self.sim.transcript_lines(),
                         ["> A\\r", "! rts off", "! rts on", "~ flood 600 sent", "< \\x11"])


class SampleTest(unittest.TestCase):
    RECORD = re.compile(rb"^:((?:[0-9A-F]{2})+)$")

    def check_sample(self, path):
        with open(path, "rb") as f:
            content = f.read()
        self.assertTrue(content.endswith(b"\r\n"))
        lines = content[:-2].split(b"\r\n")
        self.assertNotIn(b"\n", b"".join(lines))
        first, records = lines[0], lines[1:]
        self.assertTrue(0 < len(first) <= 254 and b":" not in first, first)
        self.assertEqual(records[-1], b":00000001FF")
        address = None
        for record in records:
            match = self.RECORD.match(record)
            self.assertIsNotNone(match, record)
            raw = bytes.fromhex(match.group(1).decode())
            self.assertEqual(len(raw), raw[0] + 5, record)
            self.assertEqual(sum(raw) & 0xFF, 0, record)
            if raw[3] == 0:
                here = raw[1] << 8 | raw[2]
                self.assertTrue(address is None or here == address, record)
                address = here + raw[0]
        return len(records) - 1

    def test_samples_are_valid_download_files(self):
        self.assertGreaterEqual(self.check_sample(os.path.join(SAMPLES, "program.hex")), 250)
        self.assertEqual(self.check_sample(os.path.join(SAMPLES, "tiny.hex")), 3)

    def test_generator_reproduces_the_samples(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, os.path.join(REPO, "tools", "make_sample.py"), out],
                           check=True, timeout=STEP_S * 6)
            for name in ("program.hex", "tiny.hex"):
                with open(os.path.join(out, name), "rb") as made, \
                        open(os.path.join(SAMPLES, name), "rb") as kept:
                    self.assertEqual(made.read(), kept.read(), name)


if __name__ == "__main__":
    KOVA_SIM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
