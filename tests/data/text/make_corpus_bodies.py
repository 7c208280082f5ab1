#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Made tests/data/text/corpus_bodies.tsv with, from the repository's top folder:
#
#     python3 tests/data/text/make_corpus_bodies.py tests/data/corpus > tests/data/text/corpus_bodies.tsv
#
# Works out, for every message of the corpus, the text the viewer's Readable view shows after
# a TOP of BODY_LINES lines, by a route of its own: Python's email package reads the header
# block and the first BODY_LINES body lines (line ends made CR LF, as a POP3 server sends
# them), walks the parts, takes the first text/plain part that is not an attachment and
# decodes its transfer encoding and character set (none or unknown: UTF-8 when valid, else
# windows-1252; us-ascii and iso-8859-1 read as windows-1252, gb2312 as gbk; a character that
# a cut left unfinished at the end is dropped; bytes the character set cannot read otherwise:
# read as with no character set). Line ends become LF and blanks and line breaks at the end go.
# A reply longer than the listing's buffer keeps its first 19,999 bytes, as the listing does.
#
# Lines of the output, tab-separated:
#   <file> plain <text in hex>     the text of the first text/plain part
#   <file> other                   no such part in the lines fetched (HTML or nothing)
#   <file> cut                     the reply does not fit the listing's buffer whole (this
#                                  script does not follow a reply cut inside its body)

import email
import email.policy
import os
import sys

BODY_LINES = 40
CHARSET_READ_AS = {"us-ascii": "cp1252", "iso-8859-1": "cp1252", "latin1": "cp1252",
                   "gb2312": "gbk"}


# The listing's reply buffer keeps this many bytes of a TOP reply.
REPLY_KEPT = 19999


def top_text(raw):
    """The reply without its "." line (no dot-stuffing: Python reads the text undone), cut
    where the listing's buffer would cut the reply with it; None when no body line is kept."""
    lines = raw.replace(b"\r\n", b"\n").split(b"\n")
    blank = lines.index(b"") if b"" in lines else len(lines)
    head = b"\r\n".join(lines[:blank]) + b"\r\n\r\n"
    body = lines[blank + 1:blank + 1 + BODY_LINES]
    stuffed = sum(len(line) + 2 + line.startswith(b".") for line in body) + 3
    if len(head) + stuffed > REPLY_KEPT:
        return None
    return head + b"\r\n".join(body)


def raw_text(data):
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return "".join(bytes([b]).decode("cp1252", errors="replace")
                       if 0x80 <= b < 0xA0 else chr(b) for b in data)


def part_text(part):
    data = part.get_payload(decode=True) or b""
    charset = part.get_content_charset()
    if charset in (None, "utf-8", "utf8"):
        return raw_text(data)
    try:
        return data.decode(CHARSET_READ_AS.get(charset, charset))
    except LookupError:
        return raw_text(data)
    except UnicodeDecodeError:
        pass
    # Bytes the character set cannot read: a cut inside the last character, else another
    # character set than the label says.
    for drop in (1, 2, 3):
        try:
            return data[:-drop].decode(CHARSET_READ_AS.get(charset, charset))
        except UnicodeDecodeError:
            pass
    return raw_text(data)


def tidy(text):
    return text.replace("\r\n", "\n").replace("\r", "\n").rstrip(" \t\n")


def main():
    folder = sys.argv[1]
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".eml"):
            continue
        text = top_text(open(os.path.join(folder, name), "rb").read())
        if text is None:
            print("%s\tcut" % name)
            continue
        message = email.message_from_bytes(text, policy=email.policy.compat32)
        found = None
        for part in message.walk():
            if part.is_multipart():
                continue
            disposition = (part.get("Content-Disposition") or "").split(";")[0].strip().lower()
            if part.get_content_type() == "text/plain" and disposition != "attachment":
                found = part
                break
        if found is None:
            print("%s\tother" % name)
        else:
            print("%s\tplain\t%s" % (name, tidy(part_text(found)).encode("utf-8").hex()))


main()
