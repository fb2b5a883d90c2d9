#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The mutation run that tests/mutation/run.sh starts; its header says how to use it.
import argparse
import fnmatch
import glob
import hashlib
import json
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
EQUIVALENT = "tests/mutation/equivalent.txt"
DEFAULT, WINDOWS = "default", "windows"

# --- The mutants ---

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
# A line that starts one of these is no simple statement to delete.
NOT_SIMPLE = re.compile(
    r"\s*(?:(?:while|for|if|else|do|switch|case|return|using|typedef|template|namespace|"
    r"public|private|protected)\b"
    # A declaration: a type's keyword, or a type's name then the declared name.
    r"|(?:const|constexpr|static|auto|unsigned|signed|long|short|int|char|bool|float|double|"
    r"void|struct|class)\b|[\w:]+(?:<[^;]*>)?\s*[*&]*\s+[*&]?\w+\s*(?:[=;{(\[]|$))")
CONTROL = re.compile(r"\s*(?:\}\s*)?(?:if|else|for|while|do)\b")


def code_only(text):
    """The text with comments and preprocessor lines blanked, and literals made a run of _ that
    no mutant touches, every other byte where it was."""
    def blank(m):
        return re.sub(r"[^\n]", "_" if m.group(0)[0] in "\"'" else " ", m.group(0))
    return re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\''
                  r'|^[ \t]*#[^\n]*', blank, text, flags=re.S | re.M)


def windows_lines(text):
    """The numbers of the lines that only a build for Windows compiles. The file has
    #ifdef _WIN32 ... #else ... #endif, and other #ifdef and #ifndef within, and no more."""
    found, open_ = set(), []  # per open #if: True for Windows', False for POSIX', else None
    for number, line in enumerate(text.split("\n"), 1):
        m = re.match(r"\s*#\s*(\w*)(.*)", line)
        if not m:
            if True in open_:
                found.add(number)
            continue
        kind, condition = m.group(1), m.group(2).strip()
        if not re.fullmatch(r"if|ifn?def|elif\w*|else|endif", kind):
            continue
        if kind in ("ifdef", "ifndef") and condition == "_WIN32":
            open_.append(kind == "ifdef")
        elif "_WIN" in condition or (kind.startswith("elif") and open_ and open_[-1] is not None):
            sys.exit(f"{SOURCE}:{number}: {line.strip()}: the mutation tool knows only "
                     "#ifdef _WIN32, #ifndef _WIN32 and #else of Windows' code")
        elif kind.startswith("if"):
            open_.append(None)
        elif kind == "else" and open_[-1] is not None:
            open_[-1] = not open_[-1]
        elif kind == "endif":
            open_.pop()
    return found


def closing(code, start, open_, close):
    """The offset just past the bracket that closes the one at start."""
    depth = 0
    for i in range(start, len(code)):
        depth += {open_: 1, close: -1}.get(code[i], 0)
        if depth == 0:
            return i + 1
    return len(code)


FUNCTION = re.compile(r"(?P<returns>[^=()]*?)(?P<name>(?:\w+::)*~?\w+)\s*\((?P<rest>.*)", re.S)
TYPE = re.compile(r"\s*(?:class|struct|union|enum(?:\s+class)?)\s+(\w+)[^()]*", re.S)


def definitions(code):
    """Each function, class, struct, union and enum: (name, first line, last line, returns
    bool), a member's name as Class::f."""
    found = []
    line_of = lambda offset: code.count("\n", 0, offset) + 1

    def scan(start, end, scope):
        head = i = start
        while i < end:
            c = code[i]
            if c == "(":
                i = closing(code, i, "(", ")")
                continue
            if c in ";}" or (c == ":" and re.fullmatch(r"\s*(?:public|protected|private)\s*",
                                                       code[head:i])):
                head = i + 1
            elif c == "{":
                body = closing(code, i, "{", "}")
                text = re.sub(r"^\s*template\s*<[^<>]*>", "", code[head:i])
                first = head + len(code[head:i]) - len(code[head:i].lstrip())
                space = re.fullmatch(r"\s*namespace\s*(\w*)\s*", text)
                type_ = TYPE.fullmatch(text)
                f = FUNCTION.fullmatch(text)
                if space:
                    scan(i + 1, body - 1, scope + [space.group(1)] * bool(space.group(1)))
                elif type_:
                    path = scope + [type_.group(1)]
                    found.append(("::".join(path), first, body, False))
                    if not text.lstrip().startswith("enum"):
                        scan(i + 1, body - 1, path)
                elif f and f.group("name") not in ("if", "for", "while", "switch"):
                    if re.search(r"\)[^()]*:(?!:)", f.group("rest")) and re.search(r"[\w>]\s*$",
                                                                                   text):
                        i = body  # a brace of a constructor's initializer: the body is to come
                        continue
                    returns = re.sub(r"\b(?:static|inline|constexpr|virtual)\b", "",
                                     f.group("returns")).strip()
                    found.append(("::".join(scope + [f.group("name")]), first, body,
                                  returns == "bool"))
                head = i = body
                continue
            i += 1

    scan(0, len(code), [])
    return [(name, line_of(first), line_of(end - 1), bool_) for name, first, end, bool_ in found]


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


