"""What the end-to-end suites share about the tool and its device.

The tool's own texts, codes and timeout, the bundled samples and a wait with
a deadline; and, for the suites that run the host tool: kova_sim on a
pseudo-terminal (Device), the tool with a pseudo-terminal as its terminal
(Terminal) and a case with a folder of its own (ToolCase). A suite names
the programs once, with use(). Every wait has a deadline.
"""
import os
import pty
import select
import signal
import socket
import subprocess
import tempfile
import termios
import threading
import time
import unittest

Q_VANTO = KOVA_SIM = ROOT = None  # set by use()

STEP_DEADLINE = 20.0  # one screen change or device event, on a loaded machine
TRANSFER_DEADLINE = 120.0
REPLY_TIMEOUT = 2.5  # 5000 missed polls of 500 us

CONFIRM_PROMPT = b"Press [E,e] for Exit else continue"
KEY_PROMPT = b"Press any KEY"
EXIT_ON_FAILURE = 255
CLOSED = "closed"


def use(q_vanto=None, kova_sim=None, root=None):
    """The tool, kova_sim and the tree (or installed share folder) with the samples."""
    global Q_VANTO, KOVA_SIM, ROOT
    Q_VANTO, KOVA_SIM, ROOT = q_vanto, kova_sim, root


def sample(name):
    return os.path.join(ROOT, "samples", name)


def assert_stops_with_key(case, tool, message):
    """The message, then the key wait, then exit code 255 after a key: for
    the host's Terminal and for any tool with the same four calls."""
    tool.wait_for(message)
    tool.wait_for(KEY_PROMPT)
    time.sleep(0.2)
    case.assertIsNone(tool.proc.poll(), "the tool must wait for the key")
    tool.press(b"k")
    tool.assert_exit(EXIT_ON_FAILURE)


def wait_until(condition, deadline, what):
    end = time.monotonic() + deadline
    while not condition():
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.02)


