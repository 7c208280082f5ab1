# SPDX-License-Identifier: GPL-3.0-or-later
"""Reference client: the same listing pipelined the plain way, in Python.

    python3 pipelined_list.py PORT USER PASSWORD LINES

Connects to 127.0.0.1:PORT, sends USER, PASS and STAT together, then writes every LIST n and
TOP n LINES at once from a second thread while the first reads the replies in order, keeping
From, Subject, Date and the body lines of each; then QUIT. It trusts the server to pipeline
(it does not ask CAPA) and holds no window: the smallest number of round trips a client can
make. Prints one line for the listing alone, in the same form as list_bench:
    RESULT listed <n> with_from <n> wall_s <s> user_s <s> sys_s <s> peak_rss_kb <kb>
"""

import resource
import socket
import sys
import threading
import time

from poplib_list import header_fields, peak_rss_kb


class Replies:
    """Reads replies from a socket: status lines and dot-terminated texts."""

    def __init__(self, sock):
        self.file = sock.makefile("rb", buffering=1 << 16)

    def status(self):
        line = self.file.readline()
        if not line:
            raise ConnectionError("the server closed the connection")
        return line

    def text(self):
        lines = []
        while True:
            line = self.file.readline()
            if not line:
                raise ConnectionError("the server closed the connection")
            if line == b".\r\n":
                return lines
            line = line.rstrip(b"\r\n")
            lines.append(line[1:] if line.startswith(b"..") else line)


def main():
    if len(sys.argv) != 5:
        print("usage: pipelined_list.py PORT USER PASSWORD LINES", file=sys.stderr)
        return 2
    port, user, password, lines = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
    before = resource.getrusage(resource.RUSAGE_SELF)
    start = time.monotonic()
    sock = socket.create_connection(("127.0.0.1", port))
    replies = Replies(sock)
    if not replies.status().startswith(b"+OK"):
        return 1
    sock.sendall(f"USER {user}\r\nPASS {password}\r\nSTAT\r\n".encode())
    for _ in range(2):
        if not replies.status().startswith(b"+OK"):
            print("pipelined_list: log-in refused", file=sys.stderr)
            return 1
    count = int(replies.status().split()[1])
    batch = "".join(f"LIST {n}\r\nTOP {n} {lines}\r\n" for n in range(1, count + 1)).encode()
    # Writing from its own thread, so that full socket buffers cannot stop the reading.
    writer = threading.Thread(target=sock.sendall, args=(batch,))
    writer.start()
    table = []
    for n in range(1, count + 1):
        size_line = replies.status()
        top_line = replies.status()
        if not size_line.startswith(b"+OK") or not top_line.startswith(b"+OK"):
            break
        fields, body = header_fields(replies.text())
        table.append((n, int(size_line.split()[2]), fields, body))
    writer.join()
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_SELF)
    sock.sendall(b"QUIT\r\n")
    replies.status()
    sock.close()
    with_from = sum(1 for _, _, fields, _ in table if b"from:" in fields)
    print(f"RESULT listed {len(table)} with_from {with_from} wall_s {wall:.6f} "
          f"user_s {after.ru_utime - before.ru_utime:.6f} "
          f"sys_s {after.ru_stime - before.ru_stime:.6f} peak_rss_kb {peak_rss_kb()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
