#!/usr/bin/env python3
"""Fails when src/ holds an object that exit() may take apart before the run's last work is done.

When Qt ends the process with exit() (its connection to the X server broke, as at a logout),
exit() first takes apart the main thread's thread_local objects, and the function-local static
objects made since main() registered its at-exit handler, and only then runs the handler, which
keeps the words of the dictations under way: saving a session, counting its words, cleaning up
its text. Whatever that reaches must still be there. So every thread_local, and every static
inside a function (or a lambda), must be of a type that has nothing to take apart (a number, a
pointer, an atomic, std::once_flag, std::mutex), or be made never to be taken apart:
    static const QList<Row> &rows = *new QList<Row> { ... };
Static members of a class and objects at namespace scope are made before main() and taken apart
after the handler; they are not this check's concern. Qt's lazily made objects are function-local
statics inside its macros (Q_GLOBAL_STATIC, Q_APPLICATION_STATIC, Q_LOGGING_CATEGORY): refused by
name, as is a macro of our own that declares a static or a thread_local.

The check reads the source. With --compiler it has clang say it as well: every source of src/ in
the build's compile_commands.json (or only the files named) is compiled for syntax alone with
-Wexit-time-destructors, and each declaration clang names that is inside a function, a thread_local
or made by a macro is refused. That takes minutes, so scripts/sanitizers.sh runs it, not the tests.

Usage: check-statics.py <src folder>
       check-statics.py --compiler <compile_commands.json> <src folder> [file ...]
"""
import concurrent.futures
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys

# Every suffix C++ sources, headers and included implementation files go by.
SOURCE_SUFFIXES = {".cpp", ".cc", ".cxx", ".c++", ".C", ".h", ".hh", ".hpp", ".hxx", ".h++", ".H", ".inl", ".ipp",
                   ".tpp", ".tcc", ".txx", ".inc", ".ixx", ".cppm"}

# Qt's macros that make an object lazily, as a function-local static, taken apart by exit().
LAZY_MACROS = re.compile(r"\b(Q_GLOBAL_STATIC(?:_WITH_ARGS)?|Q_APPLICATION_STATIC|Q_LOGGING_CATEGORY)\s*\(")

# Types whose objects have nothing to take apart.
TRIVIAL_TYPES = re.compile(
    r"""^(?:
        (?:unsigned\s+|signed\s+)?(?:bool|char|char8_t|char16_t|char32_t|wchar_t|short|int|long|long\s+long|
            long\s+int|float|double|long\s+double|unsigned|signed)
      | (?:std::)?u?int(?:8|16|32|64|ptr|max)_t | (?:std::)?size_t | ssize_t | (?:std::)?ptrdiff_t
      | qu?int(?:8|16|32|64|ptr)? | qsizetype | qreal | uchar | ushort | uint | ulong
      | std::atomic<.*> | std::atomic_\w+ | std::once_flag | std::mutex | QBasicMutex | QBasicAtomic\w*(?:<.*>)?
      | std::chrono::\w+
    )$""",
    re.VERBOSE,
)

QUALIFIERS = re.compile(r"\b(?:static|thread_local|const|volatile|inline|constinit)\b")
# A group of parentheses, nested up to three deep.
BALANCED = r"\((?:[^()]|\((?:[^()]|\([^()]*\))*\))*\)"
CLASS_HEAD = re.compile(
    r"\b(?:class|struct|union|enum)\b(?:\s+(?:class|struct))?\s*[\w:<>,\s*&]*?\s*(?:final\s*)?(?::[^()]*)?$")


