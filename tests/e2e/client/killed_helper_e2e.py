#!/usr/bin/env python3
"""End to end: the helper ended from outside (Task Manager, a log-off) after
it swapped the executable, while it waited for a held data file, and the
new executable started again over the old files.

  killed_helper_e2e.py --app EXE --helper HANDOVER --work DIR
                       [--wine-run SCRIPT --wine-prefix DIR --holder EXE]

The new App.exe's finish puts every previous file back: the running
executable, which Windows does not let delete while it runs, goes back to
its staged name; no longer the version in place, it is told
HANDOVER_ERROR_VERSION_REPLACED. The old version started next gets the
outcome, RECOVERED (INTERRUPTED: the helper left no report), and removes
what the running executable kept; the next update begins and is applied.

Natively a held file is one with the immutable flag (root on a file system
that has it; skipped otherwise), and a running executable can be deleted.
"""
import os
import signal
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))
from harness.common import SKIP, Skipped, exit_with, expect, poll  # noqa: E402
from harness.snapshots import expect_tree  # noqa: E402

from held_files_e2e import DEADLINE, expect_reason, new_version, set_up  # noqa: E402


def processes_running(name):
    """The ids of the processes whose command line names the file `name`
    (the helper's copy: a name of its update's own, natively or under
    Wine, whose processes are this system's too)."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            words = (entry / "cmdline").read_bytes().split(b"\0")
        except OSError:
            continue
        if any(word.decode(errors="replace").replace("\\", "/").lower()
               .endswith("/" + name.lower()) for word in words):
            found.append(int(entry.name))
    return found


def main():
    target, app, program = set_up("Killed Helper")
    app_dir, scratch = app.dir, app.scratch
    try:
        target.check_can_hold()
    except Skipped as skipped:
        print(f"SKIPPED: {skipped}", flush=True)
        return SKIP
    before = app.tree()

    # The helper swaps App.exe first, then waits for the held data.txt; it
    # is ended there.
    hold = target.hold(app_dir / "data.txt")
    ended = []

    def end_the_helper():
        poll(lambda: (app_dir / "App.exe.~bf").exists() and
             not (app_dir / "App.exe.~up").exists(), DEADLINE, "the helper's swap of App.exe")
        copies = list(app_dir.glob("handover-*.exe"))
        expect(len(copies) == 1, f"the helper's copy: {copies}")
        for pid in processes_running(copies[0].name):
            os.kill(pid, signal.SIGKILL)
            ended.append(pid)

    try:
        process = app.update_started(new_version(scratch, "v2", program))
        end_the_helper()
        # The helper ended the application before its first swap.
        process.wait(timeout=DEADLINE)
    finally:
        target.release(hold)
    expect(bool(ended), "no helper process was found to end")
    half = app.tree()
    expect(half.get("App.exe") != before["App.exe"] and half.get("data.txt") == before["data.txt"],
           "the helper was not ended between its swaps")

    # The new version starts over old files.
    found = app.start_again()
    expect_reason(found, "HANDOVER_ERROR_VERSION_REPLACED", "HANDOVER_NOTHING_PENDING",
                  "HANDOVER_STEP_NONE", 0, "")
    now = app.tree()
    for relative in ("App.exe", "data.txt"):
        expect(now.get(relative) == before[relative], f"{relative} is not the old version")
    expect("more/added.dat" not in now, "the added file stayed")
    if target.windows:
        expect(now.get("App.exe.~up") == half["App.exe"],
               "the running new App.exe is not back at its staged name")

    # The old version, started next: the outcome, and nothing of the update
    # left.
    found = app.start_again()
    expect_reason(found, "HANDOVER_OK", "HANDOVER_RECOVERED", "HANDOVER_STEP_INTERRUPTED", 0, "")
    app.settle()
    expect_tree(app.tree(), before, "after the restart")

    # The next update begins, and is applied.
    v3 = new_version(scratch, "v3", program)
    found = app.update(v3)
    expect_reason(found, "HANDOVER_OK", "HANDOVER_APPLIED", "HANDOVER_STEP_NONE", 0, "")
    app.settle()
    now = app.tree()
    for relative in ("App.exe", "data.txt", "more/added.dat"):
        expect(now.get(relative) == (v3 / relative).read_bytes(), f"{relative} is not new")
    print(f"killed helper end to end ({target.name}): VERSION_REPLACED, RECOVERED, then applied")
    return 0


if __name__ == "__main__":
    exit_with(main)
