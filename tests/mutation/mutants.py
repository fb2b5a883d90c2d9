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
SCRATCH = os.path.join(ROOT, "build-mutation")
DEFAULT, WINDOWS = "default", "windows"
POSIX = "posix"  # no preset: where _WIN32 is not defined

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


def blank(match):
    """Comments become blank space, literals a name that no mutant touches."""
    fill = " " if match.group(0)[0] == "/" else "_"
    return re.sub(r"[^\n]", fill, match.group(0))


def without_comments(text):
    """The text with comments, string and character literals blanked, every other byte where
    it was."""
    return re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', blank, text,
                  flags=re.S)


DIRECTIVE = re.compile(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", re.M)


def code_only(text):
    """without_comments, with the preprocessor lines blanked too."""
    return DIRECTIVE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), without_comments(text))


def closing(code, start, open_, close):
    """The offset just past the bracket that closes the one at start."""
    depth = 0
    for i in range(start, len(code)):
        depth += {open_: 1, close: -1}.get(code[i], 0)
        if depth == 0:
            return i + 1
    return len(code)


# --- Which build compiles a line ---

WINDOWS_MACRO = r"(?:defined\s*\(\s*_WIN(?:32|64)\s*\)|defined\s+_WIN(?:32|64)|_WIN(?:32|64))"


def unwrapped(condition):
    condition = condition.strip()
    while condition.startswith("(") and closing(condition, 0, "(", ")") == len(condition):
        condition = condition[1:-1].strip()
    return condition


def split_at(condition, operator):
    """The operands of operator at the top level of condition."""
    parts, depth, start = [], 0, 0
    for i, c in enumerate(condition):
        depth += {"(": 1, ")": -1}.get(c, 0)
        if depth == 0 and condition.startswith(operator, i):
            parts.append(condition[start:i])
            start = i + len(operator)
    return parts + [condition[start:]]


def platform(condition, holds):
    """What an #if's condition, where it holds (or fails), says of the system: WINDOWS, POSIX
    or None for nothing."""
    condition = unwrapped(condition)
    for operator in ("||", "&&"):
        parts = split_at(condition, operator)
        if len(parts) > 1:
            said = {platform(p, holds) for p in parts}
            # Where every operand holds (or every one fails), what any of them says is so;
            # where only one does, what they all say.
            if (operator == "||") != holds:
                said.discard(None)
            return said.pop() if len(said) == 1 else None
    negated = False
    while condition.startswith("!"):
        negated, condition = not negated, unwrapped(condition[1:])
    if not re.fullmatch(WINDOWS_MACRO, condition):
        return None
    return WINDOWS if negated != holds else POSIX


def windows_lines(text):
    """The numbers of the lines that only a build for Windows compiles."""
    found, groups = set(), []  # per open #if: the conditions so far, what its branch says
    lines = without_comments(text).split("\n")
    number = 0
    while number < len(lines):
        line = lines[number]
        number += 1
        m = re.match(r"\s*#\s*(\w+)(.*)", line)
        if not m:
            said = {g[1] for g in groups}
            if WINDOWS in said and POSIX not in said:
                found.add(number)
            continue
        kind, condition = m.groups()
        while condition.endswith("\\") and number < len(lines):
            condition = condition[:-1] + " " + lines[number]
            number += 1
        if kind in ("ifdef", "ifndef", "elifdef", "elifndef"):
            condition = ("!" if kind.endswith("ndef") else "") + f"defined({condition.strip()})"
            kind = "elif" if kind.startswith("el") else "if"
        if kind == "if":
            groups.append([[condition], platform(condition, True)])
        elif kind in ("elif", "else") and groups:
            said = {platform(c, False) for c in groups[-1][0]}
            if kind == "elif":
                said.add(platform(condition, True))
                groups[-1][0].append(condition)
            said.discard(None)
            groups[-1][1] = said.pop() if len(said) == 1 else None
        elif kind == "endif" and groups:
            groups.pop()
    return found


# --- The definitions, by name ---

NAME = re.compile(
    r"(?<![\w~])((?:\w+\s*(?:<[^;{}]*?>)?\s*::\s*)*"
    r"(?:~\s*\w+|operator\s*(?:\(\s*\)|\[\s*\]|[^\w\s(]+|\w[\w\s:<>*&]*?)|\w+))\s*$")
NOT_A_NAME = {"if", "for", "while", "switch", "catch", "return", "sizeof", "alignof", "alignas",
              "decltype", "noexcept", "static_assert", "requires", "typeid", "throw", "new",
              "delete", "operator", "__attribute__", "__declspec"}
# What may come between a function's parameters and its body.
AFTER_PARAMETERS = re.compile(
    r"\s*(?:(?:const|volatile|override|final|noexcept(?:\s*\(.*?\))?|&&?)\s*)*"
    r"(?P<trailing>->.*?)?(?:requires\b.*?)?(?P<initializers>(?<!:):(?!:).*)?", re.S)
