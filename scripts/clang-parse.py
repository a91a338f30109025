#!/usr/bin/env python3
"""Has clang parse every source of the fuzzing build, as the README configures it.

CI builds with GCC alone, and GCC takes code that clang refuses (clang cannot see a nested
class's default member initialisers before the enclosing class is complete, for one), so the
fuzzing build broke without a word. This configures that build with clang in a folder of its own
and has clang check each source's syntax and meaning with the flags of that build: no code is
generated, and nothing is needed beyond clang itself (no sanitizers' runtimes, no libFuzzer). It
is not cheaper than that build, though: it parses without the precompiled headers, so each source
reads its headers anew, and that costs more CPU time than the code generation it leaves out
(1,995 s against 1,483 s for the whole fuzzing build, both on one machine under similar load).

    python3 scripts/clang-parse.py <build folder> [--jobs N]
"""
import argparse
import concurrent.futures
import json
import os
import shlex
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
FAILURES_SHOWN = 5


def configure(build):
    subprocess.run(["cmake", "-S", SOURCE, "-B", build, "-G", "Ninja",
                    "-DCMAKE_CXX_COMPILER=clang++",
                    "-DZADUDOZERE_FUZZ=ON", "-DZADUDOZERE_BUILD_TESTS=OFF",
                    "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"],
                   check=True, stdout=subprocess.DEVNULL)


def parse_only(arguments):
    """The compile's own arguments, with no output and no precompiled header (its text is still
    included: the header is parsed with each source instead)."""
    kept = []
    skip = 0
    for index, argument in enumerate(arguments):
        if skip:
            skip -= 1
            continue
        if argument == "-o":
            skip = 1
            continue
        if argument == "-Xclang" and arguments[index + 1:index + 2] == ["-include-pch"]:
            skip = 3
            continue
        kept.append(argument)
    return kept + ["-fsyntax-only"]


def check(entry):
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    result = subprocess.run(parse_only(arguments), cwd=entry["directory"], capture_output=True,
                            text=True)
    return entry["file"], result.returncode, result.stderr


def main():
    options = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    options.add_argument("build")
    options.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    arguments = options.parse_args()
    if shutil.which("clang++") is None:
        sys.exit("clang++ is not installed (Debian's package clang)")
    build = os.path.abspath(arguments.build)
    configure(build)
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as listing:
        # What moc and rcc write is left out: only the build itself writes it, and no source
        # includes it.
        entries = [entry for entry in json.load(listing)
                   if not os.path.abspath(entry["file"]).startswith(build + os.sep)]
    failed = []
    with concurrent.futures.ThreadPoolExecutor(arguments.jobs) as pool:
        for source, status, errors in pool.map(check, entries):
            if status != 0:
                failed.append((source, errors))
    for source, errors in failed[:FAILURES_SHOWN]:
        print(f"clang refuses {source}:\n{errors}", file=sys.stderr)
    print(f"clang parsed {len(entries) - len(failed)} of {len(entries)} sources of the fuzzing build")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
