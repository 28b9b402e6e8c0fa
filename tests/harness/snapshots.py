"""A directory tree as it is on disk, {path relative to the root: value},
and its comparison with the one expected. A regular file's value is its
bytes; the others are DIR, ("link", target), ("fifo",), ("other",), and
("size", n) for a file too large to read."""

import fnmatch
import os
import shutil
import stat
from pathlib import Path

from harness.common import Failure

DIR = ("dir",)
HUGE = 1 << 30  # files this large are compared by size


def represent(path):
    info = os.lstat(path)
    if stat.S_ISDIR(info.st_mode):
        return DIR
    if stat.S_ISFIFO(info.st_mode):
        return ("fifo",)
    if stat.S_ISLNK(info.st_mode):
        return ("link", os.readlink(path))
    if not stat.S_ISREG(info.st_mode):
        return ("other",)
    if info.st_size >= HUGE:
        return ("size", info.st_size)
    return Path(path).read_bytes()


def snapshot(root, skip=()):
    """Every entry under root (links not followed) but those whose relative
    path matches a pattern of skip."""
    tree = {}
    for directory, dirs, files in os.walk(root):
        for name in dirs + files:
            path = Path(directory) / name
            relative = path.relative_to(root).as_posix()
            if not any(fnmatch.fnmatchcase(relative, pattern) for pattern in skip):
                tree[relative] = represent(path)
    return tree


def files_tree(files):
    """The tree of files {relative: bytes}, their directories included."""
    tree = {}
    for relative, content in files.items():
        parts = relative.split("/")
        for i in range(1, len(parts)):
            tree["/".join(parts[:i])] = DIR
        tree[relative] = content
    return tree


def write_tree(root, files):
    """A folder root made anew with the files {relative: bytes}; returns
    root."""
    shutil.rmtree(root, ignore_errors=True)
    for relative, content in files.items():
        path = Path(root) / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
    return root


def show(value):
    if isinstance(value, bytes):
        return repr(value) if len(value) <= 80 else f"<{len(value)} bytes>"
    return "<" + " ".join(str(part) for part in value) + ">"


def compare_trees(actual, expected):
    problems = []
    for path in sorted(set(actual) | set(expected)):
        if path not in actual:
            problems.append(f"  missing: {path} (expected {show(expected[path])})")
        elif path not in expected:
            problems.append(f"  unexpected: {path} = {show(actual[path])}")
        elif actual[path] != expected[path]:
            problems.append(f"  differs: {path} = {show(actual[path])}, "
                            f"expected {show(expected[path])}")
    return problems


def expect_tree(actual, expected, what):
    problems = compare_trees(actual, expected)
    if problems:
        raise Failure(f"{what}: the tree is not the expected one:\n" + "\n".join(problems))
