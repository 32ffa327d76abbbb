"""Headless Chromium with the page, a serial port that is kova_sim's pty.

Chromium lists only ports with a real serial driver, never a pseudo-terminal,
and its port chooser cannot be clicked headless. So Chromium runs in a
private mount namespace (unshare -m, as root) in which kova_sim's pty is
bound over the serial devices /dev/ttyS*, and in which a tmpfs over
/etc/chromium/policies/managed holds the managed policy
SerialAllowAllPortsForUrls for the page's address: the page's getPorts()
then gives the port. Outside the namespace no device and no policy changes;
the policy goes with the namespace, however the test ends.

The page is served from its folder on 127.0.0.1, and the DevTools protocol
is spoken over Chromium's pipe (--remote-debugging-pipe). Every wait has a
deadline. Setup that cannot be done (not root, no unshare, no Chromium)
raises, so a test fails loudly instead of being skipped.
"""
import base64
import contextlib
import glob
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dos"))
from dosbox_session import wait_for  # noqa: E402

POLICY_FOLDER = "/etc/chromium/policies/managed"
STEP_DEADLINE = 30.0
SCREEN_SIZE = (1100, 1000)


class PageServer:
    """The page's folder over HTTP on 127.0.0.1, every request remembered."""

    def __init__(self, folder):
        requests = self.requests = []

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=folder, **kwargs)

            def log_message(self, format, *args):
                requests.append((self.command, self.path))

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(timeout=STEP_DEADLINE)


def chromium_program():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    raise AssertionError("chromium missing: run scripts/install-packages.sh --tests")


class Browser:
    """Chromium in its own mount namespace, the port at /dev/ttyS* being pty."""

    def __init__(self, origin, pty, folder):
        if os.geteuid() != 0:
            raise AssertionError("the browser tests need root (a mount namespace and Chromium's managed policy)")
        if shutil.which("unshare") is None:
            raise AssertionError("unshare missing (package util-linux)")
        serial_devices = sorted(glob.glob("/dev/ttyS[0-9]*"))
        if not serial_devices:
            raise AssertionError("no /dev/ttyS* device to bind the simulator's pty over")
        os.makedirs(POLICY_FOLDER, exist_ok=True)  # the mount point; it stays empty outside
        self.profile = tempfile.mkdtemp(prefix="chromium-", dir=folder)
        self.errors_path = os.path.join(folder, "chromium_errors")
        policy = json.dumps({"SerialAllowAllPortsForUrls": [origin]})
        binds = " && ".join(f'mount --bind "$1" {device}' for device in serial_devices)
        script = (f'{binds} && mount -t tmpfs -o size=64k q_vanto_policy {POLICY_FOLDER} && '
                  f'printf %s "$2" > {POLICY_FOLDER}/q_vanto_test.json && '
                  'chromium=$3 commands=$4 replies=$5 && shift 5 && '
                  'exec "$chromium" "$@" 3<&"$commands" 4>&"$replies"')
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()
        arguments = ["--headless", "--no-sandbox", "--remote-debugging-pipe", "--no-first-run",
                     "--no-default-browser-check", "--disable-gpu", "--disable-extensions",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--metrics-recording-only", f"--user-data-dir={self.profile}",
                     f"--window-size={SCREEN_SIZE[0]},{SCREEN_SIZE[1]}", "about:blank"]
        self.errors = open(self.errors_path, "wb")
        self.proc = subprocess.Popen(
            ["unshare", "--mount", "--propagation", "private", "sh", "-c",
             script + " ; exit 1", "sh", pty, policy, chromium_program(), str(to_browser_read),
             str(from_browser_write), *arguments],
            pass_fds=(to_browser_read, from_browser_write), stdout=self.errors, stderr=self.errors,
            start_new_session=True)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.next_id = 0
        self.replies = {}
        self.events = []
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.session = None

    def _read(self):
        pending = b""
        while True:
            try:
                chunk = os.read(self.from_browser, 1 << 16)
            except OSError:
                chunk = b""
            if not chunk:
                with self.changed:
                    self.replies["closed"] = True
                    self.changed.notify_all()
                return
            pending += chunk
            *messages, pending = pending.split(b"\0")
            with self.changed:
                for message in messages:
                    decoded = json.loads(message)
                    if "id" in decoded:
                        self.replies[decoded["id"]] = decoded
                    else:
                        self.events.append(decoded)
                self.changed.notify_all()

    def report(self):
        with open(self.errors_path, "rb") as f:
            return f.read().decode(errors="replace")[-4000:]

    def command(self, method, deadline=STEP_DEADLINE, browser_level=False, **params):
        """Sends a DevTools command (to the page's session unless browser_level) and returns its result."""
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if self.session is not None and not browser_level:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        with self.changed:
            answered = self.changed.wait_for(
                lambda: self.next_id in self.replies or "closed" in self.replies, deadline)
        if not answered or self.next_id not in self.replies:
            raise AssertionError(f"Chromium did not answer {method}\n{self.report()}")
        reply = self.replies.pop(self.next_id)
        if "error" in reply:
            raise AssertionError(f"{method}: {reply['error']}")
        return reply["result"]

    def wait_for_event(self, method, deadline=STEP_DEADLINE):
        def seen():
            return any(event["method"] == method for event in self.events)
        with self.changed:
            if not self.changed.wait_for(seen, deadline):
                raise AssertionError(f"no {method} from Chromium\n{self.report()}")
            event = next(e for e in self.events if e["method"] == method)
            self.events.remove(event)
            return event["params"]

    def events_named(self, method):
        with self.changed:
            return [event["params"] for event in self.events if event["method"] == method]

    def open_page(self, url, downloads):
        """Attaches to the first tab, loads url; downloads go to the folder downloads."""
        targets = self.command("Target.getTargets", browser_level=True)["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.command("Target.attachToTarget", browser_level=True, targetId=page["targetId"],
                                    flatten=True)["sessionId"]
        self.command("Browser.setDownloadBehavior", browser_level=True, behavior="allow", downloadPath=downloads)
        for domain in ("Page", "Runtime", "Network", "Log"):
            self.command(f"{domain}.enable")
        self.command("Page.navigate", url=url)
        self.wait_for_event("Page.loadEventFired")

    def evaluate(self, expression, deadline=STEP_DEADLINE):
        result = self.command("Runtime.evaluate", deadline=deadline, expression=expression, awaitPromise=True,
                              returnByValue=True)
        if "exceptionDetails" in result:
            raise AssertionError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression, what, deadline=STEP_DEADLINE):
        return wait_for(lambda: self.evaluate(expression), deadline, what)

    def choose_file(self, selector, path):
        document = self.command("DOM.getDocument")["root"]["nodeId"]
        node = self.command("DOM.querySelector", nodeId=document, selector=selector)["nodeId"]
        self.command("DOM.setFileInputFiles", nodeId=node, files=[path])

    def type(self, text):
        """Keys typed into the focused element, one key event each."""
        for character in text:
            self.command("Input.dispatchKeyEvent", type="keyDown", text=character, key=character,
                         unmodifiedText=character)
            self.command("Input.dispatchKeyEvent", type="keyUp", key=character)

    def click(self, selector):
        self.evaluate(f"document.querySelector({json.dumps(selector)}).click()")

    def screenshot(self, path):
        """The whole page, also what lies below the window."""
        size = self.command("Page.getLayoutMetrics")["cssContentSize"]
        clip = {"x": 0, "y": 0, "width": size["width"], "height": size["height"], "scale": 1}
        data = self.command("Page.captureScreenshot", format="png", clip=clip, captureBeyondViewport=True)["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        if self.proc.poll() is None:
            try:
                self.command("Browser.close", deadline=5.0, browser_level=True)
            except AssertionError:
                pass
            try:
                self.proc.wait(timeout=STEP_DEADLINE)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)  # the group this test started
                self.proc.wait(timeout=STEP_DEADLINE)
        os.close(self.to_browser)
        self.reader.join(timeout=STEP_DEADLINE)
        os.close(self.from_browser)
        self.errors.close()
        shutil.rmtree(self.profile, ignore_errors=True)


