"""DOSBox sessions for the DOS end-to-end tests and the bench.

A session mounts a host folder as drive C:, runs a list of DOS commands from
its autoexec and exits. COM1 is DOSBox's nullmodem, connected to kova_sim
listening on a free loopback port. Headless sessions use SDL's dummy video
driver; a session that needs keys at a moment gets an Xvfb display of its
own, where xdotool types into the DOSBox window. Every wait has a deadline.
"""
import os
import select
import signal
import socket
import subprocess
import tempfile
import time

# About a 386DX at 33 MHz. DOSBox runs its time on the host's clock, so
# the UART keeps the programmed rate whatever this is.
NORMAL_CYCLES = 30000

STEP_DEADLINE = 30.0  # one start-up or one event, on a loaded 2-core machine
END_DEADLINE = 15.0  # a process asked to end

DOSBOX_CONF = """\
[sdl]
fullscreen=false
output=surface
[dosbox]
machine=svga_s3
memsize=4
[cpu]
core=normal
cycles=fixed {cycles}
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
[midi]
mpu401=none
mididevice=none
[serial]
serial1={serial1}
serial2=disabled
[autoexec]
mount c "{folder}"
c:
{commands}
exit
"""


def wait_for(condition, deadline, what):
    """The first true value of condition(), polled until the deadline."""
    end = time.monotonic() + deadline
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise TimeoutError(f"no {what} within {deadline:.0f} s")
        time.sleep(0.05)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def end_process(process):
    """Ends a process this session started: SIGTERM, then SIGKILL."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(END_DEADLINE)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(END_DEADLINE)


def read_line(stream, deadline, what):
    """One line from a pipe, or TimeoutError."""
    line = b""
    end = time.monotonic() + deadline
    while not line.endswith(b"\n"):
        left = end - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            raise TimeoutError(f"no {what} within {deadline:.0f} s")
        byte = os.read(stream.fileno(), 1)
        if not byte:
            raise RuntimeError(f"{what}: the stream ended")
        line += byte
    return line.decode()


class KovaSim:
    """kova_sim with its transcript and capture, listening on a free loopback
    port, or with pty on a pseudo-terminal whose slave is self.device."""

    def __init__(self, binary, folder, arguments, pty=False):
        self.transcript = os.path.join(folder, "kova_transcript.txt")
        self.capture = os.path.join(folder, "kova_capture.bin")
        self.port = None if pty else free_port()
        line_options = ["--pty"] if pty else ["--listen", str(self.port)]
        self.process = subprocess.Popen(
            [binary, *line_options, "--transcript", self.transcript,
             "--capture", self.capture, *arguments],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        line = read_line(self.process.stdout, STEP_DEADLINE, "kova_sim's line")
        announced = "kova_sim: line " if pty else "listening"
        if announced not in line:
            raise RuntimeError(f"kova_sim: {line}")
        self.device = line.split(announced, 1)[1].strip() if pty else None
        self.summary = None

    def events(self):
        try:
            with open(self.transcript, encoding="latin-1") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def lines_received(self):
        return sum(1 for event in self.events() if event.startswith("> "))

    def stop(self):
        """Ends kova_sim; returns its closing summary line."""
        if self.summary is not None:
            return self.summary
        end_process(self.process)
        rest = self.process.stdout.read().decode(errors="replace")
        self.process.stdout.close()
        self.summary = rest.strip()
        return self.summary

    def captured(self):
        with open(self.capture, "rb") as f:
            return f.read()


class Display:
    """An Xvfb server on a display number of its own choosing."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset",
             "-screen", "0", "800x600x24"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as pipe:
            self.name = ":" + read_line(pipe, STEP_DEADLINE, "Xvfb display").strip()
        # Without -noreset, Xvfb restarts whenever its last client leaves,
        # and refuses the next one meanwhile.
        wait_for(self._takes_clients, STEP_DEADLINE, f"clients on display {self.name}")

    def _takes_clients(self):
        probe = subprocess.run(["xdotool", "getdisplaygeometry"], env=dict(os.environ, DISPLAY=self.name),
                               capture_output=True, timeout=STEP_DEADLINE)
        return probe.returncode == 0

    def close(self):
        end_process(self.process)


