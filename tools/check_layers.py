#!/usr/bin/env python3
"""Checks the layering of src/ (and include/): only src/os may include a system
header or ask which system it is built for, and each layer includes only its
own headers and those of the layers below it. Then compares the layer diagram
of docs/design.md (the mermaid flowchart in its "Layout" section) with the
includes: every arrow must have an include behind it, and every include from
one folder into another must have its arrow. The public headers in include/
may ask which system or compiler reads them only in the conditions of the
blocks that define the export macro HANDOVER_API or the 64-bit type.

Usage: check_layers.py ROOT   (ROOT holds src/, docs/design.md and maybe include/)
Prints every violation and exits 1 when there is one.
"""
import pathlib
import re
import sys

# The C++ standard library, the C++ forms of the C headers included. Anything
# else in angle brackets is a system or third-party header.
STANDARD = set("""
algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv chrono cinttypes climits clocale
cmath compare concepts cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque
exception execution filesystem format forward_list functional initializer_list iomanip ios iosfwd iostream
istream iterator limits list locale map memory memory_resource mutex new numbers numeric optional ostream
queue random ranges ratio regex set source_location span sstream stack stdexcept streambuf string string_view
system_error thread tuple type_traits typeinfo unordered_map unordered_set utility valarray variant vector
version
""".split())
# The public C header of the client library is C89: these are its own.
STANDARD_C = {"stddef.h", "stdint.h", "stdbool.h"}

PLATFORM_MACROS = re.compile(r"\b(_WIN32|_WIN64|__linux__|__unix__|__APPLE__|__MINGW32__|__MINGW64__|_MSC_VER)\b")
# The public header may ask which system and compiler it is read by, for two
# things only: how its functions are imported or exported (HANDOVER_API), and
# how its compiler spells the 64-bit type (a typedef of PORTABLE_TYPE).
PUBLIC_MACROS = re.compile(r"\b(_WIN32|_WIN64|__linux__|__unix__|__APPLE__|__MINGW32__|__MINGW64__"
                           r"|_MSC_VER|__GNUC__|__clang__)\b")
EXPORT_MACRO = "HANDOVER_API"
PORTABLE_TYPE = re.compile(r"^(__extension__\s+)?typedef\s[\w\s]+\bhandover_uint64;$")
DIRECTIVE = re.compile(r"^\s*#\s*(\w+)\s*(\w*)")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)

# What each layer may include from the project, by the first folder of the
# include path. The contract, below everything, includes only itself. The
# seam's own table and backends are for src/os alone, and the update
# transaction's plan and walks for src/update.
ALLOWED = {
    "contract": {"contract"},
    "os": {"contract", "os"},
    "rtl": {"contract", "os/os.h", "rtl"},
    "update": {"contract", "os/os.h", "rtl", "update"},
    "selfremove": {"contract", "os/os.h", "rtl", "update/update_transaction.h", "selfremove"},
    "main": {"contract", "os/os.h", "rtl", "update/update_transaction.h", "selfremove", "main",
             "handover_version.h"},
    "release": {"contract", "os/os.h", "release"},
    "client": {"contract", "os/os.h", "release", "client", "handover"},
    "publish": {"contract", "os/os.h", "release", "publish"},
}
SOURCES = (".h", ".hpp", ".c", ".cpp", ".cc", ".in")


def allowed(layer, path):
    for rule in ALLOWED.get(layer, ()):
        if path == rule or path.startswith(rule + "/"):
            return True
    return False


def folder_of_include(root, path):
    """The folder a quoted include names: src/X/Y for "X/Y/z.h", include/X for
    a public header; None for a header beside the file (a generated one)."""
    folder = path.rpartition("/")[0]
    if not folder:
        return None
    if not (root / "src" / folder).is_dir() and (root / "include" / folder).is_dir():
        return "include/" + folder
    return "src/" + folder


