#!/usr/bin/env bash
# Q_VANTO.COM in DOSBox against kova_sim answering at once, both at 9600
# baud: the time for samples/program.hex against the wire limit (every
# character sent and every answer character at 10 bits at 9600 bit/s).
# The transfer passes when it takes at most 1.06 times the wire limit.
#
# usage: bench/dos_bench.sh [BUILD_DIR]   (default: build)
# needs: dosbox, Xvfb, xdotool (the confirmation is a key press)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"

exec python3 - "$root" "$build" <<'PYTHON'
import os, re, shutil, sys

root, build = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(root, "tests", "dos"))
from dosbox_session import (STEP_DEADLINE, Display, DosBox, KovaSim, new_folder, nullmodem,
                            recorded, run_and_record, wait_for)

BAUD = 9600
BITS_PER_CHARACTER = 10
LIMIT_RATIO = 1.06
DEADLINE = 240.0

folder = new_folder("q_vanto_bench_")
display = kova = box = None
try:
    shutil.copy(os.path.join(build, "Q_VANTO.COM"), folder)
    shutil.copy(os.path.join(root, "samples", "program.hex"), os.path.join(folder, "PROGRAM.HEX"))
    kova = KovaSim(os.path.join(build, "tools", "kova_sim"), folder, [])
    display = Display()
    box = DosBox(folder, run_and_record("Q_VANTO.COM PROGRAM.HEX", "RUN"), nullmodem(kova.port), display)
    box.focus()
    wait_for(lambda: os.path.exists(os.path.join(folder, "RUN.OUT")), STEP_DEADLINE, "start of the tool")
    box.key("y")
    box.wait(DEADLINE)
    summary = kova.stop()
    rc = recorded(folder, "RUN")[0]
finally:
    for part in (box, display):
        if part is not None:
            part.close()
    if kova is not None:
        kova.stop()
    shutil.rmtree(folder, True)

# "kova_sim: <L> lines, <B> bytes, <T> s": T runs from the first byte
# received to the last answer sent.
lines, sent, seconds = re.search(r"(\d+) lines, (\d+) bytes, ([\d.]+) s", summary).groups()
characters = int(sent) + int(lines)  # each line answered by one DC1
wire = characters * BITS_PER_CHARACTER / BAUD
ratio = float(seconds) / wire
print(f"exit code     : {rc}")
print(f"lines         : {lines}")
print(f"characters    : {sent} sent + {lines} answers")
print(f"measured      : {float(seconds):.3f} s")
print(f"wire limit    : {wire:.3f} s")
print(f"ratio         : {ratio:.3f} (limit {LIMIT_RATIO})")
sys.exit(0 if rc == 0 and ratio <= LIMIT_RATIO else 1)
PYTHON
