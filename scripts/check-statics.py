#!/usr/bin/env python3
"""Fails when src/ holds an object that exit() may take apart before the run's last work is done.

When Qt ends the process with exit() (its connection to the X server broke, as at a logout),
exit() first takes apart the main thread's thread_local objects, and the function-local static
objects made since main() registered its at-exit handler, and only then runs the handler, which
keeps the words of the dictations under way: saving a session, counting its words, cleaning up
its text. Whatever that reaches must still be there. So every thread_local, and every static
inside a function (or a lambda), must be of a type that has nothing to take apart (a number, a
pointer, an atomic of either, std::once_flag, std::mutex or Mutex), or be made never to be taken
apart:
    static const QList<Row> &rows = *new QList<Row> { ... };
Static members of a class and objects at namespace scope are made before main() and taken apart
after the handler; they are not this check's concern. Qt's lazily made objects are function-local
statics inside its macros (Q_GLOBAL_STATIC, Q_APPLICATION_STATIC, Q_LOGGING_CATEGORY): refused by
name, as is a macro of our own that names one of them (`#define LAZY(T, n) Q_GLOBAL_STATIC(T, n)`,
whose expansions no search for Qt's names finds), that declares a static or a thread_local, or that
spells either and leaves the type or the name to where it is expanded (`#define KEEP static`), which
no reading of the text follows.

The check reads the source, each branch of an #if from the scope the #if stands in. With --compiler
it has clang say it as well: every source of src/ in the build's compile_commands.json (or only
the files named) is compiled for syntax alone with -Wexit-time-destructors (through libclang), and
every object clang names there fails, unless clang itself declares it at namespace scope or as a
class's own, and not thread_local: what clang finds stands whatever the reading of the text makes
of it. That takes minutes, so scripts/sanitizers.sh runs it, not the tests.

Usage: check-statics.py <src folder>
       check-statics.py --compiler <compile_commands.json> <src folder> [file ...]
"""
import ctypes
import os
import pathlib
import re
import shutil
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clang_sources  # noqa: E402

# Every suffix C++ sources, headers and included implementation files go by.
SOURCE_SUFFIXES = {".cpp", ".cc", ".cxx", ".c++", ".C", ".h", ".hh", ".hpp", ".hxx", ".h++", ".H", ".inl", ".ipp",
                   ".tpp", ".tcc", ".txx", ".inc", ".ixx", ".cppm"}

# Qt's macros that make an object lazily, as a function-local static, taken apart by exit().
LAZY_NAMES = re.compile(r"\b(Q_GLOBAL_STATIC(?:_WITH_ARGS)?|Q_APPLICATION_STATIC|Q_LOGGING_CATEGORY)\b")
LAZY_MACROS = re.compile(LAZY_NAMES.pattern + r"\s*\(")

# Types whose objects have nothing to take apart.
TRIVIAL_TYPES = re.compile(
    r"""^(?:
        (?:unsigned\s+|signed\s+)?(?:bool|char|char8_t|char16_t|char32_t|wchar_t|short|int|long|long\s+long|
            long\s+int|float|double|long\s+double|unsigned|signed)
      | (?:std::)?u?int(?:8|16|32|64|ptr|max)_t | (?:std::)?size_t | ssize_t | (?:std::)?ptrdiff_t
      | qu?int(?:8|16|32|64|ptr)? | qsizetype | qreal | uchar | ushort | uint | ulong
      | std::atomic_\w+ | std::once_flag | std::mutex | Mutex | QBasicMutex | QBasicAtomic\w*(?:<.*>)?
      | std::chrono::\w+
    )$""",
    re.VERBOSE,
)

QUALIFIERS = re.compile(r"\b(?:static|thread_local|const|volatile|inline|constinit)\b")
# The preprocessor's conditionals, which open, go on to another branch of, and close an #if.
CONDITIONAL = re.compile(r"#\s*(if|ifdef|ifndef|elif|elifdef|elifndef|else|endif)\b")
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
    if nothing_to_take_apart(type_name):
        return None
    return f"of type {type_name}, which is taken apart"


def nothing_to_take_apart(type_name):
    """Whether an object of the type, as spelled, has nothing to take apart: a type of
    TRIVIAL_TYPES, a pointer, or an atomic of either (std::atomic<std::shared_ptr<T>> owns its
    object)."""
    type_name = re.sub(r"\s+", " ", QUALIFIERS.sub(" ", type_name)).strip()
    if TRIVIAL_TYPES.match(type_name) or "*" in top_level(type_name):
        return True
    atomic = re.fullmatch(r"(?:std::)?atomic\s*<(.*)>", type_name)
    return bool(atomic) and nothing_to_take_apart(atomic.group(1))