def check_file(file, layer, problems, root=None, edges=None):
    text = file.read_text(encoding="utf-8", errors="replace")
    for kind, path in INCLUDE.findall(text):
        if kind == '"' and edges is not None:
            here = file.parent.relative_to(root).as_posix()
            there = folder_of_include(root, path)
            if there is not None and there != here:
                edges.setdefault((here, there), file)
        if kind == "<":
            if layer != "os" and path not in STANDARD and not (layer == "public" and path in STANDARD_C):
                problems.append(f"{file}: system header <{path}> outside src/os")
        elif layer == "public":
            if not path.startswith("handover/"):
                problems.append(f'{file}: public header includes "{path}"')
        elif not allowed(layer, path):
            problems.append(f'{file}: layer {layer} includes "{path}"')
    if layer == "public":
        allowed_lines = export_macro_lines(text)
        for number, line in enumerate(text.splitlines(), 1):
            match = PUBLIC_MACROS.search(line)
            if match and number not in allowed_lines:
                problems.append(f"{file}:{number}: {match.group(1)} outside src/os, "
                                f"and not to define {EXPORT_MACRO}")
    elif layer != "os":
        for number, line in enumerate(text.splitlines(), 1):
            match = PLATFORM_MACROS.search(line)
            if match:
                problems.append(f"{file}:{number}: {match.group(1)} outside src/os")


MERMAID = re.compile(r"^## Layout\n.*?^```mermaid\n(.*?)^```", re.M | re.S)
NODE = re.compile(r'(\w+)\s*\["([^"]*)"\]')
FOLDER = re.compile(r"\b((?:src|include)/[\w/]+)")


def diagram_arrows(design, problems):
    """The arrows of the layer diagram, as pairs of folders."""
    match = MERMAID.search(design.read_text(encoding="utf-8")) if design.is_file() else None
    if match is None:
        problems.append(f"{design}: no mermaid diagram in the Layout section")
        return set()
    folders = {}
    arrows = []
    for line in match.group(1).splitlines():
        for node, label in NODE.findall(line):
            folder = FOLDER.search(label)
            if folder is None:
                problems.append(f'{design}: node {node} ("{label}") names no folder')
            else:
                folders[node] = folder.group(1)
        chain = [part.strip() for part in NODE.sub(r"\1", line).split("-->")]
        arrows += zip(chain, chain[1:])
    pairs = set()
    for a, b in arrows:
        if a in folders and b in folders:
            pairs.add((folders[a], folders[b]))
        else:
            problems.append(f"{design}: arrow {a} --> {b} joins a node that names no folder")
    return pairs


def compare_diagram(root, edges, problems):
    design = root / "docs" / "design.md"
    arrows = diagram_arrows(design, problems)
    for a, b in sorted(arrows - edges.keys()):
        problems.append(f"{design}: arrow {a} --> {b} has no include behind it")
    for (a, b), file in sorted(edges.items()):
        if (a, b) not in arrows:
            problems.append(f"{design}: {a} includes {b} ({file.name}), but no arrow shows it")


def export_macro_lines(text):
    """The line numbers of the conditional blocks that do nothing but define
    the export macro or the 64-bit type: each directive of the block a
    conditional, a pragma or a #define of HANDOVER_API, and no other line in
    it but blanks, comments and a typedef of the 64-bit type. Only their conditions may name the system."""
    lines = text.splitlines()
    allowed = set()
    number = 0
    while number < len(lines):
        match = DIRECTIVE.match(lines[number])
        if not match or match.group(1) not in ("if", "ifdef", "ifndef"):
            number += 1
            continue
        depth, end, sound = 0, number, True
        while end < len(lines):
            line = lines[end].strip()
            directive = DIRECTIVE.match(line)
            if directive:
                name = directive.group(1)
                if name in ("if", "ifdef", "ifndef"):
                    depth += 1
                elif name == "endif":
                    depth -= 1
                elif name == "define":
                    sound = sound and directive.group(2) == EXPORT_MACRO
                elif name not in ("elif", "else", "pragma"):
                    sound = False
            elif line and not line.startswith(("/*", "*", "//")) and not PORTABLE_TYPE.match(line):
                sound = False
            if depth == 0:
                break
            end += 1
        if sound:
            allowed.update(range(number + 1, end + 2))
        number = end + 1 if sound else number + 1
    return allowed


def main():
    root = pathlib.Path(sys.argv[1])
    problems = []
    edges = {}  # (folder, folder it includes from): the first file that does
    for file in sorted((root / "src").rglob("*")):
        if file.suffix in SOURCES:
            layer = file.relative_to(root / "src").parts[0]
            check_file(file, layer, problems, root, edges)
    for file in sorted((root / "include").rglob("*")) if (root / "include").is_dir() else ():
        if file.suffix in SOURCES:
            check_file(file, "public", problems, root, edges)
    compare_diagram(root, edges, problems)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print("layers: every file keeps to its layer, and the diagram shows the includes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
