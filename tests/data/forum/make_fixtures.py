#!/usr/bin/env python3
"""Writes the fixture files of the CompuServe client formats into this directory.

Each file is built item by item in the order its reader takes them; the comments name what
every byte (or run of bytes) stands for. Run it again after changing a layout here:
    python3 tests/data/forum/make_fixtures.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def u8(v):
    return bytes([v])


def u16(v):
    return struct.pack('<H', v)


def u32(v):
    return struct.pack('<I', v)


def s(text):
    """A string: one length byte, then the characters (code page 1252)."""
    b = text.encode('cp1252')
    return u8(len(b)) + b


def date(y, m, d):
    """Day, month and year - 1970, one byte each."""
    return u8(d) + u8(m) + u8(y - 1970)


def cim_head(kind, header_length=5):
    # "VIS000" and 0x1A; header length H (16 bits); type byte; H - 1 bytes of the header block
    return b'VIS000\x1a' + u16(header_length) + u8(kind) + bytes(header_length - 1)


def receiver(name, address):
    # name, address, 4 bytes not used
    return s(name) + s(address) + bytes(4)


def cim_thread():
    b = cim_head(3)
    b += bytes(2)                                  # not used
    b += u8(7)                                     # section number
    b += s('CIS:WINFORUM')                         # forum name ("CIS:" is dropped)
    b += u32(0)                                    # not used
    b += s('Printers')                             # section name
    b += u8(2) + bytes(2)                          # k = 2, k bytes not used
    b += u16(0)                                    # not used
    b += s('Laser jams')                           # thread subject
    b += bytes(4)                                  # not used
    msgs = [
        (51000, 0, (1997, 2, 3), ('Ann Smith', '76543,210'), ('All', ''),
         b'First line@b\nsecond line@b\n'),
        (51002, 51000, (1997, 2, 4), ('Bob Jones', '70000,1'), ('Ann Smith', '76543,210'),
         b'@lReply text\nwith LF ends\n'),
    ]
    for number, parent, d, sender, to, text in msgs:
        b += bytes(2)                              # not used
        b += u32(number) + u32(parent)             # message number, message replied to
        b += bytes(9)                              # not used
        b += bytes(3) + date(*d)                   # date6: 3 bytes not used, then the date
        b += bytes(6)                              # not used
        b += s(sender[0]) + s(sender[1])           # sender name and address
        b += s(to[0]) + s(to[1])                   # receiver name and address
        b += bytes(1)                              # not used
        b += u16(len(text)) + text                 # text length T, T bytes of text
    return b


def cim_forum_message():
    block = bytes(3) + date(1996, 11, 2)           # date6
    block += bytes(6)                              # not used
    block += s('Macro question')                   # subject
    block += s('Carl Weiss') + s('72000,5')        # sender name and address
    block += bytes(1)                              # not used
    block += s('All') + s('')                      # receiver name and address
    block += bytes(3)                              # rest of the block, not used
    b = cim_head(2)
    b += u16(len(block)) + block                   # block length B, B bytes
    b += bytes(2)                                  # not used
    b += u32(8800) + u32(0)                        # message number, message replied to
    b += bytes(9)                                  # not used
    b += u8(3) + s('Macros')                       # section number and name
    b += s('WINFORUM')                             # forum name
    b += bytes(1) + u32(0) + u32(0)                # not used
    b += u8(0)                                     # k = 0 bytes not used
    b += b'How do I record a macro?@b\n'           # text: the rest of the file
    return b


def cim_mail():
    b = b'VIS000\x1a' + u16(1) + u8(1)             # signature, H = 1, type 1 (mail)
    b += bytes(16) + s('a') + s('b') + s('c') + s('d') + u16(0)   # not used
    b += u8(12) + u8(30) + u8(9)                   # time: second, minute, hour
    b += date(1997, 3, 14)                         # date
    b += bytes(6)                                  # not used
    b += s('Copy of: Quarterly figures')           # subject ("Copy of: " is dropped)
    b += s('"Pat Doe"') + s('INTERNET:pat@example.org')  # sender name and address
    b += u8(1) + receiver('My Mail', 'owner@home.example')  # one TO entry
    b += bytes(2) + u16(0)                         # not used; no further TO entries
    b += u16(0) + u8(0)                            # not used; 0 (4 would end the mail)
    b += u8(0) + u8(0)                             # no CC, no BC entries
    b += s('x') + bytes(17) + s('y')               # not used
    b += u8(0)                                     # no items
    b += bytes(1) + u16(0) + u16(0)                # not used; no CC, no BC entries
    b += b'The figures are attached.@b\nPat@b\n'   # text: the rest of the file
    return b


def cabinet_record(kind, fields, date_bits, time_bits):
    r = b'~CS~FCR~N02'                             # offsets 1-11: record marker
    r += bytes(18 - len(r)) + u8(0)                # offset 19: must be 0
    r += bytes(113 - len(r)) + u8(kind)            # offset 114: 2 forum message, 9 mail
    r += bytes(118 - len(r)) + u16(time_bits) + u16(date_bits)  # offsets 119-122
    r += bytes(126 - len(r))                       # up to offset 127, where the strings start
    return r + fields


def packed_date(y, m, d):
    return (y - 1970) << 9 | m << 5 | d


def packed_time(h, mi, sec):
    return h << 11 | mi << 5 | sec // 2


def cabinet():
    forum = s('Modem speeds') + s('Dana Fox') + s('71000,2')   # subject, sender, address
    forum += s('Hardware') + s('cis:modemforum')   # section name, forum name
    forum += s('a') + s('b')                       # two one-character strings, not used
    forum += bytes(2) + s('') + u8(5)              # not used; not used; section number
    forum += bytes(4)                              # not used
    forum += s('All') + s('')                      # receiver name and address
    forum += bytes(4)                              # not used
    forum += u32(77001) + u32(0)                   # message number, message replied to
    forum += bytes(10)                             # not used
    text = b'Is 28800 fast enough?@b\n'
    forum += u32(len(text)) + text                 # text length T, T bytes

    mail = s('Lunch') + s('Erin Gale') + s('INTERNET:erin@example.org')
    mail += s('') + s('') + s('a') + s('b')        # section, forum, two strings not used
    mail += bytes(2) + s('')                       # not used
    mail += u8(1) + bytes(1)                       # n = 1 item; not used
    mail += u8(0) + u32(0) + s('') + s('menu.txt') + u8(0)   # item: its name is menu.txt
    mail += s('') + bytes(12) + s('') + s('') + bytes(3)     # not used
    mail += u8(2) + bytes(1)                       # r = 2 receivers; not used
    mail += s('My Mail') + s('owner@home.example') + bytes(3)
    mail += s('Gus') + s('gus@example.org') + bytes(3)
    text = b'Noon at the usual place?@b\n'
    mail += u32(len(text)) + text + bytes(30)      # text length T, T bytes, padding

    short = b'~CS~FCR~N02' + bytes(100)            # 111 bytes: too short to be a record
    return (b'FCAB' + bytes(60) +
            cabinet_record(2, forum, packed_date(1997, 5, 6), packed_time(10, 20, 30)) +
            short +
            cabinet_record(9, mail, packed_date(1998, 1, 2), packed_time(8, 0, 0)))


def cabinet_sent_and_short():
    """A sent mail without a sender address, a record cut inside its text, short records."""
    mail = s('Copy of: Agenda') + s('') + s('')    # subject; sender name and address blank
    mail += s('') + s('') + s('a') + s('b')        # section, forum, two strings not used
    mail += bytes(2) + s('') + u8(0) + bytes(1)    # not used; no items; not used
    mail += s('') + bytes(12) + s('') + s('') + bytes(3)     # not used
    mail += u8(1) + bytes(1)                       # r = 1 receiver; not used
    mail += s('Hal') + s('INTERNET:hal@example.org') + bytes(3)
    text = b'See you@b\n'
    mail += u32(len(text)) + text + bytes(30)
    forum = s('Cut') + s('Ivy') + s('7,7') + s('S') + s('FORUM') + s('a') + s('b')
    forum += bytes(2) + s('') + u8(1) + bytes(4) + s('') + s('') + bytes(4)
    forum += u32(5) + u32(0) + bytes(10)
    forum += u32(5000) + b'only a few bytes of the text'   # text length past the record end
    short = b'~CS~FCR~N02' + bytes(109)           # 120 bytes: too short to be a record
    return (b'FCAB' + short +
            cabinet_record(9, mail, packed_date(1999, 12, 31), packed_time(23, 59, 58)) +
            cabinet_record(2, forum, packed_date(1997, 1, 1), 0) + short)


FILES = {
    'wincim_thread.thd': cim_thread,
    'wincim_forum.msg': cim_forum_message,
    'wincim_mail.msg': cim_mail,
    'FCABINET.DAT': cabinet,
    'fcabinet_sent.dat': cabinet_sent_and_short,
}

if __name__ == '__main__':
    for name, make in FILES.items():
        with open(os.path.join(HERE, name), 'wb') as f:
            f.write(make())
