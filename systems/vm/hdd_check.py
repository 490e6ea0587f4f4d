"""Measure the hdd filter through NBD clients and compare with the model.

Run by check-disk.sh, which starts nbdkit; arguments: SOCKET STATS_FILE DISK_SIZE.
Each case's expected value is computed here, independently of hdd.c, from
the data-sheet figures and the offsets actually requested.
"""
import os
import random
import re
import subprocess
import sys
import time

import nbd

SOCK, STATS, DISK = sys.argv[1], sys.argv[2], int(sys.argv[3])
TOL = 0.10                      # measured vs expected, relative
STALL = 2e-3                    # a reply this much later than modelled
RATE = 150e6                    # bytes/s
HALF_REV = 60 / 7200 / 2
# Seek curve c + A sqrt(x) + B x fitted to single-cylinder, full-stroke and
# mean seek; mean over uniform pairs uses E[x] = 1/3, E[sqrt x] = 8/15.
C, FULL, MEAN = 0.8e-3, 17e-3, 8.5e-3
A = (15 * MEAN - 10 * C - 5 * FULL) / 3
B = FULL - C - A

MIB, GIB = 1 << 20, 1 << 30
SIZES = {}                      # export -> bytes
OFFSETS = {}                    # export -> offset on the disk
head = 0                        # where the model's head is, as tracked here


def position(pos):
    x = abs(pos - head) / DISK
    return C + A * x ** 0.5 + B * x + HALF_REV


def expect(export, off, size):
    """Model time of one request issued after the previous one finished."""
    global head
    pos = OFFSETS[export] + off
    t = (0 if pos == head else position(pos)) + size / RATE
    seek = pos != head
    head = pos + size
    return t, seek


def stats():
    time.sleep(0.05)            # file lags by at most 10 ms
    out = {}
    with open(STATS) as f:
        for line in f:
            fields = line.split()
            name = fields[0].split("=", 1)[-1]
            out[name] = {k: float(v) for k, v in
                         (kv.split("=") for kv in fields[1:])}
    return out


def handle(export):
    h = nbd.NBD()
    h.set_export_name(export)
    h.connect_unix(SOCK)
    return h


