"""The sources of src/ as the build compiles them, turned into clang's reading of them: what
scripts/check-statics.py --compiler and scripts/check-thread-safety.py have clang read.

The build may be GCC's (the sanitizer builds are): each source's command in its
compile_commands.json is taken as it is, less what only that build needs (its output, GCC's
precompiled header, which the sources' own includes stand in for, its sanitizer, optimisation and
warnings), and given to clang for its syntax alone.
"""
import concurrent.futures
import json
import os
import pathlib
import shlex


def clang_arguments(entry, source):
    """The build's arguments for a source (less the compiler), as clang reads it for its syntax."""
    words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    own = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    arguments, skip = [], False
    for word in words[1:]:
        if skip:
            skip = False
        elif word in ("-o", "-include", "-c"):
            # The output, GCC's precompiled header (read as the plain header it is made of, by way
            # of the sources' own includes) and the source, which comes last.
            skip = word != "-c"
        elif not (os.path.realpath(os.path.join(entry["directory"], word)) == own
                  or word.startswith(("-fsanitize", "-O", "-g", "-Winvalid-pch", "-W"))):
            arguments.append(word)
    return arguments + ["-fsyntax-only", "-Wno-everything", "-fno-caret-diagnostics", "-fmacro-backtrace-limit=1"]


def jobs(commands_file, root, files):
    """Each source of src/ (root) in the build's commands, or each of files alone, compiled with its
    own command or as a source of its folder's layer is, as (the command's entry, the source); or a
    reason there are none."""
    entries = json.loads(pathlib.Path(commands_file).read_text(encoding="utf-8"))
    root = pathlib.Path(root).resolve()
    by_file = {os.path.realpath(e["file"]): e for e in entries}
    if not files:
        return [(e, f) for f, e in sorted(by_file.items()) if pathlib.Path(f).is_relative_to(root)], None
    found = []
    for name in files:
        path = pathlib.Path(name).resolve()
        folder = str(path.parent.relative_to(root))
        sibling = by_file.get(str(path)) or next(
            (e for f, e in sorted(by_file.items()) if f.endswith(".cpp") and "/src/" + folder + "/" in f), None)
        if sibling is None:
            return [], f"{name}: no source of src/{folder} in {commands_file} to compile it as"
        found.append((sibling, str(path)))
    return found, None


def each(work, items):
    """work(item) for every item, as many at once as the build runs jobs (TAVRO_BUILD_JOBS), in
    order."""
    at_once = int(os.environ.get("TAVRO_BUILD_JOBS") or len(os.sched_getaffinity(0)))
    with concurrent.futures.ThreadPoolExecutor(at_once) as pool:
        yield from pool.map(work, items)


def shown(path, root):
    """A path under src/ as the checks name it (src/…), or None for one elsewhere."""
    path = pathlib.Path(os.path.realpath(path))
    root = pathlib.Path(root).resolve()
    return str(pathlib.Path("src") / path.relative_to(root)) if path.is_relative_to(root) else None
