#!/usr/bin/env python3
"""End to end: an application updates itself from a signed release in a
feed on disk, through the real handover (natively, or handover.exe under
Wine), and reports the outcome when it is started again.

  release_e2e.py --app-v1 EXE --app-v2 EXE --feed-tool EXE --helper HANDOVER
                 --work DIR [--wine-run SCRIPT --wine-prefix DIR --holder EXE]

The application is built as version 1 and version 2 (release_app.cpp);
release_feed writes the feeds. Everything lies in a folder whose name has
blanks and letters beyond ASCII and the ANSI code page.

1. each of these is refused before anything is staged, or staged and taken
   out again, and version 1 stays exactly as it was: a changed object file
   (HANDOVER_ERROR_FILE_MISMATCH), a changed manifest
   (HANDOVER_ERROR_SIGNATURE), an older release (HANDOVER_ERROR_ROLLBACK),
   an expired one (HANDOVER_ERROR_EXPIRED);
2. version 2: only the files that changed are copied (the others keep
   their identity), the file it lacks is removed, version 2 reports
   APPLIED when it is started again, and its manifest is the installed
   release; version 1's release served again is then a rollback;
3. the first update of a folder that had no manifest: compared file by
   file, the same files copied, nothing removed.
"""
import argparse
import os
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))
from harness.common import Failure, copy_program, exit_with, expect, must, poll  # noqa: E402
from harness.runners import Native, Wine, add_arguments  # noqa: E402
from harness.snapshots import expect_tree, files_tree, snapshot, write_tree  # noqa: E402

DEADLINE = 90  # seconds for one run under Wine, its start-up included
FOLDER = "Übung – Мой проект"
STATE = ("~handover.release", "~handover.release.sig")
ACCEPTED = ("~handover.trusted", "~handover.trusted.sig")


class Run:
    def __init__(self, args):
        work = Path(args.work).resolve()
        shutil.rmtree(work, ignore_errors=True)
        self.root = work / FOLDER
        self.scratch = self.root / "scratch"
        self.scratch.mkdir(parents=True)
        # Natively every wait is for something a running process does.
        if args.wine_run:
            self.target, self.deadline = Wine(args, self.scratch, deadline=DEADLINE), DEADLINE
        else:
            self.target, self.deadline = Native(args, self.scratch), None
        self.feed_tool = args.feed_tool
        self.helper = copy_program(args.helper, self.scratch / "download" / "handover.exe")
        key = self.scratch / "key"
        self.tool("keygen", self.target.form(key))
        self.key = key
        self.public_key = (self.scratch / "key.pub").read_text().strip()

    def tool(self, *arguments):
        must(self.target.command(self.feed_tool, arguments, to_end=True),
             f"release_feed {arguments[0]}")

    def publish(self, feed, version, files, expires_in=86400):
        source = write_tree(self.scratch / f"from-{version}", files)
        self.tool("publish", self.target.form(self.key), version, self.target.form(source),
                  self.target.form(feed), str(expires_in))

    def install(self, name, files, feed=None):
        """Version 1 in its own folder, with its release as the installed
        one when feed is given."""
        app_dir = self.root / name
        write_tree(app_dir, files)
        os.chmod(app_dir / "App.exe", 0o755)
        if feed is not None:
            for name in STATE:
                shutil.copyfile(feed / "releases" / name.replace("~handover", "stable-1"),
                                app_dir / name)
        return app_dir

    @staticmethod
    def log(app_dir):
        path = app_dir / "outcome.log"
        return path.read_text().splitlines() if path.exists() else []

    def update(self, app_dir, feed, relaunched):
        """Starts the application to update itself from feed; returns the
        lines it logged, those of the program started again after the
        hand-over included when relaunched."""
        before = len(self.log(app_dir))
        process = self.target.start(app_dir / "App.exe",
                                    ["update", self.target.form(feed),
                                     self.target.form(self.helper), self.public_key], app_dir)
        try:
            process.wait(timeout=self.deadline)
        except subprocess.TimeoutExpired:
            process.kill()
            raise Failure("the application did not end")
        if relaunched:
            poll(lambda: any(line.startswith("finish") for line in self.log(app_dir)[before + 1:]),
                 self.deadline, "the restarted program's report")
            poll(lambda: not (app_dir / "killme.bat").exists()
                 and not (app_dir / "handover.exe").exists(),
                 self.deadline, "the helper and its script to be gone")
        return self.log(app_dir)[before:]


def snapshot_of(app_dir, skip=()):
    return snapshot(app_dir, skip=("outcome.log", *skip))