def blank_out(text, directives=None):
    """The text with comments, string and character literals and preprocessor lines blanked, line
    numbers kept. The preprocessor lines, with their offsets, go to directives."""
    out = []
    i, n = 0, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c == "#":
            # A preprocessor line, with its continuations.
            j = i
            while j < n and text[j] != "\n":
                j = j + 2 if text[j] == "\\" and j + 1 < n else j + 1
            if directives is not None:
                directives.append((i, text[i:j]))
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
            continue
        if c == "\n":
            at_line_start = True
            out.append(c)
            i += 1
            continue
        if not c.isspace():
            at_line_start = False
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == '"' or c == "'":
            raw = re.search(r"(?:u8|u|U|L)?R$", text[max(0, i - 3) : i]) and c == '"'
            if raw:
                m = re.match(r'"([^(\s]*)\(', text[i:])
                end = text.find(")" + m.group(1) + '"', i) if m else -1
                j = n if end < 0 else end + len(m.group(1)) + 2
            else:
                j = i + 1
                while j < n and text[j] != c and text[j] != "\n":
                    j += 2 if text[j] == "\\" else 1
                j += 1
            # Keep the quotes: a literal is still a token to what follows.
            out.append(c + re.sub(r"[^\n]", " ", text[i + 1 : j - 1]) + c)
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def top_level(text):
    """The text with everything inside <...> removed, for finding the declarator's * and &."""
    depth, kept = 0, []
    for c in text:
        if c == "<":
            depth += 1
        elif c == ">":
            depth = max(0, depth - 1)
        elif depth == 0:
            kept.append(c)
    return "".join(kept)


def split_declaration(rest):
    """The declaration that starts rest, up to its name (what its parentheses group included), where
    it stops (the offset of its `=`, `{` or `;`, or None), and its initializer: what follows `=`,
    or what a direct initialization holds in parentheses."""
    depth, stop = 0, None
    for i, c in enumerate(rest):
        if c in "([":
            depth += 1
        elif c in ")]":
            depth -= 1
        elif depth == 0 and c in "=;{":
            stop = i
            break
    if stop is None:
        return rest, None, ""
    declaration = rest[:stop]
    initializer = rest[stop + 1 :] if rest[stop] == "=" else ""
    # A type spelled by an expression (decltype, typeof) is a type with a name of its own here;
    # attributes and alignment say nothing of the type.
    declaration = re.sub(r"\[\[.*?\]\]|\b(?:alignas|__attribute__)\s*" + BALANCED, " ", declaration)
    declaration = re.sub(r"\b(?:decltype|typeof|__typeof__)\s*" + BALANCED, " decltype_of_an_expression ", declaration)
    # A trailing group of parentheses is a direct initialization when a type and a name come
    # before it; otherwise it groups the declarator, as in `static QString (name);`.
    trailing = re.search(BALANCED + r"\s*$", declaration)
    if trailing:
        before = declaration[: trailing.start()]
        if len(QUALIFIERS.sub(" ", before.replace("(", " ").replace(")", " ")).split()) >= 2:
            initializer = initializer or trailing.group(0)[1:]
            declaration = before
    declaration = declaration.replace("(", " ").replace(")", " ")
    return declaration, stop, initializer


def refusal(declaration, initializer):
    """Why the declaration (from its storage keyword to its name) may be taken apart by exit(), or
    None."""
    if re.search(r"\bconstexpr\b", declaration):
        return None
    words = QUALIFIERS.sub(" ", declaration).split()
    if len(words) < 2:
        return None
    typed = re.sub(r"(?:\s*\[[^\]]*\])+$", "", " ".join(words))  # an array is of its elements' type
    name = re.search(r"(\w+)\s*$", typed)
    declarator = typed[: name.start()].strip() if name else typed
    outer = top_level(declarator)
    if "*" in outer:
        return None
    if "&" in outer:
        if re.match(r"\s*\*\s*new\b", initializer):
            return None
        return "a reference that is not to an object made with new, which a temporary it holds would be"
    type_name = re.sub(r"\s+", " ", declarator.strip())
    if TRIVIAL_TYPES.match(type_name):
        return None
    return f"of type {type_name}, which is taken apart"