class Device:
    """kova_sim on a pty; its slave is reached through a link."""

    def __init__(self, folder, *options, link="com1"):
        self.link = os.path.join(folder, link)
        self.capture = os.path.join(folder, link + ".capture")
        self.transcript = os.path.join(folder, link + ".transcript")
        self.proc = subprocess.Popen(
            [KOVA_SIM, "--pty", self.link, "--capture", self.capture,
             "--transcript", self.transcript, *options],
            stdout=subprocess.PIPE)
        first = b""
        end = time.monotonic() + STEP_DEADLINE
        while not first.endswith(b"\n"):
            remaining = end - time.monotonic()
            ready = select.select([self.proc.stdout], [], [], max(remaining, 0))[0]
            if not ready:
                raise AssertionError("kova_sim did not announce its line")
            chunk = os.read(self.proc.stdout.fileno(), 1)
            if not chunk:
                raise AssertionError("kova_sim ended before announcing its line")
            first += chunk
        self.slave_path = first.decode().split("line ", 1)[1].strip()
        wait_until(lambda: os.path.lexists(self.link), STEP_DEADLINE, "the device link")

    def received(self):
        try:
            with open(self.capture, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def wait_for_event(self, event):
        def seen():
            try:
                with open(self.transcript, "rb") as f:
                    return event in f.read()
            except FileNotFoundError:
                return False
        wait_until(seen, STEP_DEADLINE, f"device event {event!r}")

    def line_speed(self):
        """The rate the pty's line is set to now, as stty reads it."""
        stty = subprocess.run(["stty", "-F", self.slave_path, "speed"], capture_output=True, text=True,
                              timeout=STEP_DEADLINE, check=True)
        return int(stty.stdout)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        out = self.proc.communicate(timeout=STEP_DEADLINE)[0]
        return out.decode()


DEVICE_SERVER_ACCEPTERS = {"tcp": "tcp", "rfc2217": "telnet(rfc2217),tcp"}


def device_server(case, device, scheme, folder):
    """ser2net between a port on 127.0.0.1 and the device's pty, ended with
    the case: (its process, the URL that reaches the device)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    config = os.path.join(folder, f"ser2net-{scheme}-{port}.yaml")
    with open(config, "w") as f:
        f.write(f"connection: &kova\n  accepter: {DEVICE_SERVER_ACCEPTERS[scheme]},127.0.0.1,{port}\n"
                f"  connector: serialdev,{device.slave_path},9600e71,local\n")
    server = subprocess.Popen(["ser2net", "-n", "-c", config], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    case.addCleanup(lambda: (server.poll() is None and server.kill(), server.wait(timeout=STEP_DEADLINE)))

    def listening():
        with socket.socket() as probe:
            return probe.connect_ex(("127.0.0.1", port)) == 0
    wait_until(listening, STEP_DEADLINE, "ser2net listening")
    time.sleep(0.2)  # the probe's connection let go of the device
    return server, f"{scheme}://127.0.0.1:{port}"


def unused_local_port():
    """A port on 127.0.0.1 that nothing listens on."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Terminal:
    """q_vanto with a pty as its terminal: keys in, screen out.

    stdin: None for the terminal, CLOSED, or what subprocess takes; stdout
    likewise (None: the terminal)."""

    def __init__(self, args, com1, stdin=None, stdout=None, env=None):
        self.master, self.slave = pty.openpty()
        env = dict(os.environ if env is None else env, Q_VANTO_COM1=com1)
        command = [Q_VANTO, *args]
        if stdin is CLOSED:
            command = ["sh", "-c", 'exec "$@" <&-', "sh", *command]
            stdin = None
        self.proc = subprocess.Popen(
            command, stdin=self.slave if stdin is None else stdin,
            stdout=self.slave if stdout is None else stdout, stderr=self.slave, env=env,
            start_new_session=True)
        self.screen = bytearray()
        self.changed = threading.Condition()
        self.closing = False
        self.reader = threading.Thread(target=self._read_screen, daemon=True)
        self.reader.start()

    def _read_screen(self):
        while not self.closing:
            if not select.select([self.master], [], [], 0.05)[0]:
                continue
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            with self.changed:
                self.screen += data
                self.changed.notify_all()

    def text(self):
        with self.changed:
            return bytes(self.screen)

    def wait_for(self, text, deadline=STEP_DEADLINE):
        with self.changed:
            ok = self.changed.wait_for(lambda: text in self.screen, deadline)
            if not ok:
                raise AssertionError(f"{text!r} not on the screen:\n{bytes(self.screen)!r}")

    def press(self, key):
        os.write(self.master, key)

    def wait_exit(self, deadline=STEP_DEADLINE):
        try:
            code = self.proc.wait(timeout=deadline)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"q_vanto still running; screen:\n{self.text()!r}")
        self._settle()
        return code

    def assert_exit(self, code, deadline=STEP_DEADLINE):
        exited = self.wait_exit(deadline)
        if exited != code:
            raise AssertionError(f"exit status {exited}, not {code}; screen:\n{self.text()!r}")

    def _settle(self):
        """After the exit: the screen holds all the tool wrote, nothing is left on the pty."""
        end = time.monotonic() + STEP_DEADLINE
        while select.select([self.master], [], [], 0)[0]:
            if time.monotonic() > end:
                raise AssertionError("the screen never settled")
            time.sleep(0.01)
        time.sleep(0.05)  # the reader's last chunk, read but not yet added

    def local_modes(self):
        return termios.tcgetattr(self.slave)[3]

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=STEP_DEADLINE)
        self.closing = True
        self.reader.join(timeout=STEP_DEADLINE)
        os.close(self.master)
        os.close(self.slave)


class ToolCase(unittest.TestCase):
    """A folder of its own, and the device and the tool on pseudo-terminals,
    closed at the end."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name

    def device(self, *options, link="com1"):
        device = Device(self.folder, *options, link=link)
        self.addCleanup(device.stop)
        return device

    def terminal(self, args, com1, stdin=None, stdout=None, env=None):
        terminal = Terminal(args, com1, stdin, stdout, env)
        self.addCleanup(terminal.close)
        return terminal

    def confirmed_run(self, file, *device_options, env=None):
        """A device with these options, the tool at its summary, confirmed."""
        device = self.device(*device_options)
        terminal = self.terminal([file], device.link, env=env)
        terminal.wait_for(CONFIRM_PROMPT)
        terminal.press(b"\r")
        return device, terminal

    def assert_stops_with_key(self, terminal, message):
        assert_stops_with_key(self, terminal, message)