def identities(app_dir, names):
    return {name: os.stat(app_dir / name).st_ino for name in names}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app-v1", required=True)
    parser.add_argument("--app-v2", required=True)
    parser.add_argument("--feed-tool", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--work", required=True)
    add_arguments(parser)
    args = parser.parse_args()
    run = Run(args)

    v1 = {"App.exe": Path(args.app_v1).read_bytes(), "data.txt": b"data v1\r\n",
          "keep.txt": b"keep", "lib/core.dat": b"core", "old-only.txt": b"v1 only"}
    v2 = {"App.exe": Path(args.app_v2).read_bytes(), "data.txt": b"data v2\r\n",
          "keep.txt": b"keep", "lib/core.dat": b"core", "plugins/extra/new.dat": b"new in v2"}
    changed = ["App.exe", "data.txt", "plugins/extra/new.dat"]
    unchanged = ["keep.txt", "lib/core.dat"]
    feed = run.scratch / "feed"
    run.publish(feed, "1", v1)
    run.publish(feed, "2", v2)
    v2_bytes = sum(len(v2[name]) for name in changed)
    newer = f"open HANDOVER_OK newer 1 version 2 bytes {v2_bytes}"
    app_dir = run.install("My App", v1, feed)
    installed = snapshot_of(app_dir)

    # 1. Attacks: version 1 stays as it was.
    def attacked(name, change):
        copy = run.scratch / f"feed-{name}"
        shutil.copytree(feed, copy)
        change(copy)
        return copy

    def change_object(copy):
        digest = run_digest(feed, "data.txt")
        (copy / "objects" / digest).write_bytes(b"data v9\r\n")  # the same size

    def change_manifest(copy):
        manifest = copy / "stable.release"
        manifest.write_bytes(manifest.read_bytes().replace(b"notes Version 2.", b"notes Version 3."))

    def older(copy):
        run.publish(copy, "0.9", v1)

    def expired(copy):
        run.publish(copy, "2", v2, expires_in=-60)

    attacks = [
        ("changed object", change_object, [newer, "stage HANDOVER_ERROR_FILE_MISMATCH"], ACCEPTED),
        ("changed manifest", change_manifest, ["open HANDOVER_ERROR_SIGNATURE"], ()),
        ("older release", older, ["open HANDOVER_ERROR_ROLLBACK"], ()),
        ("expired release", expired, ["open HANDOVER_ERROR_EXPIRED"], ()),
    ]
    for name, change, expected, accepted in attacks:
        copy = attacked(name.replace(" ", "-"), change)
        lines = run.update(app_dir, copy, relaunched=False)
        shutil.rmtree(copy)  # the programs in it take room
        # Each line the application logged after its own start's report.
        steps = [line for line in lines[1:] if not line.startswith("copied ")]
        expect(steps == expected, f"{name}: the application logged {lines}, expected {expected}")
        # A release that was accepted before its file was found changed is
        # remembered as accepted; nothing else changes.
        expect_tree(snapshot_of(app_dir, skip=accepted), installed, f"{name}: version 1")
        for state in ACCEPTED:
            (app_dir / state).unlink(missing_ok=True)

    # 2. Version 2, from version 1 with its manifest.
    before = identities(app_dir, [*unchanged, "App.exe"])
    lines = run.update(app_dir, feed, relaunched=True)
    expected = ["finish HANDOVER_OK HANDOVER_NOTHING_PENDING version 1", newer,
                *[f"copied {name}" for name in changed], "stage HANDOVER_OK",
                "finish HANDOVER_OK HANDOVER_APPLIED version 2"]
    expect(lines == expected, f"update: the application logged {lines}, expected {expected}")
    after = identities(app_dir, [*unchanged, "App.exe"])
    expect(after["App.exe"] != before["App.exe"], "App.exe was not swapped")
    for name in unchanged:
        expect(after[name] == before[name], f"{name} did not change, and was replaced")
    release = {name: (feed / name.replace("~handover", "stable")).read_bytes()
               for name in STATE}
    expect_tree(snapshot_of(app_dir), {**files_tree(v2), **release,
                                       **{a: release[s] for a, s in zip(ACCEPTED, STATE)}},
                "after the update")
    # Version 1's release served again.
    replay = run.scratch / "feed-replay"
    shutil.copytree(feed, replay)
    for name in ("stable.release", "stable.release.sig"):
        shutil.copyfile(replay / "releases" / name.replace("stable", "stable-1"), replay / name)
    updated = snapshot_of(app_dir)
    lines = run.update(app_dir, replay, relaunched=False)
    shutil.rmtree(replay)
    expect(lines[1:] == ["open HANDOVER_ERROR_ROLLBACK"], f"replay: {lines}")
    expect_tree(snapshot_of(app_dir), updated, "version 2 after the replay")

    # 3. A folder of version 1 with no manifest: file by file, nothing
    # removed.
    first_dir = run.install("First App", v1)
    lines = run.update(first_dir, feed, relaunched=True)
    expected[0] = "finish HANDOVER_OK HANDOVER_NOTHING_PENDING version 1"
    expect(lines == expected, f"first update: the application logged {lines}")
    expect_tree(snapshot_of(first_dir),
                {**files_tree(v2), "old-only.txt": v1["old-only.txt"], **release,
                 **{a: release[s] for a, s in zip(ACCEPTED, STATE)}}, "after the first update")
    print("release end to end: four attacks refused with version 1 as it was; version 2 "
          "APPLIED with only its changes copied; the first update compared file by file")
    return 0


def run_digest(feed, relative):
    """The object name of a file of the feed's current release."""
    for line in (feed / "stable.release").read_text().splitlines():
        fields = line.split(" ", 3)
        if fields[0] == "file" and fields[3] == relative:
            return fields[1]
    raise Failure(f"{relative} is not in the release")


if __name__ == "__main__":
    exit_with(main)
