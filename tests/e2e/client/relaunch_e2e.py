#!/usr/bin/env python3
"""End to end: the application comes back after its update, and the outcome
goes to the version it concerns, with the real helper and the application
of held_files_e2e.py.

  relaunch_e2e.py --app EXE --helper HANDOVER --work DIR
                  [--wine-run SCRIPT --wine-prefix DIR --holder EXE]

1. The new executable held for good by another program that lets it be
   renamed but not run: the update is applied, and the helper cannot start
   the application again; it tries for a while and gives up. Started by
   hand once it is let go, the application learns APPLIED with the reason
   HANDOVER_STEP_RELAUNCH, the sharing violation and the executable.
2. The same, let go while the helper tries to start it again: it comes
   back by itself (APPLIED, no reason), and the log says the start waited.
3. An instance of the old version started while the helper waits for the
   held executable: once the update is in place it is told
   HANDOVER_ERROR_VERSION_REPLACED and takes nothing; the new version,
   started by the helper, gets APPLIED.

Natively the staged executable is held open for writing (its start fails
with ETXTBSY, its rename works), and for case 3 made immutable (its rename
fails with EPERM), which needs root: else case 3 is skipped.
"""
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))
from harness.common import SKIP, Skipped, exit_with, expect, poll  # noqa: E402

from held_files_e2e import DEADLINE, expect_reason, new_version, set_up  # noqa: E402

SHARING_VIOLATION = 32
ETXTBSY = 26


class StagedExeHold:
    """The staged executable held so that it can be renamed but not run."""

    def __init__(self, target, path):
        self.target = target
        if target.windows:
            self.hold = target.hold(path, "d")
        else:
            self.hold = open(path, "r+b")

    def release(self):
        if self.hold is None:
            return
        if self.target.windows:
            self.target.release(self.hold)
        else:
            self.hold.close()
        self.hold = None


def starts(app):
    return sum(1 for line in app.lines() if line == "start")


def relaunch_waited(app):
    return [line for line in app.lines() if "waited" in line and "(relaunch)" in line]


def main():
    target, app, program = set_up("Relaunched App")
    app_dir, scratch = app.dir, app.scratch
    exe = app_dir / "App.exe"
    staged_exe = app_dir / "App.exe.~up"
    held_start = SHARING_VIOLATION if target.windows else ETXTBSY
    holds = []

    def hold_staged_exe():
        holds.append(StagedExeHold(target, staged_exe))

    def release_holds():
        for hold in holds:
            hold.release()
        holds.clear()

    def expect_new(version, case):
        now = app.tree()
        for relative in ("App.exe", "data.txt", "more/added.dat"):
            expect(now.get(relative) == (version / relative).read_bytes(),
                   f"{case}: {relative} is not new")

    try:
        # 1. Held for good: nothing comes back by itself.
        v2 = new_version(scratch, "v2", program)
        try:
            process = app.update_started(v2, while_staged=hold_staged_exe)
            process.wait(timeout=DEADLINE)
            count = len(app.finishes())
            app.settle()
            time.sleep(1)
            expect(len(app.finishes()) == count, "case 1: the application came back while held")
        finally:
            release_holds()
        found = app.start_again()
        expect_reason(found, "HANDOVER_OK", "HANDOVER_APPLIED", "HANDOVER_STEP_RELAUNCH",
                      held_start, "App.exe")
        expect_new(v2, "case 1")

        # 2. Let go while the helper tries to start it again: it comes back.
        def let_go_at_the_relaunch():
            # The backups go last; the relaunch follows.
            poll(lambda: not staged_exe.exists() and not (app_dir / "App.exe.~bf").exists(),
                 DEADLINE, "the swaps")
            time.sleep(1)
            release_holds()

        v3 = new_version(scratch, "v3", program)
        try:
            found = app.update(v3, while_staged=hold_staged_exe,
                               while_swapping=let_go_at_the_relaunch)
        finally:
            release_holds()
        expect_reason(found, "HANDOVER_OK", "HANDOVER_APPLIED", "HANDOVER_STEP_NONE", 0, "")
        expect(bool(relaunch_waited(app)), "case 2: the log does not say the start waited")
        app.settle()
        expect_new(v3, "case 2")

        # 3. An old instance started while the helper waits for App.exe.
        try:
            target.check_can_hold()
        except Skipped as skipped:
            print(f"case 3 skipped: {skipped}")
            return SKIP
        v4 = new_version(scratch, "v4", program)
        held = []
        try:
            process = app.update_started(v4, while_staged=lambda: held.append(target.hold(exe)))
            process.wait(timeout=DEADLINE)
            before = len(app.finishes())
            started = starts(app)
            target.start(exe, [], app_dir)
            poll(lambda: starts(app) > started, DEADLINE, "the old instance to start")
            # Its finish waits for the helper, which still waits for App.exe.
            time.sleep(0.5)
        finally:
            for hold in held:
                target.release(hold)
        # The old instance's finish, and the new version's.
        app.wait_finish(before + 2)
        finishes = sorted(line.split(" ")[1:3] for line in app.finishes()[before:])
        expect(finishes == [["HANDOVER_ERROR_VERSION_REPLACED", "HANDOVER_NOTHING_PENDING"],
                            ["HANDOVER_OK", "HANDOVER_APPLIED"]],
               f"case 3: the finishes were {finishes}")
        app.settle()
        expect_new(v4, "case 3")
        # Confirmed by the new version: nothing is reported again.
        found = app.start_again()
        expect_reason(found, "HANDOVER_OK", "HANDOVER_NOTHING_PENDING", "HANDOVER_STEP_NONE", 0,
                      "")
    finally:
        release_holds()
        target.release_all()
    print("relaunch end to end: a held executable named or waited out, an old instance told "
          "a newer version is in place")
    return 0

if __name__ == "__main__":
    exit_with(main)