SPECIFIERS = r"\b(?:static|inline|constexpr|consteval|constinit|virtual|explicit|friend|extern)\b"
TYPE = re.compile(
    r"\s*(?:(?:typedef|export)\s+)?(?:class|struct|union|enum(?:\s+(?:class|struct))?)\s+"
    r"(\w+(?:\s*::\s*\w+)*)\s*(?:<.*>)?\s*(?:final\b)?\s*(?:(?<!:):(?!:).*)?", re.S)


def attributes_removed(head):
    head = re.sub(r"\[\[.*?\]\]|\balignas\s*\([^()]*\)|__attribute__\s*\(\(.*?\)\)", " ", head,
                  flags=re.S)
    # A template's parameters, which may hold class and default arguments, say nothing here.
    while m := re.match(r"\s*template\s*<", head):
        depth, i = 0, m.end() - 1
        for i in range(i, len(head)):
            depth += {"<": 1, ">": -1}.get(head[i], 0)
            if depth == 0:
                break
        head = head[i + 1:]
    return head


def function(head):
    """(name as written, returns bool, whether the brace that follows head is still one of its
    constructor's initializers) if head, up to a brace, is a function's, else None."""
    i = 0
    while (i := head.find("(", i)) >= 0:
        end = closing(head, i, "(", ")")
        name = NAME.search(head, 0, i)
        after = AFTER_PARAMETERS.fullmatch(head, end)
        before = head[:name.start()] if name else ""
        if (name and after and re.split(r"\W+", name.group(1))[-1] not in NOT_A_NAME
                and not re.search(r"=|\.|->|\?", before)):
            returned = re.sub(SPECIFIERS, " ", before).strip()
            returns = (after.group("trailing") or "->" + returned)[2:].strip()
            initializer = after.group("initializers") is not None and re.search(
                r"[\w>]\s*$", head) is not None
            return (name.group(1),
                    returns == "bool" or re.search(r"operator\s+bool$", name.group(1)) is not None,
                    initializer)
        i = end
    return None


def definitions(code):
    """Each function, class, struct, union and enum defined: (names, first line, last line,
    returns bool). Its names are the one it is defined by and those that its classes and named
    namespaces qualify: a member function answers to f, Class::f and ns::Class::f alike."""
    found = []
    line_of = lambda offset: code.count("\n", 0, offset) + 1

    def define(written, scope, start, end, returns_bool):
        written = re.sub(r"\s*::\s*", "::", re.sub(r"\s+", " ", written))
        written = re.sub(r"\boperator (?=\W)", "operator", written)
        # A class template's arguments are no part of the names.
        written = re.sub(r"<[^<>]*(?:<[^<>]*>[^<>]*)*>(?=::)", "", written)
        path = scope + written.split("::")
        names = tuple("::".join(path[i:]) for i in range(len(path)))
        start += len(code[start:end]) - len(code[start:end].lstrip())
        found.append((names, line_of(start), line_of(end - 1), returns_bool))

    def scan(start, end, scope):
        head = i = start
        while i < end:
            c = code[i]
            if c in "([":
                i = closing(code, i, c, ")" if c == "(" else "]")
                continue
            if c == ";" or (c == ":" and re.fullmatch(r"\s*(?:public|protected|private)\s*",
                                                      code[head:i])):
                head = i + 1
            elif c == "{":
                body = closing(code, i, "{", "}")
                text = attributes_removed(code[head:i])
                space = re.fullmatch(r"\s*(?:inline\s+)?namespace\s*([\w:]*)\s*|\s*extern\s+_+\s*",
                                     text)
                type_ = TYPE.fullmatch(text)
                f = None if space or type_ else function(text)
                if f and f[2]:
                    i = body  # a member's initializer: the body is still to come
                    continue
                if space:
                    inner = (space.group(1) or "").split("::")
                    scan(i + 1, body - 1, scope + [name for name in inner if name])
                elif type_:
                    define(type_.group(1), scope, head, body, False)
                    if not text.lstrip().startswith("enum"):
                        inner = re.sub(r"\s", "", type_.group(1)).split("::")
                        scan(i + 1, body - 1, scope + inner)
                elif f:
                    define(f[0], scope, head, body, f[1])
                else:
                    i = body  # an initializer, of what the head goes on to declare
                    continue
                head = i = body
                continue
            i += 1

    scan(0, len(code), [])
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
    """Each mutant as (line number, the original line, the mutated line, the mutated text,
    the preset that builds and tests it)."""
    code = code_only(text)
    bool_lines = set()
    for _, first, last, returns_bool in definitions(code):
        if returns_bool:
            bool_lines.update(range(first, last + 1))
    on_windows = windows_lines(text)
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
        yield (number, line.strip(), mutated.strip(),
               "\n".join(lines[:number - 1] + [mutated] + lines[number:]),
               WINDOWS if number in on_windows else DEFAULT)


