#!/usr/bin/env python3
"""End to end: examples/self_update, linked with the client library, updates
itself through the real handover (natively, or handover.exe under Wine), and
reports the outcome when it is started again.

  self_update_e2e.py --app EXE --helper HANDOVER --work DIR [--library FILE...]
                     [--wine-run SCRIPT --wine-prefix DIR --holder EXE]

Everything happens in a folder whose name has blanks and letters from
beyond ASCII and beyond the ANSI code page (the application, its new
versions and the helper's download). The program's libraries (--library,
its DLL on Windows) go beside it.

1. a changed executable, a changed data file and a new file in new nested
   directories: APPLIED, and the tree is the new version;
2. a second update started right after the first: APPLIED;
3. a target held open (under Wine by another program; natively a directory
   stands at its backup name, so that its swap cannot be made): ROLLED_BACK,
   and the tree is exactly what it was before.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

DEADLINE = 90  # seconds for one hand-over under Wine, its start-up included
# Blanks, Latin letters with accents (beyond ASCII: a narrow argv or
# fopen breaks on them) and Cyrillic ones (beyond the ANSI code page).
FOLDER = "Übung – Мой проект"


class Failure(Exception):
    pass


def poll(predicate, what, deadline):
    """Waits for predicate; None: with no deadline but ctest's timeout."""
    end = None if deadline is None else time.monotonic() + deadline
    while end is None or time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise Failure(f"timed out waiting for {what}")


def snapshot(root):
    tree = {}
    for path in sorted(root.rglob("*")):
        name = path.relative_to(root).as_posix()
        if name == "outcome.log":
            continue
        tree[name] = "<dir>" if path.is_dir() else path.read_bytes()
    return tree


def show(tree):
    return "\n".join(f"  {name}: {value if value == '<dir>' else value[:40]!r}"
                     for name, value in tree.items())


class Native:
    # Every wait is for something that a running process does: natively it
    # has no deadline, so that no result depends on how busy the machine is.
    deadline = None

    def form(self, path):
        return str(path)

    def start(self, program, arguments, cwd):
        return subprocess.Popen([str(program), *arguments], cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def hold(self, app_dir, name, scratch):
        # A POSIX rename is not refused for an open file: a directory at the
        # backup name makes the swap fail instead.
        blocker = app_dir / f"{name}.~bf"
        blocker.mkdir()
        (blocker / "inside").write_bytes(b"x")
        return None

    def release(self, hold):
        pass


class Wine:
    deadline = DEADLINE

    def __init__(self, args):
        self.wine_run = args.wine_run
        self.prefix = args.wine_prefix
        self.holder = args.holder

    def form(self, path):
        return "Z:" + str(path).replace("/", "\\")

    def start(self, program, arguments, cwd):
        command = [self.wine_run, "--prefix", self.prefix, "--exec", str(program), *arguments]
        return subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def hold(self, app_dir, name, scratch):
        ready = scratch / "hold.ready"
        release = scratch / "hold.release"
        for path in (ready, release):
            if path.exists():
                path.unlink()
        process = self.start(self.holder, [self.form(app_dir / name), self.form(release), "300",
                                           self.form(ready)], scratch)
        state = poll(lambda: ready.exists() and ready.read_bytes(), "the holder", self.deadline)
        if state != b"ok":
            raise Failure(f"the holder could not open {name}: {state!r}")
        return process, release

    def release(self, hold):
        process, release = hold
        release.write_bytes(b"")
        process.wait(timeout=self.deadline)


def log_lines(app_dir):
    path = app_dir / "outcome.log"
    return path.read_text().splitlines() if path.exists() else []


def hand_over(target, app_dir, new_dir, helper, scratch):
    """Runs one update; returns the outcome the restarted program reports."""
    before = len(log_lines(app_dir))
    process = target.start(app_dir / "App.exe",
                           ["update", target.form(new_dir), target.form(helper)], app_dir)
    try:
        process.wait(timeout=target.deadline)
    except subprocess.TimeoutExpired:
        process.kill()
        raise Failure("the program was not ended by the helper")
    # The program's own start, then the restarted one.
    lines = poll(lambda: len(log_lines(app_dir)) >= before + 2 and log_lines(app_dir),
                 "the restarted program's report", target.deadline)
    first, second = lines[before], lines[before + 1]
    if not first.startswith("finish HANDOVER_OK"):
        raise Failure(f"the updating program finished with: {first}")
    if not second.startswith("finish HANDOVER_OK "):
        raise Failure(f"the restarted program reported: {second} (all: {lines})")
    return second.split()[-1]


def new_version(scratch, name, files):
    new_dir = scratch / name
    shutil.rmtree(new_dir, ignore_errors=True)
    for relative, content in files.items():
        path = new_dir / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)  # not executable: the target's permissions count
    return new_dir


