#!/usr/bin/env python3
"""End to end: files held open while the real helper swaps them, and the
reason an application reads back through the client library afterwards.

  held_files_e2e.py --app EXE --helper HANDOVER --work DIR
                    [--wine-run SCRIPT --wine-prefix DIR --holder EXE]

Under Wine another program holds the files open (shared for reading and
writing, never for deleting, as virus scanners and indexers do):

1. a target held for good: ROLLED_BACK, the reason HANDOVER_STEP_BACKUP,
   a sharing violation (32), that target; the helper waited first;
2. a staged file held for good: RECOVERED, HANDOVER_STEP_SWAP, 32, its
   target; the staged file, which finishing cannot delete while it is
   held, goes at the next start once it is let go;
3. a target held and let go a second after the helper reached it: APPLIED.

Natively no rename is refused for an open file: a directory at the backup
name stands in for case 1 (error EEXIST, which is not waited out).
"""
import argparse
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))
from harness.common import Failure, copy_program, exit_with, expect, poll  # noqa: E402
from harness.runners import add_arguments, runner_for  # noqa: E402
from harness.snapshots import expect_tree, snapshot, write_tree  # noqa: E402

DEADLINE = 90  # seconds for one hand-over, Wine's start-up included
SHARING_VIOLATION = 32
EEXIST = 17


class App:
    def __init__(self, target, app_dir, scratch, helper):
        self.target = target
        self.dir = app_dir
        self.scratch = scratch
        self.helper = helper

    def tree(self):
        return snapshot(self.dir, skip=("report.log",))

    def lines(self):
        path = self.dir / "report.log"
        return path.read_text(encoding="utf-8").splitlines() if path.exists() else []

    def finishes(self):
        return [line for line in self.lines() if line.startswith("finish ")]

    def wait_finish(self, count):
        poll(lambda: len(self.finishes()) >= count, DEADLINE, f"finish report {count}")
        fields = self.finishes()[count - 1].split(" ", 5)
        return {"status": fields[1], "outcome": fields[2], "step": fields[3],
                "error": int(fields[4]), "target": fields[5]}

    def update_started(self, new_dir, while_staged=None):
        """Starts an update; returns the application's process once it
        hands over."""
        staged = self.scratch / "staged.mark"
        go = self.scratch / "go.mark"
        for mark in (staged, go):
            if mark.exists():
                mark.unlink()
        process = self.target.start(
            self.dir / "App.exe",
            ["update", self.target.form(new_dir), self.target.form(self.helper),
             self.target.form(staged), self.target.form(go)], self.dir)
        poll(staged.exists, DEADLINE, "the staging")
        if while_staged is not None:
            while_staged()
        go.write_bytes(b"")
        return process

    def update(self, new_dir, while_staged=None, while_swapping=None):
        """Starts an update; returns what the restarted application finds."""
        before = len(self.finishes())
        process = self.update_started(new_dir, while_staged)
        if while_swapping is not None:
            while_swapping()
        try:
            process.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            process.kill()
            raise Failure("the application was not ended by the helper")
        # The application's own finish, then the restarted one's.
        return self.wait_finish(before + 2)

    def start_again(self):
        before = len(self.finishes())
        self.target.start(self.dir / "App.exe", [], self.dir).wait(timeout=DEADLINE)
        return self.wait_finish(before + 1)

    def settle(self):
        poll(lambda: not (self.dir / "killme.bat").exists(), DEADLINE,
             "the script to delete itself")
        # The helper's copy has a name of its update's own.
        poll(lambda: not list(self.dir.glob("handover*.exe")), DEADLINE,
             "the helper to be deleted")


def new_version(scratch, name, program):
    files = {"App.exe": program + f"\n#{name}".encode(), "data.txt": f"data {name}\r\n".encode(),
             "more/added.dat": name.encode()}
    return write_tree(scratch / name, files)


