# SPDX-License-Identifier: GPL-3.0-or-later
"""Reference client: the same listing done the plain way, with Python's poplib.

    python3 poplib_list.py PORT USER PASSWORD LINES

Connects to 127.0.0.1:PORT, logs in, sends STAT, then LIST n and TOP n LINES for every message
in turn (the same commands in the same order as the program's listing), keeps From, Subject,
Date and the body lines of each, then sends QUIT. Prints one line for the listing alone
(connect, log-in, STAT, every LIST and TOP), in the same form as list_bench:
    RESULT listed <n> with_from <n> wall_s <s> user_s <s> sys_s <s> peak_rss_kb <kb>
(the peak resident size of this process image: VmHWM, as list_bench reports it)
"""

import poplib
import resource
import sys
import time

WANTED = (b"from:", b"subject:", b"date:")


def header_fields(lines):
    """The first From, Subject and Date values of a header block (unfolded lines are enough)."""
    found = {}
    body_at = len(lines)
    for i, line in enumerate(lines):
        if not line:
            body_at = i + 1
            break
        lower = line[:8].lower()
        for name in WANTED:
            if lower.startswith(name) and name not in found:
                found[name] = line[len(name):].strip()
    return found, lines[body_at:]


def peak_rss_kb():
    """VmHWM of this process in kB, or -1; ru_maxrss would count the forking parent too."""
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return -1


def main():
    if len(sys.argv) != 5:
        print("usage: poplib_list.py PORT USER PASSWORD LINES", file=sys.stderr)
        return 2
    port, user, password, lines = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
    before = resource.getrusage(resource.RUSAGE_SELF)
    start = time.monotonic()
    pop = poplib.POP3("127.0.0.1", port)
    pop.user(user)
    pop.pass_(password)
    count, _ = pop.stat()
    table = []
    for n in range(1, count + 1):
        size = int(pop.list(n).split()[2])
        _, reply, _ = pop.top(n, lines)
        fields, body = header_fields(reply)
        table.append((n, size, fields.get(b"from:"), fields.get(b"subject:"),
                      fields.get(b"date:"), b"\r\n".join(body)))
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_SELF)
    pop.quit()
    with_from = sum(1 for entry in table if entry[2] is not None)
    print(f"RESULT listed {len(table)} with_from {with_from} wall_s {wall:.6f} "
          f"user_s {after.ru_utime - before.ru_utime:.6f} "
          f"sys_s {after.ru_stime - before.ru_stime:.6f} peak_rss_kb {peak_rss_kb()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
