#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Made tests/data/headers/corpus_expected.tsv with, from the repository's top folder:
#
#     python3 tests/data/headers/make_expected.py tests/data/corpus > tests/data/headers/corpus_expected.tsv
#
# Works out, for every message of the corpus, what the header search must find, by a route of its
# own: a plain reader of the raw header block in the manner of RFC 5322 (fields, continuation
# lines, unfolding by removing only the line ends), with no decoding of encoded words. The bytes
# stay bytes and are written in hex. The rules are the program's:
#   - a line ends with LF or CR LF; a CR that no LF follows is an ordinary byte;
#   - the header block ends at the first empty line;
#   - a field is a line that does not begin with a blank or a tab, with the lines after it that do;
#     its name is everything before the first colon of its first line (a blank before the colon
#     included) and must be at most 49 bytes without a CR or a NUL; other lines and their
#     continuations are passed over;
#   - the value is the rest of the first line joined with the continuation lines as they stand,
#     with leading blanks and tabs removed and cut to 249 bytes;
#   - the first field of a name wins; names compare without regard to ASCII letter case.
# The Date value is then read by the four date layouts (written here again from their rules), and
# the date the list would show is written as its six fields, or "local" when no layout accepts it
# or there is no Date field.
#
# As a cross-check the script also reads each header block with Python's email package
# (policy compat32, raw values, no decoding) and reports on stderr where the two disagree; that
# package ends the header block at the first line it cannot read as a field, so it may.
#
# Lines of the output, tab-separated:
#   <file> field <name> found <value in hex> <value shown with escapes, for reading only>
#   <file> field <name> absent
#   <file> date <day> <month> <year> <hour> <minute> <second>      (or: <file> date local)
#   <file> body <offset in the CR LF form> <offset in the raw form>
# The body offsets are those of the text a TOP reply would carry: the header block, the blank
# line, at most BODY_LINES body lines and a "." line (see top_text).

import datetime
import email.parser
import email.policy
import os
import re
import sys

NAMES = ["From", "Subject", "Date"]
BODY_LINES = 3
NAME_LIMIT = 49
VALUE_LIMIT = 249
TOKEN_LIMIT = 19
DAYS = [b"Sun", b"Mon", b"Tue", b"Wed", b"Thu", b"Fri", b"Sat"]
MONTHS = [b"Jan", b"Feb", b"Mar", b"Apr", b"May", b"Jun",
          b"Jul", b"Aug", b"Sep", b"Oct", b"Nov", b"Dec"]


def split_lines(data):
    """The lines of data with their line ends, the last one possibly without."""
    return re.findall(rb"[^\n]*\n|[^\n]+\Z", data)


def strip_end(line):
    if line.endswith(b"\r\n"):
        return line[:-2]
    if line.endswith(b"\n"):
        return line[:-1]
    return line


def header_and_body_lines(data):
    """The header block's lines (with their ends), the blank line, the body lines."""
    lines = split_lines(data)
    for i, line in enumerate(lines):
        if strip_end(line) == b"" and line.endswith(b"\n"):
            return lines[:i], line, lines[i + 1:]
    return lines, b"", []


def header_fields(header_lines):
    """(name, value) for each readable field of the block, in order."""
    groups = []
    for line in header_lines:
        text = strip_end(line)
        if groups and text[:1] in (b" ", b"\t"):
            groups[-1].append(text)
        else:
            groups.append([text])
    fields = []
    for group in groups:
        head = group[0]
        colon = head.find(b":")
        if colon < 0 or colon > NAME_LIMIT or b"\r" in head[:colon] or b"\0" in head[:colon]:
            continue
        value = b"".join([head[colon + 1:]] + group[1:]).lstrip(b" \t")[:VALUE_LIMIT]
        fields.append((head[:colon], value))
    return fields


def find_field(fields, name):
    wanted = name.encode("ascii").lower()
    for field_name, value in fields:
        if field_name.lower() == wanted:
            return value
    return None


# The date layouts.

def tokens(value):
    return [t[:TOKEN_LIMIT] for t in re.findall(rb"[A-Za-z0-9+\-]+", value)]


def number(token):
    m = re.match(rb"([+-]?)([0-9]*)", token)
    n = int(m.group(2)) if m.group(2) else 0
    return (-n if m.group(1) == b"-" else n) % (1 << 32)


def byte_field(token):
    return number(token) & 0xFF


def year_field(token):
    v = number(token) & 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def widen(year):
    return year + 2000 if year < 70 else year + 1900


def weekday(day, month, year):
    # Day 31 of February runs on into March, as a count of days does.
    first = datetime.date(year, month, 1).toordinal() + day - 1
    return (datetime.date.fromordinal(first).weekday() + 1) % 7


class Tokens:
    def __init__(self, value):
        self.list = tokens(value)
        self.at = 0

    def next(self):
        t = self.list[self.at] if self.at < len(self.list) else b""
        self.at += 1
        return t


