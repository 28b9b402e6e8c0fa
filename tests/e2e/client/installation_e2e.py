#!/usr/bin/env python3
"""The client library in a real installation: real processes of an
application (handover_client_actor, copied in as App.exe) beginning,
staging and finishing side by side, with the real helper, leftovers of
earlier runs, damaged journals, links at the library's names, other
spellings of one file, long folders and a helper left suspended. One table
of cases (CASES, at the end), run natively and under Wine.

  installation_e2e.py --list
  installation_e2e.py --case NAME --actor EXE --helper HANDOVER --work DIR
                      [--wine-run SCRIPT --wine-prefix DIR --holder EXE]

A case passes when the tree ends exactly as the old or the new version
(as the case says), the outcome that says which is reported exactly once,
nothing blocks longer than the few seconds the library allows itself, and
no file outside the application's directory is touched.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))
from harness import snapshots  # noqa: E402
from harness.common import (SKIP, Failure, Skipped, copy_program, expect, poll,  # noqa: E402
                            read_bytes)
from harness.runners import Native, Wine, add_arguments  # noqa: E402
from harness.snapshots import DIR  # noqa: E402

DEADLINE = 90  # seconds for one process or hand-over, Wine's start-up included
BOUNDED = 10.0  # the longest a call may wait for another process (seconds)
IGNORED = ("actor.*",)  # the actor's own logs in the application's directory


# --- An application directory and its processes ------------------------------


class Actor:
    """One process of the application, running a script of commands."""

    def __init__(self, app, name, commands):
        self.app = app
        self.name = name
        self.script = app.scratch / f"{name}.script"
        self.log_path = app.scratch / f"{name}.script.log"
        self.script.write_bytes(("\n".join("\t".join(c) for c in commands) + "\n").encode())
        self.started = time.monotonic()
        self.process = app.target.start(app.dir / "App.exe",
                                        ["--script", app.target.form(self.script)],
                                        app.scratch, app.scratch / f"{name}.out")

    def lines(self):
        data = read_bytes(self.log_path) or b""
        return [line.split(" ") for line in data.decode(errors="replace").splitlines()]

    def wait(self, deadline=DEADLINE):
        try:
            return self.process.wait(timeout=deadline)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise Failure(f"{self.name} did not end (log: {self.lines()})")

    def result(self, command, index=0):
        """(status, outcome, milliseconds) of the index-th such command."""
        found = [line for line in self.lines() if line[0] == command]
        expect(len(found) > index, f"{self.name} logged no {command} #{index}: {self.lines()}")
        line = found[index]
        return line[1], line[2], float(line[4])


class App:
    """The application's directory with the old version, and a download of
    the new one."""

    OLD_FILES = {"data.txt": b"data-old", "keep.txt": b"keep", "lib/core.dll": b"core-old"}

    def __init__(self, ctx, length=None, name="My App", part="d" * 100):
        self.ctx = ctx
        self.target = ctx.target
        self.scratch = ctx.work / "scratch"
        self.scratch.mkdir(parents=True, exist_ok=True)
        base = ctx.work / name
        self.dir = base if length is None else self.long_directory(base, length, part)
        self.dir.mkdir(parents=True)
        self.actor_bytes = Path(ctx.args.actor).read_bytes()
        copy_program(ctx.args.actor, self.dir / "App.exe")
        for relative, content in self.OLD_FILES.items():
            (self.dir / relative).parent.mkdir(parents=True, exist_ok=True)
            (self.dir / relative).write_bytes(content)
        self.helper = copy_program(ctx.args.helper, self.scratch / "download" / "handover.exe")
        self.count = 0
        self.relaunch_lines_seen = 0

    def long_directory(self, base, length, part):
        """A directory whose path, in the target's form and without a
        separator at the end, has exactly `length` characters, of parts
        cut from `part`."""
        prefix = len(self.target.form(base))
        left = length - prefix
        expect(left > 2, f"{base} is too long already for {length} characters")
        parts = []
        while left > 0:
            # Each part: a separator and at most len(part) characters.
            take = min(left, len(part) + 1)
            if left - take == 1:
                take -= 2
            parts.append(part[:take - 1])
            left -= take
        path = base.joinpath(*parts)
        expect(len(self.target.form(path)) == length, "long directory arithmetic")
        return path

    # Names as the application writes them.
    def t(self, relative):
        return self.target.form(self.dir / relative)

    def d(self):
        return self.target.form(self.dir, directory=True)

    def download(self, version, files):
        folder = self.scratch / f"download-{version}"
        for relative, content in files.items():
            (folder / relative).parent.mkdir(parents=True, exist_ok=True)
            (folder / relative).write_bytes(content)
        return folder

    def new_version(self, version="v2"):
        """The files of a new version, and the commands that stage them."""
        files = {"App.exe": self.actor_bytes + b"\n#" + version.encode(),
                 "data.txt": b"data-" + version.encode(),
                 "lib/core.dll": b"core-" + version.encode(),
                 "plugins/extra/added.dat": b"added-" + version.encode()}
        folder = self.download(version, files)
        commands = [("stage", self.t(relative), self.target.form(folder / relative))
                    for relative in files]
        return files, commands

    def commit(self):
        return ("commit", self.target.form(self.helper), "App.exe", "60000")

    def actor(self, commands, name=None):
        self.count += 1
        return Actor(self, name or f"actor{self.count}", commands)

    def run(self, commands, name=None, deadline=DEADLINE):
        actor = self.actor(commands, name)
        actor.wait(deadline)
        return actor

    def snapshot(self, skip=()):
        return snapshots.snapshot(self.dir, skip=(*IGNORED, *skip))

    def old_tree(self):
        tree = {"App.exe": self.actor_bytes, "lib": DIR}
        tree.update(self.OLD_FILES)
        return tree

    def new_tree(self, files):
        return {**self.old_tree(), **snapshots.files_tree(files)}

    def relaunch_lines(self):
        data = read_bytes(self.dir / "actor.relaunched") or b""
        return [line.split(" ") for line in data.decode(errors="replace").splitlines()]

    def await_relaunch(self):
        """The next finish and confirm of the relaunched application."""
        start = self.relaunch_lines_seen
        lines = poll(lambda: len(self.relaunch_lines()) >= start + 2 and self.relaunch_lines(),
                     DEADLINE, "the relaunched application's report")
        self.relaunch_lines_seen = start + 2
        return lines[start], lines[start + 1]

    def helper_leftovers(self):
        return [p.name for p in self.dir.iterdir()
                if p.name == "killme.bat" or (p.name.startswith("handover") and
                                              p.name.endswith(".exe"))]

    def await_clean(self, keep=()):
        poll(lambda: not [n for n in self.helper_leftovers() if n not in keep], DEADLINE,
             "the helper and its script to be gone")

    def expect_applied(self, tree, what, told=lambda: ""):
        """The relaunched version is told APPLIED, the helper goes, and the
        folder is `tree`; `told` adds what the updater said to a failure."""
        finish, _ = self.await_relaunch()
        expect(finish[2] == "HANDOVER_APPLIED", f"relaunched: {finish}{told()}")
        self.await_clean()
        expect_tree(self, tree, what)

    def journal_records(self):
        data = read_bytes(self.dir / "~handover.journal") or b""
        records = []
        for line in data.decode(errors="replace").splitlines():
            fields = line.split(" ")
            if len(fields) >= 2:
                records.append(fields[1:])
        return records

    def journal_value(self, kind):
        for record in self.journal_records():
            if record[0] == kind:
                return record[1:]
        raise Failure(f"the journal names no {kind}: {self.journal_records()}")

    def helper_copy_name(self):
        return f"handover-{int(self.journal_value('update')[0]):016x}.exe"


def expect_tree(app, expected, what, skip=()):
    snapshots.expect_tree(app.snapshot(skip), expected, what)


def expect_status(actor, command, status, outcome=None, index=0, within=None):
    got_status, got_outcome, ms = actor.result(command, index)
    expect(got_status == status, f"{actor.name}: {command} gave {got_status}, not {status}")
    if outcome is not None:
        expect(got_outcome == outcome, f"{actor.name}: {command} found {got_outcome}, not {outcome}")
    if within is not None:
        expect(ms <= within * 1000, f"{actor.name}: {command} took {ms:.0f} ms")


def full_update(app, version="v2", before=()):
    """Begins, stages a whole new version and commits: the helper ends the
    process and starts the new version, which reports APPLIED once."""
    files, stages = app.new_version(version)
    actor = app.run([*before, ("begin", app.d()), *stages, app.commit()])
    finish, confirm = app.await_relaunch()
    expect(finish[1:] == ["HANDOVER_OK", "HANDOVER_APPLIED"],
           f"the relaunched application reported {finish} (updater: {actor.lines()})")
    expect(confirm[1] == "HANDOVER_OK", f"confirm: {confirm}")
    return files


# --- The cases -------------------------------------------------------------


def second_instance_finishes_while_first_stages(ctx):
    app = App(ctx)
    files, stages = app.new_version()
    go, staged = app.scratch / "go", app.scratch / "staged"
    first = app.actor([("begin", app.d()), stages[0], ("signal", app.target.form(staged)),
                       ("await", app.target.form(go)), *stages[1:], app.commit()])
    poll(staged.exists, DEADLINE, "the first instance's staging")
    during = app.snapshot()
    second = app.run([("finish", app.d())])
    expect_status(second, "finish", "HANDOVER_ERROR_BUSY", "HANDOVER_NOTHING_PENDING",
                  within=BOUNDED)
    expect_tree(app, during, "the second instance's finish touched the staging")
    go.write_bytes(b"")
    first.wait()
    app.expect_applied(app.new_tree(files), "after the update",
                       lambda: f"; first: {first.lines()}")


def second_instance_begins_while_first_stages(ctx):
    app = App(ctx)
    files, stages = app.new_version()
    go, begun = app.scratch / "go", app.scratch / "begun"
    first = app.actor([("begin", app.d()), ("signal", app.target.form(begun)),
                       ("await", app.target.form(go)), *stages, app.commit()])
    poll(begun.exists, DEADLINE, "the first instance's begin")
    during = app.snapshot()
    other = app.download("other", {"data.txt": b"data-other"})
    second = app.run([("begin", app.d()),
                      ("stage", app.t("data.txt"), app.target.form(other / "data.txt")),
                      ("abort",), ("finish", app.d())])
    expect_status(second, "begin", "HANDOVER_ERROR_BUSY", within=BOUNDED)
    expect_status(second, "stage", "HANDOVER_ERROR_ARGUMENT")
    expect_status(second, "finish", "HANDOVER_ERROR_BUSY", within=BOUNDED)
    expect_tree(app, during, "the second instance changed something")
    go.write_bytes(b"")
    first.wait()
    app.expect_applied(app.new_tree(files), "after the update",
                       lambda: f"; first: {first.lines()}")


def finishes_at_once_report_the_outcome_once(ctx):
    app = App(ctx)
    files, stages = app.new_version()
    updater = app.actor([("begin", app.d()), *stages, app.commit()])
    updater.wait()
    # Started while the helper swaps, beside the relaunched application: one
    # that runs the old program is told so, and takes nothing.
    others = [app.actor([("finish", app.d()), ("confirm", app.d())]) for _ in range(3)]
    for other in others:
        other.wait()
    finish, _ = app.await_relaunch()
    reports = [finish[1:]] + [list(o.result("finish")[:2]) for o in others]
    applied = [r for r in reports if r == ["HANDOVER_OK", "HANDOVER_APPLIED"]]
    expect(len(applied) == 1, f"APPLIED reported {len(applied)} times: {reports}")
    for status, outcome in reports:
        expect(status in ("HANDOVER_OK", "HANDOVER_ERROR_BUSY", "HANDOVER_ERROR_VERSION_REPLACED"),
               f"a finish gave {status}")
        expect(outcome in ("HANDOVER_APPLIED", "HANDOVER_NOTHING_PENDING"), f"found {outcome}")
    # An instance that ran the old program while it was swapped keeps its
    # backup open (Windows): the next start removes it, and reports nothing.
    later = app.run([("finish", app.d()), ("confirm", app.d())])
    expect_status(later, "finish", "HANDOVER_OK", "HANDOVER_NOTHING_PENDING")
    app.await_clean()
    expect_tree(app, app.new_tree(files), "after the update")


def outcome_stays_until_confirmed(ctx):
    app = App(ctx)
    told, leave = app.scratch / "told", app.scratch / "leave"
    # The new version reports the outcome and stays, without confirming.
    (app.dir / "actor.relaunch.script").write_bytes(
        "\n".join(["finish\t" + app.d(), "signal\t" + app.target.form(told),
                   "await\t" + app.target.form(leave)]).encode() + b"\n")
    files, stages = app.new_version()
    app.run([("begin", app.d()), *stages, app.commit()])
    poll(told.exists, DEADLINE, "the relaunched application")
    relaunched = [line.split(" ") for line in
                  (read_bytes(app.dir / "actor.relaunch.script.log") or b"").decode().splitlines()]
    expect(relaunched and relaunched[0][1:3] == ["HANDOVER_OK", "HANDOVER_APPLIED"],
           f"relaunched: {relaunched}")
    # While the process it was told to lives, nobody else is told again,
    # and another's confirm leaves it.
    second = app.run([("finish", app.d()), ("confirm", app.d())])
    expect_status(second, "finish", "HANDOVER_OK", "HANDOVER_NOTHING_PENDING", within=BOUNDED)
    expect_status(second, "confirm", "HANDOVER_OK", within=BOUNDED)
    # It ends without confirming (it may have died before acting): the next
    # start is told again, confirms, and the one after is told nothing.
    leave.write_bytes(b"")
    poll(lambda: b"await ok" in (read_bytes(app.dir / "actor.relaunch.script.log") or b""),
         DEADLINE, "the relaunched application to leave")
    time.sleep(1.0)  # and to end
    third = app.run([("finish", app.d()), ("confirm", app.d()), ("finish", app.d())])
    expect_status(third, "finish", "HANDOVER_OK", "HANDOVER_APPLIED")
    expect_status(third, "confirm", "HANDOVER_OK")
    expect_status(third, "finish", "HANDOVER_OK", "HANDOVER_NOTHING_PENDING", index=1)
    app.await_clean()
    expect_tree(app, app.new_tree(files), "after the update")


def dies_while_staging(ctx):
    app = App(ctx)
    _, stages = app.new_version()
    app.run([("begin", app.d()), *stages[:2], ("exit", "9")])
    after = app.run([("begin", app.d()), ("finish", app.d()), ("begin", app.d()), ("abort",),
                     ("finish", app.d())])
    expect_status(after, "begin", "HANDOVER_ERROR_BUSY", within=BOUNDED)
    expect_status(after, "finish", "HANDOVER_OK", "HANDOVER_NOT_STARTED", within=BOUNDED)
    expect_status(after, "begin", "HANDOVER_OK", index=1)
    expect_status(after, "finish", "HANDOVER_OK", "HANDOVER_NOTHING_PENDING", index=1)
    expect_tree(app, app.old_tree(), "after the staging was undone")


def stale_script_blocks_nothing(ctx):
    app = App(ctx)
    (app.dir / "killme.bat").write_bytes(
        b'@echo off\r\n:loop\r\ndel "handover.exe"\r\nif exist "handover.exe" goto loop\r\n'
        b'del %0\r\n')
    files, stages = app.new_version()
    actor = app.actor([("begin", app.d()), *stages, app.commit()])
    actor.wait()
    expect_status(actor, "begin", "HANDOVER_OK", within=3)
    app.await_relaunch()
    app.await_clean()
    expect_tree(app, app.new_tree(files), "after the update")


def old_script_never_deletes_a_newer_helper(ctx):
    ctx.target.check_can_hold()
    app = App(ctx)
    _, stages = app.new_version("v2")
    started, go = app.scratch / "started", app.scratch / "go"
    # The first commit stops once its helper's copy is whole and the helper
    # started, before it is let run.
    first = app.actor([("begin", app.d()), *stages,
                       ("pause-at", "resume_process", "1", app.target.form(started),
                        app.target.form(go)), app.commit()])
    poll(started.exists, DEADLINE, "the first helper's start")
    # Its copy is held as another program would hold it: its script cannot
    # delete it and keeps trying.
    copy = app.dir / app.helper_copy_name()
    hold = ctx.target.hold(copy)
    go.write_bytes(b"")
    try:
        first.wait()
        finish, confirm = app.await_relaunch()
        expect(finish[1:] == ["HANDOVER_OK", "HANDOVER_APPLIED"] and confirm[1] == "HANDOVER_OK",
               f"the first update: {finish} {confirm} (updater: {first.lines()})")
        # The second update right away, while the old script still runs.
        files = full_update(app, "v3")
    finally:
        ctx.target.release(hold)
    # Let go, the copy goes, by its script or by the next start, whichever
    # comes first; nothing else of either update stays.
    app.run([("finish", app.d())])
    app.await_clean()
    expect_tree(app, app.new_tree(files), "after two updates")


DAMAGE = {
    "empty": lambda text: b"",
    "garbage": lambda text: bytes(range(256)) * 4,
    "other_version": lambda text: b"00000000 handover-journal 9\n",
    "cut_header": lambda text: text[:5],
    "bad_middle_record": lambda text: text[:text.index(b"\n") + 3] + b"#" +
    text[text.index(b"\n") + 4:],
    "old_version_cut": lambda text: b"handover-journal 1\nhelper 0 0\n",
}


def damaged_journal(ctx, damage):
    app = App(ctx)
    _, stages = app.new_version("v2")
    app.run([("begin", app.d()), *stages[:2], ("exit", "9")])
    journal = app.dir / "~handover.journal"
    damaged = DAMAGE[damage](read_bytes(journal))
    journal.write_bytes(damaged)
    first = app.run([("begin", app.d()), ("finish", app.d()), ("finish", app.d()),
                     ("confirm", app.d()), ("finish", app.d())])
    expect_status(first, "begin", "HANDOVER_ERROR_BUSY", within=BOUNDED)
    expect_status(first, "finish", "HANDOVER_OK", "HANDOVER_DAMAGED_JOURNAL")
    expect_status(first, "finish", "HANDOVER_OK", "HANDOVER_NOTHING_PENDING", index=1)
    expect_status(first, "finish", "HANDOVER_OK", "HANDOVER_NOTHING_PENDING", index=2)
    kept = [p for p in app.dir.iterdir() if p.name.startswith("~handover.journal.damaged")]
    expect(len(kept) == 1 and read_bytes(kept[0]) == damaged,
           f"the damaged journal as kept: {kept}")
    files = full_update(app, "v3")
    app.await_clean()
    expect_tree(app, app.new_tree(files), "after the next update",
                skip=("~handover.journal.damaged*",))


def torn_last_record(ctx):
    app = App(ctx)
    _, stages = app.new_version("v2")
    app.run([("begin", app.d()), *stages[:2], ("exit", "9")])
    journal = app.dir / "~handover.journal"
    text = read_bytes(journal)
    journal.write_bytes(text[:len(text) - 7])
    after = app.run([("finish", app.d()), ("begin", app.d()), ("abort",)])
    expect_status(after, "finish", "HANDOVER_OK", "HANDOVER_NOT_STARTED")
    expect_status(after, "begin", "HANDOVER_OK")
    expect_tree(app, app.old_tree(), "after the staging was undone")


# Every name the library (and the helper) creates in the directory, and
# when a link can be there before the library makes the file.
LIBRARY_NAMES = ["~handover.lock", "~handover.journal", "~handover.journal.~tmp",
                 "~finished.file", "~finished.file.~tmp", "killme.bat", "handover.exe",
                 "<helper copy>"]


def link_at_a_library_name(ctx, name, kind):
    app = App(ctx)
    victim = app.scratch / "victim.txt"
    victim.write_bytes(b"victim")

    def plant(at):
        if kind == "hardlink":
            os.link(victim, at)
        else:
            os.symlink(victim, at)

    files, stages = app.new_version()
    if name == "<helper copy>":
        go, begun = app.scratch / "go", app.scratch / "begun"
        actor = app.actor([("begin", app.d()), ("signal", app.target.form(begun)),
                           ("await", app.target.form(go)), *stages, app.commit()])
        poll(begun.exists, DEADLINE, "begin")
        plant(app.dir / app.helper_copy_name())
        go.write_bytes(b"")
        actor.wait()
        finish, _ = app.await_relaunch()
        expect(finish[2] == "HANDOVER_APPLIED", f"relaunched: {finish}")
    else:
        plant(app.dir / name)
        # A file at the journal's name is a journal, and not one the library
        # can read: it is set aside first.
        before = [("finish", app.d())] if name == "~handover.journal" else []
        full_update(app, before=before)
    app.await_clean(keep=("handover.exe",) if name == "handover.exe" else ())
    expect(read_bytes(victim) == b"victim" and not victim.is_symlink(),
           f"the file behind the link was changed: {(read_bytes(victim) or b'')[:30]!r}")
    skip = ["~handover.journal.damaged*"]
    expected = app.new_tree(files)
    if name == "handover.exe":
        expected["handover.exe"] = ("link", str(victim)) if kind == "symlink" else b"victim"
    expect_tree(app, expected, "after the update", skip=skip)


def aliases_name_one_file(ctx):
    app = App(ctx)
    (app.dir / "LongDataName.txt").write_bytes(b"long-old")
    other = app.download("alias", {"x": b"alias"})
    x = app.target.form(other / "x")
    dl = app.download("v2", {"data.txt": b"data-new", "LongDataName.txt": b"long-new"})
    sep = app.target.sep
    if app.target.windows:
        spellings = ["data.txt.", "data.txt ", "DATA.TXT", f"lib{sep}..{sep}data.txt",
                     f".{sep}data.txt", "data.txt. . ."]
        own = ["killme.bat.", "~finished.file ", "~handover.journal.", "~HANDOVER.LOCK",
               "Handover.exe", "x.~UP", "x.~bf."]
        forward = app.d().replace("\\", "/") + "data.txt"
    else:
        os.link(app.dir / "data.txt", app.dir / "alias.txt")
        spellings = [f".{sep}data.txt", f"{sep}data.txt", f"lib{sep}..{sep}data.txt",
                     "alias.txt"]
        own = [f".{sep}killme.bat", f"{sep}~finished.file", f".{sep}~handover.journal",
               f"{sep}~handover.lock"]
        forward = None
    commands = [("begin", app.d()),
                ("stage", app.t("data.txt"), app.target.form(dl / "data.txt")),
                ("stage", app.t("LongDataName.txt"), app.target.form(dl / "LongDataName.txt"))]
    commands += [("stage", app.d() + s, x) for s in spellings + own]
    if forward:
        commands.append(("stage", forward, x))
    if app.target.windows:
        commands.append(("stage-short", app.t("LongDataName.txt"), x))
    commands.append(app.commit())
    actor = app.run(commands)
    refused = [line for line in actor.lines() if line[0].startswith("stage")][2:]
    accepted = [line for line in refused if line[1] != "HANDOVER_ERROR_ARGUMENT"]
    expect(not accepted, f"another spelling was staged: {accepted} of {refused}")
    expected = app.old_tree()
    expected.update({"data.txt": b"data-new", "LongDataName.txt": b"long-new"})
    if not app.target.windows:
        expected["alias.txt"] = b"data-old"
    app.expect_applied(expected, "after the update")


def short_name_is_the_file_it_names(ctx):
    """A target and a removal named by their short 8.3 forms are the files
    they name: the new version arrives under the long name, the marked file
    goes, and no file of the short spelling appears."""
    app = App(ctx)
    for name in ("LongDataName.txt", "Obsolete Plugin.dll"):
        (app.dir / name).write_bytes(b"old " + name.encode())
    dl = app.download("v2", {"LongDataName.txt": b"long-new"})
    stage = "stage-short" if app.target.windows else "stage"
    remove = "remove-short" if app.target.windows else "remove"
    actor = app.run([("begin", app.d()),
                     (stage, app.t("LongDataName.txt"), app.target.form(dl / "LongDataName.txt")),
                     (remove, app.t("Obsolete Plugin.dll")), app.commit()])
    expect_status(actor, stage, "HANDOVER_OK")
    expect_status(actor, remove, "HANDOVER_OK")
    expected = app.old_tree()
    expected["LongDataName.txt"] = b"long-new"
    app.expect_applied(expected, "after the update staged by short names",
                       lambda: f"; updater: {actor.lines()}")


# The parts of a long folder: names with a shorter 8.3 form, 8.3 names
# themselves (a path of them has no shorter form), and Cyrillic.
FOLDER_PARTS = {"long": "d" * 100, "dos": "dddddddd", "cyrillic": "Программа" * 11}
# Under load, Wine's process start now and then fails with
# ERROR_INTERNAL_ERROR: the new process ended during its start-up, before
# any of its own code ran.
WINE_START_FAULT = "1359"


def long_folder(ctx, length, part, wide):
    app = App(ctx, length=length, part=FOLDER_PARTS[part])
    before = [("wide",)] if wide else []
    # Wine starts no program whose path, in its short form too, is beyond
    # MAX_PATH, and a folder of 8.3 names has no shorter form: from about
    # 250 characters the commit fails there, cleanly, every time (at 300
    # surely: the shorter forms of the names above the folder save less).
    may_fail = app.target.windows and part == "dos"
    update = 0
    wine_start_faults = 0
    installed = app.old_tree()
    while update < 3:
        files, stages = app.new_version(f"v{update + 2}")
        actor = app.run([*before, ("begin", app.d()), *stages, app.commit(), ("abort",),
                         ("finish", app.d())])
        commit = [line for line in actor.lines() if line[0] == "commit"]
        if app.target.windows and wine_start_faults < 2 and commit and \
                commit[0][1:3] == ["HANDOVER_ERROR_START", WINE_START_FAULT]:
            # Wine's own fault, seen under heavy load: the library must
            # still report it and undo the commit; then the same update
            # is tried again.
            wine_start_faults += 1
            expect_status(actor, "finish", "HANDOVER_OK", "HANDOVER_NOTHING_PENDING")
            expect_tree(app, installed, f"after Wine failed to start the helper ({length})")
            continue
        update += 1
        if may_fail and commit:
            expect_status(actor, "commit", "HANDOVER_ERROR_START")
            expect_status(actor, "finish", "HANDOVER_OK", "HANDOVER_NOTHING_PENDING")
            expect_tree(app, installed, f"after the failed commit in a folder of {length}")
            continue
        expect(not (may_fail and length >= 300), f"a helper beyond MAX_PATH ran: {actor.lines()}")
        finish, confirm = app.await_relaunch()
        expect(finish[1:] == ["HANDOVER_OK", "HANDOVER_APPLIED"] and confirm[1] == "HANDOVER_OK",
               f"the relaunched application reported {finish} {confirm} "
               f"(updater: {actor.lines()})")
        app.await_clean()
        installed = app.new_tree(files)
        expect_tree(app, installed, f"after update {update} in a folder of {length} ({part})")


def orphan_helper(ctx):
    app = App(ctx)
    lock = app.scratch / "single-instance.lock"
    _, stages = app.new_version()
    dying = app.run([("lock", app.target.form(lock)), ("begin", app.d()), *stages,
                     ("crash-at", "resume_process", "1"), app.commit()])
    expect(dying.process.returncode == 86, f"the application did not die before the resume: "
           f"{dying.process.returncode} {dying.lines()}")
    pid = app.journal_value("helper")[0]
    after = app.run([("lock", app.target.form(lock)), ("finish", app.d()), ("alive", pid),
                     ("confirm", app.d())])
    expect_status(after, "lock", "ok")
    expect_status(after, "finish", "HANDOVER_OK", "HANDOVER_NOT_STARTED", within=BOUNDED)
    expect_status(after, "alive", "0")
    expect_tree(app, app.old_tree(), "after the update that never started")


def download_to_the_staged_name(ctx):
    app = App(ctx)
    (app.dir / "data.txt.~up").write_bytes(b"data-new")
    actor = app.run([("begin", app.d()), ("stage", app.t("data.txt"), app.t("data.txt.~up")),
                     ("stage", app.t("lib/core.dll"), app.t("lib/core.dll")), app.commit()])
    expect_status(actor, "stage", "HANDOVER_OK")
    expect_status(actor, "stage", "HANDOVER_ERROR_ARGUMENT", index=1)
    expected = app.old_tree()
    expected["data.txt"] = b"data-new"
    app.expect_applied(expected, "after the update")


def failed_stage_leaves_nothing(ctx):
    ctx.target.check_can_hold()
    app = App(ctx)
    stale = app.dir / "data.txt.~up"
    stale.write_bytes(b"someone's")
    dl = app.download("v2", {"data.txt": b"data-new", "core.dll": b"core-new"})
    hold = ctx.target.hold(stale)
    try:
        actor = app.run([("begin", app.d()),
                         ("stage", app.t("data.txt"), app.target.form(dl / "data.txt")),
                         ("stage", app.t("lib/core.dll"), app.target.form(dl / "core.dll")),
                         app.commit()])
        expect_status(actor, "stage", "HANDOVER_ERROR_IO")
        expect_status(actor, "stage", "HANDOVER_OK", index=1)
        finish, _ = app.await_relaunch()
        expect(finish[2] == "HANDOVER_APPLIED", f"relaunched: {finish}")
    finally:
        ctx.target.release(hold)
    app.await_clean()
    expected = app.old_tree()
    expected.update({"lib/core.dll": b"core-new", "data.txt.~up": b"someone's"})
    expect_tree(app, expected, "after the update")


def row(name, issue, body, *params, targets=("native", "wine")):
    return {"name": name, "issue": issue, "body": body, "params": params, "targets": targets}


CASES = [
    row("second_instance_finishes_while_first_stages", 1,
        second_instance_finishes_while_first_stages),
    row("second_instance_begins_while_first_stages", 2, second_instance_begins_while_first_stages),
    row("finishes_at_once_report_the_outcome_once", 3, finishes_at_once_report_the_outcome_once),
    row("outcome_stays_until_confirmed", 3, outcome_stays_until_confirmed),
    row("dies_while_staging", 2, dies_while_staging),
    row("stale_script_blocks_nothing", 4, stale_script_blocks_nothing),
    row("old_script_never_deletes_a_newer_helper", 4, old_script_never_deletes_a_newer_helper),
    *[row(f"damaged_journal_{d}", 5, damaged_journal, d) for d in DAMAGE],
    row("torn_last_record", 12, torn_last_record),
    # Wine follows a Unix symbolic link for every call: links of the Windows
    # build are hard links.
    *[row(f"link_{kind}_at_{name.strip('<>').replace(' ', '_').replace('~', '')}", 6,
          link_at_a_library_name, name, kind,
          targets=("native", "wine") if kind == "hardlink" else ("native",))
      for name in LIBRARY_NAMES for kind in ("hardlink", "symlink")],
    row("download_to_the_staged_name", 7, download_to_the_staged_name),
    row("failed_stage_leaves_nothing", 8, failed_stage_leaves_nothing),
    row("aliases_name_one_file", 9, aliases_name_one_file),
    row("short_name_is_the_file_it_names", 9, short_name_is_the_file_it_names),
    *[row(f"long_folder_{n}_{part}{'_w' if wide else ''}", 10, long_folder, n, part, wide)
      for n in (245, 250, 262, 300, 600) for part in FOLDER_PARTS for wide in (False, True)
      if wide or part != "cyrillic"],
    row("orphan_helper", 11, orphan_helper),
]


class Context:
    def __init__(self, args):
        self.args = args
        self.work = Path(args.work).resolve()
        shutil.rmtree(self.work, ignore_errors=True)
        scratch = self.work / "scratch"
        scratch.mkdir(parents=True)
        if args.target == "wine":
            self.target = Wine(args, scratch, deadline=DEADLINE)
        else:
            self.target = Native(args, scratch)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--target", default="native", choices=("native", "wine"))
    parser.add_argument("--case")
    parser.add_argument("--actor")
    parser.add_argument("--helper")
    parser.add_argument("--work")
    add_arguments(parser)
    args = parser.parse_args()
    if args.list:
        print(";".join(c["name"] for c in CASES if args.target in c["targets"]))
        return 0
    case = next(c for c in CASES if c["name"] == args.case)
    ctx = Context(args)
    try:
        case["body"](ctx, *case["params"])
    except Skipped as skipped:
        print(f"skipped: {skipped}")
        return SKIP
    except Failure as failure:
        print(f"FAILED ({case['name']}, issue point {case['issue']}): {failure}", file=sys.stderr)
        return 1
    finally:
        ctx.target.release_all()
    print(f"{case['name']}: passed")
    # Each case holds copies of the actor, some 10 MB each: a run of every
    # build would keep gigabytes of folders that nobody needs to read.
    shutil.rmtree(ctx.work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
