#!/usr/bin/env python3
"""Writes old-letter.doc: a small document of format version 3, the kind of
file docupdate brings up to version 10. Run it again to recreate the file."""

DEFAULTS = ([2, 10, 0, 0x0B, 0x4F, 0x0F, 0, 0,
             0, 0, 0, 0x04, 0x40, 0, 0x04, 0, 0, 0, 0, 0x40, 0, 0x04] + [0] * 24 +
            [1, 5, 65, 0, 1, 56, 1, 0, 0, 0, 1, 1, 0, 0, 4, 6, 85, 66, 0, 1, 1, 0, 1,
             0, 0, 0, 0, 4, 0, 3, 6] + [0] * 9)
assert len(DEFAULTS) == 86

block = list(DEFAULTS)
block[1] = 3          # format version
block[52] = 1         # a date in the header
block[56] = 3         # page number centred in the footer
block[64] = 1         # header lines centred
s = sum(block[:84]) % 65536
check = (65536 - s) % 65536   # versions 0 to 6: sum plus check word is 0
block[84], block[85] = check & 0xFF, check >> 8


def lines_record(code, lines):
    data = b"".join(l.encode() + b"\0" for l in lines)
    return bytes([code]) + len(data).to_bytes(2, "little") + data


def text(s):
    return s.encode("ascii").replace(b" ", b"\xe4")   # word spaces as codes


body = b""
body += b"\xf4" + bytes([65, 5, 0x10])                # 3-byte paragraph format
body += text("Dear reader,") + b"\xef"
body += text("This document was written by an early release and is kept") + b"\xf0"
body += text("as an example of an old file: ") + b"\xf1\x20" + text("bold") + b"\xf1\x00"
body += text(" words, a tab") + b"\xf2\x14" + text("and a 100% literal percent sign.") + b"\xef"
body += b"\xf5" + bytes([65, 5, 0x10])
body += b"\xf4" + bytes([60, 10, 0x21])               # narrower, double spaced, ragged
body += text("An indented quotation with its own margins.") + b"\xef"
body += b"\xf5" + bytes([60, 10, 0x21])
body += b"\xf3\x07"                                   # a code later versions dropped
body += text("Yours,") + b"\xef" + text("The team") + b"\xef"

doc = (bytes([0x80, 0x56]) + bytes(block) +
       lines_record(0xE1, ["Project notes", "", ""]) +
       lines_record(0xE2, ["Old letter - 100% sample", "", ""]) +
       body + b"\x00")
with open("old-letter.doc", "wb") as f:
    f.write(doc)
