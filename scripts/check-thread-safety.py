#!/usr/bin/env python3
"""Fails when clang's thread safety analysis finds a lock rule of src/ broken.

The data threads share says which lock guards it, the functions that need a lock say so, and the
locks say in what order they are taken: annotations of src/Foundation/ThreadSafety.h on the
declarations, which clang reads (other compilers ignore them). This compiles every source of src/
in the build's compile_commands.json (or only the files named, each as a source of its folder's
layer is) with clang, for syntax alone, with -Wthread-safety -Wthread-safety-beta (the order of the
locks) as errors (-Werror=thread-safety), and fails when any does not compile. It takes minutes, so
scripts/sanitizers.sh runs it, not the tests.

Usage: check-thread-safety.py <compile_commands.json> <src folder> [file ...]
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clang_sources  # noqa: E402

ANALYSIS = ["-Wthread-safety", "-Wthread-safety-beta", "-Werror=thread-safety", "-Werror=thread-safety-beta"]


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    jobs, failure = clang_sources.jobs(sys.argv[1], sys.argv[2], sys.argv[3:])
    if failure:
        print(failure, file=sys.stderr)
        return 2

    def compile_one(job):
        entry, source = job
        command = ["clang++"] + clang_sources.clang_arguments(entry, source) + ANALYSIS + [source]
        result = subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True, check=False)
        return result.returncode, result.stderr

    failed = 0
    for status, output in clang_sources.each(compile_one, jobs):
        if status != 0:
            failed += 1
            sys.stdout.write(output)
    if failed:
        print(f"{failed} of {len(jobs)} sources break a lock rule clang reads, or do not compile with clang",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