class Mutant:
    def __init__(self, number, line, mutated, preset, in_):
        self.number, self.mutated, self.preset = number, mutated, preset
        self.key = (in_, line.strip(), mutated.strip())

    def where(self):
        return f"{SOURCE}:{self.number}" + (" (windows)" if self.preset == WINDOWS else "")

    def __str__(self):
        return f"{self.where()}: {self.key[1]} -> {self.key[2]}"

    def entry(self):
        """The mutant as an entry of the list, its reason to be written."""
        return (f"# {self.where()}\nin: {self.key[0]}\nline: {self.key[1]}\nmutant: {self.key[2]}"
                "\nwhy:\n")


def make_mutants(text, found):
    """Every mutant of the file, each in the innermost of the definitions found around it, or
    in - outside them all."""
    innermost, bool_lines = {}, set()
    for name, first, last, returns_bool in sorted(found, key=lambda d: d[2] - d[1], reverse=True):
        innermost.update((n, name) for n in range(first, last + 1))
        if returns_bool:
            bool_lines.update(range(first, last + 1))
    on_windows = windows_lines(text)
    lines = text.split("\n")
    seen = set()
    for number, column, length, replacement in line_mutants(text, code_only(text), bool_lines):
        line = lines[number - 1]
        mutated = line[:column] + replacement + line[column + length:]
        if (number, mutated) not in seen:
            seen.add((number, mutated))
            yield Mutant(number, line, mutated, WINDOWS if number in on_windows else DEFAULT,
                         innermost.get(number, "-"))


def selection(found, where):
    """The line numbers that the names and ranges in where select, or None for all, and what
    each of where picked, to show."""
    if not where:
        return None, ["the whole file"]
    wanted, shown = set(), []
    for w in where:
        m = re.fullmatch(r"(\d+)(?:-(\d+))?", w)
        if m:
            first, last = int(m.group(1)), int(m.group(2) or m.group(1))
            wanted.update(range(first, last + 1))
            shown.append(f"lines {first}-{last}")
            continue
        picked = [d for d in found if fnmatch.fnmatchcase(d[0], w)
                  or fnmatch.fnmatchcase(d[0].split("::")[-1], w)]
        if not picked:
            sys.exit(f"{w}: no such function or type; there are: "
                     + " ".join(sorted({d[0] for d in found})))
        for name, first, last, _ in picked:
            wanted.update(range(first, last + 1))
            shown.append(f"{name}: lines {first}-{last}")
    return wanted, shown


# --- The list of equivalent mutants ---

def read_list(path):
    """The list's entries: {(in, line, mutant): where the entry is}. An entry is a paragraph of
    in:, line:, one or more mutant: and why:, whose text may go on in indented lines."""
    entries = {}
    with open(path) as f:
        lines = f.read().split("\n") + [""]
    fields, first = {}, 0
    for number, line in enumerate(lines, 1):
        if line.startswith("#"):
            continue
        if line.strip():
            first = first or number
            if m := re.fullmatch(r"(in|line|mutant|why):\s*(.*?)\s*", line):
                fields.setdefault(m.group(1), []).append(m.group(2))
            elif line[0].isspace() and "why" in fields:
                fields["why"][-1] += " " + line.strip()
            else:
                sys.exit(f"{path}:{number}: expected in:, line:, mutant: or why:, not: {line}")
            continue
        if not fields:
            continue
        one = all(len(fields.get(name, [])) == 1 for name in ("in", "line", "why"))
        if not one or "mutant" not in fields or not all(sum(fields.values(), [])):
            sys.exit(f"{path}:{first}: an entry has one in:, one line:, one or more mutant: "
                     "and one why:, none of them empty")
        for mutant in fields["mutant"]:
            entries[fields["in"][0], fields["line"][0], mutant] = f"{path}:{first}"
        fields, first = {}, 0
    return entries


