#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The mutation run that tests/mutation/run.sh starts; its header says how to use it.
import argparse
import fnmatch
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SOURCE = "src/Record-Libro-SOTTORECORD-SOTTOPROGRAMMI-main.cpp"
SCRATCH = os.path.join(ROOT, "build-mutation")
PROGRAM = "build/libro"

# Replacements of a binary operator, one mutant each: a relation's bound moved and its negation.
BINARY = {
    "<": ["<=", ">="], "<=": ["<", ">"], ">": [">=", "<="], ">=": [">", "<"],
    "==": ["!="], "!=": ["=="], "&&": ["||"], "||": ["&&"],
    "+": ["-"], "-": ["+"], "*": ["/"], "/": ["*"],
    "+=": ["-="], "-=": ["+="], "*=": ["/="], "/=": ["*="],
    "&": ["|"], "|": ["&"], "&=": ["|="], "|=": ["&="],
    "<<": [">>"], ">>": ["<<"], "<<=": [">>="], ">>=": ["<<="],
}
TOKEN = re.compile(
    r"(?P<num>\.?\d(?:[\w.']|[eEpP][+-])*)|(?P<id>[A-Za-z_]\w*)"
    r"|(?P<op><<=|>>=|->\*|->|<<|>>|<=|>=|==|!=|&&|\|\||\+\+|--|[-+*/&|]=|[-+*/<>!&|=])")
INTEGER = re.compile(r"(0[xX][0-9a-fA-F]+|[1-9]\d*|0)([uUlL]*)$")
KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "catch", "do", "else"}
# A line that starts one of these is no simple statement to delete.
NOT_SIMPLE = re.compile(
    r"\s*(?:(?:while|for|if|else|do|switch|case|return|using|typedef|template|namespace|"
    r"public|private|protected)\b"
    # A declaration: a type's keyword, or a type's name then the declared name.
    r"|(?:const|constexpr|static|auto|unsigned|signed|long|short|int|char|bool|float|double|"
    r"void|struct|class)\b|[\w:]+(?:<[^;]*>)?\s*[*&]*\s+[*&]?\w+\s*(?:[=;{(\[]|$))")
CONTROL = re.compile(r"\s*(?:\}\s*)?(?:if|else|for|while|do)\b")


def blank(match):
    """Comments become blank space, literals a name that no mutant touches."""
    fill = " " if match.group(0)[0] == "/" else "_"
    return re.sub(r"[^\n]", fill, match.group(0))


def code_only(text):
    """The text with comments, string and character literals and preprocessor lines blanked,
    every other byte where it was."""
    text = re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', blank, text,
                  flags=re.S)
    return re.sub(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", lambda m: re.sub(r"[^\n]", " ", m.group(0)),
                  text, flags=re.M)


def closing(code, start, open_, close):
    """The offset just past the bracket that closes the one at start."""
    depth = 0
    for i in range(start, len(code)):
        depth += {open_: 1, close: -1}.get(code[i], 0)
        if depth == 0:
            return i + 1
    return len(code)


def definitions(code):
    """Each function and class defined: (name, first line, last line, returns bool)."""
    found = []
    line_of = lambda offset: code.count("\n", 0, offset) + 1
    for m in re.finditer(r"\b(?:class|struct)\s+(\w+)\s*[:{]|\b(\w+)\s*\(", code):
        name = m.group(1) or m.group(2)
        if name in KEYWORDS:
            continue
        start_of_line = code.rfind("\n", 0, m.start()) + 1
        head = code[start_of_line:m.start()]
        if m.group(2):
            # A definition's name has at most its type before it on the line.
            if not re.fullmatch(r"[\w:<>,*&\s]*", head):
                continue
            after = closing(code, m.end() - 1, "(", ")")
            if not re.match(r"\s*(?:(?:const|override|noexcept)\b\s*)*(?:\{|:(?!:))", code[after:]):
                continue
        body = code.index("{", m.start())
        returns_bool = re.fullmatch(r"\s*(?:static\s+|inline\s+)*bool\s*", head) is not None
        found.append((name, line_of(m.start()), line_of(closing(code, body, "{", "}") - 1),
                      returns_bool))
    return found