def expect_reason(found, status, outcome, step, error, name):
    """`name`: the target's file name, or "" for none."""
    wanted = {"status": status, "outcome": outcome, "step": step, "error": error}
    got = {key: found[key] for key in wanted}
    target = found["target"].replace("\\", "/")
    named = target.endswith("/" + name) if name else target == ""
    expect(got == wanted and named, f"found {found}\nwanted {wanted}, target {name!r}")


def set_up(folder):
    """Parses the options, makes the work directory with the application's
    folder `folder` (App.exe, data.txt) and the download; returns the
    runner, the App and the program's bytes."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--work", required=True)
    add_arguments(parser)
    args = parser.parse_args()

    work = Path(args.work).resolve()
    shutil.rmtree(work, ignore_errors=True)
    app_dir = work / folder
    scratch = work / "scratch"
    app_dir.mkdir(parents=True)
    scratch.mkdir()
    target = runner_for(args, scratch, deadline=DEADLINE)
    program = Path(args.app).read_bytes()
    copy_program(args.app, app_dir / "App.exe")
    (app_dir / "data.txt").write_bytes(b"data v1\r\n")
    helper = copy_program(args.helper, scratch / "download" / "handover.exe")
    return target, App(target, app_dir, scratch, helper), program


def main():
    target, app, program = set_up("Held App")
    app_dir, scratch = app.dir, app.scratch

    # 1. A target held for good.
    if target.windows:
        hold = target.hold(app_dir / "data.txt")
        error = SHARING_VIOLATION
    else:
        (app_dir / "data.txt.~bf").mkdir()
        hold = None
        error = EEXIST
    before = app.tree()
    try:
        found = app.update(new_version(scratch, "v2", program))
    finally:
        if hold is not None:
            target.release(hold)
    expect_reason(found, "HANDOVER_OK", "HANDOVER_ROLLED_BACK", "HANDOVER_STEP_BACKUP", error,
                  "data.txt")
    waited = [line for line in app.lines() if "waited" in line]
    expect(bool(waited) == target.windows, f"waited: {waited}")
    app.settle()
    expect_tree(app.tree(), before, "case 1")
    if not target.windows:
        print("held files end to end (native): ROLLED_BACK with its reason")
        return 0

    # 2. A staged file held for good: finishing needs it let go.
    before = app.tree()
    holds = []
    found = app.update(new_version(scratch, "v3", program),
                       while_staged=lambda: holds.append(
                           target.hold(app_dir / "data.txt.~up")))
    expect_reason(found, "HANDOVER_OK", "HANDOVER_RECOVERED", "HANDOVER_STEP_SWAP",
                  SHARING_VIOLATION, "data.txt")
    expect((app_dir / "data.txt.~up").exists(), "case 2: the held staged file is gone")
    for hold in holds:
        target.release(hold)
    found = app.start_again()
    expect_reason(found, "HANDOVER_OK", "HANDOVER_NOTHING_PENDING", "HANDOVER_STEP_NONE", 0, "")
    app.settle()
    expect_tree(app.tree(), before, "case 2")

    # 3. A target held and let go a second after the helper reached it (it
    # swaps App.exe first, then waits for data.txt).
    hold = target.hold(app_dir / "data.txt")

    def let_go():
        poll(lambda: (app_dir / "App.exe.~bf").exists(), DEADLINE, "the helper's first swap")
        time.sleep(1)
        target.release(hold)

    v4 = new_version(scratch, "v4", program)
    found = app.update(v4, while_swapping=let_go)
    expect_reason(found, "HANDOVER_OK", "HANDOVER_APPLIED", "HANDOVER_STEP_NONE", 0, "")
    app.settle()
    now = app.tree()
    for relative in ("App.exe", "data.txt", "more/added.dat"):
        expect(now.get(relative) == (v4 / relative).read_bytes(), f"case 3: {relative} is not new")
    expect(any("waited" in line and "data.txt" in line for line in app.lines()),
           "case 3: the log does not say that the helper waited")
    print("held files end to end: ROLLED_BACK, RECOVERED and APPLIED after a wait, with reasons")
    return 0


if __name__ == "__main__":
    exit_with(main)
