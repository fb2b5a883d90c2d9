#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times libro on heavy inputs: median wall time, throughput and peak resident memory.

Each workload's programs run in rounds whose order rotates: libro; on the scan workloads,
wc -l on the same bytes, the floor of reading them at all; and, with --vs, another program
that speaks the same dialogue and must write the same bytes and exit status.  A ratio is the
median of the rounds' ratios.  Short workloads get more rounds, up to five times --runs.

--check asserts each scan workload's ratio to wc -l, that libro's peak memory (measured by GNU
time) stays within 4 MiB of the ordinary record's and, with --vs, the ratios to that program.
--within FACTOR asserts that libro takes at most FACTOR times PROGRAM on every workload, to
compare two builds.  A miss exits 1 and names the workload; so does a check that cannot run.
"""

import argparse
import os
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
NUMBERS = b"1\n1\n"

# name, input as (bytes, times) pieces, at most x wc -l, at most x --vs PROGRAM
WORKLOADS = [
    ("blank before number", [(TEXTS, 1), ((b" " * 63 + b"\n") * 16384, 64), (NUMBERS, 1)],
     1.6, 0.3),
    ("long price", [(TEXTS, 1), (b"0.", 1), (b"1" * MiB, 64), (b"\n1\n", 1)], 1.6, 0.15),
    ("long line", [(b"x" * MiB, 64), (b"\n" + TEXTS + NUMBERS, 1)], 1.0, 0.6),
    ("many rejects", [(b"\n" * 100_000, 20), (TEXTS + NUMBERS, 1)], None, 0.6),
    ("bad numbers", [(TEXTS, 1), (b"abc\n" * 100_000, 10), (NUMBERS, 1)], None, 0.5),
    ("prices out of range", [(TEXTS, 1), (b"1000.5\n" * 100_000, 10), (NUMBERS, 1)], None, 0.4),
    # Start-up alone, with no target; the others' memory is measured against it.
    ("ordinary record",
     [(b"88-04-1234\nIl nome della rosa\nUmberto Eco\nBompiani\n12.50\n503\n", 1)], None, None),
]


def run_once(argv, stdin_path, stdout_path):
    """Runs one process: (seconds, exit status)."""
    with open(stdin_path, "rb") as fin, open(stdout_path, "wb") as fout:
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[
            (os.POSIX_SPAWN_DUP2, fin.fileno(), 0), (os.POSIX_SPAWN_DUP2, fout.fileno(), 1)])
        _, status = os.waitpid(pid, 0)
        return time.perf_counter() - start, os.waitstatus_to_exitcode(status)


def peak_kib(argv, stdin_path, folder):
    """Peak resident KiB of one run by GNU time, which starts the program from a small process
    rather than from this script; None when it cannot tell."""
    report = os.path.join(folder, "time.txt")
    with open(stdin_path, "rb") as fin:
        subprocess.run([GNU_TIME, "-f", "%M", "-o", report] + argv, stdin=fin,
                       stdout=subprocess.DEVNULL, check=False)
    try:
        with open(report) as f:
            return int(f.read().split()[-1])
    except (OSError, ValueError, IndexError):
        return None


def same_bytes(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(MiB), fb.read(MiB)
            if x != y:
                return False
            if not x:
                return True


def cell(value, fmt, width, unit=""):
    return ("-" if value is None else format(value, fmt) + unit).rjust(width)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("libro", nargs="?", default="build/libro")
    ap.add_argument("--vs", metavar="PROGRAM", help="optional: another program to compare with")
    ap.add_argument("--runs", type=int, default=9, help="rounds a workload, at least (9)")
    ap.add_argument("--check", action="store_true", help="assert the targets")
    ap.add_argument("--within", type=float, metavar="FACTOR",
                    help="assert libro/PROGRAM at most FACTOR on every workload")
    args = ap.parse_args()
    if args.within and not args.vs:
        ap.error("--within needs --vs")
    programs = {"libro": os.path.abspath(args.libro)}
    if args.vs:
        programs["vs"] = os.path.abspath(args.vs)
    for path in programs.values():
        if not os.access(path, os.X_OK):
            sys.exit(f"not an executable: {path}")
    wc = shutil.which("wc")
    has_time = os.access(GNU_TIME, os.X_OK)
    failed = []
    if args.check and not wc:
        failed.append("no wc: the ratios to wc -l cannot be checked")
    if args.check and not has_time:
        failed.append(f"no GNU time at {GNU_TIME} (Debian's package time): peak memory cannot "
                      "be checked")

    print(f"libro: {programs['libro']}" + (f"\nvs:    {programs['vs']}" if args.vs else ""))
    print("times are medians, ratios medians of each round's; rounds after a warm-up\n")
    print(f"{'workload':<20} {'input':>7} {'rounds':>6} {'libro':>8} {'MiB/s':>6} "
          f"{'peak RSS':>8} {'wc -l':>8} {'ratio':>5} {'most':>4} {'vs':>8} {'ratio':>5} "
          f"{'most':>4}")
    rows = []
    with tempfile.TemporaryDirectory(prefix="libro-bench-") as folder:
        for name, pieces, wc_most, vs_most in WORKLOADS:
            path = os.path.join(folder, "input")
            with open(path, "wb") as f:
                for chunk, times in pieces:
                    f.write(chunk * times)
            argvs = {key: [p] for key, p in programs.items()}
            if wc and wc_most is not None:
                argvs["wc"] = [wc, "-l"]
            out = {key: os.path.join(folder, key + ".out") for key in argvs}
            # The warm-up also checks that both programs say the same thing.
            warm, status = run_once(argvs["libro"], path, out["libro"])
            if status != 0:
                failed.append(f"{name}: libro exited {status}")
            if args.vs and (run_once(argvs["vs"], path, out["vs"])[1] != status
                            or not same_bytes(out["libro"], out["vs"])):
                failed.append(f"{name}: libro and {args.vs} wrote different bytes or statuses")
            runs = min(max(args.runs, round(2 / warm)), 5 * args.runs)
            times = {key: [] for key in argvs}
            keys = list(argvs)
            for i in range(runs):
                for key in keys[i % len(keys):] + keys[:i % len(keys)]:
                    times[key].append(run_once(argvs[key], path, out[key])[0])

            def ratio(key):
                if key not in times:
                    return None
                return statistics.median(a / b for a, b in zip(times["libro"], times[key]))

            ms = {key: statistics.median(t) * 1e3 for key, t in times.items()}
            row = dict(name=name, wc=ratio("wc"), vs=ratio("vs"), wc_most=wc_most,
                       vs_most=(args.within or vs_most) if args.vs else None,
                       kib=peak_kib(argvs["libro"], path, folder) if has_time else None)
            rows.append(row)
            size = os.path.getsize(path) / MiB
            print(f"{name:<20} {size:>5.1f}Mi {runs:>6} {ms['libro']:>6.1f}ms "
                  f"{size / ms['libro'] * 1e3:>6.0f} "
                  f"{cell(row['kib'] and row['kib'] / 1024, '.2f', 8, 'Mi')} "
                  f"{cell(ms.get('wc'), '.1f', 8, 'ms')} {cell(row['wc'], '.2f', 5)} "
                  f"{cell(wc_most, 'g', 4)} {cell(ms.get('vs'), '.1f', 8, 'ms')} "
                  f"{cell(row['vs'], '.2f', 5)} {cell(row['vs_most'], 'g', 4)}", flush=True)

    ordinary = rows[-1]["kib"]
    for r in rows:
        if args.check and has_time:
            if r["kib"] is None or ordinary is None:
                failed.append(f"{r['name']}: GNU time gave no peak memory")
            elif (grown := (r["kib"] - ordinary) / 1024) > MEMORY_SLACK_MiB:
                failed.append(f"{r['name']}: peak memory {grown:+.2f} MiB over the ordinary "
                              f"record's, at most {MEMORY_SLACK_MiB}")
        if args.check and r["wc"] is not None and r["wc"] > r["wc_most"]:
            failed.append(f"{r['name']}: {r['wc']:.2f} x wc -l, at most {r['wc_most']:g}")
        if ((args.check or args.within) and r["vs"] is not None and r["vs_most"] is not None
                and r["vs"] > r["vs_most"]):
            failed.append(f"{r['name']}: {r['vs']:.2f} x {args.vs}, at most {r['vs_most']:g}")
    print()
    for f in failed:
        print(f"MISS {f}")
    if (args.check or args.within) and not failed:
        checked = ["peak memory", "the ratios to wc -l"] if args.check else []
        if args.vs:
            checked.append(f"the ratios to {args.vs}")
        print(f"targets met: {', '.join(checked)}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
