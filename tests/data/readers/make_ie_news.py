#!/usr/bin/env python3
"""Writes ie_news.nch, the IE News / Outlook Express 4 News cache fixture.

Each record head is 22 bytes: the byte 0xBC, then 21 bytes the reader does not use (here a
record length, an article number and zeros), then the overview fields, each ended by a NUL:
Message-ID, subject, From, references, and a cross-reference "host group:number". The article
text follows after a CR LF.
"""
import struct

CRLF = b"\r\n"


def head(msgid, subject, sender, refs, xref, number):
    h = bytes([0xBC]) + struct.pack("<IIH", 0x1234, number, 0) + bytes(11)
    assert len(h) == 22
    fields = [msgid, subject, sender, refs, xref]
    return h + b"".join(f.encode() + b"\0" for f in fields) + CRLF


def text(*lines):
    return CRLF.join(l.encode() for l in lines) + CRLF


out = b""
# 1: no Newsgroups and no Message-ID line in the header: both come from the record head.
out += head("<n1@example.org>", "First", "Ann <ann@example.org>", "", "news.example alt.ie:12", 1)
out += text("From: Ann <ann@example.org>", "Subject: First", "Date: Mon, 5 Jan 1998 10:00:00 GMT",
            "Lines: 2", "", "Line one.", "Line two.")
out += bytes(20)  # NUL padding after the announced lines
# 2: an answer; its references field names two articles, only the last one counts. The next
# record head follows directly after its one announced line.
out += head("<n2@example.org>", "Re: First", "Bob <bob@example.org>",
            "<n0@example.org> <n1@example.org>", "news.example alt.ie:13", 2)
out += text("From: Bob <bob@example.org>", "Newsgroups: alt.ie", "Subject: Re: First",
            "Message-ID: <n2@example.org>", "Lines: 1", "", "Answer.")
# 3: a record head whose subject field runs into the next record head: dropped.
out += bytes([0xBC]) + bytes(21) + b"<n3@example.org>\0Broken subject without its NUL "
# 4: a header without a body, then padding.
out += head("<n4@example.org>", "Empty", "Carol <carol@example.org>", "", "news.example alt.ie:14", 4)
out += text("From: Carol <carol@example.org>", "Newsgroups: alt.ie", "Subject: Empty",
            "Message-ID: <n4@example.org>", "Date: Tue, 6 Jan 1998 10:00:00 GMT", "")
out += bytes(8)
# 5: an article without a record head, found by its first header line.
out += text("Newsgroups: alt.text", "Subject: Plain", "From: dan@example.org",
            "Message-ID: <n5@example.org>", "", "Plain body.", "From: quoted header in the body")

open(__file__.replace("make_ie_news.py", "ie_news.nch"), "wb").write(out)
