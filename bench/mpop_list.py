# SPDX-License-Identifier: GPL-3.0-or-later
"""Peer client: mpop asking every message with TOP and leaving it on the server.

    python3 mpop_list.py [--status | --new] [--tls CA_FILE] PORT USER PASSWORD LINES

With --status, mpop -s (--status-only) instead: it logs in, asks STAT and prints the count;
listed is that count. With --new, mpop's own "only new" mode (only_new on, its UIDL record):
a first, untimed run fetches every message into /dev/null and records their UIDs, then the
timed run finds none new; listed is the messages that run fetched. With --tls, TLS from the
first byte (tls_starttls off), trusting CA_FILE (mpop's GnuTLS reads no SSL_CERT_DIR, so the
CA is named in its tls_trust_file).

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
    status_only = only_new = False
    trust_file = None
    while args and args[0].startswith("--"):
        if args[0] == "--status":
            status_only = True
        elif args[0] == "--new":
            only_new = True
        elif args[0] == "--tls" and len(args) > 1:
            trust_file = args[1]
            args = args[1:]
        else:
            break
        args = args[1:]
    if len(args) != 4 or (status_only and only_new):
        print("usage: mpop_list.py [--status | --new] [--tls CA_FILE] PORT USER PASSWORD LINES",
              file=sys.stderr)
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
        tls = (f"tls on\ntls_starttls off\ntls_trust_file {trust_file}\n" if trust_file
               else "tls off\n")
        with os.fdopen(fd, "w") as f:
            f.write(f"account bench\nhost 127.0.0.1\nport {port}\nuser {user}\n"
                    f"password {password}\nauth user\n{tls}"
                    f"only_new {'on' if only_new else 'off'}\nkeep on\n"
                    f"pipelining auto\nuidls_file {folder}/uidls\ndelivery mbox /dev/null\n")
        if only_new:
            seeded = subprocess.run([mpop, "-C", rc, "bench"], stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, timeout=600)
            if seeded.returncode != 0:
                print(f"mpop_list: the first run failed with status {seeded.returncode}: "
                      f"{seeded.stdout[-300:]!r}", file=sys.stderr)
                return 1
        start = time.monotonic()
        mode = ["-s"] if status_only else [] if only_new else [f"--filter={FILTER}"]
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
    elif only_new:
        found = re.search(rb"retrieving message (\d+) of", output)
        listed = len(re.findall(rb"retrieving message \d+ of", output)) if found else 0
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
