#!/usr/bin/env python3
"""Compiles every C and C++ code block of the documents, each on its own.

    check_doc_snippets.py --work DIR [--minimum N] README.md docs/x.md... -- COMPILER [FLAGS...]

A block fenced with ```cpp or ```c++ is compiled as C++14, the default of
many Windows projects; one fenced with ```c as C99. Each block is a whole
source file. Warnings are errors. Every block that fails is printed with
the compiler's messages and its file and line. Each document must hold at
least one block, and all of them together at least N.
"""

import argparse
import re
import subprocess
import sys
from pathlib import Path

FENCE = re.compile(r"^(\s*)```\s*([A-Za-z+]*)\s*$")
LANGUAGES = {"cpp": ("c++", "-std=c++14"), "c++": ("c++", "-std=c++14"), "c": ("c", "-std=c99")}


def blocks(text):
    """(line number, language, code) of every fenced block in a language above."""
    found = []
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        match = FENCE.match(lines[i])
        if not match:
            i += 1
            continue
        indent, language = match.group(1), match.group(2).lower()
        start = i + 1
        i += 1
        while i < len(lines) and lines[i].strip() != "```":
            i += 1
        if language in LANGUAGES:
            code = "\n".join(line[len(indent):] if line.startswith(indent) else line
                             for line in lines[start:i])
            found.append((start, language, code + "\n"))
        i += 1
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--work", required=True)
    parser.add_argument("--minimum", type=int, default=1,
                        help="fail when fewer blocks than this are found in all documents")
    parser.add_argument("rest", nargs=argparse.REMAINDER, metavar="DOCUMENT... -- COMPILER")
    args = parser.parse_args()
    if "--" not in args.rest:
        parser.error("the documents and the compiler are separated by --")
    split = args.rest.index("--")
    documents, compiler = args.rest[:split], args.rest[split + 1:]

    work = Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    found = []
    for document in documents:
        in_document = blocks(Path(document).read_text(encoding="utf-8"))
        if not in_document:
            print(f"fault: no C or C++ code block in {document}: has the fence changed?")
            return 1
        found += [(document, *block) for block in in_document]
    if len(found) < args.minimum:
        print(f"fault: {len(found)} code blocks in {', '.join(documents)}, expected at least "
              f"{args.minimum}: has the fence changed?")
        return 1
    failed = 0
    for document, line, language, code in found:
        kind, standard = LANGUAGES[language]
        source = work / f"{Path(document).stem}_line_{line}.{'c' if kind == 'c' else 'cpp'}"
        source.write_text(code, encoding="utf-8")
        command = compiler + ["-x", kind, standard, "-Wall", "-Wextra", "-Wpedantic", "-Werror",
                              "-c", str(source), "-o", str(source.with_suffix(".o"))]
        result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if result.returncode != 0:
            failed += 1
            print(f"fault: the {language} block at line {line} of {document} does not "
                  f"compile ({standard}):\n{result.stdout}{result.stderr}")
        else:
            print(f"{document}:{line}: {language} block compiles ({standard})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