def selection(text, where):
    """The line numbers that the names and ranges in where select, or None for all, and what
    each of where picked, to show."""
    if not where:
        return None, ["the whole file"]
    found = definitions(code_only(text))
    wanted, shown = set(), []
    for w in where:
        m = re.fullmatch(r"(\d+)(?:-(\d+))?", w)
        if m:
            first, last = int(m.group(1)), int(m.group(2) or m.group(1))
            wanted.update(range(first, last + 1))
            shown.append(f"lines {first}-{last}")
            continue
        picked = [d for d in found if any(fnmatch.fnmatchcase(n, w) for n in d[0])]
        if not picked:
            names = sorted({names[0] for names, *_ in found})
            sys.exit(f"{w}: no such function or type; there are: {' '.join(names)}")
        for names, first, last, _ in picked:
            wanted.update(range(first, last + 1))
            shown.append(f"{names[0]}: lines {first}-{last}")
    return wanted, shown


def where_said(number, preset):
    return f"{SOURCE}:{number}" + (f" ({preset})" if preset != DEFAULT else "")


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


def programs(folder):
    """The executables of every target configured in folder, as CMake's file API lists them."""
    reply = os.path.join(folder, ".cmake", "api", "v1", "reply")
    with open(max(glob.glob(os.path.join(reply, "index-*.json")))) as f:
        model = json.load(f)["reply"]["codemodel-v2"]["jsonFile"]
    with open(os.path.join(reply, model)) as f:
        targets = json.load(f)["configurations"][0]["targets"]
    found = []
    for target in targets:
        with open(os.path.join(reply, target["jsonFile"])) as f:
            target = json.load(f)
        if target["type"] == "EXECUTABLE":
            found += [os.path.join(folder, a["path"]) for a in target.get("artifacts", [])]
    return sorted(found)


def digests(folder):
    """Each program built in folder, by the SHA-256 of its bytes."""
    found = {}
    for path in programs(folder):
        if os.path.isfile(path):
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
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


