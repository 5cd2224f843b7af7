#!/usr/bin/env python3
"""Prints how Windows compares every character of code page 932, from
Python's cp932 codec: a character goes to Unicode, is upper-cased, and comes
back as the code the encoder gives (which also joins the codes that the code
page holds twice for one character). One line per character, "CODE FOLDED"
in hex: single bytes 00-FF (those that decode alone), then every double-byte
code that decodes."""
import sys


def folded(raw):
    text = raw.decode("cp932")
    upper = text.upper()
    if len(upper) != 1:
        return raw
    try:
        return upper.encode("cp932")
    except UnicodeEncodeError:
        return raw


def main():
    out = []
    for byte in range(1, 0x100):
        raw = bytes([byte])
        try:
            out.append("%02X %s" % (byte, folded(raw).hex().upper()))
        except UnicodeDecodeError:
            pass
    for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD)):
        for trail in range(0x40, 0xFD):
            raw = bytes([lead, trail])
            try:
                out.append("%04X %s" % (lead << 8 | trail, folded(raw).hex().upper()))
            except UnicodeDecodeError:
                pass
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