class DosBox:
    """One DOSBox run of the given DOS commands in a folder mounted as C:.

    serial1 is DOSBox's value for COM1 ("disabled" or a nullmodem line);
    with a Display the window takes keys, otherwise it runs headless."""

    def __init__(self, folder, commands, serial1="disabled", display=None, cycles=NORMAL_CYCLES):
        self.folder = folder
        self.display = display
        self.window = None
        conf = os.path.join(folder, "dosbox.conf")
        with open(conf, "w") as f:
            f.write(DOSBOX_CONF.format(serial1=serial1, folder=folder, cycles=cycles,
                                      commands="\n".join(commands)))
        env = dict(os.environ, HOME=folder, SDL_AUDIODRIVER="dummy")
        if display is None:
            env["SDL_VIDEODRIVER"] = "dummy"
            env.pop("DISPLAY", None)
        else:
            env["DISPLAY"] = display.name
        self.log = open(os.path.join(folder, "dosbox.log"), "wb")
        self.process = subprocess.Popen(["dosbox", "-conf", conf, "-noconsole"], cwd=folder, env=env,
                                        stdout=self.log, stderr=subprocess.STDOUT)

    def _xdotool(self, *arguments):
        return subprocess.run(["xdotool", *arguments], env=dict(os.environ, DISPLAY=self.display.name),
                              capture_output=True, text=True, timeout=STEP_DEADLINE)

    def focus(self):
        """Waits for the DOSBox window and gives it the keyboard."""
        def window():
            if self.process.poll() is not None:
                with open(self.log.name, encoding="latin-1") as f:
                    raise RuntimeError(f"DOSBox ended with {self.process.returncode}: {f.read()}")
            found = self._xdotool("search", "--name", "DOSBox").stdout.split()
            return found[0] if found else None
        self.window = wait_for(window, STEP_DEADLINE, "DOSBox window")
        self._xdotool("windowfocus", "--sync", self.window)

    def key(self, name):
        self._xdotool("key", name)

    def screenshot(self, path):
        subprocess.run(["import", "-window", self.window, path], check=True, timeout=STEP_DEADLINE,
                       env=dict(os.environ, DISPLAY=self.display.name),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wait(self, deadline):
        """Waits for DOSBox to run its commands and exit."""
        try:
            self.process.wait(deadline)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"DOSBox still running after {deadline:.0f} s") from None

    def close(self):
        end_process(self.process)
        self.log.close()


def nullmodem(port, line_state=False):
    """DOSBox's COM1 as a TCP client of kova_sim. With line_state, modem
    lines travel in-band as "FF xx" (kova_sim --line-state)."""
    return (f"nullmodem server:127.0.0.1 port:{port} transparent:{0 if line_state else 1} "
            "txdelay:0")


def directserial(device):
    """DOSBox's COM1 on a host serial device, as on a PC's own port."""
    return f"directserial realport:{device.removeprefix('/dev/')}"


def run_and_record(command, name, redirect=True):
    """DOS commands that run a program, its output in NAME.OUT (unless it
    must stay on the screen) and its exit code in NAME.RC (0 or 255)."""
    # DOSBox's shell opens a redirection before it tests the IF, so ">"
    # would empty the file on a false test; ">>" leaves it as it is.
    return [
        f"{command} > {name}.OUT" if redirect else command,
        f"IF ERRORLEVEL 255 ECHO 255 >> {name}.RC",
        f"IF NOT ERRORLEVEL 1 ECHO 0 >> {name}.RC",
    ]


def recorded(folder, name):
    """(exit code or None, output text) of a run_and_record() run."""
    def read(suffix):
        try:
            with open(os.path.join(folder, f"{name}.{suffix}"), encoding="latin-1") as f:
                return f.read()
        except FileNotFoundError:
            return None
    rc = (read("RC") or "").strip()
    return (int(rc) if rc else None), read("OUT")


def new_folder(prefix):
    return tempfile.mkdtemp(prefix=prefix)