def line_mutants(text, code, bool_lines):
    """Yields (line number, column, length, replacement) for every mutant of every line."""
    previous = ""
    for number, (line, cline) in enumerate(zip(text.split("\n"), code.split("\n")), 1):
        for t in TOKEN.finditer(cline):
            s, e = t.start(), t.end()
            before = cline[s - 1] if s > 0 else " "
            after = cline[e] if e < len(cline) else " "
            if t.lastgroup == "num":
                m = INTEGER.match(t.group())
                if not m:
                    continue
                digits, suffix = m.groups()
                value = int(digits, 0)
                for v in [value + 1] + ([value - 1] if value > 0 else []):
                    shown = str(v)
                    if digits[:2].lower() == "0x":
                        form = "0%d%s" % (len(digits) - 2, "X" if digits.upper() == digits else "x")
                        shown = digits[:2] + format(v, form)
                    yield number, s, e - s, shown + suffix
            elif t.lastgroup == "id" and t.group() in ("true", "false"):
                yield number, s, e - s, "false" if t.group() == "true" else "true"
            elif t.group() in BINARY and before == " " and after == " " and not re.match(
                    r"\s*[])},;[]", cline[e:]):
                for r in BINARY[t.group()]:
                    yield number, s, e - s, r
            elif t.group() in ("++", "--"):
                yield number, s, e - s, "--" if t.group() == "++" else "++"
            elif t.group() in ("!", "-") and after not in " =" and before in " (":
                yield number, s, e - s, ""  # a negation or a minus dropped
        stripped = cline.strip()
        # A whole simple statement, which starts and ends on this line, becomes an empty one.
        starts = previous.endswith((";", "{", "}")) or (
            CONTROL.match(previous) and previous.endswith((")", "else", "do")))
        if (stripped.endswith(";") and starts and not NOT_SIMPLE.match(cline)
                and not stripped.startswith("}")
                and stripped.count("(") == stripped.count(")")):
            s = cline.index(stripped[0])
            yield number, s, len(stripped), "{}"
        r = re.match(r"(\s*return )(.+);\s*$", cline)
        if r and number in bool_lines and not r.group(2).startswith("!"):
            expression = line[r.end(1):r.end(2)]
            yield number, r.end(1), len(expression), "!(" + expression + ")"
        if stripped:
            previous = stripped


def make_mutants(text, wanted):
    """Each mutant as (line number, the original line, the mutated line, the mutated text)."""
    code = code_only(text)
    bool_lines = set()
    for _, first, last, returns_bool in definitions(code):
        if returns_bool:
            bool_lines.update(range(first, last + 1))
    lines = text.split("\n")
    seen = set()
    for number, column, length, replacement in line_mutants(text, code, bool_lines):
        if wanted is not None and number not in wanted:
            continue
        line = lines[number - 1]
        mutated = line[:column] + replacement + line[column + length:]
        if (number, mutated) in seen:
            continue
        seen.add((number, mutated))
        yield number, line.strip(), mutated.strip(), "\n".join(
            lines[:number - 1] + [mutated] + lines[number:])


def wanted_lines(text, where):
    """The line numbers that the names and ranges in where select, or None for all."""
    if not where:
        return None
    found = definitions(code_only(text))
    wanted = set()
    for w in where:
        m = re.fullmatch(r"(\d+)(?:-(\d+))?", w)
        if m:
            wanted.update(range(int(m.group(1)), int(m.group(2) or m.group(1)) + 1))
            continue
        spans = [(first, last) for name, first, last, _ in found if fnmatch.fnmatchcase(name, w)]
        if not spans:
            names = sorted({name for name, *_ in found})
            sys.exit(f"{w}: no such function or class; there are: {' '.join(names)}")
        for first, last in spans:
            wanted.update(range(first, last + 1))
    return wanted


RUNNING = set()
LOCK = threading.Lock()
STOPPING = threading.Event()


