"""Small download files, each with one problem, and the exact diagnostics
the checker gives for them. Shared by the host, agreement and DOS tests."""


def record(address, data=b"", kind=0, count=None, checksum=None):
    """One Intel HEX record as a word; count and checksum can be forced."""
    body = bytes([len(data) if count is None else count, address >> 8, address & 0xFF, kind]) + data
    total = (-sum(body)) & 0xFF if checksum is None else checksum
    return b":" + (body + bytes([total])).hex().upper().encode()


END = record(0, kind=1)
DATA = record(0x100, bytes(range(16)))


def lines(*words):
    return b"".join(w + b"\r\n" for w in words)


READ_ERROR = 'the tool stops with "File read error"'

# name, content, exit code, diagnostics ({f} is the file's name)
CASES = [
    ("clean", lines(b"NAME", DATA, END), 0, []),
    ("clean_record_first", lines(DATA, END), 0, []),
    ("first_line_no_end", b"NAME", 2, ["{f}:1:5: error: first line has no line end; " + READ_ERROR]),
    ("first_line_ctrl_z", b"NA\x1aME\r\n", 2,
     ["{f}:1:3: error: Ctrl-Z before the first line's end; " + READ_ERROR]),
    ("first_line_254", b"A" * 254 + b"\n" + lines(END), 0, []),
    ("first_line_255", b"A" * 255 + b"\n" + lines(END), 2,
     ["{f}:1:255: error: first line over 254 characters; " + READ_ERROR]),
    ("first_line_high_byte", b"CAF\xe9\n" + lines(END), 2,
     ["{f}:1:4: error: byte of 0x80 or above in the first line; " + READ_ERROR]),
    ("first_line_cr_inside", b"AB\rC\n" + lines(END), 2, ["{f}:1:3: error: CR inside the first line; " + READ_ERROR]),
    ("word_too_long", b"N\n" + DATA + b"\n  :" + b"0" * 300 + b"\n", 2,
     ['{f}:3:258: error: word 2 is over 255 characters; '
      'the tool stops with "Word over 255 characters, number : 2"']),
    ("word_zero_byte", lines(b"N", DATA, b":00\x0000", END), 2,
     ['{f}:3:4: error: word 2 holds a zero byte; the tool stops with "Bad character in word, number : 2"']),
    ("word_high_byte", lines(b"N", DATA, END + b"\xb5"), 2,
     ["{f}:3:12: error: word 2 holds a byte of 0x80 or above, which a 7-bit line cannot carry; "
      'the tool stops with "Bad character in word, number : 2"']),
    ("not_hex", lines(b"N", b":10G100", END), 2, ["{f}:2:4: error: 'G' is not a hex digit"]),
    ("odd_digits", lines(b"N", b"  " + END + b"0", END), 2, ["{f}:2:3: error: odd number of hex digits in a record"]),
    ("too_short", lines(b"N", b":000001", END), 2,
     ["{f}:2:1: error: record of 3 bytes, too short for count, address, type and checksum"]),
    ("count_mismatch", lines(b"N", record(0x100, b"\x01", count=2), END), 2,
     ["{f}:2:2: error: count pair says 2 data bytes, the record holds 1"]),
    ("checksum", lines(b"N", record(0x100, b"\x01", checksum=0), END), 2,
     ["{f}:2:12: error: checksum 0x00, expected 0xFD"]),
    ("unknown_type", lines(b"N", record(0, kind=6), END), 2, ["{f}:2:8: error: unknown record type 0x06"]),
    ("end_with_data", lines(b"N", record(0, b"\x01", kind=1)), 2,
     ["{f}:2:8: error: end record with 1 data bytes, needs 0", "{f}:3:1: error: no end record (:00000001FF)"]),
    ("extended_address_length", lines(b"N", record(0, b"\x01", kind=4), END), 2,
     ["{f}:2:8: error: extended linear address record with 1 data bytes, needs 2"]),
    ("start_address_length", lines(b"N", record(0, b"\x01\x02", kind=3), END), 2,
     ["{f}:2:8: error: start segment address record with 2 data bytes, needs 4"]),
    ("overlap", lines(b"N", DATA, record(0x10F, b"\x01"), END), 1,
     ["{f}:3:1: warning: data at 0x0000010F-0x0000010F overlaps an earlier record"]),
    ("not_a_record", lines(b"N", DATA + b" hello", END), 1,
     ["{f}:2:45: warning: not a record; the device gets it as a line"]),
    ("after_end", lines(b"N", END, DATA, END), 1,
     ["{f}:3:1: warning: text after the end record; the device gets it as lines"]),
    ("no_end", lines(b"N", DATA), 2, ["{f}:3:1: error: no end record (:00000001FF)"]),
    ("text_behind_ctrl_z", lines(b"N", DATA) + b"\x1a" + lines(END), 2,
     ["{f}:3:1: warning: Ctrl-Z ends the file here; the text behind it is not sent",
      "{f}:3:1: error: no end record (:00000001FF)"]),
    ("ctrl_z_at_the_end", lines(b"N", DATA, END) + b"\x1a\r\n\x1a", 0, []),
    ("bounded", lines(b"N", b" ".join([b"x"] * 12), END), 1,
     ["{f}:2:%d: warning: not a record; the device gets it as a line" % (2 * i + 1) for i in range(10)] +
     ["{f}: 2 more problems not shown"]),
]

# Cases on which the tool stops, with the word it stops at (0: the first line).
STOPS = {"first_line_no_end": 0, "first_line_high_byte": 0, "first_line_cr_inside": 0,
         "word_too_long": 2, "word_zero_byte": 2, "word_high_byte": 2}
