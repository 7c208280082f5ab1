#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Made tests/data/text/corpus_display.tsv with, from the repository's top folder:
#
#     python3 tests/data/text/make_corpus_display.py tests/data/headers/corpus_expected.tsv \
#         > tests/data/text/corpus_display.tsv
#
# Works out, for the From and Subject values the message table keeps for each corpus message
# (the "found" lines of corpus_expected.tsv), how the list shows them, by a route of its own:
# Python's email package (email.header.decode_header and make_header for encoded words,
# email.utils.getaddresses for addresses). Raw bytes are read as UTF-8 when valid, else as
# windows-1252; text in GB2312 is read as GBK. A From shows each address as "name <address>", or the address alone.
#
# Lines of the output, tab-separated: <file> <field> <shown text in hex> <shown text>

import email.header
import email.utils
import sys


# Mail programs read GB2312 as its superset GBK, which Chinese mail is written in.
CHARSET_READ_AS = {"gb2312": "gbk"}


def raw_text(data):
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return "".join(bytes([b]).decode("cp1252", errors="replace")
                       if 0x80 <= b < 0xA0 else chr(b) for b in data)


def decoded(text):
    # decode_header gives (bytes, charset) pairs for encoded words and (str, None) for plain text;
    # bytes that a word's character set cannot read become U+FFFD.
    pieces = []
    for piece, charset in email.header.decode_header(text):
        if isinstance(piece, bytes):
            piece = piece.decode(CHARSET_READ_AS.get(charset, charset or "ascii"), errors="replace")
        pieces.append(piece)
    return "".join(pieces)


def shown_from(text):
    shown = []
    for name, address in email.utils.getaddresses([text]):
        name = decoded(name) if name else ""
        if name and address:
            shown.append("%s <%s>" % (name, address))
        else:
            shown.append(name or address)
    return ", ".join(shown)


def main():
    for line in open(sys.argv[1], encoding="utf-8"):
        parts = line.rstrip("\n").split("\t")
        if len(parts) < 5 or parts[1] != "field" or parts[3] != "found":
            continue
        name, field = parts[0], parts[2]
        if field not in ("From", "Subject"):
            continue
        text = raw_text(bytes.fromhex(parts[4]))
        shown = shown_from(text) if field == "From" else decoded(" ".join(text.split()))
        print("%s\t%s\t%s\t%s" % (name, field, shown.encode("utf-8").hex(), shown))


main()