def run(command, cwd, limit=None):
    """Runs command in its own process group: (status, output), status None past the limit."""
    with LOCK:
        if STOPPING.is_set():
            return -1, "interrupted"
        p = subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             text=True, errors="replace", start_new_session=True)
        RUNNING.add(p)
    try:
        output, _ = p.communicate(timeout=limit)
        return p.returncode, output
    except subprocess.TimeoutExpired:
        stop(p)
        output, _ = p.communicate()
        return None, output
    finally:
        with LOCK:
            RUNNING.discard(p)


def stop(p):
    """Ends p and what it started: the tests and their programs, or ninja, which passes the
    signal on to the compilers it runs in groups of their own."""
    os.killpg(p.pid, signal.SIGTERM)
    try:
        p.wait(5)
    except subprocess.TimeoutExpired:
        pass
    try:
        os.killpg(p.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def digest(copy):
    with open(os.path.join(copy, PROGRAM), "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def prepare(copy, build_jobs):
    """Brings the scratch copy up to the tracked files of the work tree, configured and built.
    Files already the same keep their times, so that the last run's build is reused."""
    tracked = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, check=True,
                             capture_output=True).stdout.decode().split("\0")
    for path in filter(None, tracked):
        source, target = os.path.join(ROOT, path), os.path.join(copy, path)
        if not os.path.isfile(source):
            continue
        if os.path.isfile(target):
            with open(source, "rb") as a, open(target, "rb") as b:
                if a.read() == b.read():
                    continue
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy(source, target)  # a new time, so that the build sees the change
    # Written anew, in case a run was killed while a mutant stood in its place.
    shutil.copy(os.path.join(ROOT, SOURCE), os.path.join(copy, SOURCE))
    # Warnings are not errors here: a mutant that only warns is still a program.
    status, output = run(["cmake", "--preset", "default", "-DLIBRO_WERROR=OFF"], copy)
    if status != 0:
        sys.exit(f"{copy}: cmake --preset default failed:\n{output}")
    status, output = run(["cmake", "--build", "--preset", "default", "-j", str(build_jobs)], copy)
    if status != 0:
        sys.exit(f"{copy}: the build of today's code failed:\n{output}")
    started = time.monotonic()
    status, output = run(["ctest", "--preset", "default"], copy)
    seconds = time.monotonic() - started
    if status != 0 and run(["ctest", "--preset", "default"], copy)[0] != 0:
        sys.exit(f"{copy}: the tests fail on today's code; a mutation run needs them passing:\n"
                 + output[-3000:])
    if status != 0:
        print(f"{copy}: {first_failure(output)} failed once on today's code, then passed",
              flush=True)
    slow = [name for name, took in re.findall(r"Test +#\d+: (\S+) .*?\s([\d.]+) sec", output)
            if float(took) >= 0.5]
    return digest(copy), seconds, slow


def first_failure(output):
    m = re.search(r"The following tests FAILED:\s*\n\s*\d+ - (\S+)", output)
    return m.group(1) if m else "?"


def test_mutant(copy, limit, slow):
    """The verdict of the tests on the mutant built in copy. The tests that were slow on
    today's code run last, since most mutants fail a quick one. A failure that does not come
    again when its test runs alone was the test's own, and the tests run once more."""
    command = ["ctest", "--preset", "default", "--stop-on-failure"]
    passes = [[]]
    if slow:
        pattern = "^(" + "|".join(map(re.escape, slow)) + ")$"
        passes = [["-E", pattern], ["-R", pattern]]
    for attempt in range(2):
        for selection in passes:
            status, output = run(command + selection, copy, limit)
            if status != 0:
                break
        if status is None:
            return "killed (time limit)"
        if status == 0:
            return "survived"
        failed = first_failure(output)
        again, _ = run(["ctest", "--preset", "default", "-R", "^" + re.escape(failed) + "$"],
                       copy, limit)
        if again != 0:
            return "killed by " + failed
    return "killed by " + failed + " (not every time)"


def main():
    parser = argparse.ArgumentParser(prog="tests/mutation/run.sh")
    parser.add_argument("where", nargs="*")
    parser.add_argument("-j", "--jobs", type=int, default=1)
    parser.add_argument("--timeout", type=float)
    parser.add_argument("--scratch", default=SCRATCH)
    parser.add_argument("--log")
    parser.add_argument("--list", action="store_true")
    args = parser.parse_args()

    with open(os.path.join(ROOT, SOURCE)) as f:
        original = f.read()
    mutants = list(make_mutants(original, wanted_lines(original, args.where)))
    if args.list:
        for number, before, after, _ in mutants:
            print(f"{SOURCE}:{number}: {before} -> {after}")
        print(f"{len(mutants)} mutants")
        return 0

    args.scratch = os.path.abspath(args.scratch)
    args.log = args.log or os.path.join(args.scratch, "log.txt")
    os.makedirs(os.path.dirname(os.path.abspath(args.log)), exist_ok=True)
    log = open(args.log, "w")

    def say(message):
        with LOCK:
            print(message, flush=True)
            log.write(message + "\n")
            log.flush()

    # Only two files recompile per mutant, libro and the tests that include it.
    build_jobs = 2 if args.jobs == 1 else 1
    copies = [os.path.join(args.scratch, f"copy-{i}") for i in range(args.jobs)]
    say(f"Preparing {len(copies)} scratch cop{'y' if len(copies) == 1 else 'ies'} "
        f"in {args.scratch}")
    with ThreadPoolExecutor(len(copies)) as pool:
        baselines = dict(zip(copies, pool.map(lambda c: prepare(c, build_jobs), copies)))
    slowest = max(seconds for _, seconds, _ in baselines.values())
    limit = args.timeout or 60 + 3 * slowest
    say(f"{len(mutants)} mutants of {SOURCE}; today's tests take {slowest:.0f} s, "
        f"a mutant's tests are stopped after {limit:.0f} s")

    free = list(copies)
    results = []
    started = time.monotonic()

    def try_mutant(index_mutant):
        index, (number, before, after, text) = index_mutant
        with LOCK:
            copy = free.pop()
        try:
            with open(os.path.join(copy, SOURCE), "w") as f:
                f.write(text)
            build = ["cmake", "--build", "--preset", "default", "-j", str(build_jobs)]
            # libro alone first: when it is the same program, the tests can tell nothing.
            status, _ = run(build + ["--target", "libro"], copy)
            if status == 0 and digest(copy) == baselines[copy][0]:
                verdict = "same program"
            elif status != 0 or run(build, copy)[0] != 0:
                verdict = "not compiled"
            else:
                verdict = test_mutant(copy, limit, baselines[copy][2])
        finally:
            with LOCK:
                free.append(copy)
        if STOPPING.is_set():
            return  # its commands were cut short: no verdict
        elapsed = time.monotonic() - started
        say(f"[{index}/{len(mutants)} {elapsed:.0f} s] {verdict}: {SOURCE}:{number}: "
            f"{before} -> {after}")
        with LOCK:
            results.append((index, verdict, number, before, after))

    pool = ThreadPoolExecutor(len(copies))
    try:
        list(pool.map(try_mutant, enumerate(mutants, 1)))
    except KeyboardInterrupt:
        say(f"\nStopped: what follows is of the {len(results)} mutants tried")
    finally:
        # On Ctrl-C: no new mutant, nor a new command for those under way.
        pool.shutdown(wait=False, cancel_futures=True)
        with LOCK:
            STOPPING.set()
            for p in RUNNING:
                stop(p)
        pool.shutdown(wait=True)
        for copy in copies:
            with open(os.path.join(copy, SOURCE), "w") as f:
                f.write(original)

    results.sort()
    count = lambda prefix: sum(1 for _, v, *_ in results if v.startswith(prefix))
    killed, survived = count("killed"), count("survived")
    say(f"\n{killed} killed, {survived} survived, {count('not compiled')} not compiled, "
        f"{count('same program')} compiled to the same program, "
        f"in {time.monotonic() - started:.0f} s")
    if killed + survived:
        say(f"Score: {killed}/{killed + survived} = {100 * killed / (killed + survived):.1f} %")
    if survived:
        say("Survivors:")
    for _, verdict, number, before, after in results:
        if verdict == "survived":
            say(f"{SOURCE}:{number}: {before} -> {after}")
    say(f"Log: {args.log}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
