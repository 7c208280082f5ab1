# SPDX-License-Identifier: GPL-3.0-or-later
"""Listing benchmark driver (started by bench/run).

For each mailbox size: writes the messages, starts a throw-away Dovecot (dovecot_run), lets it
index the mailbox once, then for each round-trip time starts delay_relay in front of it and
lists the mailbox through the relay with every client, one after the other on the same server
and relay: the program pipelined (headless and under its progress window), the program one
command at a time (headless and under the window), mpop, a pipelined reference client
(pipelined_list.py) and the one-at-a-time poplib reference (poplib_list.py); with --compare,
also the headless listing of another build. The relay's TURNS (the client's bursts) go in the
table as the round trips each session took. With --count, the count and new-mail cases as
well: varnok-list --count beside mpop -s, varnok-list --new beside mpop's only-new mode (each
after an untimed first session that recorded every message as seen), and the count over TLS
from a second Dovecot that speaks TLS from the first byte (dovecot_run --tls) behind a relay of
its own. A one-at-a-time
case whose floor (2 x messages x RTT) exceeds --limit seconds is not run and is marked so.
Then runs the two wait benchmarks and prints a Markdown table and the targets' figures.

Every child is stopped before the driver ends, also on an error or Ctrl-C; the children also
end by themselves when the driver's pipes to them close.
"""

import argparse
import os
import platform
import queue
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_mailbox  # noqa: E402

USER = "bench"
PASSWORD = "bench-secret"
SEED = 20261220
# Bounds of every wait on a child, in seconds.
START_TIMEOUT = 60
STOP_TIMEOUT = 30
CLOSE_REPORT_TIMEOUT = 10
# A listing may take this many times its floor, plus a minute, before it counts as hung.
CASE_TIMEOUT_FACTOR = 4
CASE_TIMEOUT_EXTRA = 60
# The pipelined floor: greeting, one log-in exchange and one round trip for the whole batch
# (2.5 RTT through the relay, whose connect is local), plus Dovecot's own time per TOP.
FLOOR_RTTS = 2.5
SERVER_S_PER_MESSAGE = 30e-6
# NOOP exchanges that measure one real round trip through the relay, and the time they may take.
CALIBRATION_EXCHANGES = 200
CALIBRATION_BUDGET_S = 3


