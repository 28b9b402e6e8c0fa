#!/usr/bin/env python3
"""Checks the links between the documents: every relative link names a file
of the tree, and every #anchor in a Markdown file a heading there.

    check_doc_links.py DOCUMENT...

Links to web addresses are not followed. An anchor is made from a heading
as GitHub makes it: lower case, punctuation dropped, blanks as hyphens.
"""

import re
import sys
from pathlib import Path

LINK = re.compile(r"\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*$")


def prose_lines(text):
    """The lines outside fenced code blocks."""
    fenced = False
    for line in text.splitlines():
        if line.lstrip().startswith("```"):
            fenced = not fenced
        elif not fenced:
            yield line


def anchors(path):
    found = set()
    for line in prose_lines(path.read_text(encoding="utf-8")):
        match = HEADING.match(line)
        if match:
            found.add(re.sub(r"[^\w\- ]", "", match.group(1).lower()).replace(" ", "-"))
    return found


def faults(document):
    for line_number, line in enumerate(prose_lines(document.read_text(encoding="utf-8")), 1):
        for match in LINK.finditer(line):
            link = match.group(1)
            if re.match(r"^[a-z]+:", link):
                continue
            path, _, anchor = link.partition("#")
            target = (document.parent / path).resolve() if path else document.resolve()
            if not target.exists():
                yield f"{document}: a link to {link}, which is not there"
            elif anchor and target.suffix == ".md" and anchor not in anchors(target):
                yield f"{document}: a link to {link}, whose heading is not there"


def main():
    found = [fault for document in sys.argv[1:] for fault in faults(Path(document))]
    for fault in found:
        print(f"fault: {fault}")
    if not found:
        print(f"the links of {len(sys.argv) - 1} documents hold")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
