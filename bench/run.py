#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times libro on heavy inputs: median wall time, throughput and peak resident memory.

Each workload's programs run in rounds whose order rotates: libro; a floor, the least that any
program could take: on the scan workloads wc -l on the same bytes, the cost of reading them at
all, and on the ordinary record libro_empty, an empty C++ program built beside libro with the
same compiler, C++ library and link mode, the cost of starting at all; and, with --vs, another
program that speaks the same dialogue and must write the same bytes and exit status, whose
ratios are shown for the record and checked by nothing but --within.  A ratio is the median of
the rounds' ratios.  Short workloads get more rounds, up to five times --runs.

The targets depend on the C++ library libro runs with, which is read from the binary: the
shared library it needs, or else the names that a library linked in leaves behind.

--check asserts each ratio to a floor and that libro's peak memory (measured by GNU time) stays
within 4 MiB of the ordinary record's; --guard FACTOR allows FACTOR times each ratio's target,
for a machine busy with other work, as CI's may be.  --within
FACTOR asserts that libro takes at most FACTOR times PROGRAM on every workload, to compare two
builds.  A miss exits 1 and names the workload; so does a check that cannot run.
"""

import argparse
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

MiB = 1 << 20
GNU_TIME = "/usr/bin/time"
MEMORY_SLACK_MiB = 4
TEXTS = b"1\nT\nA\nC\n"
NUMBERS = b"1\n1\n"

EMPTY = "libro_empty"
# Each target is a pair: with libstdc++, and with libc++, whose streams are slower.
LIBRARIES = ("libstdc++", "libc++")
SCAN = (1.3, 1.5)
# Where a program starts in a fraction of a millisecond, the scheduler's noise is a large part
# of the ratio: the ratio to the empty program may exceed its target by this much of the empty
# program's time.
STARTUP = (1.2, 1.2)
STARTUP_SLACK_MS = 0.1

# name, input as (bytes, times) pieces, the floor ("wc" or "empty") and at most x it. Where
# libro met a stricter target on both libraries before, that one stands: the line scan is
# memchr's, at the floor. The workloads without a floor are for the record, beside --vs.
WORKLOADS = [
    ("blank before number", [(TEXTS, 1), ((b" " * 63 + b"\n") * 16384, 64), (NUMBERS, 1)],
     "wc", SCAN),
    ("long price", [(TEXTS, 1), (b"0.", 1), (b"1" * MiB, 64), (b"\n1\n", 1)],
     "wc", SCAN),
    ("long line", [(b"x" * MiB, 64), (b"\n" + TEXTS + NUMBERS, 1)], "wc", (1.0, 1.0)),
    ("many rejects", [(b"\n" * 100_000, 20), (TEXTS + NUMBERS, 1)], None, None),
    ("bad numbers", [(TEXTS, 1), (b"abc\n" * 100_000, 10), (NUMBERS, 1)], None, None),
    ("prices out of range", [(TEXTS, 1), (b"1000.5\n" * 100_000, 10), (NUMBERS, 1)], None, None),
    # Start-up; the others' memory is measured against it.
    ("ordinary record",
     [(b"88-04-1234\nIl nome della rosa\nUmberto Eco\nBompiani\n12.50\n503\n", 1)],
     "empty", STARTUP),
]

PT_LOAD, PT_DYNAMIC, PT_INTERP = 1, 2, 3
DT_NULL, DT_NEEDED, DT_STRTAB = 0, 1, 5


def elf_linkage(data):
    """The shared objects that an ELF file needs, and whether it has a program interpreter:
    (names, interpreter); None when it is no ELF file that can be read."""
    if data[:4] != b"\x7fELF" or len(data) < 6 or not {data[4], data[5]} <= {1, 2}:
        return None
    wide, end = data[4] == 2, "<" if data[5] == 1 else ">"
    try:
        phoff = struct.unpack_from(end + ("Q" if wide else "I"), data, 0x20 if wide else 0x1C)[0]
        phentsize, phnum = struct.unpack_from(end + "HH", data, 0x36 if wide else 0x2A)
        segments = []  # (type, file offset, address, size in the file)
        for at in range(phoff, phoff + phnum * phentsize, phentsize):
            if wide:
                kind, _, offset, vaddr, _, filesz = struct.unpack_from(end + "IIQQQQ", data, at)
            else:
                kind, offset, vaddr, _, filesz = struct.unpack_from(end + "IIIII", data, at)
            segments.append((kind, offset, vaddr, filesz))
        needed, strtab = [], None
        entry = end + ("qQ" if wide else "iI")
        for kind, offset, _, filesz in segments:
            if kind != PT_DYNAMIC:
                continue
            for at in range(offset, offset + filesz, struct.calcsize(entry)):
                tag, value = struct.unpack_from(entry, data, at)
                if tag == DT_NULL:
                    break
                if tag == DT_NEEDED:
                    needed.append(value)
                elif tag == DT_STRTAB:
                    strtab = value
        # DT_STRTAB is an address: in the file, it is where a loaded segment maps it.
        if needed:
            strtab = next(strtab - vaddr + offset for kind, offset, vaddr, filesz in segments
                          if kind == PT_LOAD and vaddr <= strtab < vaddr + filesz)
        names = [data[strtab + n:data.index(b"\0", strtab + n)].decode() for n in needed]
    except (struct.error, StopIteration, TypeError, ValueError, UnicodeDecodeError):
        return None
    return names, any(kind == PT_INTERP for kind, *_ in segments)


def cxx_needed(linkage):
    """The C++ library among the shared objects needed, or None."""
    for name in linkage[0] if linkage else []:
        if re.match(r"lib(std)?c\+\+\.so", name):
            return name
    return None


def cxx_library(path):
    """The C++ library that the program at path runs with, and how that was found."""
    with open(path, "rb") as f:
        data = f.read()
    needed = cxx_needed(elf_linkage(data))
    if needed:
        return ("libc++" if needed.startswith("libc++") else "libstdc++"), f"it needs {needed}"
    # Linked in: the mangled names of the library's own types stay, stripped or not.
    if b"St3__1" in data:
        return "libc++", "linked in: it has libc++'s std::__1 names"
    if re.search(rb"St7__cxx11|N9__gnu_cxx", data):
        return "libstdc++", "linked in: it has libstdc++'s std::__cxx11 or __gnu_cxx names"
    return "libstdc++", "assumed, with its stricter targets: no C++ library named or recognised"


def linked_as(path):
    """What an empty program must share with libro to start as it does."""
    with open(path, "rb") as f:
        linkage = elf_linkage(f.read())
    return linkage and (cxx_needed(linkage), linkage[1])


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
    ap.add_argument("--guard", type=float, default=1.0, metavar="FACTOR",
                    help="with --check, allow FACTOR times each ratio's target (1)")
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
    library, why = cxx_library(programs["libro"])
    target = LIBRARIES.index(library)
    wc = shutil.which("wc")
    empty = os.path.join(os.path.dirname(programs["libro"]), EMPTY)
    has_time = os.access(GNU_TIME, os.X_OK)
    failed = []
    floors = {}
    if wc:
        floors["wc"] = [wc, "-l"]
    elif args.check:
        failed.append("no wc: the ratios to wc -l cannot be checked")
    if not os.access(empty, os.X_OK):
        no_empty = f"no {empty} (built with the tests)"
    elif linked_as(empty) != linked_as(programs["libro"]):
        no_empty = f"{empty} is not linked as libro is"
    else:
        floors["empty"] = [empty]
    if args.check and "empty" not in floors:
        failed.append(f"{no_empty}: start-up cannot be checked")
    if args.check and not has_time:
        failed.append(f"no GNU time at {GNU_TIME} (Debian's package time): peak memory cannot "
                      "be checked")

    print(f"libro: {programs['libro']}\nC++ library: {library} ({why})"
          + (f"\nvs:    {programs['vs']}" if args.vs else ""))
    print("floors: wc -l on the same bytes; for start-up "
          + (f"{EMPTY}, whose most allows {STARTUP_SLACK_MS:g} ms more" if "empty" in floors
             else f"none, {no_empty}"))
    print("times are medians, ratios medians of each round's; rounds after a warm-up\n")
    print(f"{'workload':<20} {'input':>7} {'rounds':>6} {'libro':>8} {'MiB/s':>6} "
          f"{'peak RSS':>8} {'floor':>8} {'ratio':>5} {'most':>4} {'vs':>8} {'ratio':>5} "
          f"{'most':>5}")
    rows = []
    with tempfile.TemporaryDirectory(prefix="libro-bench-") as folder:
        for name, pieces, floor, floor_most in WORKLOADS:
            path = os.path.join(folder, "input")
            with open(path, "wb") as f:
                for chunk, times in pieces:
                    f.write(chunk * times)
            argvs = {key: [p] for key, p in programs.items()}
            if floor in floors:
                argvs["floor"] = floors[floor]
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
            most = floor_most and floor_most[target]
            if floor == "empty" and "floor" in ms:
                most += STARTUP_SLACK_MS / ms["floor"]
            most = most and most * args.guard
            row = dict(name=name, floor=floor, ratio=ratio("floor"),
                       most=most if "floor" in ms else None, vs=ratio("vs"),
                       vs_most=args.within,
                       kib=peak_kib(argvs["libro"], path, folder) if has_time else None)
            rows.append(row)
            size = os.path.getsize(path) / MiB
            print(f"{name:<20} {size:>5.1f}Mi {runs:>6} {ms['libro']:>6.1f}ms "
                  f"{size / ms['libro'] * 1e3:>6.0f} "
                  f"{cell(row['kib'] and row['kib'] / 1024, '.2f', 8, 'Mi')} "
                  f"{cell(ms.get('floor'), '.1f', 8, 'ms')} {cell(row['ratio'], '.2f', 5)} "
                  f"{cell(row['most'], '.3g', 4)} {cell(ms.get('vs'), '.1f', 8, 'ms')} "
                  f"{cell(row['vs'], '.2f', 5)} {cell(row['vs_most'], '.3g', 5)}", flush=True)

    ordinary = rows[-1]["kib"]
    for r in rows:
        if args.check and has_time:
            if r["kib"] is None or ordinary is None:
                failed.append(f"{r['name']}: GNU time gave no peak memory")
            elif (grown := (r["kib"] - ordinary) / 1024) > MEMORY_SLACK_MiB:
                failed.append(f"{r['name']}: peak memory {grown:+.2f} MiB over the ordinary "
                              f"record's, at most {MEMORY_SLACK_MiB}")
        if args.check and r["ratio"] is not None and r["ratio"] > r["most"]:
            what = "wc -l" if r["floor"] == "wc" else EMPTY
            failed.append(f"{r['name']}: {r['ratio']:.2f} x {what}, at most {r['most']:.3g}")
        if args.within and r["vs"] is not None and r["vs"] > args.within:
            failed.append(f"{r['name']}: {r['vs']:.2f} x {args.vs}, at most {r['vs_most']:g}")
    print()
    for f in failed:
        print(f"MISS {f}")
    if (args.check or args.within) and not failed:
        checked = ["peak memory", "the ratios to the floors"] if args.check else []
        if args.check and args.guard != 1:
            checked[-1] += f" (targets x {args.guard:g})"
        if args.within:
            checked.append(f"the ratios to {args.vs}")
        print(f"targets met with {library}: {', '.join(checked)}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