class Child:
    """A child process that prints "PORT <n>" when ready and runs until its stdin ends."""

    def __init__(self, argv, env=None):
        self.lines = queue.Queue()
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env, text=True)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self._errors = []
        threading.Thread(target=self._read_errors, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def _read_errors(self):
        for line in self.proc.stderr:
            self._errors.append(line.rstrip("\n"))

    def next_line(self, prefix, timeout):
        """The next output line that starts with `prefix`, or None when none came in time."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                return None
            if line is None:
                return None
            if line.startswith(prefix):
                return line

    def port(self, name):
        line = self.next_line("PORT ", START_TIMEOUT)
        if line is None:
            self.stop()
            raise RuntimeError(f"{name} did not start: " + " | ".join(self._errors[-5:]))
        return int(line.split()[1])

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
            except OSError:
                pass
            try:
                self.proc.wait(STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                self.proc.send_signal(signal.SIGTERM)
                self.proc.wait(STOP_TIMEOUT)


class Client:
    """One client of the table. sessions: the connections one run makes (the last is timed);
    expect: the messages it should list when not all; tls: it goes to the TLS server."""

    def __init__(self, name, argv, one_at_a_time, repeated, tls=False, sessions=1, expect=None):
        self.name, self.argv, self.one_at_a_time, self.repeated = name, argv, one_at_a_time, repeated
        self.tls, self.sessions, self.expect = tls, sessions, expect


def run_case(argv, floor, env=None):
    """Runs one listing client; its RESULT line as a dict of numbers."""
    timeout = floor * CASE_TIMEOUT_FACTOR + CASE_TIMEOUT_EXTRA
    done = subprocess.run(argv, capture_output=True, text=True, timeout=timeout, env=env)
    for line in done.stdout.splitlines():
        if line.startswith("RESULT "):
            words = line.split()[1:]
            return {words[i]: float(words[i + 1]) for i in range(0, len(words), 2)}
    raise RuntimeError(f"{argv[0]} gave no result (status {done.returncode}): "
                       f"{done.stderr.strip()[-500:]}")


def warm_up(port, tls=False):
    """One session straight to Dovecot, so that it has indexed the mailbox before timing; the
    count and the bytes of the UIDL reply (status line and terminator included)."""
    import poplib
    import ssl
    if tls:
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        pop = poplib.POP3_SSL("127.0.0.1", port, timeout=600, context=context)
    else:
        pop = poplib.POP3("127.0.0.1", port, timeout=600)
    pop.user(USER)
    pop.pass_(PASSWORD)
    count, _ = pop.stat()
    pop.list()
    status, lines, _ = pop.uidl()
    pop.quit()
    uidl_bytes = len(status) + 2 + sum(len(line) + 2 for line in lines) + 3
    return count, uidl_bytes


def trust_folder(root, ca_file):
    """A folder holding the test CA under its OpenSSL hash, as the system's certificate folder
    holds the system's CAs: the client's SSL_CERT_DIR for the TLS cases."""
    folder = os.path.join(root, "trust")
    os.mkdir(folder)
    shutil.copyfile(ca_file, os.path.join(folder, "bench-ca.pem"))
    done = subprocess.run(["/usr/bin/openssl", "rehash", folder], capture_output=True, text=True,
                          timeout=60)
    if done.returncode != 0:
        raise RuntimeError("openssl rehash failed: " + done.stderr.strip()[-300:])
    return folder


def exchange_ms(port, budget_s):
    """The median time of one NOOP exchange through `port`: what one round trip really costs
    on this machine (relay, wake-ups, Dovecot), as against the nominal RTT."""
    import poplib
    pop = poplib.POP3("127.0.0.1", port, timeout=60)
    pop.user(USER)
    pop.pass_(PASSWORD)
    times = []
    deadline = time.monotonic() + budget_s
    while len(times) < CALIBRATION_EXCHANGES and time.monotonic() < deadline:
        start = time.monotonic()
        pop.noop()
        times.append(time.monotonic() - start)
    pop.quit()
    return 1000 * statistics.median(times)


def machine():
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return (f"{len(os.sched_getaffinity(0))} CPUs (nproc), {model}, Linux {platform.release()}, "
            f"Python {platform.python_version()}")


def prepare_folders(root, sizes, seed):
    """One folder per size; the smaller ones hold hard links to the first messages."""
    largest = max(sizes)
    full = os.path.join(root, f"mail-{largest}")
    os.mkdir(full)
    make_mailbox.make_messages(full, largest, seed)
    folders = {largest: full}
    for n in sizes:
        if n == largest:
            continue
        folder = os.path.join(root, f"mail-{n}")
        os.mkdir(folder)
        for index in range(1, n + 1):
            name = f"msg{index:06d}.eml"
            try:
                os.link(os.path.join(full, name), os.path.join(folder, name))
            except OSError:
                shutil.copyfile(os.path.join(full, name), os.path.join(folder, name))
        folders[n] = folder
    return folders


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True, help="the build directory")
    ap.add_argument("--quick", action="store_true",
                    help="small grid: 100 and 1,000 messages, RTT 0 and 50 ms, limit 25 s")
    ap.add_argument("--sizes", help="comma-separated mailbox sizes (default 100,1000,10000)")
    ap.add_argument("--rtts", help="comma-separated round-trip times in ms (default 0,10,50)")
    ap.add_argument("--limit", type=float,
                    help="skip a case whose floor 2 x N x RTT exceeds this many seconds "
                         "(default 120)")
    ap.add_argument("--lines", type=int, default=5, help="body lines per TOP (default 5)")
    ap.add_argument("--repeat", type=int, default=5,
                    help="runs of each short case (not mpop, not one at a time past RTT 0); "
                         "the median is shown (default 5)")
    ap.add_argument("--wait", type=int, default=5, help="seconds of the wait benchmarks")
    ap.add_argument("--compare", metavar="BUILD",
                    help="also the headless listing of another build's list_bench (say, of the "
                         "commit before a change), as 'varnok compared'")
    ap.add_argument("--count", action="store_true",
                    help="also the count and new-mail cases: varnok-list --count beside mpop "
                         "-s, in plain text and over TLS, and varnok-list --new beside mpop's "
                         "only_new with every message seen (whole processes, start-up "
                         "included)")
    args = ap.parse_args()
    sizes = [100, 1000] if args.quick else [100, 1000, 10000]
    rtts = [0, 50] if args.quick else [0, 10, 50]
    limit = 25.0 if args.quick else 120.0
    if args.sizes:
        sizes = [int(s) for s in args.sizes.split(",")]
    if args.rtts:
        rtts = [int(s) for s in args.rtts.split(",")]
    if args.limit is not None:
        limit = args.limit
    for rtt in rtts:
        if rtt % 2:
            ap.error("round-trip times must be even (half goes each way, in whole ms)")

    build = os.path.abspath(args.build)
    list_bench = os.path.join(build, "bench", "list_bench")
    relay = os.path.join(build, "bench", "delay_relay")
    dovecot_run = os.path.join(build, "tests", "support", "dovecot_run")
    # (name, command, one command at a time, repeated: each such run is short, so it runs
    # --repeat times at every RTT; the one-at-a-time cases of our own only at RTT 0)
    mpop_list = [sys.executable, os.path.join(here, "mpop_list.py")]
    count_bench = os.path.join(build, "bench", "count_bench")
    clients = [
        Client("varnok", [list_bench], False, True),
        Client("varnok+window", [list_bench, "--window"], False, True),
        Client("varnok+list", [list_bench, "--list"], False, True),
        Client("varnok seq", [list_bench, "--sequential"], True, True),
        Client("varnok seq+window", [list_bench, "--window", "--sequential"], True, True),
        Client("mpop", mpop_list, False, False),
        Client("pipelined.py", [sys.executable, os.path.join(here, "pipelined_list.py")], False,
               True),
        Client("poplib", [sys.executable, os.path.join(here, "poplib_list.py")], True, True),
    ]
    if args.compare:
        clients.insert(1, Client("varnok compared",
                                 [os.path.join(os.path.abspath(args.compare), "bench",
                                               "list_bench")], False, True))
    if args.count:
        # None in a TLS client's command: the test CA's file, known once its server is up.
        clients += [
            Client("varnok-list --count", [count_bench], False, True),
            Client("mpop -s", mpop_list + ["--status"], False, True),
            Client("varnok-list --new", [count_bench, "--new"], False, True, sessions=2,
                   expect=0),
            Client("mpop only_new", mpop_list + ["--new"], False, True, sessions=2, expect=0),
            Client("varnok-list --count TLS", [count_bench, "--tls"], False, True, tls=True),
            Client("mpop -s TLS", mpop_list + ["--status", "--tls", None], False, True,
                   tls=True),
        ]

    # A SIGTERM unwinds like Ctrl-C, so that the clean-up below runs.
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(128 + signum))
    root = tempfile.mkdtemp(prefix="varnok-bench-")
    # Run as root, Dovecot's mail processes are another user and must reach their homes in here.
    os.chmod(root, 0o755)
    env = dict(os.environ, TMPDIR=root)
    rows = []
    children = []
    exchange = {}  # RTT -> measured ms of one exchange through the relay
    indexing = {}  # mailbox size -> seconds of Dovecot's first session
    uidl_bytes = {}  # mailbox size -> bytes of the UIDL reply
    try:
        t0 = time.monotonic()
        folders = prepare_folders(root, sizes, SEED)
        print(f"mailboxes written in {time.monotonic() - t0:.1f} s", file=sys.stderr)
        for n in sizes:
            t0 = time.monotonic()
            server = Child([dovecot_run, USER, PASSWORD, folders[n]], env=env)
            children.append(server)
            server_port = server.port("dovecot_run")
            t1 = time.monotonic()
            count, uidl_bytes[n] = warm_up(server_port)
            indexing[n] = time.monotonic() - t1
            print(f"{n} messages: delivered and Dovecot up in {t1 - t0:.1f} s, {count} indexed "
                  f"in {indexing[n]:.1f} s", file=sys.stderr)
            tls_port = None
            tls_env = None
            ca_file = None
            if any(c.tls for c in clients):
                tls_server = Child([dovecot_run, "--tls", USER, PASSWORD, folders[n]], env=env)
                children.append(tls_server)
                ca_line = tls_server.next_line("CA_FILE ", START_TIMEOUT)
                tls_port = tls_server.port("dovecot_run --tls")
                if ca_line is None:
                    raise RuntimeError("dovecot_run --tls named no CA file")
                ca_file = ca_line.split(" ", 1)[1]
                warm_up(tls_port, tls=True)
                # The system trust store as varnok-list finds it with no SSL_CERT_FILE: the
                # hashed folder SSL_CERT_DIR names (count_bench passes on only that).
                tls_root = os.path.join(root, f"tls-{n}")
                os.mkdir(tls_root)
                tls_env = dict(env, SSL_CERT_DIR=trust_folder(tls_root, ca_file))
                tls_env.pop("SSL_CERT_FILE", None)
            for rtt in rtts:
                sequential_floor = 2 * n * rtt / 1000
                floor = FLOOR_RTTS * rtt / 1000 + n * SERVER_S_PER_MESSAGE
                chosen = [c for c in clients if not c.one_at_a_time or sequential_floor <= limit]
                if len(chosen) < len(clients):
                    rows.append({"n": n, "rtt": rtt, "client": "one at a time",
                                 "skipped": sequential_floor})
                proxy = Child([relay, str(server_port), str(rtt // 2)])
                children.append(proxy)
                relay_port = proxy.port("delay_relay")
                tls_proxy = None
                if tls_port is not None:
                    tls_proxy = Child([relay, str(tls_port), str(rtt // 2)])
                    children.append(tls_proxy)
                    tls_relay_port = tls_proxy.port("delay_relay (TLS)")
                if rtt not in exchange:
                    exchange[rtt] = exchange_ms(relay_port, CALIBRATION_BUDGET_S)
                    proxy.next_line("CLOSED ", rtt / 1000 + CLOSE_REPORT_TIMEOUT)
                runs = {c.name: [] for c in chosen}
                # Repeated runs take turns, so that a busy spell of the machine hits every
                # client alike.
                for turn in range(args.repeat):
                    for c in chosen:
                        if turn > 0 and (not c.repeated or (c.one_at_a_time and rtt > 0)):
                            continue
                        bound = sequential_floor if c.one_at_a_time else max(floor, n * 0.02)
                        via, port = (tls_proxy, tls_relay_port) if c.tls else (proxy, relay_port)
                        argv = [ca_file if a is None else a for a in c.argv]
                        result = run_case(argv + [str(port), USER, PASSWORD, str(args.lines)],
                                          bound * c.sessions, tls_env if c.tls else None)
                        # The relay reports each session as it closes; the last one was timed.
                        for _ in range(c.sessions):
                            closed = via.next_line("CLOSED ", rtt / 1000 + CLOSE_REPORT_TIMEOUT)
                        words = closed.split() if closed else []
                        result["received"] = float(words[5]) if len(words) > 5 else -1
                        # The client's bursts: the round trips it took (see delay_relay).
                        result["turns"] = int(words[7]) if len(words) > 7 else -1
                        runs[c.name].append(result)
                for c in chosen:
                    name = c.name
                    done = sorted(runs[name], key=lambda r: r["wall_s"])
                    cpu = sorted(cpu_s(r) for r in done)
                    row = dict(done[len(done) // 2], n=n, rtt=rtt, client=name, floor=floor,
                               runs=len(done), cpu_median=cpu[len(cpu) // 2],
                               expect=n if c.expect is None else c.expect)
                    rows.append(row)
                    print(f"  {n} msgs, RTT {rtt} ms, {name}: {row['wall_s']:.3f} s",
                          file=sys.stderr)
                proxy.stop()
                if tls_proxy is not None:
                    tls_proxy.stop()
            server.stop()
            if tls_port is not None:
                tls_server.stop()
        waits = []
        # The same wait in a TLS handshake the server never answers (wait_cpu --handshake).
        for program, flags in (("wait_cpu", []), ("wait_cpu", ["--handshake"]),
                               ("wait_cpu_job", [])):
            done = subprocess.run([os.path.join(build, "bench", program)] + flags +
                                  [str(args.wait)],
                                  capture_output=True, text=True, timeout=args.wait + 60,
                                  env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
            waits.append((" ".join([program] + flags), done.returncode, done.stdout.strip()))
    finally:
        for child in reversed(children):
            child.stop()
        shutil.rmtree(root, ignore_errors=True)

    print_table(rows, waits, exchange, indexing, uidl_bytes, args, limit)
    return 0


def find(rows, n, rtt, client):
    for r in rows:
        if r["n"] == n and r["rtt"] == rtt and r["client"] == client and "skipped" not in r:
            return r
    return None


def cpu_s(row):
    return row["user_s"] + row["sys_s"]


def met(ok):
    return "met" if ok else "missed"


def print_count_targets(rows, uidl_bytes):
    """The count's and the new-mail check's targets, at every size and RTT of the run."""
    for r in rows:
        if r.get("client") != "varnok-list --count" or "skipped" in r:
            continue
        n, rtt = r["n"], r["rtt"]
        line = (f"- --count, {n:,} at {rtt} ms: {r['received']:.0f} bytes received (greeting, "
                f"CAPA and STAT included; target under 1 KB beyond the greeting and CAPA), "
                f"wall {r['wall_s']:.3f} s, CPU {cpu_s(r):.3f} s")
        mpop = find(rows, n, rtt, "mpop -s")
        if mpop:
            line += (f"; mpop -s {mpop['wall_s']:.3f} s, CPU {cpu_s(mpop):.3f} s: wall "
                     f"{met(r['wall_s'] <= mpop['wall_s'])}, CPU {met(cpu_s(r) <= cpu_s(mpop))}")
        tls = find(rows, n, rtt, "varnok-list --count TLS")
        mpop_tls = find(rows, n, rtt, "mpop -s TLS")
        if tls and mpop_tls:
            line += (f"; over TLS {tls['wall_s']:.3f} s, mpop -s {mpop_tls['wall_s']:.3f} s: "
                     f"{met(tls['wall_s'] <= mpop_tls['wall_s'])}")
        print(line + ".")
    for r in rows:
        if r.get("client") != "varnok-list --new" or "skipped" in r:
            continue
        n, rtt = r["n"], r["rtt"]
        line = (f"- --new, {n:,} at {rtt} ms with none new: {r['received']:,.0f} bytes "
                f"received, the UIDL reply {uidl_bytes.get(n, 0):,} of them at most "
                f"({r['received'] - uidl_bytes.get(n, 0):,.0f} beyond it: greeting, CAPA, log-in, "
                f"STAT, QUIT), wall {r['wall_s']:.3f} s, CPU {cpu_s(r):.3f} s")
        mpop = find(rows, n, rtt, "mpop only_new")
        if mpop:
            line += (f"; mpop only_new {mpop['received']:,.0f} bytes, {mpop['wall_s']:.3f} s, "
                     f"CPU {cpu_s(mpop):.3f} s")
        print(line + ".")


def print_targets(rows, uidl_bytes):
    """The issue's targets, each with the figures of this run that it is judged by."""
    print("Targets, from this run:")
    print_count_targets(rows, uidl_bytes)
    for n, rtt, bound in ((1000, 50, 0.35), (10000, 50, 2.0)):
        ours = find(rows, n, rtt, "varnok")
        if not ours:
            continue
        line = f"- {n:,} messages at {rtt} ms: {ours['wall_s']:.3f} s (target {bound} s)"
        mpop = find(rows, n, rtt, "mpop")
        if mpop:
            line += f", mpop {mpop['wall_s']:.3f} s: {mpop['wall_s'] / ours['wall_s']:.1f} x faster"
        window = find(rows, n, rtt, "varnok+window")
        if window:
            line += f"; under the window {window['wall_s']:.3f} s"
        print(line + ".")
    for rtt in (100, 200):
        ours = find(rows, 10000, rtt, "varnok")
        reference = find(rows, 10000, rtt, "pipelined.py")
        if ours and reference:
            print(f"- 10,000 messages at {rtt} ms: {ours['wall_s']:.3f} s, the write-everything "
                  f"reference {reference['wall_s']:.3f} s: {ours['wall_s'] / reference['wall_s']:.2f} "
                  f"x (target at most 1.2 x); turns {ours.get('turns', -1)} and "
                  f"{reference.get('turns', -1)}.")
    for n in (1000, 10000):
        for rtt in sorted({r["rtt"] for r in rows}):
            ours = find(rows, n, rtt, "varnok")
            before = find(rows, n, rtt, "varnok compared")
            if ours and before and before["cpu_median"] > 0:
                print(f"- {n:,} at {rtt} ms: headless CPU {1e6 * ours['cpu_median'] / n:.1f} "
                      f"us/message, compared build {1e6 * before['cpu_median'] / n:.1f}: "
                      f"{ours['cpu_median'] / before['cpu_median']:.2f} x (target at most "
                      f"0.5 x; medians of {ours['runs']} runs).")
    for r in rows:
        if r.get("client") != "varnok" or "skipped" in r:
            continue
        seq = find(rows, r["n"], r["rtt"], "varnok seq")
        window = find(rows, r["n"], r["rtt"], "varnok+window")
        parts = [f"{r['n']:,} at {r['rtt']} ms: CPU {1e6 * r['cpu_median'] / r['n']:.0f} "
                 f"us/message pipelined"]
        if seq:
            parts.append(f"{1e6 * seq['cpu_median'] / seq['n']:.0f} us one at a time")
        if window and window["cpu_median"] > 0:
            share = max(0.0, 1 - r["cpu_median"] / window["cpu_median"])
            parts.append(f"window's own work {100 * share:.0f} % of the listing's CPU under it "
                         f"(medians of {window['runs']} runs)")
        listed = find(rows, r["n"], r["rtt"], "varnok+list")
        if listed and listed["cpu_median"] > 0:
            share = max(0.0, 1 - r["cpu_median"] / listed["cpu_median"])
            parts.append(f"{100 * share:.0f} % with the message list filled as well")
        if "texts_kb" in r:
            grown = r["peak_rss_kb"] - r["base_rss_kb"] - r["texts_kb"]
            data = grown - r.get("code_kb", 0)
            parts.append(f"memory beyond the texts {max(data, 0) * 1024 / r['n']:.0f} B/message "
                         f"of data, {max(grown, 0) * 1024 / r['n']:.0f} B/message with the code "
                         f"first run during the listing ({r.get('code_kb', 0):.0f} KB)")
        print("- " + "; ".join(parts) + ".")


def print_table(rows, waits, exchange, indexing, uidl_bytes, args, limit):
    print(f"Machine: {machine()}")
    print(f"TOP line count {args.lines} (mpop asks TOP n 0); each case the median of "
          f"{args.repeat} runs by wall time (mpop, and one-at-a-time cases at an RTT above 0: "
          f"one run); one-at-a-time cases whose floor 2 x messages x RTT exceeds {limit:g} s "
          f"are not run.")
    print("One exchange through the relay really costs (median NOOP): " +
          ", ".join(f"{exchange[rtt]:.2f} ms at RTT {rtt}" for rtt in sorted(exchange)) + ".")
    print("Dovecot's first session (indexing, not timed below): " +
          ", ".join(f"{indexing[n]:.1f} s for {n:,}" for n in sorted(indexing)) + ".")
    print()
    print("| messages | RTT ms | client | listed | wall s | floor s | wall/floor "
          "| CPU s user + sys | CPU us/message | peak RSS MB | KB received | turns |")
    print("|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for r in rows:
        if "skipped" in r:
            print(f"| {r['n']:,} | {r['rtt']} | {r['client']}: not run, floor "
                  f"{r['skipped']:.0f} s above {limit:g} s | | | | | | | | | |")
            continue
        ratio = f"{r['wall_s'] / r['floor']:.2f}"
        cpu = f"{r['user_s']:.3f} + {r['sys_s']:.3f}"
        kb = r["received"] / 1024
        received = "?" if kb < 0 else f"{kb:.1f}" if kb < 10 else f"{kb:,.0f}"
        listed = f"{int(r['listed']):,}"
        if int(r["listed"]) != r.get("expect", r["n"]):
            listed += " (wrong!)"
        turns = r.get("turns", -1)
        turns = "" if turns < 0 or r["rtt"] == 0 else str(turns)
        print(f"| {r['n']:,} | {r['rtt']} | {r['client']} | {listed} "
              f"| {r['wall_s']:.3f} | {r['floor']:.3f} | {ratio} | {cpu} "
              f"| {1e6 * cpu_s(r) / r['n']:.0f} | {r['peak_rss_kb'] / 1024:.1f} | {received} "
              f"| {turns} |")
    print()
    print(f"floor = {FLOOR_RTTS:g} x RTT (greeting, one log-in exchange, one round trip for the "
          f"batch) + {1e6 * SERVER_S_PER_MESSAGE:.0f} us of Dovecot per message. varnok: the "
          "program's listing (pipelined, as Dovecot offers PIPELINING); seq: the account's "
          "pipelining switch off; +window: the whole job under the progress window "
          "(offscreen); +list: as +window, the rows going into the main window's message list "
          "(model, sort proxy and view, shown); varnok-list --count and mpop -s (with --count): the whole process, "
          "start-up included, which counts by STAT; TLS: the same over TLS from the first byte "
          "(a second Dovecot with a test CA, which varnok-list finds in the hashed folder "
          "SSL_CERT_DIR names, SSL_CERT_FILE unset; mpop names it in tls_trust_file); "
          "varnok-list --new and mpop only_new: the timed second of two sessions, the first "
          "having recorded every message as seen, so listed is the messages found new (0). CPU = user and system time of the client "
          "during the listing (mpop: with its filter shells); peak RSS = VmHWM of the client process; KB received = bytes the "
          "relay passed from the server to the client; turns = the client's bursts of commands "
          "as the relay saw them (a new one after a pause of half the RTT), the round trips of "
          "the whole session, log-in and QUIT included.")
    print()
    print_targets(rows, uidl_bytes)
    print()
    for program, status, text in waits:
        lines = " / ".join(text.splitlines()) or "(no output)"
        print(f"{program} ({args.wait} s wait on a silent server, status {status}): {lines}")


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        print("bench: interrupted; every server and relay was stopped", file=sys.stderr)
        sys.exit(130)