@contextlib.contextmanager
def browser_on(page, pty):
    """The folder page served on 127.0.0.1, open in a browser whose serial port is pty."""
    server = PageServer(page)
    folder = tempfile.mkdtemp(prefix="page-run-")
    browser = None
    try:
        browser = Browser(server.origin, pty, folder)
        browser.open_page(server.origin + "/index.html", folder)
        yield browser
    finally:
        if browser is not None:
            browser.close()
        server.stop()
        shutil.rmtree(folder, ignore_errors=True)


def page_transfer(page, pty, path, deadline):
    """One run of the page: the file chosen, started, confirmed by a key; its exit code."""
    with browser_on(page, pty) as browser:
        browser.wait_for("document.getElementById('port').options.length > 0", "the granted port in the list")
        browser.choose_file("#file", path)
        browser.wait_for("!document.getElementById('start').disabled", "the start button")
        browser.click("#start")
        browser.wait_for("document.querySelector('.xterm-rows').innerText.includes('Press [E,e]')", "the summary")
        browser.click("#any-key")
        return int(browser.wait_for("document.getElementById('status').dataset.exitCode", "the end of the run",
                                    deadline))


def bare_page_lines(page, pty, deadline):
    """One run of the benchmark's bare page (bench/bare_page): how many lines it sent."""
    with browser_on(page, pty) as browser:
        return int(browser.wait_for("document.body.dataset.sent", "the last answer", deadline))


if __name__ == "__main__":
    # For the benchmark: browser.py PAGE_DIR PTY FILE [DEADLINE]
    #                    browser.py --bare BARE_PAGE_DIR PTY [DEADLINE]
    if sys.argv[1] == "--bare":
        bare_page_lines(sys.argv[2], sys.argv[3], float(sys.argv[4]) if len(sys.argv) > 4 else 600.0)
        sys.exit(0)
    sys.exit(page_transfer(sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3]),
                           float(sys.argv[4]) if len(sys.argv) > 4 else 600.0))
