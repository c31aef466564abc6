#!/usr/bin/env python3
"""Checks the man pages against the programs that the build installs.

    check_man_pages.py MAN_DIR BIN_DIR PROGRAM...

PROGRAM... are the installed programs, each built as BIN_DIR/PROGRAM. The check fails when
  - a page MAN_DIR/*.1 draws a warning from groff (groff -man -ww -z);
  - a program has no page MAN_DIR/PROGRAM.1, or a page names no installed program;
  - an option that a program's synopsis (the "usage:" lines of PROGRAM --help) shows is
    missing from the OPTIONS section of its page, as the page reads when rendered.
Every fault is one line on standard output; the exit status is 1 when there is any.
"""
import os
import re
import subprocess
import sys

# An option in a synopsis: -x or --word, standing after a blank, "[" or "|".
OPTION = re.compile(r"(?:(?<=[\s\[|])|^)(--?[A-Za-z][A-Za-z0-9-]*)")
# A section heading of a rendered page.
HEADING = re.compile(r"^[A-Z][A-Z ]*$")


def synopsis_lines(name, help_text):
    """The synopsis in --help: the "usage: NAME" line and the lines that continue it (a
    further form "NAME ..." or more "[...]" items, indented past the descriptions)."""
    lines = []
    for line in help_text.splitlines():
        stripped = line.strip()
        if not lines:
            if line.startswith("usage: " + name):
                lines.append(line[len("usage: "):])
            continue
        indent = len(line) - len(line.lstrip(" "))
        if indent >= 4 and (stripped.startswith(name + " ") or stripped.startswith("[")):
            lines.append(stripped)
        else:
            break
    return lines


def synopsis_options(name, help_text):
    options = []
    for line in synopsis_lines(name, help_text):
        for option in OPTION.findall(line):
            if option not in options:
                options.append(option)
    return options


def render(page):
    """The page as plain text: wide lines, no hyphenation, no overstriking."""
    result = subprocess.run(
        ["groff", "-man", "-Tascii", "-P-cbou", "-rLL=300n", "-rHY=0", page],
        capture_output=True, text=True, check=False)
    return result.stdout


def section(text, title):
    out = []
    inside = False
    for line in text.splitlines():
        if HEADING.match(line):
            inside = line == title
        elif inside:
            out.append(line)
    return "\n".join(out)


def mentions(text, option):
    return re.search(r"(?<![\w-])" + re.escape(option) + r"(?![\w-])", text) is not None


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    man_dir, bin_dir, programs = argv[1], argv[2], argv[3:]
    faults = []
    pages = sorted(f for f in os.listdir(man_dir) if f.endswith(".1"))
    if not pages:
        faults.append(f"no man pages in {man_dir}")

    for page in pages:
        path = os.path.join(man_dir, page)
        result = subprocess.run(["groff", "-man", "-ww", "-z", path],
                                capture_output=True, text=True, check=False)
        if result.returncode != 0 or result.stderr:
            faults.append(f"{page}: groff warns: {result.stderr.strip() or 'exit status ' + str(result.returncode)}")
        if page[:-2] not in programs:
            faults.append(f"{page}: no installed program {page[:-2]}")

    for name in programs:
        page = os.path.join(man_dir, name + ".1")
        if not os.path.exists(page):
            faults.append(f"{name}: no man page {page}")
            continue
        program = os.path.join(bin_dir, name)
        result = subprocess.run([program, "--help"], capture_output=True, text=True,
                                stdin=subprocess.DEVNULL, check=False)
        options = synopsis_options(name, result.stdout)
        if result.returncode != 0 or not options and not synopsis_lines(name, result.stdout):
            faults.append(f"{name}: --help shows no synopsis (exit status {result.returncode})")
            continue
        rendered = section(render(page), "OPTIONS")
        if not rendered:
            faults.append(f"{name}.1: no OPTIONS section")
            continue
        for option in options:
            if not mentions(rendered, option):
                faults.append(f"{name}.1: option {option} of the synopsis is not in OPTIONS")

    for fault in faults:
        print(fault)
    if not faults:
        print(f"{len(pages)} man pages render without warnings and describe every option of"
              f" the synopses of {len(programs)} programs")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
