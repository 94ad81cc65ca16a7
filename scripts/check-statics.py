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
after the handler; they are not this check's concern.

Usage: check-statics.py <src folder>
"""
import pathlib
import re
import sys

SOURCE_SUFFIXES = {".cpp", ".h", ".hpp", ".cc"}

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
CLASS_HEAD = re.compile(
    r"\b(?:class|struct|union|enum)\b(?:\s+(?:class|struct))?\s*[\w:<>,\s*&]*?\s*(?:final\s*)?(?::[^()]*)?$")


def blank_out(text):
    """The text with comments, string and character literals and preprocessor lines blanked, line
    numbers kept."""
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
    text = blank_out(path.read_text(encoding="utf-8", errors="replace"))
    found = []
    scopes = []  # "namespace", "class" or "code", innermost last
    head_start = 0
    token = re.compile(r"[{};]|\b(?:static|thread_local)\b")
    for m in token.finditer(text):
        t = m.group(0)
        if t == "{":
            head = re.sub(r"\s+", " ", text[head_start : m.start()]).strip()
            head = re.sub(r"^(?:public|private|protected|signals|slots|Q_SLOTS|Q_SIGNALS)\b[^:]*:\s*", "", head)
            if re.search(r"\bnamespace\b", head) or re.fullmatch(r'extern\s*"\s*"', head):
                scopes.append("namespace")
            elif CLASS_HEAD.search(head) and not re.search(r"[=(]", head):
                scopes.append("class")
            else:
                scopes.append("code")
            head_start = m.end()
        elif t in ("}", ";"):
            if t == "}" and scopes:
                scopes.pop()
            head_start = m.end()
        else:
            if m.start() < head_start:
                continue
            innermost = scopes[-1] if scopes else "namespace"
            if t == "static" and innermost != "code":
                continue
            # The declaration up to its name, and its initializer up to the end of the statement.
            rest = text[m.start() :]
            # Both keywords may come in either order; take the declaration from the first.
            stop = re.search(r"[=;{(]", rest)
            if not stop:
                continue
            declaration = rest[: stop.start()]
            if t == "static" and re.search(r"\bthread_local\b", declaration):
                continue  # counted at its thread_local
            if t == "thread_local":
                before = text[head_start : m.start()]
                declaration = before.strip() + " " + declaration
            initializer = rest[stop.end() :] if stop.group(0) == "=" else ""
            why = refusal(declaration, initializer)
            if why:
                line = text.count("\n", 0, m.start()) + 1
                kind = "a thread_local" if t == "thread_local" else "a static in a function"
                found.append(f"{shown}:{line}: {kind} {why} by exit() before the at-exit handler runs: "
                             f"{' '.join(declaration.split())}")
            head_start = m.start() + stop.start()
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root = pathlib.Path(sys.argv[1])
    problems = []
    for path in sorted(root.rglob("*")):
        if path.suffix in SOURCE_SUFFIXES and path.is_file():
            problems += scan(path, pathlib.Path("src") / path.relative_to(root))
    for problem in problems:
        print(problem)
    if problems:
        print("Make such an object of a type with nothing to take apart, or never take it apart: "
              "static T &name = *new T(...);", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