def stale(entries, mutants):
    """The entries of mutants that the file no longer gives, each said."""
    made = {m.key for m in mutants}
    return [f"{where}: stale, no such mutant today: in {key[0]}: {key[1]} -> {key[2]}"
            for key, where in entries.items() if key not in made]


# --- The builds ---

def preset_value(kind, name, get):
    """What get finds in the preset, or in those it inherits, first found first."""
    with open(os.path.join(ROOT, "CMakePresets.json")) as f:
        presets = {p["name"]: p for p in json.load(f)[kind]}
    p = presets[name]
    if (value := get(p)) is not None:
        return value
    inherits = p.get("inherits", [])
    for parent in [inherits] if isinstance(inherits, str) else inherits:
        if (value := preset_value(kind, parent, get)) is not None:
            return value
    return None


def build_folder(copy, preset):
    folder = preset_value("configurePresets", preset, lambda p: p.get("binaryDir"))
    return folder.replace("${sourceDir}", copy).replace("${presetName}", preset)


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
        return None, p.communicate()[0]
    finally:
        with LOCK:
            RUNNING.discard(p)


def stop(p):
    """Ends p and what it started: the tests and their programs, or ninja and its compilers."""
    os.killpg(p.pid, signal.SIGTERM)
    try:
        p.wait(5)
    except subprocess.TimeoutExpired:
        pass
    try:
        os.killpg(p.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def digests(folder):
    """Each program built in folder, libro and the tests, by the SHA-256 of its bytes, as
    CMake's file API lists them."""
    reply = os.path.join(folder, ".cmake", "api", "v1", "reply")
    with open(max(glob.glob(os.path.join(reply, "index-*.json")))) as f:
        model = json.load(f)["reply"]["codemodel-v2"]["jsonFile"]
    with open(os.path.join(reply, model)) as f:
        targets = json.load(f)["configurations"][0]["targets"]
    found = {}
    for target in targets:
        with open(os.path.join(reply, target["jsonFile"])) as f:
            target = json.load(f)
        for artifact in target.get("artifacts", []) if target["type"] == "EXECUTABLE" else []:
            path = os.path.join(folder, artifact["path"])
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    found[artifact["path"]] = hashlib.sha256(f.read()).hexdigest()
    return found


def put_source(copy, text):
    """Writes the source into copy, stamped with the precise time: the file system's own stamp
    comes from the kernel's coarser clock and could equal that of the objects just built, which
    ninja would then take as up to date."""
    path = os.path.join(copy, SOURCE)
    with open(path, "w") as f:
        f.write(text)
    now = time.time_ns()
    os.utime(path, ns=(now, now))


def test_jobs(preset, jobs):
    """The test preset's parallelism, shared by the mutants that run at once."""
    wanted = preset_value("testPresets", preset, lambda p: p.get("execution", {}).get("jobs"))
    return max(1, (wanted or 1) // jobs)


def first_failure(output):
    m = re.search(r"The following tests FAILED:\s*\n\s*\d+ - (\S+)", output)
    return m.group(1) if m else None


def prepare(copy, preset, build_jobs, jobs, original):
    """Brings the scratch copy up to the tracked files of the work tree, and its build for the
    preset up to today's code, twice, so that a build that is not the same bytes every time
    shows; gives the programs' digests and how long the tests took. Files already the same keep
    their times, so that the last run's build is reused."""
    listed = subprocess.run(["git", "-c", f"safe.directory={ROOT}", "ls-files", "-z"], cwd=ROOT,
                            capture_output=True)
    if listed.returncode != 0:
        sys.exit("git ls-files failed, and the scratch copies hold the files it lists:\n"
                 + listed.stderr.decode())
    for path in filter(None, listed.stdout.decode().split("\0")):
        source, target = os.path.join(ROOT, path), os.path.join(copy, path)
        if not os.path.isfile(source):
            continue
        if os.path.isfile(target):
            with open(source, "rb") as a, open(target, "rb") as b:
                if a.read() == b.read():
                    continue
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy(source, target)  # a new time, so that the build sees the change
    folder = build_folder(copy, preset)
    query = os.path.join(folder, ".cmake", "api", "v1", "query")
    os.makedirs(query, exist_ok=True)
    open(os.path.join(query, "codemodel-v2"), "w").close()
    status, output = run(["cmake", "--preset", preset], copy)
    if status != 0:
        sys.exit(f"{copy}: cmake --preset {preset} failed:\n{output}")
    built = []
    for attempt in range(2):
        if attempt:
            put_source(copy, original)
        status, output = run(["cmake", "--build", "--preset", preset, "-j", str(build_jobs)], copy)
        if status != 0:
            sys.exit(f"{copy}: the {preset} build of today's code failed:\n{output}")
        built.append(digests(folder))
    if built[0] != built[1]:
        differ = [p for p in built[0].keys() | built[1].keys() if built[0].get(p) != built[1].get(p)]
        sys.exit(f"{folder}: two builds of today's code gave other bytes in {' '.join(differ)}: "
                 "something there holds a time or a path that changes, and no mutant could be "
                 "told to be the same program")
    command = ["ctest", "--preset", preset, "-j", str(test_jobs(preset, jobs))]
    started = time.monotonic()
    status, output = run(command, copy, 1800)
    seconds = time.monotonic() - started
    if status is None:
        sys.exit(f"{copy}: the {preset} tests of today's code ran for half an hour, and were "
                 "stopped:\n" + output[-3000:])
    if status != 0 and run(command, copy, 1800)[0] != 0:
        sys.exit(f"{copy}: the {preset} tests fail on today's code; a mutation run needs them "
                 "passing:\n" + output[-3000:])
    return built[0], seconds


def test_mutant(copy, preset, limit, jobs):
    """The tests' verdict on the mutant built in copy. A failure that does not come again when
    its test runs alone was the test's own, and the tests run once more."""
    command = ["ctest", "--preset", preset, "-j", str(jobs)]
    for attempt in range(2):
        status, output = run(command + ["--stop-on-failure"], copy, limit)
        if status is None:
            return "killed (time limit)"
        if status == 0:
            return "survived"
        failed = first_failure(output)
        # A failure that names no test, such as a test program that cannot list its tests,
        # is no flake.
        if failed is None or run(command + ["-R", f"^{re.escape(failed)}$"], copy, limit)[0]:
            return f"killed by {failed or 'the tests'}"
    return f"killed by {failed} (not every time)"


# --- The run ---

def main():
    # A mutant that only warns is no fault: warnings stay warnings here, whatever CI sets.
    os.environ.pop("LIBRO_WERROR", None)
    parser = argparse.ArgumentParser(prog="tests/mutation/run.sh")
    parser.add_argument("where", nargs="*")
    parser.add_argument("-j", "--jobs", type=int, default=1)
    parser.add_argument("--timeout", type=float)
    parser.add_argument("--scratch", default=os.path.join(ROOT, "build-mutation"))
    parser.add_argument("--log")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--stale", action="store_true")
    parser.add_argument("--equivalent", default=os.path.join(ROOT, EQUIVALENT))
    args = parser.parse_args()

    with open(os.path.join(ROOT, SOURCE)) as f:
        original = f.read()
    found = definitions(code_only(original))
    every = list(make_mutants(original, found))
    listed = read_list(args.equivalent)
    old = stale(listed, every)
    if args.stale:
        print("\n".join(old) or f"{len(listed)} equivalent mutants listed, none stale")
        return 1 if old else 0
    wanted, shown = selection(found, args.where)
    mutants = [m for m in every if wanted is None or m.number in wanted]
    presets = sorted({m.preset for m in mutants}, key=[DEFAULT, WINDOWS].index)
    counted = (f"{len(mutants)} mutants, {sum(m.preset == WINDOWS for m in mutants)} of them "
               f"in Windows-only code, {sum(m.key in listed for m in mutants)} listed as "
               "equivalent")
    if args.list:
        for line in shown:
            print("Selected: " + line)
        for m in mutants:
            print(f"{m}{'  (listed as equivalent)' if m.key in listed else ''}")
        print("\n".join([counted] + old))
        return 0
    if not mutants:
        sys.exit(counted)

    # MinGW-w64's linker writes the time into every program it links, unless this fixes it.
    os.environ.setdefault("SOURCE_DATE_EPOCH", "0")
    args.scratch = os.path.abspath(args.scratch)
    args.log = args.log or os.path.join(args.scratch, "log.txt")
    os.makedirs(os.path.dirname(os.path.abspath(args.log)), exist_ok=True)
    log = open(args.log, "w")

    # On a terminal, a line of its own counts the mutants tried.
    counter = "\r\033[K" if sys.stdout.isatty() else ""

    def say(message, shown=True):
        with LOCK:
            if shown:
                print(counter + message, flush=True)
            if counter and message.startswith("["):
                print(f"{counter}{message[:message.index(']') + 1]}", end="", flush=True)
            log.write(message + "\n")
            log.flush()

    # Only two files recompile per mutant, libro and the tests that include it.
    build_jobs = 2 if args.jobs == 1 else 1
    copies = [os.path.join(args.scratch, f"copy-{i}") for i in range(args.jobs)]
    say(f"{counted}; preparing {len(copies)} scratch cop{'y' if len(copies) == 1 else 'ies'} "
        f"in {args.scratch}, for the {' and '.join(presets)} preset")
    # A copy's presets one after the other, since each build of today's code writes the source.
    with ThreadPoolExecutor(len(copies)) as pool:
        baselines = {(c, p): b for c, done in zip(copies, pool.map(
            lambda c: [prepare(c, p, build_jobs, args.jobs, original) for p in presets], copies))
            for p, b in zip(presets, done)}
    limits = {p: args.timeout or 60 + 3 * max(baselines[c, p][1] for c in copies)
              for p in presets}
    say("A mutant's tests are stopped after "
        + ", ".join(f"{limits[p]:.0f} s under the {p} preset" for p in presets))

    free = list(copies)
    results = []
    started = time.monotonic()
    lines = original.split("\n")

    def try_mutant(index, m):
        with LOCK:
            copy = free.pop()
        try:
            put_source(copy, "\n".join(lines[:m.number - 1] + [m.mutated] + lines[m.number:]))
            if run(["cmake", "--build", "--preset", m.preset, "-j", str(build_jobs)], copy)[0]:
                verdict = "not compiled"
            elif digests(build_folder(copy, m.preset)) == baselines[copy, m.preset][0]:
                verdict = "same program"  # no test can tell it from today's code
            else:
                verdict = test_mutant(copy, m.preset, limits[m.preset],
                                      test_jobs(m.preset, args.jobs))
        finally:
            with LOCK:
                free.append(copy)
        if STOPPING.is_set():
            return  # its commands were cut short: no verdict
        if verdict == "survived" and m.key in listed:
            verdict = "survived, listed as equivalent"
        if verdict.startswith("killed") and m.key in listed:
            verdict += ", though listed as equivalent"
        say(f"[{index}/{len(mutants)} {time.monotonic() - started:.0f} s] {verdict}: {m}",
            verdict == "survived" or verdict.endswith("equivalent"))
        with LOCK:
            results.append((index, verdict, m))

    pool = ThreadPoolExecutor(len(copies))
    try:
        list(pool.map(try_mutant, range(1, len(mutants) + 1), mutants))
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
            put_source(copy, original)

    results.sort(key=lambda r: r[0])
    count = lambda prefix: sum(v.startswith(prefix) for _, v, _ in results)
    killed, survived, known = count("killed"), count("survived"), count("survived, listed")
    new = survived - known
    say(f"\n{killed} killed, {new} survived, {known} survived as listed equivalent, "
        f"{count('not compiled')} not compiled, {count('same program')} compiled to the same "
        f"programs, in {time.monotonic() - started:.0f} s")
    if killed + new:
        say(f"Score: {killed}/{killed + new} = {100 * killed / (killed + new):.1f} %, "
            "killed / (killed + survivors not listed as equivalent)")
    wrong = [m for _, v, m in results if v.startswith("killed") and m.key in listed]
    if wrong:
        say("\nKilled, but listed as equivalent in " + args.equivalent + ": the entry is wrong")
        for m in wrong:
            say(f"{listed[m.key]}: {m}")
    if new:
        say(f"\nSurvivors not in {args.equivalent}: a test should kill each, or an entry say "
            "why none can\n")
        say("\n".join(m.entry() for _, v, m in results if v == "survived"))
    if old:
        say("\n" + "\n".join(old))
    say(f"Log: {args.log}")
    return 1 if new or wrong else 0


if __name__ == "__main__":
    sys.exit(main())