def scan(path, shown):
    raw = path.read_text(encoding="utf-8", errors="replace")
    directives = []
    text = blank_out(raw, directives)
    found = []
    for m in LAZY_MACROS.finditer(text):
        line = text.count("\n", 0, m.start()) + 1
        found.append(f"{shown}:{line}: {m.group(1)} makes its object on first use, as a static in a function, "
                     "which is taken apart by exit() before the at-exit handler runs")
    for offset, directive in directives:
        # A macro may be expanded inside a function: what it declares is read as if it were.
        body = re.sub(r"\\\n", " ", directive)
        if re.match(r"#\s*define\b", body):
            body = blank_out(re.sub(r"^#\s*define\s+\w+(?:\([^)]*\))?", "", body)) + ";"
            line = text.count("\n", 0, offset) + 1
            for kind, why, declaration in declarations(body, "code"):
                found.append(f"{shown}:{line}: a macro makes {kind} {why} by exit() before the at-exit handler runs: "
                             f"{declaration}")
    for kind, why, declaration, at in declarations(text, "namespace", with_offsets=True):
        line = text.count("\n", 0, at) + 1
        found.append(f"{shown}:{line}: {kind} {why} by exit() before the at-exit handler runs: {declaration}")
    return found


def scope_opened(head):
    """What a `{` after head opens: "namespace", "class" or "code" (a function's body, a lambda's,
    an initializer)."""
    head = re.sub(r"\s+", " ", head).strip()
    head = re.sub(r"^(?:public|private|protected|signals|slots|Q_SLOTS|Q_SIGNALS)\b[^:]*:\s*", "", head)
    if re.search(r"\bnamespace\b", head) or re.fullmatch(r'extern\s*"\s*"', head):
        return "namespace"
    if CLASS_HEAD.search(head) and not re.search(r"[=(]", head):
        return "class"
    return "code"


def declarations(text, outer, with_offsets=False):
    """What the text declares that exit() takes apart before the at-exit handler runs: each as
    (kind, why, declaration[, offset]). outer is the scope the text is in: "namespace" or "code"."""
    found = []
    scopes = []  # "namespace", "class" or "code", innermost last
    head_start = 0
    token = re.compile(r"[{};]|\b(?:static|thread_local)\b")
    for m in token.finditer(text):
        t = m.group(0)
        if t == "{":
            scopes.append(scope_opened(text[head_start : m.start()]))
            head_start = m.end()
        elif t in ("}", ";"):
            if t == "}" and scopes:
                scopes.pop()
            head_start = m.end()
        else:
            if m.start() < head_start:
                continue
            innermost = scopes[-1] if scopes else outer
            if t == "static" and innermost != "code":
                continue
            # The declaration up to its name, and its initializer up to the end of the statement.
            rest = text[m.start() :]
            declaration, stop, initializer = split_declaration(rest)
            if stop is None:
                continue
            # Both keywords may come in either order; take the declaration from the first.
            if t == "static" and re.search(r"\bthread_local\b", declaration):
                continue  # counted at its thread_local
            if t == "thread_local":
                before = text[head_start : m.start()]
                declaration = before.strip() + " " + declaration
            why = refusal(declaration, initializer)
            if why:
                kind = "a thread_local" if t == "thread_local" else "a static in a function"
                row = (kind, why, " ".join(declaration.split()))
                found.append(row + (m.start(),) if with_offsets else row)
            head_start = m.start() + stop
    return found


def scope_at(path, line, column):
    """How the declaration at line and column of path is kept: "code" inside a function,
    "thread_local", or None for one made before main() (at namespace scope, or a class's own)."""
    text = blank_out(pathlib.Path(path).read_text(encoding="utf-8", errors="replace"))
    lines = text.split("\n")
    at = sum(len(row) + 1 for row in lines[: line - 1]) + column - 1
    scopes, head_start = [], 0
    for m in re.finditer(r"[{};]", text[:at]):
        if m.group(0) == "{":
            scopes.append(scope_opened(text[head_start : m.start()]))
        elif m.group(0) == "}" and scopes:
            scopes.pop()
        head_start = m.end()
    if scopes and scopes[-1] == "code":
        return "code"
    if re.search(r"\bthread_local\b", text[head_start:at]):
        return "thread_local"
    return None


