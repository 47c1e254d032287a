#!/usr/bin/python3
"""Writes tools/startup_sections.txt: the code sections of the functions that
a plain start-up (`vanto -qw --do quit`) runs, which the release link places
together so that a start-up touches few pages of the program's code (the
kernel maps code 64 KB around each page first touched, so functions spread
thinly over the whole text would bring all of it in).

Run it on the release build that run.sh makes (optimised by the profile,
whose inlining decides which functions there are) after a change that moves
the start-up's work to other functions; a stale list still links, it only
places less together.

    tools/startup_order.py [--vanto PATH]
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
VALGRIND = "/usr/bin/valgrind"
ANNOTATE = "/usr/bin/callgrind_annotate"


def executed_functions(vanto):
    """The program's own functions that one start-up runs, most instructions first."""
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "callgrind.out")
        subprocess.run([VALGRIND, "--tool=callgrind", "--demangle=no", f"--callgrind-out-file={out}",
                        vanto, "-qw", "--do", "quit"], cwd=work, capture_output=True, check=True)
        listing = subprocess.run([ANNOTATE, "--threshold=100", out], capture_output=True, text=True,
                                 check=True).stdout
    own = re.compile(r"^\s*[\d,]+ \([^)]*\)\s+\S*?:(\S+) \[" + re.escape(os.path.realpath(vanto)) + r"\]$")
    names = []
    for line in listing.splitlines():
        found = own.match(line)
        name = re.sub(r"'\d+$", "", found.group(1)) if found else None  # a recursion depth mark
        if name and name not in names:
            names.append(name)
    return names


def sections_of(function):
    """The sections that -ffunction-sections may give the function's code: a
    profile places a function run only at start-up, or often, in a section
    named so."""
    if function.endswith(".cold"):
        return [".text.unlikely." + function[: -len(".cold")]]
    # A complete-object constructor or destructor is an alias of the
    # base-object one, whose section it shares.
    name = re.sub(r"([CD])1E", r"\g<1>2E", function)
    return [f".text.{name}", f".text.startup.{name}", f".text.hot.{name}"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vanto", default=str(TOP / "build" / "vanto"))
    args = parser.parse_args()
    if not os.access(VALGRIND, os.X_OK):
        sys.exit("valgrind is not installed")
    names = executed_functions(args.vanto)
    if not names:
        sys.exit("callgrind named none of the program's functions")
    sections = [section for name in names for section in sections_of(name)]
    (TOP / "tools" / "startup_sections.txt").write_text("".join(section + "\n" for section in sections))
    print(f"{len(names)} functions")


if __name__ == "__main__":
    main()