def unfinished(body):
    """The storage keyword (static or thread_local) a macro's body spells without the type and the
    name of what it declares, which come where it is expanded; None when there is none."""
    for m in re.finditer(r"\b(?:static|thread_local)\b", body):
        declaration, _, _ = split_declaration(body[m.start() :])
        if len(QUALIFIERS.sub(" ", declaration).split()) < 2:
            return m.group(0)
    return None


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
            # A macro of our own that names one of Qt's lazy macros makes its object where it is
            # expanded, which the search above never sees under our macro's name.
            for lazy in re.finditer(LAZY_NAMES, body):
                found.append(f"{shown}:{line}: a macro names {lazy.group(1)}, which makes its object on first use, "
                             "as a static in a function, taken apart by exit() before the at-exit handler runs")
            keyword = unfinished(body)
            if keyword:
                definition = " ".join(directive.replace("\\\n", " ").split())
                found.append(f"{shown}:{line}: a macro spells {keyword} and leaves what it declares to where it is "
                             f"expanded, which this check cannot read: name the storage in the declaration: {definition}")
    for kind, why, declaration, at in declarations(text, "namespace", directives, with_offsets=True):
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


def declarations(text, outer, directives=(), with_offsets=False):
    """What the text declares that exit() takes apart before the at-exit handler runs: each as
    (kind, why, declaration[, offset]). outer is the scope the text is in: "namespace" or "code".
    directives are the preprocessor's lines blanked in the text, with their offsets: each branch of
    an #if is read from the scope at the #if (a brace each branch repeats closes one scope), and
    what follows the #endif from where its first branch ends."""
    found = []
    scopes = []  # "namespace", "class" or "code", innermost last
    head_start = 0
    # Per #if open: the scopes and the statement's start at the #if, and the scopes at the end of
    # its first branch.
    branches = []
    conditionals = [(at, m.group(1)) for at, d in directives for m in [CONDITIONAL.match(d)] if m][::-1]
    token = re.compile(r"[{};]|\b(?:static|thread_local)\b")
    for m in token.finditer(text):
        while conditionals and conditionals[-1][0] < m.start():
            _, directive = conditionals.pop()
            if directive.startswith("if"):
                branches.append((list(scopes), head_start, []))
            elif branches:
                at_if, start_at_if, first_end = branches[-1]
                if directive == "endif":
                    branches.pop()
                    scopes = first_end[0] if first_end else scopes
                else:
                    if not first_end:
                        first_end.append(list(scopes))
                    scopes, head_start = list(at_if), start_at_if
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


class _Location(ctypes.Structure):
    _fields_ = [("ptr_data", ctypes.c_void_p * 2), ("int_data", ctypes.c_uint)]


class _Cursor(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("xdata", ctypes.c_int), ("data", ctypes.c_void_p * 3)]


class _String(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("private_flags", ctypes.c_uint)]


# libclang's kinds of cursor: a variable, and the scopes whose objects are made before main() (a
# namespace, the file itself, a linkage block, a class's own).
_VARIABLE = 9
_MADE_BEFORE_MAIN = {22, 23, 300, 2, 3, 4, 31, 32}


def libclang():
    """libclang of the clang on the PATH, its functions typed."""
    clang = pathlib.Path(os.path.realpath(shutil.which("clang++") or "clang++"))
    found = sorted(clang.parent.parent.glob("lib/libclang*.so.1")) or [pathlib.Path("libclang.so.1")]
    lib = ctypes.CDLL(str(found[0]))
    p, u, i = ctypes.c_void_p, ctypes.c_uint, ctypes.c_int
    for name, result, arguments in [
        ("clang_createIndex", p, [i, i]),
        ("clang_disposeIndex", None, [p]),
        ("clang_parseTranslationUnit2", i, [p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p), i, p, u, u,
                                            ctypes.POINTER(p)]),
        ("clang_disposeTranslationUnit", None, [p]),
        ("clang_getNumDiagnostics", u, [p]),
        ("clang_getDiagnostic", p, [p, u]),
        ("clang_disposeDiagnostic", None, [p]),
        ("clang_getDiagnosticSeverity", i, [p]),
        ("clang_getDiagnosticOption", _String, [p, p]),
        ("clang_getDiagnosticLocation", _Location, [p]),
        ("clang_formatDiagnostic", _String, [p, u]),
        ("clang_getSpellingLocation", None, [_Location, ctypes.POINTER(p), ctypes.POINTER(u), ctypes.POINTER(u),
                                             ctypes.POINTER(u)]),
        ("clang_getFileName", _String, [p]),
        ("clang_getCString", ctypes.c_char_p, [_String]),
        ("clang_disposeString", None, [_String]),
        ("clang_getCursor", _Cursor, [p, _Location]),
        ("clang_getCursorKind", i, [_Cursor]),
        ("clang_getCursorLocation", _Location, [_Cursor]),
        ("clang_equalLocations", u, [_Location, _Location]),
        ("clang_getCursorSemanticParent", _Cursor, [_Cursor]),
        ("clang_getCursorTLSKind", i, [_Cursor]),
    ]:
        function = getattr(lib, name)
        function.restype, function.argtypes = result, arguments
    return lib


