#!/usr/bin/env python3
"""The page end to end in headless Chromium, against the device simulator.

Each case serves the page from its build folder on 127.0.0.1, starts
kova_sim on a pty and Chromium with that pty as its serial port
(browser.py: a private mount namespace and the managed policy, as root),
chooses the download file through the page's file input, and reads the
tool's screen from the terminal widget as the user sees it. Screenshots of
the page go to the artefact folder. Every wait has a deadline.

usage: web_page_test.py PAGE_DIR KOVA_SIM REPO_ROOT ARTEFACTS [unittest arguments]
"""
import os
import re
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from expected_transfer import byte_total, first_line_and_words, wire_bytes  # noqa: E402
from tool_session import Device, sample, use  # noqa: E402
from browser import STEP_DEADLINE, Browser, PageServer, wait_for  # noqa: E402

PAGE = KOVA_SIM = ROOT = ARTEFACTS = None

TRANSFER_DEADLINE = 120.0
REPLY_TIMEOUT = 2.5  # 5000 empty polls of 500 us
EXIT_ON_FAILURE = 255
# What the page loads: its own files, each once, and nothing after the run starts.
PAGE_FILES = {"/index.html", "/favicon.svg", "/page.css", "/page.js", "/xterm.css", "/xterm.js",
              "/q_vanto.js", "/q_vanto.wasm", "/q_vanto_check.js", "/q_vanto_check.wasm"}


def shown(text):
    """Text as compared with the screen: runs of white space as one blank."""
    return " ".join(text.split())


