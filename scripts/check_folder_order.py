#!/usr/bin/env python3
"""Checks that the library's folders depend one way.

Usage: check_folder_order.py FOLDER...   (the folders of src/, lowest first)

A file in src/<folder>/ may include headers of its own folder and of the
folders named before it, never of one named after it. A folder of src/ that is
missing from the list is an error too, so a new folder must be given its place.
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z_]+)/', re.MULTILINE)


def upward_includes(src, order):
    rank = {folder: position for position, folder in enumerate(order)}
    for folder in order:
        for path in sorted((src / folder).iterdir()):
            if not path.is_file():
                continue
            for target in INCLUDE.findall(path.read_text(errors="replace")):
                if rank.get(target, -1) > rank[folder]:
                    yield f"{path.relative_to(src.parent)} includes {target}/"


def main(order):
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    unplaced = sorted(p.name for p in src.iterdir() if p.is_dir() and p.name not in order)
    problems = [f"src/{name}/ has no place in the folder order" for name in unplaced]
    problems += upward_includes(src, order)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
