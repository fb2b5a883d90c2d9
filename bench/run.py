#!/usr/bin/env python3
"""Times libro on heavy inputs: median wall time, input throughput, peak resident memory.

    bench/run.py [LIBRO] [--vs PROGRAM] [--runs N]

LIBRO defaults to build/libro.  With --vs, PROGRAM (any program that speaks the same
dialogue) runs alternately with libro on every workload, A B A B ..., and the median of the
per-pair time ratios libro/PROGRAM is printed; both must write the same bytes.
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
TEXTS = b"1\nT\nA\nC\n"
# Time ratios against the C peer that the workloads must keep; the others keep 1.0.
RATIO_TARGETS = {"prices out of range": 0.8, "long price": 0.8}
RECORD = TEXTS + b"1\n1\n"


def workloads(folder):
    """Writes the inputs; yields (name, path, runs factor, compare with wc -l)."""
    loads = [
        ("long line", [(b"x" * MiB, 64), (b"\n" + RECORD, 1)], 1, True),
        ("many rejects", [(b"\n" * 100_000, 20), (RECORD, 1)], 1, False),
        ("bad numbers", [(TEXTS, 1), (b"abc\n" * 100_000, 10), (b"1\n1\n", 1)], 1, False),
        ("blank before number", [(TEXTS, 1), ((b" " * 63 + b"\n") * 16384, 64), (b"1\n1\n", 1)],
         1, True),
        ("prices out of range", [(TEXTS, 1), (b"1000.5\n" * 100_000, 10), (b"1\n1\n", 1)], 1,
         False),
        ("long price", [(TEXTS, 1), (b"0.", 1), (b"1" * MiB, 64), (b"\n1\n", 1)], 1, True),
        ("normal", [(b"88-04-1234\nIl nome della rosa\nUmberto Eco\nBompiani\n12.50\n503\n", 1)],
         5, False),
    ]
    for name, pieces, factor, with_wc in loads:
        path = os.path.join(folder, name.replace(" ", "-") + ".in")
        with open(path, "wb") as f:
            for chunk, times in pieces:
                for _ in range(times):
                    f.write(chunk)
        yield name, path, factor, with_wc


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


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("libro", nargs="?", default="build/libro")
    ap.add_argument("--vs", metavar="PROGRAM", help="a second program to run alternately")
    ap.add_argument("--runs", type=int, default=9, help="timed runs per program (default 9)")
    ap.add_argument("--within", type=float, metavar="FACTOR",
                    help="the ratio every workload must keep, for PROGRAM another build of "
                    "libro (default: the targets against the C peer)")
    args = ap.parse_args()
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
    with tempfile.TemporaryDirectory(prefix="libro-bench-") as folder:
        out_a, out_b = os.path.join(folder, "a.out"), os.path.join(folder, "b.out")
        normal_rss = None
        rows = []
        for name, path, factor, with_wc in workloads(folder):
            size = os.path.getsize(path)
            runs = args.runs * factor
            # Warm-up, which also checks that both programs say the same thing.
            _, status_a = run_once([libro], path, out_a)
            if other:
                _, status_b = run_once([other], path, out_b)
                if status_a != status_b or not same_file(out_a, out_b):
                    failed.append(f"{name}: the two programs wrote different bytes or statuses")
            rss = peak_rss([libro], path, out_a, folder) if has_time else None
            times, ratios, other_times = [], [], []
            for _ in range(runs):
                t, _ = run_once([libro], path, out_a)
                times.append(t)
                if other:
                    u, _ = run_once([other], path, out_b)
                    other_times.append(u)
                    ratios.append(t / u)
            median = statistics.median(times)
            row = {"name": name, "size": size, "median": median, "rss": rss}
            if other:
                row["ratio"] = statistics.median(ratios)
                row["other"] = statistics.median(other_times)
            if with_wc and wc:
                wc_times = [run_once([wc, "-l"], path, out_b)[0] for _ in range(runs)]
                row["wc"] = statistics.median(wc_times)
            if name == "normal":
                normal_rss = rss
            rows.append(row)

        print(f"libro: {libro}" + (f"\nvs:    {other}" if other else ""))
        print(f"{args.runs} timed runs each ({args.runs * 5} for normal) after a warm-up; "
              "times are medians\n")
        head = f"{'workload':<20} {'input':>9} {'time':>9} {'MiB/s':>8} {'peak RSS':>9}"
        if other:
            head += f" {'vs time':>9} {'ratio':>6}"
        head += f" {'wc -l':>8}"
        print(head)
        for r in rows:
            rss = f"{r['rss'] / 1024:>7.2f}Mi" if r["rss"] is not None else f"{'-':>9}"
            line = (f"{r['name']:<20} {r['size'] / MiB:>7.1f}Mi {r['median'] * 1e3:>7.2f}ms "
                    f"{r['size'] / MiB / r['median']:>8.1f} {rss}")
            if other:
                line += f" {r['other'] * 1e3:>7.2f}ms {r['ratio']:>6.2f}"
            if "wc" in r:
                line += f" {r['wc'] * 1e3:>6.2f}ms"
            print(line)

        print("\ntargets:")
        for r in rows:
            if r["name"] == "normal":
                continue
            checks = []
            if r["rss"] is not None:
                grown = (r["rss"] - normal_rss) / 1024
                checks.append((f"memory {grown:+.2f} MiB over normal <= 4", grown <= 4))
            if other:
                most = args.within or RATIO_TARGETS.get(r["name"], 1.0)
                checks.append((f"ratio {r['ratio']:.2f} <= {most}", r["ratio"] <= most))
            if "wc" in r and r["name"] == "long line":
                checks.append((f"{r['median'] / r['wc']:.2f}x wc -l <= 2", r["median"] <= 2 * r["wc"]))
            for text, ok in checks:
                print(f"  {'ok  ' if ok else 'FAIL'} {r['name']}: {text}")
                if not ok:
                    failed.append(f"{r['name']}: {text}")

        rejects = os.path.join(folder, "many-rejects.in")
        calls = write_calls(libro, rejects, folder)
        if calls is not None:
            run_once([libro], rejects, out_a)
            written = os.path.getsize(out_a)
            print(f"\nmany rejects, stdout a file: {calls} write and writev calls for {written} bytes "
                  f"({written // max(calls, 1)} bytes a call, for over 2 million prompts)")

    for f in failed:
        print(f"FAIL {f}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
