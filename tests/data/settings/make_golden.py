#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes golden.cfg and golden-block.cfg, settings files put together by hand from the layout.

Layout (all numbers little-endian): the signature 0x1A "WENDRILOXCnf"; lines_to_show and
current_account (int16 each); the account count (int16); the accounts; one byte for
show_about_at_start. An account is: tag (uint16), description and host (texts), port (int16),
user_name (text), password (scrambled text). A text is an int16 length and that many bytes; a
scrambled text holds the bytes passed through the scrambler below with the password key.

golden-block.cfg is golden.cfg followed by an extension block: the signature 0x1A "VarnokX",
the version (uint16), the body's length and its CRC-32 (uint32 each), then the body: the
program-wide field list, the account count (uint16) and one field list per account. A field
list is a uint16 count of fields, each a uint16 tag, a uint16 value length and the value.

Run: python3 make_golden.py [folder]   (default: the folder of this script)
"""
import os
import struct
import sys
import zlib

# The build's default password key (the VARNOK_PASSWORD_KEY setting).
KEY = b"Qm7vR2xK9pLw4TzN8s"
KEY_MAX = 120


def scramble(data, key):
    w = list(key[:KEY_MAX])
    m = len(w)
    out = bytearray(data)
    j = 0
    for i in range(len(out)):
        s = ((w[0] * j) % 256) ^ w[j]
        out[i] ^= s
        w[j] = (w[j] + (w[j + 1] if j < m - 1 else w[0])) % 256
        j = (j + 1) % m
    return bytes(out)


def int16(value):
    return struct.pack("<h", value)


def uint16(value):
    return struct.pack("<H", value)


def text(value):
    return int16(len(value)) + value


def account(tag, description, host, port, user_name, password):
    return (uint16(tag) + text(description) + text(host) + int16(port) + text(user_name) +
            int16(len(password)) + scramble(password, KEY))


# The same values as the golden test's in-memory Settings.
ACCOUNTS = [
    (0x1234, b"Home", b"pop.example.org", 110, b"anna", b"s3cret!"),
    # A non-ASCII description byte (0xE9), a tag and a port with the top bit set, and a
    # password longer than the key so that the keystream wraps.
    (0xFFFF, b"Caf\xe9 \"work\"", b"127.0.0.1", -1, b"b.smith@example.com",
     b"a password longer than the key, 34"),
    (0, b"", b"", 995, b"", b""),
]


def golden():
    data = b"\x1aWENDRILOXCnf" + int16(300) + int16(1) + int16(len(ACCOUNTS))
    for fields in ACCOUNTS:
        data += account(*fields)
    return data + b"\x00"


def field(tag, value):
    return uint16(tag) + uint16(len(value)) + value


def field_list(fields):
    return uint16(len(fields)) + b"".join(field(tag, value) for tag, value in fields)


def u8(value):
    return struct.pack("<B", value)


def u32(value):
    return struct.pack("<I", value)


# Program-wide fields: connect and server time-outs, close to tray, start hidden, start at login,
# notification sound.
SETTINGS_FIELDS = [(1, u32(20)), (2, u32(90)), (3, u8(1)), (4, u8(0)), (5, u8(1)), (6, u8(0))]

FINGERPRINT = b"0123456789abcdef" * 4

# Per account: security, trusted fingerprint, pipelining, check minutes, password in keyring,
# sign-in method (1 SCRAM-SHA-256, 0 automatic, 4 APOP), then only where set: password command,
# new-mail command, mail program.
ACCOUNT_FIELDS = [
    [(1, u8(1)), (2, FINGERPRINT), (3, u8(1)), (4, u32(15)), (5, u8(0)), (6, u8(1)),
     (7, b"pass show mail/home"), (20, b"notify-me --count 'new mail'"),
     (21, b"https://mail.example.test/inbox")],
    [(1, u8(2)), (2, b""), (3, u8(0)), (4, u32(0)), (5, u8(1)), (6, u8(0))],
    [(1, u8(0)), (2, b""), (3, u8(1)), (4, u32(1440)), (5, u8(0)), (6, u8(4)),
     (21, b"thunderbird")],
]


def block():
    body = field_list(SETTINGS_FIELDS) + uint16(len(ACCOUNT_FIELDS))
    for fields in ACCOUNT_FIELDS:
        body += field_list(fields)
    return b"\x1aVarnokX" + uint16(1) + u32(len(body)) + u32(zlib.crc32(body)) + body


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else here
    with open(os.path.join(folder, "golden.cfg"), "wb") as out:
        out.write(golden())
    with open(os.path.join(folder, "golden-block.cfg"), "wb") as out:
        out.write(golden() + block())
