#!/usr/bin/env python3
"""Writes the sample download files: a first line naming the program, Intel HEX
data records with valid checksums at consecutive addresses, the end record,
CR LF line ends as a DOS editor leaves them.

    python3 tools/make_sample.py [OUTDIR]     (default: samples/ beside tools/)
"""
import os
import random
import sys

END_RECORD = ":00000001FF"
RECORD_SIZE = 16

# (file name, first line, start address, data bytes, seed): fixed, so that the
# files regenerate byte for byte.
SAMPLES = [
    ("program.hex", "MOTOR_CONTROL_V3", 0x1000, 299 * RECORD_SIZE + 8, 3),
    ("tiny.hex", "BLINK", 0x0100, 3 * RECORD_SIZE, 1),
]


def data_record(address, data):
    body = bytes([len(data), address >> 8, address & 0xFF, 0x00]) + data
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper()


def hex_lines(first_line, start, size, seed):
    rng = random.Random(seed)
    data = bytes(rng.randrange(256) for _ in range(size))
    lines = [first_line]
    for offset in range(0, size, RECORD_SIZE):
        lines.append(data_record(start + offset, data[offset:offset + RECORD_SIZE]))
    lines.append(END_RECORD)
    return lines


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "samples")
    os.makedirs(out_dir, exist_ok=True)
    for name, first_line, start, size, seed in SAMPLES:
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write("".join(line + "\r\n" for line in hex_lines(first_line, start, size, seed)).encode("ascii"))


if __name__ == "__main__":
    main()
