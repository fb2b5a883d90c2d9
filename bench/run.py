#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times libro on heavy inputs: median wall time, input throughput, peak resident memory.

    bench/run.py [LIBRO] [--vs PROGRAM] [--runs N] [--check] [--within FACTOR]

LIBRO defaults to build/libro.  Every workload's programs run in turn, one round after
another, the order rotating each round: libro, PROGRAM (with --vs: anything that speaks the
same dialogue) and, where reading the file at all is the floor, wc -l on the same file.  The
ratios are medians of the per-round ratios libro/PROGRAM and libro/wc -l; libro and PROGRAM
must write the same bytes.

Short workloads get more rounds than --runs, up to five times as many.  Pinning the whole
run to a core or two (taskset -c 3 bench/run.py ...) steadies it a little on a busy machine.

--check asserts the targets in WORKLOADS: the ratios to PROGRAM (for PROGRAM the C peer) and
to wc -l, and peak memory within 4 MiB of the normal record's (with GNU time).  --within
FACTOR asserts that libro/PROGRAM is at most FACTOR on every workload instead of the peer's
targets, for PROGRAM another build of libro.  The exit status is 1 when a check misses, and
each miss is named; it is 1 too when libro and PROGRAM write different bytes.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MiB = 1 << 20
GNU_TIME = "/usr/bin/time"
MEMORY_SLACK_MiB = 4
TEXTS = b"1\nT\nA\nC\n"
RECORD = TEXTS + b"1\n1\n"

# name, input as (bytes, times) pieces, at most x the peer, at most x wc -l
WORKLOADS = [
    ("blank before number", [(TEXTS, 1), ((b" " * 63 + b"\n") * 16384, 64), (b"1\n1\n", 1)],
     0.3, 1.6),
    ("long price", [(TEXTS, 1), (b"0.", 1), (b"1" * MiB, 64), (b"\n1\n", 1)], 0.15, 1.6),
    ("long line", [(b"x" * MiB, 64), (b"\n" + RECORD, 1)], 0.6, 1.0),
    ("many rejects", [(b"\n" * 100_000, 20), (RECORD, 1)], 0.6, None),
    ("bad numbers", [(TEXTS, 1), (b"abc\n" * 100_000, 10), (b"1\n1\n", 1)], 0.5, None),
    ("prices out of range", [(TEXTS, 1), (b"1000.5\n" * 100_000, 10), (b"1\n1\n", 1)], 0.4, None),
    # Start-up alone: its ratio is shown, with no target.  Last, as the others' memory
    # is measured against it.
    ("normal", [(b"88-04-1234\nIl nome della rosa\nUmberto Eco\nBompiani\n12.50\n503\n", 1)],
     None, None),
]


def write_input(folder, name, pieces):
    path = os.path.join(folder, name.replace(" ", "-") + ".in")
    with open(path, "wb") as f:
        for chunk, times in pieces:
            for _ in range(times):
                f.write(chunk)
    return path


def run_once(argv, stdin_path, stdout_path):
    """One whole process: (seconds, exit status)."""
    with open(stdin_path, "rb") as fin, open(stdout_path, "wb") as fout:
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[
            (os.POSIX_SPAWN_DUP2, fin.fileno(), 0),
            (os.POSIX_SPAWN_DUP2, fout.fileno(), 1),
        ])
        _, status = os.waitpid(pid, 0)
        elapsed = time.perf_counter() - start
    return elapsed, os.waitstatus_to_exitcode(status)


def peak_rss(argv, stdin_path, stdout_path, folder):
    """Peak resident KiB of one run, measured by GNU time.

    A child spawned from this script starts its count at the script's own size, so the
    measured program is started by a small process instead."""
    report = os.path.join(folder, "time.txt")
    with open(stdin_path, "rb") as fin, open(stdout_path, "wb") as fout:
        subprocess.run([GNU_TIME, "-f", "%M", "-o", report] + argv, stdin=fin, stdout=fout,
                       check=False)
    with open(report) as f:
        return int(f.read().split()[-1])


def same_file(a, b):
    if os.path.getsize(a) != os.path.getsize(b):
        return False
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(MiB), fb.read(MiB)
            if x != y:
                return False
            if not x:
                return True


def rounds(programs, path, runs, folder):
    """Times each program runs times, in rounds whose order rotates; a list of times each."""
    times = {key: [] for key in programs}
    keys = list(programs)
    for i in range(runs):
        for key in keys[i % len(keys):] + keys[:i % len(keys)]:
            times[key].append(run_once(programs[key], path, os.path.join(folder, key + ".out"))[0])
    return times


def write_calls(libro, stdin_path, folder):
    """The write and writev system calls libro makes on this input, counted by strace, or None."""
    if not shutil.which("strace"):
        return None
    log = os.path.join(folder, "strace.log")
    with open(stdin_path, "rb") as fin:
        subprocess.run(["strace", "-c", "-e", "trace=write,writev", "-o", log, libro], stdin=fin,
                       stdout=subprocess.DEVNULL, check=False)
    calls = 0
    with open(log) as f:
        for line in f:
            m = re.match(r"\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?writev?$", line)
            if m:
                calls += int(m.group(1))
    return calls


def ratio(a, b):
    return statistics.median(x / y for x, y in zip(a, b))


