#!/usr/bin/env python3
"""Writes aol.pfc, the AOL / CompuServe 2000 container fixture.

Header record: "AOLH", then 12 bytes: byte 8 = 1, byte 10 = 2, byte 13 = 2, byte 15 = 2 (counted
from the "A"), the others 0. Then tagged fields: type byte, 0, 5 (text field), value length,
three zero bytes, the value. After the subject (type 10) and field 11 come 10 bytes, a field
of type 16 and a field of type 17. Body record: "AOLFAOLH", the total text length and the
chunk length (32-bit little-endian), then the chunk; a chunk that starts with four zero bytes
carries a name after its last NUL.
"""
import struct


def header():
    h = bytearray(b"AOLH" + bytes(12))
    h[8], h[10], h[13], h[15] = 1, 2, 2, 2
    return bytes(h)


def field(kind, value):
    v = value.encode()
    return bytes([kind, 0, 5, len(v), 0, 0, 0]) + v


def body(total, chunk):
    return b"AOLFAOLH" + struct.pack("<II", total, len(chunk)) + chunk


out = b"container preamble " + b"AOLFAOLH" + b"AOLH" + bytes(8)  # marks outside any message
# Message 1 (sent by the owner): all fields, the tail with a type 17 receiver that is not needed, three body records.
out += header() + field(5, "13/03/2000 10:15:00 PM") + field(6, "owner@home.example") + field(7, "first@aol.example")
out += field(8, "x") + field(9, "to9@aol.example") + bytes([13]) + field(10, "First message")
out += field(11, "") + bytes(10) + field(16, "skipped") + field(17, "late@aol.example")
text = [b"Para one<BR>Para two", b" continues=E9 a &gt; b&nbsp;end\r\n", b"Last\x7fline"]
total = sum(len(t) for t in text)
for t in text:
    out += body(total, t)
# Message 2: a name chunk between two text chunks, receiver only from field 17.
out += header() + field(5, "01/02/99") + field(6, "owner@home.example") + field(10, "Second")
out += bytes(10) + field(16, "") + field(17, "to17@aol.example")
out += body(9, b"Before") + body(0, b"\0\0\0\0junk\0picture.jpg") + body(9, b"After")
# A header record whose fields break the sequence (type 12): no message.
out += header() + field(5, "01/02/99") + field(12, "bad") + body(3, b"abc")
# A header record without body records, then the end.
out += header() + field(5, "01/02/99") + field(6, "Carol") + field(10, "No body")
open(__file__.replace("make_aol.py", "aol.pfc"), "wb").write(out)