def expect(condition, message):
    if not condition:
        raise Failure(message)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--wine-run")
    parser.add_argument("--wine-prefix")
    parser.add_argument("--holder")
    parser.add_argument("--library", action="append", default=[])
    args = parser.parse_args()
    target = Wine(args) if args.wine_run else Native()

    work = Path(args.work).resolve()
    shutil.rmtree(work, ignore_errors=True)
    root = work / FOLDER
    app_dir = root / "My App"
    scratch = root / "scratch"
    app_dir.mkdir(parents=True)
    scratch.mkdir()
    program = Path(args.app).read_bytes()
    shutil.copyfile(args.app, app_dir / "App.exe")
    for library in args.library:
        shutil.copyfile(library, app_dir / Path(library).name)
    os.chmod(app_dir / "App.exe", 0o755)
    (app_dir / "data.txt").write_bytes(b"data v1\r\n")
    (app_dir / "keep.txt").write_bytes(b"keep")
    helper = scratch / "download" / "handover.exe"
    helper.parent.mkdir()
    shutil.copyfile(args.helper, helper)
    os.chmod(helper, 0o755)

    def gone(name):
        return lambda: not (app_dir / name).exists()

    # 1. Trailing bytes leave an executable runnable: a changed program.
    v2 = {"App.exe": program + b"\n#v2", "data.txt": b"data v2\r\n",
          "plugins/extra/new.dat": b"new in v2"}
    old = snapshot(app_dir)
    outcome = hand_over(target, app_dir, new_version(scratch, "v2", v2), helper, scratch)
    expect(outcome == "HANDOVER_APPLIED", f"first update: {outcome}")
    # 2. Right away, while the old script may still be deleting its helper.
    v3 = {"App.exe": program + b"\n#v3", "data.txt": b"data v3\r\n"}
    outcome = hand_over(target, app_dir, new_version(scratch, "v3", v3), helper, scratch)
    expect(outcome == "HANDOVER_APPLIED", f"second update: {outcome}")
    poll(gone("killme.bat"), "the script to delete itself", target.deadline)
    poll(gone("handover.exe"), "the helper to be deleted", target.deadline)
    expected = dict(old)
    expected.update({"App.exe": v3["App.exe"], "data.txt": v3["data.txt"], "plugins": "<dir>",
                     "plugins/extra": "<dir>", "plugins/extra/new.dat": v2["plugins/extra/new.dat"]})
    now = snapshot(app_dir)
    expect(now == expected, f"after two updates:\n{show(now)}\nexpected:\n{show(expected)}")

    # 3. A target held open: the helper rolls back, the library removes
    # what the update added.
    hold = target.hold(app_dir, "data.txt", scratch)
    before = snapshot(app_dir)
    v4 = {"App.exe": program + b"\n#v4", "data.txt": b"data v4\r\n", "more/deep/added.dat": b"v4"}
    try:
        outcome = hand_over(target, app_dir, new_version(scratch, "v4", v4), helper, scratch)
    finally:
        target.release(hold)
    expect(outcome == "HANDOVER_ROLLED_BACK", f"held target: {outcome}")
    poll(gone("killme.bat"), "the script to delete itself", target.deadline)
    poll(gone("handover.exe"), "the helper to be deleted", target.deadline)
    now = snapshot(app_dir)
    expect(now == before, f"after the roll-back:\n{show(now)}\nexpected:\n{show(before)}")
    print("self-update end to end: APPLIED, APPLIED right after, ROLLED_BACK with the old tree")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
