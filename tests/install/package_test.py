#!/usr/bin/env python3
"""The Debian package from the build folder: what it declares, what it holds,
a transfer with the installed tool, and dpkg installing and removing it.

Nothing touches the machine's own package database: the package is unpacked
with dpkg-deb -x into a scratch folder, and dpkg works on a scratch root with
its own admin folder (--root). The scratch database knows no libraries, so
the install forces past the dependencies; they are checked on the package
itself instead.

usage: package_test.py BUILD_DIR VERSION [unittest arguments]
"""
import glob
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from expected_transfer import first_line_and_words, wire_bytes  # noqa: E402
from tool_session import TRANSFER_DEADLINE, ToolCase, sample, use  # noqa: E402

BUILD = VERSION = None
COMMAND_DEADLINE = 240.0
PACKAGE = "q-vanto"

INSTALLED = [
    "usr/bin/q_vanto",
    "usr/bin/kova_sim",
    "usr/bin/q_vanto_check",
    "usr/share/q_vanto/dos/QVCHECK.COM",
    "usr/share/man/man1/q_vanto_check.1.gz",
    "usr/share/q_vanto/dos/Q_VANTO.COM",
    "usr/share/q_vanto/samples/program.hex",
    "usr/share/q_vanto/samples/tiny.hex",
    "usr/share/man/man1/q_vanto.1.gz",
    "usr/share/man/man1/kova_sim.1.gz",
    "usr/share/doc/q-vanto/README.md",
    "usr/share/doc/q-vanto/copyright",
    "usr/share/doc/q-vanto/changelog.gz",
    "usr/share/doc/q-vanto/docs/host.md",
    "usr/share/doc/q-vanto/docs/dos.md",
    "usr/share/doc/q-vanto/docs/web.md",
    "usr/share/q_vanto/web/index.html",
    "usr/share/q_vanto/web/page.js",
    "usr/share/q_vanto/web/q_vanto.js",
    "usr/share/q_vanto/web/q_vanto.wasm",
    "usr/share/q_vanto/web/q_vanto_check.js",
    "usr/share/q_vanto/web/q_vanto_check.wasm",
    "usr/share/q_vanto/web/xterm.js",
    "usr/share/q_vanto/web/xterm-LICENSE.txt",
]


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True, timeout=COMMAND_DEADLINE).stdout


class PackageCase(ToolCase):
    deb = None
    scratch = None

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        out = os.path.join(cls.scratch.name, "out")
        run("cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G", "DEB", "-B", out)
        debs = glob.glob(os.path.join(out, "*.deb"))
        if len(debs) != 1:
            raise AssertionError(f"cpack made {debs}")
        cls.deb = debs[0]

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def field(self, name):
        return run("dpkg-deb", "--field", self.deb, name).strip()

    def test_the_package_declares_name_version_architecture_and_libraries(self):
        self.assertEqual(os.path.basename(self.deb),
                         f"{PACKAGE}_{VERSION}_{run('dpkg', '--print-architecture').strip()}.deb")
        self.assertEqual(self.field("Package"), PACKAGE)
        self.assertEqual(self.field("Version"), VERSION)
        depends = self.field("Depends")
        for library in ("libc6", "libstdc++6"):
            self.assertIn(library, depends)
        self.assertTrue(self.field("Maintainer"))
        self.assertIn("KOVA", self.field("Description"))

    def test_lintian_finds_no_error(self):
        done = subprocess.run(["lintian", "--fail-on", "error", "--tag-display-limit", "0", self.deb],
                              capture_output=True, text=True, timeout=COMMAND_DEADLINE)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_the_unpacked_tool_transfers_a_sample_to_the_unpacked_simulator(self):
        root = os.path.join(self.folder, "root")
        run("dpkg-deb", "-x", self.deb, root)
        for path in INSTALLED:
            self.assertTrue(os.path.isfile(os.path.join(root, path)), path)
        tool = os.path.join(root, "usr/bin/q_vanto")
        self.assertEqual(run(tool, "--version"), f"q_vanto {VERSION}\n")

        use(tool, os.path.join(root, "usr/bin/kova_sim"), os.path.join(root, "usr/share/q_vanto"))
        path = sample("tiny.hex")
        first, words = first_line_and_words(path)
        device, terminal = self.confirmed_run(path)
        self.assertEqual(terminal.wait_exit(TRANSFER_DEADLINE), 0)
        self.assertEqual(device.received(), wire_bytes(first, words))

    def test_dpkg_installs_and_removes_it_in_a_scratch_root(self):
        root = os.path.join(self.folder, "root")
        admin = os.path.join(root, "var/lib/dpkg")
        for folder in ("info", "updates"):
            os.makedirs(os.path.join(admin, folder))
        open(os.path.join(admin, "status"), "w").close()
        dpkg = ["dpkg", f"--root={root}", f"--admindir={admin}", f"--log={os.path.join(self.folder, 'dpkg.log')}",
                "--force-not-root", "--force-script-chrootless"]

        run(*dpkg, "--force-depends", "--install", self.deb)
        self.assertIn("install ok installed", run(*dpkg, "--status", PACKAGE))
        for path in INSTALLED:
            self.assertTrue(os.path.isfile(os.path.join(root, path)), path)

        run(*dpkg, "--remove", PACKAGE)
        for path in INSTALLED:
            self.assertFalse(os.path.lexists(os.path.join(root, path)), path)
        status = subprocess.run([*dpkg, "--status", PACKAGE], capture_output=True, text=True,
                                timeout=COMMAND_DEADLINE)
        self.assertNotIn("install ok installed", status.stdout)


if __name__ == "__main__":
    BUILD, VERSION = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
