#!/usr/bin/env python3
"""Reads a folder of sanitizer reports (one file per process, as log_path writes them) and prints
every report on Tavro's own code; the others go to a file of their own, listed, not judged.

Tavro's code is linked into each program of this build, so a frame in a program (not in a shared
library) is ours. The libraries the system provides (Qt, libpulse, GLib, libc) are not built with
the sanitizer: it cannot see how they hand work between their threads (a thread pool's queue, a
queued call, QThread::wait, their own locks), nor what their threads do with memory. So:
- a race (or a lock-order inversion) is ours when every access it names, each stack, runs through
  our code: two pieces of ours that meet unguarded. One whose other side is a library's own
  thread (Qt's painting helpers, its network thread, QtTest's watchdog) is set aside;
- any other report (memory misuse, a leak, undefined behaviour) is ours when any frame is.
Where a report names where a thread or lock was made or a block allocated, that does not count.

Usage: own-reports.py <reports folder> <file for the reports set aside>
Exits 1 when a report on our own code was found.
"""
import pathlib
import re
import sys

FRAME = re.compile(r"^\s*#\d+ ")
SYSTEM_FRAME = re.compile(r"\((?:/[^()]*/)?(?:lib[^()/]*\.so[^()/]*|ld-linux[^()/]*|\[stack\])\+0x|/libsanitizer/|/nptl/")
ACCESS = re.compile(r"^\s*(?:Write|Read|Atomic|Previous|Mutex M\d+ (?:acquired|previously acquired))\b")
SECTION = re.compile(r"^\s{0,2}\S")
RACE = re.compile(r"WARNING: ThreadSanitizer: (?:data race|lock-order-inversion)")


# A sanitizer that gave up on a process (it ends the process with the exit code the run gives it,
# which is 0 so that reports do not decide a test): the run must not pass it by.
GAVE_UP = re.compile(r"Sanitizer: .*(?:Dying|not supported)|Sanitizer: CHECK failed|Sanitizer:? FATAL|"
                     r"ERROR: \w+Sanitizer failed")


def reports(text):
    """The reports in one process's log, each as its text."""
    found = []
    for block in re.split(r"^=+$", text, flags=re.M):
        if any(FRAME.match(row) for row in block.splitlines()) or GAVE_UP.search(block):
            found.append(block.strip("\n"))
    return found


def sections(report):
    """Each section of a report: its heading and its frames."""
    result, heading, frames = [], None, []
    for row in report.splitlines():
        if FRAME.match(row):
            frames.append(row)
        elif SECTION.match(row):
            if heading is not None or frames:
                result.append((heading or "", frames))
            heading, frames = row, []
    result.append((heading or "", frames))
    return result


def ours(report):
    def own(frames):
        return any(not SYSTEM_FRAME.search(frame) for frame in frames)

    if GAVE_UP.search(report):
        return True
    parts = sections(report)
    if RACE.search(report):
        accesses = [frames for heading, frames in parts if ACCESS.match(heading)]
        return bool(accesses) and all(own(frames) for frames in accesses)
    return any(own(frames) for heading, frames in parts
               if not re.match(r"^\s*(?:Thread T\d+ .*created by|Mutex M\d+ .*created at)", heading))


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    folder, aside_file = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    own, aside = [], []
    for path in sorted(folder.iterdir()):
        for report in reports(path.read_text(encoding="utf-8", errors="replace")):
            (own if ours(report) else aside).append(f"--- {path.name}\n{report}\n")
    aside_file.write_text("".join(aside), encoding="utf-8")
    sys.stdout.write("".join(own))
    print(f"{len(own)} reports on Tavro's code; {len(aside)} set aside as the system libraries' own, "
          f"in {aside_file}", file=sys.stderr)
    return 1 if own else 0


if __name__ == "__main__":
    sys.exit(main())
