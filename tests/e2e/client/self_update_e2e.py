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
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))
from harness.common import Failure, copy_program, exit_with, expect, poll  # noqa: E402
from harness.runners import Native, Wine, add_arguments  # noqa: E402
from harness.snapshots import DIR, expect_tree, snapshot, write_tree  # noqa: E402

DEADLINE = 90  # seconds for one hand-over under Wine, its start-up included
# Blanks, Latin letters with accents (beyond ASCII: a narrow argv or
# fopen breaks on them) and Cyrillic ones (beyond the ANSI code page).
FOLDER = "Übung – Мой проект"


def tree(app_dir):
    return snapshot(app_dir, skip=("outcome.log",))


def hold(target, app_dir, name):
    """Under Wine another program holds the file open. A POSIX rename is not
    refused for an open file: natively a directory at the backup name makes
    the swap fail instead."""
    if target.windows:
        return target.hold(app_dir / name)
    blocker = app_dir / f"{name}.~bf"
    blocker.mkdir()
    (blocker / "inside").write_bytes(b"x")
    return None


def log_lines(app_dir):
    path = app_dir / "outcome.log"
    return path.read_text().splitlines() if path.exists() else []


def hand_over(target, deadline, app_dir, new_dir, helper):
    """Runs one update; returns the outcome the restarted program reports."""
    before = len(log_lines(app_dir))
    process = target.start(app_dir / "App.exe",
                           ["update", target.form(new_dir), target.form(helper)], app_dir)
    try:
        process.wait(timeout=deadline)
    except subprocess.TimeoutExpired:
        process.kill()
        raise Failure("the program was not ended by the helper")
    # The program's own start, then the restarted one.
    lines = poll(lambda: len(log_lines(app_dir)) >= before + 2 and log_lines(app_dir), deadline,
                 "the restarted program's report")
    first, second = lines[before], lines[before + 1]
    if not first.startswith("finish HANDOVER_OK"):
        raise Failure(f"the updating program finished with: {first}")
    if not second.startswith("finish HANDOVER_OK "):
        raise Failure(f"the restarted program reported: {second} (all: {lines})")
    return second.split()[-1]


def new_version(scratch, name, files):
    # Not executable: the target's permissions count.
    return write_tree(scratch / name, files)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--work", required=True)
    add_arguments(parser)
    parser.add_argument("--library", action="append", default=[])
    args = parser.parse_args()

    work = Path(args.work).resolve()
    shutil.rmtree(work, ignore_errors=True)
    root = work / FOLDER
    app_dir = root / "My App"
    scratch = root / "scratch"
    app_dir.mkdir(parents=True)
    scratch.mkdir()
    # Natively every wait is for something that a running process does:
    # with no deadline, no result depends on how busy the machine is.
    if args.wine_run:
        target, deadline = Wine(args, scratch, deadline=DEADLINE), DEADLINE
    else:
        target, deadline = Native(args, scratch), None
    program = Path(args.app).read_bytes()
    copy_program(args.app, app_dir / "App.exe")
    for library in args.library:
        shutil.copyfile(library, app_dir / Path(library).name)
    (app_dir / "data.txt").write_bytes(b"data v1\r\n")
    (app_dir / "keep.txt").write_bytes(b"keep")
    helper = copy_program(args.helper, scratch / "download" / "handover.exe")

    def gone(name):
        return lambda: not (app_dir / name).exists()

    # 1. Trailing bytes leave an executable runnable: a changed program.
    v2 = {"App.exe": program + b"\n#v2", "data.txt": b"data v2\r\n",
          "plugins/extra/new.dat": b"new in v2"}
    old = tree(app_dir)
    outcome = hand_over(target, deadline, app_dir, new_version(scratch, "v2", v2), helper)
    expect(outcome == "HANDOVER_APPLIED", f"first update: {outcome}")
    # 2. Right away, while the old script may still be deleting its helper.
    v3 = {"App.exe": program + b"\n#v3", "data.txt": b"data v3\r\n"}
    outcome = hand_over(target, deadline, app_dir, new_version(scratch, "v3", v3), helper)
    expect(outcome == "HANDOVER_APPLIED", f"second update: {outcome}")
    poll(gone("killme.bat"), deadline, "the script to delete itself")
    poll(gone("handover.exe"), deadline, "the helper to be deleted")
    expected = dict(old)
    expected.update({"App.exe": v3["App.exe"], "data.txt": v3["data.txt"], "plugins": DIR,
                     "plugins/extra": DIR, "plugins/extra/new.dat": v2["plugins/extra/new.dat"]})
    expect_tree(tree(app_dir), expected, "after two updates")

    # 3. A target held open: the helper rolls back, the library removes
    # what the update added.
    held = hold(target, app_dir, "data.txt")
    before = tree(app_dir)
    v4 = {"App.exe": program + b"\n#v4", "data.txt": b"data v4\r\n", "more/deep/added.dat": b"v4"}
    try:
        outcome = hand_over(target, deadline, app_dir, new_version(scratch, "v4", v4), helper)
    finally:
        if held is not None:
            target.release(held)
    expect(outcome == "HANDOVER_ROLLED_BACK", f"held target: {outcome}")
    poll(gone("killme.bat"), deadline, "the script to delete itself")
    poll(gone("handover.exe"), deadline, "the helper to be deleted")
    expect_tree(tree(app_dir), before, "after the roll-back")
    print("self-update end to end: APPLIED, APPLIED right after, ROLLED_BACK with the old tree")
    return 0


if __name__ == "__main__":
    exit_with(main)
