"""What a transfer of a download file must put on the line, worked out
independently of the tool: text mode, the first line, then every word, each
ended by CR, and the progress total the records announce."""

CTRL_Z = b"\x1a"


def first_line_and_words(path):
    """The file as the tool reads it: text mode, first line, then words."""
    with open(path, "rb") as f:
        text = f.read().split(CTRL_Z)[0].replace(b"\r\n", b"\n")
    first, rest = text.split(b"\n", 1)
    return first, rest.split()


def wire_bytes(first, words):
    return b"".join(line + b"\r" for line in [first] + words)


def byte_total(words):
    return sum(int(word[1:3], 16) for word in words) & 0xFFFF
