#!/usr/bin/env python3
"""Reads a folder of sanitizer reports (one file per process, as log_path writes them) and prints
every report that touches Tavro's own code: one with a frame in a program of this build (the tests
and the program link Tavro's code statically) or in a source of this repository. A report whose
every frame is in a library the system provides (Qt, libpulse, GLib, libc) is counted, not
printed: those libraries are not built with the sanitizer, so it cannot see how they hand work
between their threads (a QThreadPool's queue, QThread::wait, a QWaitCondition's own lock), and
reports of what happens entirely inside them. Such a report never names a frame of ours; one
that does is ours to mend, whatever else is in it.

Usage: own-reports.py <reports folder> <repository folder>
Exits 1 when a report of our own was found.
"""
import pathlib
import re
import sys

FRAME = re.compile(r"^\s*#\d+ .*\(([^()]+)\+0x[0-9a-f]+\)\s*$|^\s*#\d+ .* (\S+):\d+(?::\d+)?(?: \(|$)")
SYSTEM_MODULE = re.compile(r"(^|/)(lib[^/]*\.so(\.\d+)*|ld-linux[^/]*)$")


def reports(text):
    """The reports in one process's log, each as its text."""
    found, current = [], []
    for line in text.splitlines():
        if line.strip() == "=" * 18 or line.startswith(("==", "SUMMARY:")) and current and line.startswith("=="):
            if current and any(FRAME.match(row) for row in current):
                found.append("\n".join(current))
            current = []
            continue
        current.append(line)
    if current and any(FRAME.match(row) for row in current):
        found.append("\n".join(current))
    return found


# Sections of a report that tell where a thread or a lock was made, or where a block of memory
# was allocated, not what raced: a frame of ours there does not make the report ours.
BACKGROUND = re.compile(r"^\s*(Thread T\d+ .*created by|Mutex M\d+ .*created at|Location is)")
SECTION = re.compile(r"^\s{0,2}\S")


def ours(report, repository):
    background = False
    for row in report.splitlines():
        if SECTION.match(row) and not FRAME.match(row):
            background = bool(BACKGROUND.match(row))
        if background:
            continue
        m = FRAME.match(row)
        if not m:
            continue
        module, source = m.group(1), m.group(2)
        if module and not SYSTEM_MODULE.search(module):
            return True
        if source and source.startswith(repository):
            return True
        if module is None and source and (source.startswith(("../src/", "../tests/", "src/", "tests/"))):
            return True
    return False


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    folder, repository = pathlib.Path(sys.argv[1]), str(pathlib.Path(sys.argv[2]).resolve())
    own, system = [], 0
    for path in sorted(folder.iterdir()):
        for report in reports(path.read_text(encoding="utf-8", errors="replace")):
            if ours(report, repository):
                own.append((path.name, report))
            else:
                system += 1
    for name, report in own:
        print(f"--- {name}\n{report}\n")
    print(f"{len(own)} reports touch Tavro's code; {system} are inside the system's libraries alone", file=sys.stderr)
    return 1 if own else 0


if __name__ == "__main__":
    sys.exit(main())