def exit_time_findings(lib, arguments, source):
    """What clang says of a source with -Wexit-time-destructors, each as (file, line, column, kind):
    kind says how clang itself declares the object: "a static in a function", "a thread_local", or
    None for one made before main() (at namespace scope, or a class's own); and whether it could
    compile the source (with its errors)."""

    def text(string):
        value = lib.clang_getCString(string)
        lib.clang_disposeString(string)
        return (value or b"").decode("utf-8", "replace")

    index = lib.clang_createIndex(0, 0)
    unit = ctypes.c_void_p()
    words = [w.encode() for w in arguments + ["-Wexit-time-destructors"]]
    status = lib.clang_parseTranslationUnit2(index, source.encode(), (ctypes.c_char_p * len(words))(*words),
                                             len(words), None, 0, 0, ctypes.byref(unit))
    if status != 0:
        lib.clang_disposeIndex(index)
        return [], [f"libclang could not read it (error {status})"]
    findings, errors = [], []
    for n in range(lib.clang_getNumDiagnostics(unit)):
        diagnostic = lib.clang_getDiagnostic(unit, n)
        severity = lib.clang_getDiagnosticSeverity(diagnostic)
        if severity >= 3:
            errors.append(text(lib.clang_formatDiagnostic(diagnostic, 0x1 | 0x2 | 0x4)))
        elif text(lib.clang_getDiagnosticOption(diagnostic, None)) == "-Wexit-time-destructors":
            location = lib.clang_getDiagnosticLocation(diagnostic)
            file, line, column = ctypes.c_void_p(), ctypes.c_uint(), ctypes.c_uint()
            lib.clang_getSpellingLocation(location, ctypes.byref(file), ctypes.byref(line), ctypes.byref(column),
                                          None)
            cursor = lib.clang_getCursor(unit, location)
            if lib.clang_getCursorKind(cursor) != _VARIABLE or not lib.clang_equalLocations(
                    lib.clang_getCursorLocation(cursor), location):
                # Not a variable clang names at its own place (one made inside a macro's expansion):
                # nothing says it is made before main().
                kind = "an object made by a macro"
            elif lib.clang_getCursorTLSKind(cursor) != 0:
                kind = "a thread_local"
            elif lib.clang_getCursorKind(lib.clang_getCursorSemanticParent(cursor)) not in _MADE_BEFORE_MAIN:
                kind = "a static in a function"
            else:
                kind = None
            findings.append((text(lib.clang_getFileName(file)), line.value, column.value, kind))
        lib.clang_disposeDiagnostic(diagnostic)
    lib.clang_disposeTranslationUnit(unit)
    lib.clang_disposeIndex(index)
    return findings, errors


def compiler_check(commands_file, root, files):
    """What clang finds taken apart at exit in src/ (or in files alone, each compiled as a source
    of its folder's layer is): every object clang says exit() takes apart, unless clang itself
    declares it at namespace scope or as a class's own, and not thread_local."""
    jobs, failure = clang_sources.jobs(commands_file, root, files)
    if failure:
        return [failure]
    lib = libclang()

    def compile_one(job):
        entry, source = job
        arguments = ["-working-directory", entry["directory"]] + clang_sources.clang_arguments(entry, source)
        return source, exit_time_findings(lib, arguments, source)

    failed, found = [], set()
    for source, (findings, errors) in clang_sources.each(compile_one, jobs):
        if errors:
            failed.append(f"{source}: clang could not compile it:\n" + "\n".join(errors))
        for path, line, column, kind in findings:
            shown = clang_sources.shown(path, root)
            if shown and kind:
                found.add((shown, line, column, kind))
    return failed + [f"{shown}:{line}:{column}: {kind}, which clang says is taken apart by exit(), before the at-exit "
                     "handler runs" for shown, line, column, kind in sorted(found)]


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
