#!/usr/bin/env python3
"""Every test file under tests/ runs in a registered CTest test.

Reads what CTest itself has registered (ctest --show-only=json-v1 in the
build folder), not the CMake text, so a registration that CMake never makes
(a test added before enable_testing(), a folder never added) counts as
missing:

  *_test.py     its path is an argument of some test; when some test picks
                a test class of the file by name, every test class is picked
  *_test.cpp    every TEST, TEST_F and TEST_P is a discovered unit.* test
  <x>_fuzz.cpp  some test runs fuzz_<x> (tests/fuzz/build_with_clang/)
  *.cmake       its path is an argument of some test

Also: every test added with add_test() is added under tests/, and every name
follows the scheme of tests/CMakeLists.txt.

usage: registration_test.py CTEST BUILD_DIR TESTS_DIR [unittest arguments]
"""
import ast
import json
import os
import re
import subprocess
import sys
import unittest

CTEST = BUILD = TESTS = None

SCHEME = [r"source\.\w+", r"unit\.(asan\.)?\S+( +# GetParam\(\) = .*)?", r"e2e\.host\.((tsan|asan)\.)?\w+",
          r"e2e\.dos\.\w+", r"e2e\.windows\.\w+", r"e2e\.web\.\w+", r"e2e\.kova_sim", r"check\.\w+", r"fuzz\.\S+", r"install\.\S+"]
GTEST_CASE = re.compile(r"^\s*TEST(?:_F|_P)?\(\s*(\w+)\s*,\s*(\w+)\s*\)", re.M)


def registered():
    """CTest's own list: [(name, command, file that added it or None)]."""
    done = subprocess.run([CTEST, "--show-only=json-v1"], cwd=BUILD, capture_output=True, text=True,
                          timeout=120)
    if done.returncode != 0:
        raise RuntimeError(f"ctest --show-only failed:\n{done.stderr}")
    listing = json.loads(done.stdout)
    graph = listing["backtraceGraph"]
    tests = []
    for test in listing["tests"]:
        node = test.get("backtrace")
        added_in = None if node is None else graph["files"][graph["nodes"][node]["file"]]
        tests.append((test["name"], test.get("command", []), added_in))
    if not tests:
        raise RuntimeError(f"no tests registered in {BUILD}")
    return tests


def test_files(*suffixes):
    found = []
    for folder, _, names in os.walk(TESTS):
        found += [os.path.join(folder, name) for name in names if name.endswith(suffixes)]
    return sorted(found)


def same_file(argument, path):
    return os.path.isabs(argument) and os.path.exists(argument) and os.path.samefile(argument, path)


def test_classes(path):
    """The classes of a Python test file that hold test methods."""
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), path)
    return {node.name for node in tree.body if isinstance(node, ast.ClassDef)
            and any(isinstance(item, ast.FunctionDef) and item.name.startswith("test") for item in node.body)}


class Registration(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tests = registered()

    def name(self, path):
        return os.path.relpath(path, TESTS)

    def runs_of(self, path):
        """Each registered test whose command names the file: its arguments after it."""
        return [command[command.index(argument) + 1:] for _, command, _ in self.tests
                for argument in command if same_file(argument, path)]

    def test_every_test_script_runs(self):
        unregistered, unpicked = [], []
        for path in test_files("_test.py", ".cmake"):
            runs = self.runs_of(path)
            if not runs:
                unregistered.append(self.name(path))
                continue
            if path.endswith(".py"):
                classes = test_classes(path)
                picked = {argument for arguments in runs for argument in arguments if argument in classes}
                if picked:
                    unpicked += [f"{self.name(path)}: {c}" for c in sorted(classes - picked)]
        self.assertEqual(unregistered, [], "test files that no registered test runs")
        self.assertEqual(unpicked, [], "test classes that no registered test picks")

    def test_every_unit_test_case_is_discovered(self):
        names = [name for name, _, _ in self.tests if name.startswith("unit.")]
        missing = []
        for path in test_files("_test.cpp"):
            with open(path, encoding="utf-8") as f:
                cases = GTEST_CASE.findall(f.read())
            if not cases:
                missing.append(f"{self.name(path)}: no TEST, TEST_F or TEST_P found")
            for suite, case in cases:
                pattern = re.compile(rf"unit\.(asan\.)?(\w+/)?{suite}\.{case}(/\S*( +# GetParam\(\) = .*)?)?")
                if not any(pattern.fullmatch(name) for name in names):
                    missing.append(f"{self.name(path)}: {suite}.{case}")
        self.assertEqual(missing, [], "unit test cases that CTest does not know")

    def test_every_fuzz_target_runs(self):
        missing = []
        for path in test_files("_fuzz.cpp"):
            program = "fuzz_" + os.path.basename(path)[:-len("_fuzz.cpp")]
            if not any(os.path.basename(argument) == program for _, command, _ in self.tests for argument in command):
                missing.append(f"{self.name(path)} ({program})")
        self.assertEqual(missing, [], "fuzz targets that no registered test runs")

    def test_every_test_is_added_under_tests(self):
        outside = [f"{name}: {added_in}" for name, _, added_in in self.tests
                   if added_in is not None
                   and os.path.commonpath([os.path.realpath(added_in), TESTS]) != TESTS]
        self.assertEqual(outside, [], "tests added outside tests/")

    def test_every_name_follows_the_scheme(self):
        scheme = re.compile("|".join(f"({pattern})" for pattern in SCHEME))
        self.assertEqual([name for name, _, _ in self.tests if not scheme.fullmatch(name)], [],
                         "test names outside the scheme of tests/CMakeLists.txt")


if __name__ == "__main__":
    CTEST, BUILD, TESTS = sys.argv[1:4]
    TESTS = os.path.realpath(TESTS)
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
