#!/usr/bin/env python3
"""Writes golden.cfg, a settings file put together by hand from the file layout.

Layout (all numbers little-endian): the signature 0x1A "WENDRILOXCnf"; lines_to_show and
current_account (int16 each); the account count (int16); the accounts; one byte for
show_about_at_start. An account is: tag (uint16), description and host (texts), port (int16),
user_name (text), password (scrambled text). A text is an int16 length and that many bytes; a
scrambled text holds the bytes passed through the scrambler below with the password key.

Run: python3 make_golden.py [output]   (default: golden.cfg beside this script)
"""
import os
import struct
import sys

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


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "golden.cfg")
    with open(path, "wb") as out:
        out.write(golden())
