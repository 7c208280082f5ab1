"""Peer client: mpop asking every message with TOP and leaving it on the server.

    python3 mpop_list.py [--status] PORT USER PASSWORD LINES

With --status, mpop -s (--status-only) instead: it logs in, asks STAT and prints the count;
listed is that count.

Runs Debian's mpop against 127.0.0.1:PORT with a configuration of its own (plain USER/PASS,
no TLS, only_new off, keep on, pipelining auto) and --filter='cat >/dev/null; exit 2', which
makes mpop fetch each message's header with TOP, hand it to the filter and leave the message
on the server. mpop asks TOP n 0 whatever LINES says. Prints, in the same form as list_bench:
    RESULT listed <n> with_from <n> wall_s <s> user_s <s> sys_s <s> peak_rss_kb <kb>
listed: the messages mpop reports skipping by the filter; with_from is not known (-1); CPU and
peak memory are mpop's and its filter shells' (the peak is the largest single process).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

FILTER = "cat >/dev/null; exit 2"


def main():
    args = sys.argv[1:]
    status_only = bool(args) and args[0] == "--status"
    if status_only:
        args = args[1:]
    if len(args) != 4:
        print("usage: mpop_list.py [--status] PORT USER PASSWORD LINES", file=sys.stderr)
        return 2
    port, user, password = int(args[0]), args[1], args[2]
    mpop = shutil.which("mpop", path="/usr/bin:/bin:/usr/local/bin")
    if not mpop:
        print("mpop_list: mpop is not installed", file=sys.stderr)
        return 1
    folder = tempfile.mkdtemp(prefix="mpop-bench-")
    try:
        rc = os.path.join(folder, "mpoprc")
        fd = os.open(rc, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write(f"account bench\nhost 127.0.0.1\nport {port}\nuser {user}\n"
                    f"password {password}\nauth user\ntls off\nonly_new off\nkeep on\n"
                    f"pipelining auto\nuidls_file {folder}/uidls\ndelivery mbox /dev/null\n")
        start = time.monotonic()
        mode = ["-s"] if status_only else [f"--filter={FILTER}"]
        proc = subprocess.Popen([mpop, "-C", rc] + mode + ["bench"],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        output = proc.stdout.read()
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if status_only:
        found = re.search(rb"(\d+) messages?", output)
        listed = int(found.group(1)) if found else -1
    else:
        listed = len(re.findall(rb"skipping message \d+ of \d+ \(reason: filter\)", output))
    if proc.returncode != 0:
        print(f"mpop_list: mpop ended with status {proc.returncode}: {output[-300:]!r}",
              file=sys.stderr)
    print(f"RESULT listed {listed} with_from -1 wall_s {wall:.6f} user_s {usage.ru_utime:.6f} "
          f"sys_s {usage.ru_stime:.6f} peak_rss_kb {usage.ru_maxrss}")
    return 0 if proc.returncode == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