def cell(value, fmt, width, unit=""):
    return (f"{value:{fmt}}{unit}" if value is not None else "-").rjust(width)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("libro", nargs="?", default="build/libro")
    ap.add_argument("--vs", metavar="PROGRAM", help="a second program to run alternately")
    ap.add_argument("--runs", type=int, default=9,
                    help="rounds a workload, at least (default 9; up to 5 times more for "
                    "short runs)")
    ap.add_argument("--check", action="store_true", help="assert the targets")
    ap.add_argument("--within", type=float, metavar="FACTOR",
                    help="assert libro/PROGRAM at most FACTOR on every workload")
    args = ap.parse_args()
    if args.within and not args.vs:
        ap.error("--within needs --vs")
    libro = os.path.abspath(args.libro)
    other = os.path.abspath(args.vs) if args.vs else None
    wc = shutil.which("wc")
    has_time = os.access(GNU_TIME, os.X_OK)
    if not has_time:
        print(f"no GNU time at {GNU_TIME} (Debian's package time): no memory figures",
              file=sys.stderr)
    if not wc:
        print("no wc: no wc -l figures", file=sys.stderr)
    for p in [libro] + ([other] if other else []):
        if not os.access(p, os.X_OK):
            sys.exit(f"not an executable: {p}")

    failed = []
    rows = []
    with tempfile.TemporaryDirectory(prefix="libro-bench-") as folder:
        out_libro, out_other = (os.path.join(folder, k + ".out") for k in ("libro", "other"))
        for name, pieces, peer_most, wc_most in WORKLOADS:
            path = write_input(folder, name, pieces)
            programs = {"libro": [libro]}
            if other:
                programs["other"] = [other]
            if wc and wc_most is not None:
                programs["wc"] = [wc, "-l"]
            # Warm-up, which also checks that both programs say the same thing.
            warm, status_a = run_once([libro], path, out_libro)
            if other:
                _, status_b = run_once([other], path, out_other)
                if status_a != status_b or not same_file(out_libro, out_other):
                    failed.append(f"{name}: the two programs wrote different bytes or statuses")
            # Short runs are noisier: more rounds, up to about two seconds of libro's time.
            runs = min(max(args.runs, round(2 / warm)), 5 * args.runs)
            times = rounds(programs, path, runs, folder)
            row = {"name": name, "size": os.path.getsize(path), "runs": runs,
                   "time": statistics.median(times["libro"]),
                   "rss": peak_rss([libro], path, out_libro, folder) if has_time else None,
                   "other": None, "ratio": None, "wc": None, "wc ratio": None,
                   "most": args.within or peer_most, "wc most": wc_most}
            if other:
                row["other"] = statistics.median(times["other"])
                row["ratio"] = ratio(times["libro"], times["other"])
            if "wc" in times:
                row["wc"] = statistics.median(times["wc"])
                row["wc ratio"] = ratio(times["libro"], times["wc"])
            rows.append(row)

        print(f"libro: {libro}" + (f"\nvs:    {other}" if other else ""))
        print("times are medians, ratios medians of each round's; rounds after a warm-up\n")
        print(f"{'workload':<20} {'input':>7} {'rounds':>6} {'libro':>8} {'MiB/s':>7} "
              f"{'peak RSS':>8} {'vs':>8} {'ratio':>5} {'most':>4} {'wc -l':>7} {'ratio':>5} {'most':>4}")
        for r in rows:
            print(f"{r['name']:<20} {r['size'] / MiB:>5.1f}Mi {r['runs']:>6} "
                  f"{r['time'] * 1e3:>6.1f}ms "
                  f"{r['size'] / MiB / r['time']:>7.0f} "
                  f"{cell(r['rss'] and r['rss'] / 1024, '.2f', 8, 'Mi')} "
                  f"{cell(r['other'] and r['other'] * 1e3, '.1f', 8, 'ms')} "
                  f"{cell(r['ratio'], '.2f', 5)} {cell(r['most'], 'g', 4)} "
                  f"{cell(r['wc'] and r['wc'] * 1e3, '.1f', 7, 'ms')} "
                  f"{cell(r['wc ratio'], '.2f', 5)} {cell(r['wc most'], 'g', 4)}")

        normal_rss = rows[-1]["rss"]
        for r in rows:
            checks = []
            if args.check and r["rss"] is not None:
                grown = (r["rss"] - normal_rss) / 1024
                checks.append((grown <= MEMORY_SLACK_MiB, f"peak memory {grown:+.2f} MiB over "
                               f"normal's, at most {MEMORY_SLACK_MiB}"))
            if (args.check or args.within) and None not in (r["ratio"], r["most"]):
                checks.append((r["ratio"] <= r["most"],
                               f"{r['ratio']:.2f} x {args.vs}, at most {r['most']:g}"))
            if args.check and r["wc ratio"] is not None:
                checks.append((r["wc ratio"] <= r["wc most"],
                               f"{r['wc ratio']:.2f} x wc -l, at most {r['wc most']:g}"))
            failed += [f"{r['name']}: {text}" for ok, text in checks if not ok]
        if args.check and not other:
            print("\nno --vs: the ratios to the C peer are not checked")

        rejects = os.path.join(folder, "many-rejects.in")
        calls = write_calls(libro, rejects, folder)
        if calls is not None:
            run_once([libro], rejects, out_libro)
            written = os.path.getsize(out_libro)
            print(f"\nmany rejects, stdout a file: {calls} write and writev calls for {written} "
                  f"bytes ({written // max(calls, 1)} bytes a call, for over 2 million prompts)")

    for f in failed:
        print(f"MISS {f}")
    if (args.check or args.within) and not failed:
        print("all targets met")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