def layout_a(value):
    t = Tokens(value)
    tok = t.next()
    if not tok:
        return None
    wd = DAYS.index(tok) if tok in DAYS else -1
    if wd >= 0:
        tok = t.next()
        if not tok:
            return None
    day = byte_field(tok)
    if not 1 <= day <= 31:
        return None
    tok = t.next()
    if tok not in MONTHS:
        return None
    month = MONTHS.index(tok) + 1
    tok = t.next()
    if not tok:
        return None
    year = year_field(tok)
    if 0 <= year <= 99:
        year = widen(year)
    tok = t.next()
    if not tok:
        return None
    if len(tok) == 4:
        return (day, month, year, byte_field(tok[:2]), byte_field(tok[2:]), 0)
    hour = byte_field(tok)
    if hour > 23:
        return None
    tok = t.next()
    if not tok or byte_field(tok) > 59:
        return None
    minute = byte_field(tok)
    tok = t.next()
    zone = tok[:1].isalpha() or tok[:1] in (b"+", b"-")
    second = 0 if zone else byte_field(tok)
    if wd >= 0 and weekday(day, month, year) != wd:
        return None
    return (day, month, year, hour, minute, second)


def clock(t):
    out = []
    for highest in (23, 59, 59):
        tok = t.next()
        if not tok or byte_field(tok) > highest:
            return None
        out.append(byte_field(tok))
    return out


def layout_bd(value, loose):
    t = Tokens(value)
    tok = t.next()
    if not tok or (not loose and tok not in DAYS):
        return None
    wd = DAYS.index(tok) if tok in DAYS else -1
    tok = t.next()
    if not tok or not 1 <= byte_field(tok) <= 31:
        return None
    day = byte_field(tok)
    tok = t.next()
    if tok not in MONTHS:
        return None
    month = MONTHS.index(tok) + 1
    tok = t.next()
    if not tok:
        return None
    year = year_field(tok)
    if loose:
        if not 0 <= year <= 99:
            return None
        year = widen(year)
    elif not 1970 <= year <= 2099:
        return None
    c = clock(t)
    if c is None:
        return None
    if not loose and weekday(day, month, year) != wd:
        return None
    return (day, month, year, c[0], c[1], c[2])


def layout_c(value):
    t = Tokens(value)
    tok = t.next()
    if tok not in DAYS:
        return None
    wd = DAYS.index(tok)
    tok = t.next()
    if tok not in MONTHS:
        return None
    month = MONTHS.index(tok) + 1
    tok = t.next()
    if not tok or not 1 <= byte_field(tok) <= 31:
        return None
    day = byte_field(tok)
    c = clock(t)
    if c is None:
        return None
    tok = t.next()
    if not tok or not 1970 <= year_field(tok) <= 2099:
        return None
    year = year_field(tok)
    if weekday(day, month, year) != wd:
        return None
    return (day, month, year, c[0], c[1], c[2])


def parse_date(value):
    for layout in (layout_a, lambda v: layout_bd(v, False), layout_c, lambda v: layout_bd(v, True)):
        result = layout(value)
        if result is not None:
            return result
    return None


# The text a TOP reply carries.

def with_crlf(data):
    return re.sub(rb"(?<!\r)\n", b"\r\n", data)


def top_text(data, end):
    header, blank, body = header_and_body_lines(data)
    return b"".join(header) + blank + b"".join(body[:BODY_LINES]) + b"." + end


def body_offset(text):
    at = text.find(b"\r\n\r\n")
    if at >= 0:
        return at + 4
    at = text.find(b"\n\n")
    return at + 2 if at >= 0 else -1


def shown(value):
    return repr(value)[2:-1]


def cross_check(path, header_lines, found):
    raw = b"".join(header_lines) + b"\n"
    msg = email.parser.BytesParser(policy=email.policy.compat32).parsebytes(raw, headersonly=True)
    for name in NAMES:
        theirs = None
        for field_name, value in msg.raw_items():
            if field_name.lower() == name.lower():
                theirs = value.encode("ascii", "surrogateescape")
                theirs = re.sub(rb"\r?\n(?=[ \t])", b"", theirs).lstrip(b" \t")[:VALUE_LIMIT]
                break
        if theirs != found[name]:
            print(f"{os.path.basename(path)} {name}: email package gives {theirs!r}, "
                  f"this reader {found[name]!r}", file=sys.stderr)


def main():
    folder = sys.argv[1]
    files = sorted(f for f in os.listdir(folder) if f.endswith(".eml"))
    for name in files:
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            data = f.read()
        header_lines, _, _ = header_and_body_lines(data)
        fields = header_fields(header_lines)
        found = {n: find_field(fields, n) for n in NAMES}
        for n in NAMES:
            if found[n] is None:
                print(f"{name}\tfield\t{n}\tabsent")
            else:
                print(f"{name}\tfield\t{n}\tfound\t{found[n].hex()}\t{shown(found[n])}")
        date = None
        if found["Date"] is not None:
            # The program hands the value on as a C string.
            date = parse_date(found["Date"].split(b"\0")[0])
        if date is None:
            print(f"{name}\tdate\tlocal")
        else:
            print(f"{name}\tdate\t" + "\t".join(str(x) for x in date))
        crlf = body_offset(top_text(with_crlf(data), b"\r\n"))
        raw = body_offset(top_text(data, b"\n"))
        print(f"{name}\tbody\t{crlf}\t{raw}")
        cross_check(path, header_lines, found)


if __name__ == "__main__":
    main()
