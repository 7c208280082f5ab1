# SPDX-License-Identifier: GPL-3.0-or-later
"""Synthetic mailboxes for the listing benchmark.

make_messages(folder, count, seed) writes `count` messages as files msg000001.eml ... into
`folder`, in the order POP3 will number them. Each has the header block of a message that went
through a few relays: a chain of Received fields, a DKIM-Signature, Message-ID, From, To,
Subject, Date and MIME fields, then a body of a few kilobytes. The same seed gives the same
bytes on every machine (random.Random with a fixed seed, no time or host names).
"""

import base64
import random
import string

FIRST_NAMES = ["Anna", "Ben", "Chloe", "David", "Elif", "Farid", "Greta", "Hugo", "Ines",
               "Jonas", "Kira", "Lars", "Mina", "Noah", "Olga", "Pavel", "Rosa", "Sami"]
LAST_NAMES = ["Berger", "Costa", "Dahl", "Eriksen", "Fischer", "Garcia", "Horvat", "Ivanova",
              "Jensen", "Kowalski", "Larsen", "Moreau", "Nowak", "Okafor", "Petrov", "Quinn"]
DOMAINS = ["example.com", "example.org", "example.net", "mail.example.com",
           "lists.example.org", "corp.example.net"]
WORDS = ("account invoice meeting project report update review schedule draft budget order "
         "delivery weekly notes agenda release build server backup offer travel team "
         "question answer contract summary minutes plan status request feedback").split()
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
DAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
# Body size range: "a few KB".
BODY_MIN = 1500
BODY_MAX = 5000
LINE_WIDTH = 72


def _address(rng):
    first = rng.choice(FIRST_NAMES)
    last = rng.choice(LAST_NAMES)
    return first, last, f"{first.lower()}.{last.lower()}@{rng.choice(DOMAINS)}"


def _date(rng, index):
    # Dates walk forward through 2025 so that the mailbox reads like a real one.
    day_of_year = (index * 7 // 10) % 360
    month = day_of_year // 30
    day = day_of_year % 30 + 1
    hour, minute, second = rng.randrange(24), rng.randrange(60), rng.randrange(60)
    zone = rng.choice(["+0000", "+0100", "+0200", "-0500", "-0800", "+0530"])
    weekday = DAYS[(day_of_year + 2) % 7]
    return f"{weekday}, {day} {MONTHS[month]} 2025 {hour:02d}:{minute:02d}:{second:02d} {zone}"


def _received(rng, date):
    host = f"mx{rng.randrange(1, 9)}.{rng.choice(DOMAINS)}"
    relay = f"relay{rng.randrange(1, 40)}.{rng.choice(DOMAINS)}"
    ip = f"192.0.2.{rng.randrange(1, 255)}"
    ident = "".join(rng.choice(string.ascii_letters + string.digits) for _ in range(14))
    return (f"Received: from {relay} ({relay} [{ip}])\n"
            f"\tby {host} (Postfix) with ESMTPS id {ident}\n"
            f"\tfor <inbox@example.com>; {date}\n")


def _dkim(rng, domain):
    b = base64.b64encode(rng.randbytes(256)).decode()
    bh = base64.b64encode(rng.randbytes(32)).decode()
    folded = "\n\t ".join(b[i:i + 64] for i in range(0, len(b), 64))
    return (f"DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d={domain};\n"
            f"\ts=selector1; t={rng.randrange(1700000000, 1760000000)};\n"
            f"\th=from:to:subject:date:message-id:mime-version:content-type;\n"
            f"\tbh={bh};\n"
            f"\tb={folded}\n")


def _body(rng):
    size = rng.randrange(BODY_MIN, BODY_MAX)
    lines, line, total = [], [], 0
    while total < size:
        word = rng.choice(WORDS)
        if sum(len(w) + 1 for w in line) + len(word) > LINE_WIDTH:
            lines.append(" ".join(line))
            total += len(lines[-1]) + 1
            line = []
            if rng.random() < 0.15:
                lines.append("")
        line.append(word)
    lines.append(" ".join(line))
    # A line that starts with a dot, so that the server has to dot-stuff now and then.
    if rng.random() < 0.1:
        lines.insert(rng.randrange(len(lines)), ".hidden line with a leading dot")
    return "\n".join(lines) + "\n"


def make_message(rng, index):
    first, last, sender = _address(rng)
    _, _, recipient = _address(rng)
    domain = sender.split("@", 1)[1]
    date = _date(rng, index)
    subject = " ".join(rng.choice(WORDS) for _ in range(rng.randrange(3, 9))).capitalize()
    head = "Return-Path: <" + sender + ">\n"
    head += "".join(_received(rng, date) for _ in range(rng.randrange(3, 7)))
    head += _dkim(rng, domain)
    head += f"Message-ID: <{rng.getrandbits(64):016x}.{index}@{domain}>\n"
    head += f"From: {first} {last} <{sender}>\n"
    head += f"To: <{recipient}>\n"
    head += f"Subject: {subject} #{index}\n"
    head += f"Date: {date}\n"
    head += "MIME-Version: 1.0\n"
    head += "Content-Type: text/plain; charset=utf-8; format=flowed\n"
    head += "Content-Transfer-Encoding: 8bit\n"
    return (head + "\n" + _body(rng)).encode()


def make_messages(folder, count, seed):
    """Writes messages 1..count into `folder` (which must exist); returns their total size."""
    rng = random.Random(seed)
    total = 0
    for index in range(1, count + 1):
        data = make_message(rng, index)
        with open(f"{folder}/msg{index:06d}.eml", "wb") as f:
            f.write(data)
        total += len(data)
    return total