def clang_command(entry, source):
    """The build's command for a source, as clang checking its syntax for what exit() takes apart."""
    words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    command, skip = ["clang++"], False
    for word in words[1:]:
        if skip:
            skip = False
        elif word in ("-o", "-include", "-c"):
            # The output, GCC's precompiled header (read as the plain header it is made of, by way
            # of the sources' own includes) and the source, which comes last.
            skip = word != "-c"
        elif not (word == entry["file"] or word.startswith(("-fsanitize", "-O", "-g", "-Winvalid-pch", "-W"))):
            command.append(word)
    return command + ["-fsyntax-only", "-Wno-everything", "-Wexit-time-destructors", "-fno-caret-diagnostics",
                      "-fmacro-backtrace-limit=1", source]


def compiler_check(commands_file, root, files):
    """What clang finds taken apart at exit in src/ (or in files alone, each compiled as a source
    of its folder's layer is)."""
    entries = json.loads(pathlib.Path(commands_file).read_text(encoding="utf-8"))
    root = pathlib.Path(root).resolve()
    by_file = {os.path.realpath(e["file"]): e for e in entries}
    if files:
        jobs = []
        for name in files:
            path = pathlib.Path(name).resolve()
            folder = str(path.parent.relative_to(root))
            sibling = next((e for f, e in sorted(by_file.items())
                            if f.endswith(".cpp") and "/src/" + folder + "/" in f), None)
            if sibling is None:
                return [f"{name}: no source of src/{folder} in {commands_file} to compile it as"]
            jobs.append((sibling, str(path)))
    else:
        jobs = [(e, f) for f, e in sorted(by_file.items()) if pathlib.Path(f).is_relative_to(root)]

    def compile_one(job):
        entry, source = job
        result = subprocess.run(clang_command(entry, source), cwd=entry["directory"], capture_output=True,
                                text=True, check=False)
        return source, result.returncode, result.stderr

    problems = set()
    jobs_at_once = int(os.environ.get("TAVRO_BUILD_JOBS") or len(os.sched_getaffinity(0)))
    with concurrent.futures.ThreadPoolExecutor(jobs_at_once) as pool:
        for source, status, output in pool.map(compile_one, jobs):
            if status != 0:
                problems.add(f"{source}: clang could not compile it:\n{output}")
                continue
            rows = output.splitlines()
            for i, row in enumerate(rows):
                m = re.match(r"(.+?):(\d+):(\d+): warning: .*\[-Wexit-time-destructors\]", row)
                if not m:
                    continue
                path = os.path.realpath(m.group(1))
                if not pathlib.Path(path).is_relative_to(root):
                    continue
                shown = pathlib.Path("src") / pathlib.Path(path).relative_to(root)
                from_macro = i + 1 < len(rows) and "note: expanded from macro" in rows[i + 1]
                kept = "made by a macro" if from_macro else scope_at(path, int(m.group(2)), int(m.group(3)))
                if kept:
                    kind = {"code": "a static in a function", "thread_local": "a thread_local"}.get(kept, kept)
                    problems.add(f"{shown}:{m.group(2)}:{m.group(3)}: {kind}, which clang says is taken apart by exit(), "
                                 "before the at-exit handler runs")
    return sorted(problems)


def main():
    arguments = sys.argv[1:]
    if arguments[:1] == ["--compiler"] and len(arguments) >= 3:
        problems = compiler_check(arguments[1], arguments[2], arguments[3:])
    elif len(arguments) == 1:
        root = pathlib.Path(arguments[0])
        problems = []
        for path in sorted(root.rglob("*")):
            if path.suffix in SOURCE_SUFFIXES and path.is_file():
                problems += scan(path, pathlib.Path("src") / path.relative_to(root))
    else:
        print("\n".join(__doc__.strip().splitlines()[-2:]), file=sys.stderr)
        return 2
    for problem in problems:
        print(problem)
    if problems:
        print("Make such an object of a type with nothing to take apart, or never take it apart: "
              "static T &name = *new T(...);", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