def run_seq(h, off, size, n, qd, write):
    """n requests of size from off on, qd in flight.  Returns the seconds
    taken and the median time between completions (robust to host stalls,
    which idle the disk at QD1 and which the model cannot undo)."""
    bufs = [nbd.Buffer(size) for _ in range(qd)]
    done = []

    def completed(err):
        done.append(time.monotonic())
        return 1                # retire the command

    issued = 0
    t0 = time.monotonic()
    while issued < n or h.aio_in_flight() > 0:
        while issued < n and h.aio_in_flight() < qd:
            buf, o = bufs[issued % qd], off + issued * size
            if write:
                h.aio_pwrite(buf, o, completion=completed)
            else:
                h.aio_pread(buf, o, completion=completed)
            issued += 1
        h.poll(-1)
    gaps = sorted(b - a for a, b in zip([t0] + done, done))
    return done[-1] - t0, gaps[len(gaps) // 2]


def run_bench(export, off, size, n, qd):
    url = "nbd+unix:///%s?socket=%s" % (export, SOCK)
    out = subprocess.run(
        ["qemu-img", "bench", "-f", "raw", "-t", "none", "-c", str(n),
         "-d", str(qd), "-s", str(size), "-S", str(size), "-o", str(off),
         url], check=True, capture_output=True, text=True).stdout
    return float(re.search(r"Run completed in ([0-9.]+) seconds", out)[1])


def seq_case(rng, export, region, size, n, qd, client, write):
    """Returns raw and robust measured MB/s, expected MB/s, seeks, model
    seconds, counters after the run."""
    off = region[0]
    t_exp, seeks = 0.0, 0
    for i in range(n):
        t, s = expect(export, off + i * size, size)
        t_exp += t
        seeks += s
    if client == "qemu":
        secs = run_bench(export, off, size, n, qd)
        robust = None           # no per-request times from qemu-img bench
    else:
        secs, gap = run_seq(handle(export), off, size, n, qd, write)
        robust = size / gap / 1e6
    after = stats()
    total = n * size
    return total / secs / 1e6, robust, total / t_exp / 1e6, seeks, t_exp, after


def draw(rng, export, region, size):
    """A random aligned offset that does not continue at the head."""
    while True:
        off = region[0] + rng.randrange(region[1] // size) * size
        if OFFSETS[export] + off != head:
            return off


def rand_case(rng, exports, region, size, n, qd, client, write):
    """Returns raw and robust measured ms per request (each reply counted at
    most STALL later than modelled), expected ms, seeks, model seconds,
    counters after the run."""
    global head
    hs = {e: handle(e) for e in exports}
    reqs = []
    t_exp, seeks = 0.0, 0
    for i in range(n):
        e = exports[i % len(exports)]
        off = draw(rng, e, region or (0, SIZES[e]), size)
        t, s = expect(e, off, size)
        t_exp += t
        seeks += s
        reqs.append((e, off, t))
    data = os.urandom(size)
    took = []
    for e, off, t in reqs:
        t0 = time.monotonic()
        if write:
            hs[e].pwrite(data, off)
        else:
            hs[e].pread(size, off)
        took.append((time.monotonic() - t0, t))
    after = stats()
    if write:
        # The data went through the filter unchanged.
        for e, off, t in reqs[:20]:
            assert hs[e].pread(size, off) == data, "read back differs"
            head = OFFSETS[e] + off + size
    raw = sum(m for m, t in took) / n * 1e3
    robust = sum(min(m, t + STALL) for m, t in took) / n * 1e3
    return raw, robust, t_exp / n * 1e3, seeks, t_exp, after


def park():
    """Put the head at a known place (7 GiB into disk.img) before a case."""
    global head
    handle("disk.img").pread(4096, 7 * GIB)
    head = OFFSETS["disk.img"] + 7 * GIB + 4096


# name, function, exports, region (start, length; a stream starts at its
# start; None: whole export), request size, count, queue depth, client, write
CASES = [
    ("seq read 1M QD1", seq_case, "disk.img", (0, 0), MIB, 256, 1, "nbd",
     False),
    ("seq read 1M QD4", seq_case, "disk.img", (GIB, 0), MIB, 256, 4, "nbd",
     False),
    ("seq read 64K QD1", seq_case, "disk.img", (5 * GIB, 0), 64 << 10, 1024,
     1, "nbd", False),
    ("seq read 64K QD16", seq_case, "disk.img", (2 * GIB, 0), 64 << 10,
     2048, 16, "nbd", False),
    ("seq read 1M QD4", seq_case, "disk.img", (3 * GIB, 0), MIB, 256, 4,
     "qemu", False),
    ("seq write 1M QD2", seq_case, "swap.img", (0, 0), MIB, 128, 2, "nbd",
     True),
    ("rand read 4K in 1G", rand_case, ["disk.img"], (0, GIB), 4096, 300, 1,
     "nbd", False),
    ("rand read 64K in 1G", rand_case, ["disk.img"], (0, GIB), 65536, 300, 1,
     "nbd", False),
    ("rand read 4K in image", rand_case, ["disk.img"], None, 4096, 300, 1,
     "nbd", False),
    ("rand read 64K in image", rand_case, ["disk.img"], None, 65536, 300, 1,
     "nbd", False),
    ("rand write 4K in 1G", rand_case, ["disk.img"], (0, GIB), 4096, 200, 1,
     "nbd", True),
    ("alternate disk/swap 4K", rand_case, ["disk.img", "swap.img"], None,
     4096, 40, 1, "nbd", False),
]


def main():
    seed = int(os.environ.get("SEED", "1"))
    rng = random.Random(seed)
    print("seek curve from data sheet: %.3f + %.3f*sqrt(x) + %.3f*x ms"
          % (C * 1e3, A * 1e3, B * 1e3))
    for e in ("disk.img", "swap.img"):
        h = handle(e)
        SIZES[e] = h.get_size()
        h.shutdown()
    OFFSETS["disk.img"] = 0
    OFFSETS["swap.img"] = DISK - SIZES["swap.img"]
    print("seed %d; disk %d bytes; swap.img at %d" % (seed, DISK,
                                                      OFFSETS["swap.img"]))
    failed = 0
    print("%-23s %-4s %-6s %9s %9s %9s %7s %7s  %s" % (
        "case", "qd", "client", "raw", "robust", "expected", "raw", "judged",
        "seeks got/exp, busy s got/exp"))
    for name, fn, exports, region, size, n, qd, client, write in CASES:
        park()
        before = stats()["total"]
        raw, robust, exp, seeks, busy_exp, after = fn(
            rng, exports, region, size, n, qd, client, write)
        d = {k: v - before[k] for k, v in after["total"].items()}
        judged = raw if robust is None else robust
        dev = (judged - exp) / exp
        kind = "writes" if write else "reads"
        problems = []
        if abs(dev) > TOL:
            problems.append("timing off by %+.1f%%" % (dev * 100))
        if d[kind] != n or d[kind[:-1] + "_bytes"] != n * size:
            problems.append("counted %d %s, %d bytes"
                            % (d[kind], kind, d[kind[:-1] + "_bytes"]))
        if d["seeks"] != seeks:
            problems.append("seeks")
        # The model's own accounting has no host noise in it.
        if abs(d["busy_s"] - busy_exp) > 1e-3 * busy_exp:
            problems.append("busy")
        unit = "MB/s" if fn is seq_case else "ms/req"
        print("%-23s %-4d %-6s %9.2f %9s %9.2f %+6.1f%% %+6.1f%%  %d/%d, "
              "%.3f/%.3f  %s %s" % (
                  name, qd, client, raw,
                  "-" if robust is None else "%.2f" % robust, exp,
                  (raw - exp) / exp * 100, dev * 100,
                  d["seeks"], seeks, d["busy_s"], busy_exp, unit,
                  "FAIL: " + ", ".join(problems) if problems else "ok"))
        failed += bool(problems)
    print("%d passed, %d failed" % (len(CASES) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