class WebPageCase(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        self.server = PageServer(PAGE)
        self.addCleanup(self.server.stop)

    def page_with_device(self, *device_options):
        """kova_sim on a pty, and the page in a browser whose serial port it is."""
        device = Device(self.folder, *device_options)
        self.addCleanup(device.stop)
        browser = Browser(self.server.origin, device.slave_path, self.folder)
        self.addCleanup(browser.close)
        browser.open_page(self.server.origin + "/index.html", self.folder)
        browser.wait_for("document.getElementById('port').options.length > 0", "the granted port in the list")
        return device, browser

    def screen(self, browser):
        return shown(browser.evaluate("document.querySelector('.xterm-rows').innerText"))

    def wait_for_screen(self, browser, text, deadline=STEP_DEADLINE):
        wait_for(lambda: shown(text) in self.screen(browser), deadline,
                 f"{text!r} on the screen; it shows:\n{self.screen(browser)}")

    def exit_code(self, browser, deadline=STEP_DEADLINE):
        code = browser.wait_for("document.getElementById('status').dataset.exitCode", "the end of the run",
                                deadline)
        return int(code)

    def start(self, browser, path, switches=""):
        browser.choose_file("#file", path)
        browser.wait_for("document.getElementById('check-report').dataset.verdict !== undefined",
                         "the file's check")
        browser.evaluate(f"document.getElementById('switches').value = {switches!r}")
        browser.click("#start")

    def confirmed_run(self, path, *device_options, switches=""):
        """The page started on path and its summary answered with the "Any key" button."""
        device, browser = self.page_with_device(*device_options)
        self.start(browser, path, switches)
        self.wait_for_screen(browser, "Press [E,e] for Exit else continue")
        browser.click("#any-key")
        return device, browser

    def keep_screenshot(self, browser, name):
        os.makedirs(ARTEFACTS, exist_ok=True)
        browser.screenshot(os.path.join(ARTEFACTS, name + ".png"))

    def saved_transcript(self, browser):
        browser.click("#save")
        found = wait_for(lambda: [n for n in os.listdir(self.folder) if n.endswith(".log")], STEP_DEADLINE,
                           "the saved transcript")
        with open(os.path.join(self.folder, found[0]), encoding="utf-8") as f:
            return f.read()

    def assert_page_kept_to_itself(self, browser):
        """Only the page's own files, fetched with GET, and no warning of the browser's."""
        requests = set(self.server.requests)
        self.assertEqual({method for method, _ in requests}, {"GET"})
        self.assertLessEqual({path for _, path in requests}, PAGE_FILES)
        complaints = [entry["entry"]["text"] for entry in browser.events_named("Log.entryAdded")
                      if entry["entry"]["level"] in ("error", "warning")]
        complaints += [e["exceptionDetails"]["text"] for e in browser.events_named("Runtime.exceptionThrown")]
        self.assertEqual(complaints, [])


class Transfer(WebPageCase):
    def test_every_word_reaches_the_device_and_the_transcript_can_be_saved(self):
        path = sample("program.hex")
        first, words = first_line_and_words(path)
        # A greeting waits in the port before the page opens it: no answer.
        device, browser = self.page_with_device("--baud", "9600", "--prompt", "HELLO")
        self.start(browser, path)
        self.wait_for_screen(browser, "Press [E,e] for Exit else continue")
        self.keep_screenshot(browser, "summary")
        requests_before_the_run = len(self.server.requests)
        browser.evaluate("document.querySelector('.xterm-helper-textarea').focus()")
        browser.type("x")
        device.wait_for_event(b"> " + words[20])
        self.keep_screenshot(browser, "progress")
        self.assertEqual(self.exit_code(browser, TRANSFER_DEADLINE), 0)

        self.assertEqual(device.received(), wire_bytes(first, words))
        self.assertTrue(self.screen(browser).endswith("Transfer : %06d" % byte_total(words)), self.screen(browser))
        transcript = self.saved_transcript(browser)
        self.assertIn("\tsettings 9600 7E1\n", transcript)
        self.assertIn("\tsent\tline MOTOR_CONTROL_V3\n", transcript)
        self.assertEqual(transcript.count("\tanswer\ttext \\x11\n"), len(words) + 1)
        self.assertIn("\tresult\toutcome completed\t", transcript.splitlines()[-1])
        self.assertEqual(len(self.server.requests), requests_before_the_run, "the page fetched during the run")
        self.assert_page_kept_to_itself(browser)

    def test_the_settings_dialogue_is_answered_on_the_page_and_E_declines(self):
        device, browser = self.page_with_device()
        self.start(browser, sample("tiny.hex"), "/t")
        self.wait_for_screen(browser, "enter # of COM [1,2]:")
        browser.evaluate("document.querySelector('.xterm-helper-textarea').focus()")
        browser.type("1\r")
        self.wait_for_screen(browser, "enter parity [0,1,2]:")
        browser.type("3\x7f2\r")  # a wrong digit taken back
        self.wait_for_screen(browser, "enter baudrate [300...9600]:")
        browser.type("4800\r")
        self.wait_for_screen(browser, "Press [E,e] for Exit else continue")
        screen = self.screen(browser)
        self.assertIn("Parity: odd", screen)
        self.assertIn("Rate: 4800 baud", screen)
        browser.type("E")
        self.assertEqual(self.exit_code(browser), 0)
        self.assertEqual(device.received(), b"")


class Stops(WebPageCase):
    def test_a_refusal_shows_the_device_text_and_waits_for_any_key(self):
        path = sample("tiny.hex")
        first, words = first_line_and_words(path)
        device, browser = self.confirmed_run(path, "--refuse", "2:BAD RECORD")
        self.wait_for_screen(browser, "Q_VANTO : KOVA error => [ @BAD RECORD ] Press any KEY")
        self.keep_screenshot(browser, "refusal")
        time.sleep(0.3)
        self.assertIsNone(browser.evaluate("document.getElementById('status').dataset.exitCode"),
                          "the tool must wait for the key")
        browser.click("#any-key")
        self.assertEqual(self.exit_code(browser), EXIT_ON_FAILURE)
        self.assertEqual(device.received(), wire_bytes(first, words[:1]))

    def test_silence_stops_the_run_after_the_reply_time(self):
        device, browser = self.confirmed_run(sample("tiny.hex"), "--silent-at", "2")
        self.wait_for_screen(browser, "ERROR Q_VANTO: Check your System : 8 Press any KEY",
                             STEP_DEADLINE + REPLY_TIMEOUT)
        browser.click("#any-key")
        self.assertEqual(self.exit_code(browser), EXIT_ON_FAILURE)
        # On the tool's own clock: from the unanswered line to the stop.
        transcript = self.saved_transcript(browser)
        times = [float(line.split()[0]) for line in transcript.splitlines() if re.match(r"[\d.]+\t(sent|result)\t", line)]
        waited = times[-1] - times[-2]
        self.assertGreaterEqual(waited, REPLY_TIMEOUT)
        self.assertLess(waited, REPLY_TIMEOUT + 1.0)

    def test_a_key_during_an_answer_ends_the_run_before_the_next_word(self):
        path = sample("tiny.hex")
        first, words = first_line_and_words(path)
        device, browser = self.confirmed_run(path, "--delay", "800")
        device.wait_for_event(b"> " + words[0])
        browser.click("#any-key")
        self.assertEqual(self.exit_code(browser), 0)
        self.assertEqual(device.received(), wire_bytes(first, words[:1]))

    def test_a_run_on_COM2_stops_as_the_page_has_no_port_for_it(self):
        device, browser = self.confirmed_run(sample("tiny.hex"), switches="/2")
        self.wait_for_screen(browser, "ERROR Q_VANTO: COM2 not available : no port on this page")
        browser.click("#any-key")
        self.assertEqual(self.exit_code(browser), EXIT_ON_FAILURE)
        self.assertEqual(device.received(), b"")


class Checker(WebPageCase):
    def test_the_check_of_a_broken_file_shows_its_diagnostics(self):
        path = os.path.join(self.folder, "bad.hex")
        with open(path, "wb") as f:
            f.write(b"BLINK\n:100100004420823CFDE6F1C26B30F90EC7DD01E40C\n:0400000001020300F0\n:00000001FF\n")
        device, browser = self.page_with_device()
        browser.choose_file("#file", path)
        verdict = browser.wait_for("document.getElementById('check-report').dataset.verdict", "the file's check")
        report = browser.evaluate("document.getElementById('check-report').textContent")
        self.assertEqual(verdict, "2", report)
        self.assertIn("bad.hex:3:", report)
        self.assertIn("error: checksum", report)
        self.keep_screenshot(browser, "check")
        self.assertEqual(device.received(), b"")


if __name__ == "__main__":
    PAGE, KOVA_SIM, ROOT, ARTEFACTS = sys.argv[1:5]
    use(kova_sim=KOVA_SIM, root=ROOT)
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
