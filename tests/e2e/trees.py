"""A scenario's trees: laid out from the table, and as expected afterwards
in the form of a snapshot (harness/snapshots.py)."""

import os
import shutil
from pathlib import Path

from harness.common import Failure, read_bytes
from harness.snapshots import DIR, represent

MARKER = "handover_fake_app.relaunched"
SCRIPT = "killme.bat"
V2_TAIL = b"\nhandover end-to-end test: version 2\n"
SPARSE_SIZE = 1 << 31

# The tokens a tree value may be instead of a file's text: the ones that are
# made before the run, and the relaunch marker, which only an expected tree
# holds.
MADE_TOKENS = ("@handover", "@fake_app", "@fake_app_v2", "@sparse2g", "@fifo")
EXPECTED_TOKENS = MADE_TOKENS + ("@marker", "@script")
# "@hardlink:P" and "@symlink:P": a link to the path P under the root, made
# after every file; an expected tree may hold a symbolic link.
LINK_TOKENS = ("@hardlink:", "@symlink:")
BULK_DIR = "bulk"


def marker_complete(app_dir):
    """Whether the fake application, relaunched, has written its whole marker."""
    return (read_bytes(Path(app_dir) / MARKER) or b"").endswith(b"end\n")


def script_text(path):
    """killme.bat as handover writes it for the program at path (bytes)."""
    path = path.replace(b"%", b"%%")
    return (b"@echo off\r\n:loop\r\ndel \"" + path + b"\"\r\nif exist \"" + path +
            b"\" goto loop\r\ndel %0\r\n")


class Layout:
    """Where a scenario's files are, and how its placeholders expand."""

    def __init__(self, target, scenario, work, binaries):
        self.target = target
        self.scenario = scenario
        self.base = work / scenario["name"]
        self.root = self.base / "root"
        self.scratch = self.base / "scratch"
        self.app_dir = self.root / scenario.get("app_dir", "app")
        self.binaries = binaries

    def key(self, key):
        return key.replace("{exe}", self.target.exe)

    def text(self, text):
        return (text.replace("{app}", self.target.form(self.app_dir, directory=True))
                .replace("{root}", self.target.form(self.root, directory=True))
                .replace("{sep}", self.target.sep)
                .replace("{exe}", self.target.exe))

    def trees(self, app_key, root_key):
        """The scenario's tree as {path relative to the root: value}."""
        app_prefix = self.app_dir.relative_to(self.root).as_posix()
        tree = {app_prefix: None}
        for key, value in self.scenario.get(app_key, {}).items():
            tree[app_prefix + "/" + self.key(key)] = value
        for key, value in self.scenario.get(root_key, {}).items():
            tree[self.key(key)] = value
        self.add_bulk(tree, app_prefix, made=app_key == "app")
        return tree

    def add_bulk(self, tree, app_prefix, made):
        """The bulk entries: bulk/f<i>.txt, old with its new version staged
        before, new after, each listed in ~finished.file."""
        count = self.scenario.get("bulk", 0)
        if not count:
            return
        base = f"{app_prefix}/{BULK_DIR}"
        tree[base] = None
        lines = []
        for i in range(count):
            name = f"{base}/f{i}.txt"
            if made:
                tree[name] = f"old {i}"
                tree[name + ".~up"] = f"new {i}"
                lines.append(f"0={{app}}{BULK_DIR}{{sep}}f{i}.txt\r\n")
            else:
                tree[name] = f"new {i}"
        list_key = f"{app_prefix}/~finished.file"
        if made and isinstance(tree.get(list_key), str):
            tree[list_key] += "".join(lines)

    def program_name(self):
        for key, value in self.scenario["app"].items():
            if value == "@handover":
                return self.key(key)
        raise Failure("the scenario's app tree holds no @handover")

    def expected(self, value, key=""):
        """The snapshot form of a tree value; key is its path under the root."""
        if value is None:
            return DIR
        if value == "@handover":
            return represent(self.binaries["handover"])
        if value == "@fake_app":
            return represent(self.binaries["fake_app"])
        if value == "@fake_app_v2":
            return self.binaries["fake_app"].read_bytes() + V2_TAIL
        if value == "@sparse2g":
            return ("size", SPARSE_SIZE)
        if value == "@fifo":
            return ("fifo",)
        if value == "@marker":
            return ("marker",)
        if value == "@script":
            program = self.target.form(self.app_dir / self.program_name())
            return script_text(self.target.script_path_bytes(program))
        if value.startswith("@symlink:"):
            return ("link", str(self.root / self.key(value.partition(":")[2])))
        return self.file_bytes(key, value)

    def file_bytes(self, key, value):
        """A file's text as the application writes it: in the ANSI code page,
        or as UTF-8 after the byte-order mark where utf8_bom names the file."""
        app_prefix = self.app_dir.relative_to(self.root).as_posix()
        marked = [app_prefix + "/" + self.key(k) for k in self.scenario.get("utf8_bom", [])]
        if key in marked:
            return b"\xef\xbb\xbf" + self.text(value).encode("utf-8")
        return self.target.encode(self.text(value))

    def make(self, tree):
        links = []
        for relative, value in sorted(tree.items()):
            path = self.root / relative
            if isinstance(value, str) and value.startswith(LINK_TOKENS):
                links.append((path, value))
                continue
            if value is None:
                path.mkdir(parents=True, exist_ok=True)
                continue
            path.parent.mkdir(parents=True, exist_ok=True)
            if value in ("@handover", "@fake_app"):
                shutil.copy2(self.binaries[value[1:]], path)
            elif value == "@fake_app_v2":
                shutil.copy2(self.binaries["fake_app"], path)
                with open(path, "ab") as out:
                    out.write(V2_TAIL)
            elif value == "@sparse2g":
                with open(path, "wb") as out:
                    out.truncate(SPARSE_SIZE)
            elif value == "@fifo":
                os.mkfifo(path)
            elif value.startswith("@"):
                raise Failure(f"unknown token {value} in the table")
            else:
                path.write_bytes(self.file_bytes(relative, value))
        for path, value in links:
            kind, _, to = value.partition(":")
            path.parent.mkdir(parents=True, exist_ok=True)
            if kind == "@hardlink":
                os.link(self.root / self.key(to), path)
            else:
                os.symlink(self.root / self.key(to), path)
