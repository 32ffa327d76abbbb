#!/usr/bin/env python3
"""Writes the sample download files: a first line naming the program, Intel HEX
data records with valid checksums at consecutive addresses, the end record,
CR LF line ends as a DOS editor leaves them.

    python3 tools/make_sample.py [OUTDIR]     (default: samples/ beside tools/)

or one file of N data records of B bytes each, for the benchmarks:

    python3 tools/make_sample.py --records N [--record-size B] FILE
"""
import argparse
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


def hex_lines(first_line, start, size, seed, record_size=RECORD_SIZE):
    rng = random.Random(seed)
    data = bytes(rng.randrange(256) for _ in range(size))
    lines = [first_line]
    for offset in range(0, size, record_size):
        lines.append(data_record((start + offset) & 0xFFFF, data[offset:offset + record_size]))
    lines.append(END_RECORD)
    return lines


def write_file(path, lines):
    with open(path, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("ascii"))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--records":
        parser = argparse.ArgumentParser()
        parser.add_argument("--records", type=int, required=True)
        parser.add_argument("--record-size", type=int, default=RECORD_SIZE)
        parser.add_argument("file")
        args = parser.parse_args()
        write_file(args.file, hex_lines("BENCH", 0, args.records * args.record_size, 7, args.record_size))
        return
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "samples")
    os.makedirs(out_dir, exist_ok=True)
    for name, first_line, start, size, seed in SAMPLES:
        write_file(os.path.join(out_dir, name), hex_lines(first_line, start, size, seed))


if __name__ == "__main__":
    main()