def prepare(copy, preset, build_jobs, jobs):
    """Brings the scratch copy up to the tracked files of the work tree, and its build for the
    preset up to today's code, twice, so that a build that is not the same bytes every time
    shows. Files already the same keep their times, so that the last run's build is reused."""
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
    folder = build_folder(copy, preset)
    # Asks CMake's file API for the targets, and so for the programs they make.
    query = os.path.join(folder, ".cmake", "api", "v1", "query")
    os.makedirs(query, exist_ok=True)
    open(os.path.join(query, "codemodel-v2"), "w").close()
    # Warnings are not errors here: a mutant that only warns is still a program.
    status, output = run(["cmake", "--preset", preset], copy)
    if status != 0:
        sys.exit(f"{copy}: cmake --preset {preset} failed:\n{output}")
    build = ["cmake", "--build", "--preset", preset, "-j", str(build_jobs)]
    built = []
    for attempt in range(2):
        if attempt:
            with open(os.path.join(ROOT, SOURCE)) as f:
                put_source(copy, f.read())
        status, output = run(build, copy)
        if status != 0:
            sys.exit(f"{copy}: the {preset} build of today's code failed:\n{output}")
        built.append(digests(folder))
    if built[0] != built[1]:
        differ = [p for p in sorted(built[0].keys() | built[1].keys())
                  if built[0].get(p) != built[1].get(p)]
        sys.exit(f"{folder}: two builds of today's code gave other bytes in {' '.join(differ)}: "
                 "something there holds a time or a path that changes, and no mutant could be "
                 "told to be the same program")
    command = ["ctest", "--preset", preset, "-j", str(test_jobs(preset, jobs))]
    started = time.monotonic()
    status, output = run(command, copy)
    seconds = time.monotonic() - started
    if status != 0 and run(command, copy)[0] != 0:
        sys.exit(f"{copy}: the {preset} tests fail on today's code; a mutation run needs them "
                 "passing:\n" + output[-3000:])
    if status != 0:
        print(f"{copy}: {first_failure(output)} failed once on today's {preset} build, then "
              "passed", flush=True)
    times = {name: float(took) for name, took in
             re.findall(r"Test +#\d+: (\S+) .*?\s([\d.]+) sec", output)}
    middle = sorted(times.values())[len(times) // 2] if times else 0
    slow = [name for name, took in times.items() if took >= max(0.5, 2 * middle)]
    return built[0], seconds, slow if len(slow) < len(times) else []


def first_failure(output):
    m = re.search(r"The following tests FAILED:\s*\n\s*\d+ - (\S+)", output)
    return m.group(1) if m else "?"


def named(names):
    """A ctest pattern for the tests of those names, which a parameter's value may follow."""
    return "^(" + "|".join(map(re.escape, names)) + ")( |$)"


def test_mutant(copy, preset, limit, slow, jobs):
    """The verdict of the tests on the mutant built in copy. The tests that were slow on
    today's code run last, since most mutants fail a quick one. A failure that does not come
    again when its test runs alone was the test's own, and the tests run once more."""
    command = ["ctest", "--preset", preset, "-j", str(jobs)]
    passes = [[]]
    if slow:
        passes = [["-E", named(slow)], ["-R", named(slow)]]
    for attempt in range(2):
        for selection in passes:
            status, output = run(command + ["--stop-on-failure"] + selection, copy, limit)
            if status != 0:
                break
        if status is None:
            return "killed (time limit)"
        if status == 0:
            return "survived"
        # A failure that names no test, such as a test program that cannot list its tests,
        # is tried again whole.
        failed = first_failure(output)
        alone = ["-R", named([failed])] if failed != "?" else []
        if run(command + alone, copy, limit)[0] != 0:
            return "killed by " + failed
    return "killed by " + failed + " (not every time)"


def main():
    # A mutant that only warns is no fault: warnings stay warnings here, whatever CI sets.
    os.environ.pop("LIBRO_WERROR", None)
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
    wanted, shown = selection(original, args.where)
    mutants = list(make_mutants(original, wanted))
    presets = sorted({m[4] for m in mutants}, key=[DEFAULT, WINDOWS].index)
    on_windows = sum(1 for m in mutants if m[4] == WINDOWS)
    counted = f"{len(mutants)} mutants, {on_windows} of them in Windows-only code"
    if args.list:
        for line in shown:
            print("Selected: " + line)
        for number, before, after, _, preset in mutants:
            print(f"{where_said(number, preset)}: {before} -> {after}")
        print(counted)
        return 0
    if not mutants:
        sys.exit(counted)

    # MinGW-w64's linker writes the time into every program it links, unless this fixes it.
    os.environ.setdefault("SOURCE_DATE_EPOCH", "0")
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
        f"in {args.scratch}, for the {' and '.join(presets)} preset"
        f"{'s' if len(presets) > 1 else ''}")
    # A copy's presets one after the other, since each build of today's code writes the source.
    with ThreadPoolExecutor(len(copies)) as pool:
        baselines = {(c, p): b for c, done in zip(copies, pool.map(
            lambda c: [prepare(c, p, build_jobs, args.jobs) for p in presets], copies))
            for p, b in zip(presets, done)}
    took = {p: max(baselines[c, p][1] for c in copies) for p in presets}
    limits = {p: args.timeout or 60 + 3 * took[p] for p in presets}
    say(f"{counted}, of {SOURCE}"
        + "".join(f"; today's {p} tests take {took[p]:.0f} s, a mutant's are stopped after "
                  f"{limits[p]:.0f} s" for p in presets))

    free = list(copies)
    results = []
    started = time.monotonic()

    def try_mutant(index_mutant):
        index, (number, before, after, text, preset) = index_mutant
        with LOCK:
            copy = free.pop()
        try:
            put_source(copy, text)
            build = ["cmake", "--build", "--preset", preset, "-j", str(build_jobs)]
            programs_then, _, slow = baselines[copy, preset]
            if run(build, copy)[0] != 0:
                verdict = "not compiled"
            elif digests(build_folder(copy, preset)) == programs_then:
                verdict = "same program"  # no test can tell it from today's code
            else:
                verdict = test_mutant(copy, preset, limits[preset], slow,
                                      test_jobs(preset, args.jobs))
        finally:
            with LOCK:
                free.append(copy)
        if STOPPING.is_set():
            return  # its commands were cut short: no verdict
        elapsed = time.monotonic() - started
        say(f"[{index}/{len(mutants)} {elapsed:.0f} s] {verdict}: {where_said(number, preset)}: "
            f"{before} -> {after}")
        with LOCK:
            results.append((index, verdict, number, before, after, preset))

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
            put_source(copy, original)

    results.sort()
    count = lambda prefix: sum(1 for _, v, *_ in results if v.startswith(prefix))
    killed, survived = count("killed"), count("survived")
    say(f"\n{killed} killed, {survived} survived, {count('not compiled')} not compiled, "
        f"{count('same program')} compiled to the same programs, "
        f"in {time.monotonic() - started:.0f} s")
    if killed + survived:
        say(f"Score: {killed}/{killed + survived} = {100 * killed / (killed + survived):.1f} %")
    if survived:
        say("Survivors:")
    for _, verdict, number, before, after, preset in results:
        if verdict == "survived":
            say(f"{where_said(number, preset)}: {before} -> {after}")
    say(f"Log: {args.log}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
