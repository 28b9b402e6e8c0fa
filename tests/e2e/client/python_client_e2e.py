#!/usr/bin/env python3
"""The Python module of the client library (bindings/python) against the
built shared library, natively.

    python_client_e2e.py bound --module DIR --header client.h
    python_client_e2e.py calls --module DIR --library SO --version 1.1.0 --work DIR [--wide]
    python_client_e2e.py update --module DIR --library SO --helper HANDOVER --work DIR
    python_client_e2e.py releases --module DIR --library SO --feed-tool EXE --work DIR [--wide]

  bound   every function that the header (and the library's headers it
          includes) declares is bound, with as many parameters, and the
          module binds nothing else;
  calls   the calls in one process: the statuses raised with the system's
          error, the callbacks kept alive by the module alone (nothing else
          holds them when the library calls them), an exception in the
          progress function, an update released by a with block or by being
          collected, bytes and wide paths; with --wide, every str path
          through the _w functions, as on Windows (wchar_t is UTF-32 here);
  update  a Python application updates itself through the real helper:
          it is ended, started again, and reads the outcome and its reason
          (APPLIED; ROLLED_BACK where a directory at a backup name makes the
          swap fail, as a held file does on Windows, and the application
          calls the _w functions);
  releases a signed release from a feed that release_feed writes: opened
          and read, refused with the status of its own, held back by its
          rollout, staged by what changed with the progress function kept
          alive by the module alone, and an exception in it raised again.
"""

import argparse
import ctypes
import gc
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))
from harness.common import Failure, expect, poll  # noqa: E402
from harness.snapshots import write_tree  # noqa: E402

# Blanks, accents and Cyrillic letters, as an application's folder may have.
FOLDER = "Мой App – ünd Co"


def load_module(directory):
    sys.dont_write_bytecode = True
    sys.path.insert(0, str(directory))
    import handover_client
    return handover_client


# --- bound -----------------------------------------------------------------

def declared_functions(header):
    """name -> number of parameters of every HANDOVER_API function, of the
    header and of the library's headers it includes beside it."""
    text = Path(header).read_text(encoding="utf-8")
    for name in re.findall(r'^\s*#\s*include\s*"handover/([^"]+)"', text, flags=re.M):
        beside = Path(header).with_name(name)
        if beside.exists():  # version.h is made by the build
            text += beside.read_text(encoding="utf-8")
    text = re.sub(r"/\*.*?\*/|//[^\n]*", " ", text, flags=re.S)
    text = re.sub(r"#[^\n]*", " ", text)
    found = {}
    for match in re.finditer(r"\bHANDOVER_API\b[^;(]*?\b(handover_\w+)\s*\(([^)]*)\)\s*;", text):
        parameters = match.group(2).strip()
        found[match.group(1)] = 0 if parameters in ("", "void") else parameters.count(",") + 1
    return found


def case_bound(args):
    module = load_module(args.module)
    declared = declared_functions(args.header)
    expect(declared, f"no HANDOVER_API function found in {args.header}")
    faults = []
    for name, count in sorted(declared.items()):
        if name not in module.FUNCTIONS:
            faults.append(f"the header declares {name}, which the module does not bind")
        elif len(module.FUNCTIONS[name][1]) != count:
            faults.append(f"{name} has {count} parameters in the header, "
                          f"{len(module.FUNCTIONS[name][1])} in the module")
    for name in sorted(set(module.FUNCTIONS) - set(declared)):
        faults.append(f"the module binds {name}, which the header does not declare")
    if faults:
        raise Failure("; ".join(faults))
    print(f"all {len(declared)} functions of {args.header} are bound")


# --- calls -----------------------------------------------------------------

def expect_error(hc, status, call, system_error=None):
    try:
        call()
    except hc.HandoverError as error:
        expect(error.status == status, f"{error} is not {status!r}")
        if system_error is not None:
            expect(error.system_error == system_error,
                   f"{error}: system error {error.system_error}, not {system_error}")
        return error
    raise Failure(f"no {status!r} raised")


def case_calls(args):
    hc = load_module(args.module)
    work = Path(args.work).resolve()
    shutil.rmtree(work, ignore_errors=True)
    app = work / FOLDER
    app.mkdir(parents=True)
    library = hc.Library(args.library, wide=args.wide)

    expect(library.version() == args.version, f"version {library.version()!r}")
    major, minor, patch = (int(part) for part in args.version.split("."))
    expect(library.version_number() == major * 1000000 + minor * 1000 + patch,
           f"version number {library.version_number()}")
    options = library.commit_options(retry_budget_ms=300)
    expect((options.size, options.timeout_ms, options.retry_budget_ms) ==
           (ctypes.sizeof(hc.CommitOptions), 10000, 300), "the commit options")
    expect(library.executable_directory() == os.path.dirname(os.path.realpath(sys.executable)) + "/",
           f"executable directory {library.executable_directory()!r}")
    expect(library.status_text(hc.Status.ERROR_BUSY) == "HANDOVER_ERROR_BUSY", "status text")
    expect(isinstance(library.outcome_text(99), str), "an unknown outcome's text")

    # The log functions, held by nothing but the module when they are called.
    lines = []
    events = []
    library.set_log(lambda line: lines.append(line))
    library.set_log_event(lambda *event: events.append(event))
    gc.collect()
    expect(library.finish(app) == hc.Outcome.NOTHING_PENDING, "a first finish")

    with library.begin(app) as update:
        expect_error(hc, hc.Status.ERROR_BUSY, lambda: library.begin(app))
        expect_error(hc, hc.Status.ERROR_ARGUMENT, lambda: update.stage_file("relative", __file__), 0)
        missing = expect_error(hc, hc.Status.ERROR_IO,
                               lambda: update.stage_file(app / "a.txt", work / "missing"))
        expect(missing.system_error != 0, f"{missing}: no system error")
        text = library.system_error_text(missing.system_error)
        expect(text == os.strerror(missing.system_error), f"the text of {missing}: {text!r}")

        # The progress function too; its answer cancels the file.
        seen = []
        update.set_progress(lambda done, total: seen.append((done, total)) or done >= 1 << 20)
        gc.collect()
        expect_error(hc, hc.Status.CANCELLED, lambda: update.stage_bytes(app / "big", bytes(3 << 20)))
        expect(seen == [(0, 3 << 20), (1 << 20, 3 << 20)], f"progress told {seen}")
        expect(not (app / "big.~up").exists(), "a cancelled file is left")

        class Stop(Exception):
            pass

        def stop(done, total):
            raise Stop()
        update.set_progress(stop)
        try:
            update.stage_bytes(app / "c.txt", b"c")
            raise Failure("the progress function's exception was not raised")
        except Stop:
            pass
        expect(not (app / "c.txt.~up").exists(), "the file whose progress raised is left")
        update.set_progress(None)

        # Bytes as they are, and a file name that is no UTF-8.
        update.stage_bytes(os.fsencode(app / "d.txt"), b"d")
        update.stage_bytes(os.fsencode(app) + b"/\xff.bin", b"\xff")
        (work / "old.txt").write_bytes(b"old")
        update.stage_removal(work / "old.txt")
        expect((app / "d.txt.~up").read_bytes() == b"d", "d.txt staged")
        expect((app / os.fsdecode(b"\xff.bin.~up")).read_bytes() == b"\xff", "the byte name staged")
    expect(sorted(os.listdir(app)) == [], f"the with block left {os.listdir(app)}")
    try:
        update.stage_bytes(app / "e", b"")
        raise Failure("a released update staged")
    except ValueError:
        pass

    # An update nobody holds any more is released, its staging undone.
    dropped = library.begin(app)
    dropped.stage_bytes(app / "f.txt", b"f")
    del dropped
    gc.collect()
    library.begin(app).abort()
    expect(os.listdir(app) == [], f"a collected update left {os.listdir(app)}")

    expect(any(line.startswith("stage ") for line in lines) and
           any("HANDOVER_ERROR_BUSY" in line for line in lines), f"the log: {lines}")
    expect([event[3] for event in events] == lines, "the event function heard other lines")
    expect(any(event[:3] == (hc.LogLevel.ERROR, hc.Status.ERROR_BUSY, 0) for event in events),
           f"no busy error among {events}")
    library.set_log(None)
    library.set_log_event(None)
    count = len(lines)
    library.finish(app)
    expect(len(lines) == count and len(events) == count, "a line logged after the log was taken away")

    # The wide functions, called raw: wchar_t is UTF-32 here.
    needed = ctypes.c_size_t()
    status = library.c.handover_executable_directory_w(None, 0, ctypes.byref(needed))
    buffer = ctypes.create_unicode_buffer(needed.value)
    status = library.c.handover_executable_directory_w(buffer, needed.value, ctypes.byref(needed))
    expect(status == 0 and buffer.value == library.executable_directory(), "the wide directory")
    outcome = ctypes.c_int(-1)
    expect(library.c.handover_finish_w(str(app), ctypes.byref(outcome)) == 0 and outcome.value == 0,
           "the wide finish")
    print("the calls behave")


# --- releases --------------------------------------------------------------

def case_releases(args):
    hc = load_module(args.module)
    work = Path(args.work).resolve()
    shutil.rmtree(work, ignore_errors=True)
    app, scratch = work / FOLDER, work / "scratch"
    app.mkdir(parents=True)
    scratch.mkdir()
    library = hc.Library(args.library, wide=args.wide)
    tool = [str(Path(args.feed_tool).resolve())]

    def publish(feed, version, files, *extra):
        source = write_tree(scratch / f"from-{feed.name}-{version}", files)
        subprocess.run([*tool, "publish", scratch / "key", version, source, feed, "86400", *extra],
                       check=True, stdout=subprocess.DEVNULL)

    subprocess.run([*tool, "keygen", scratch / "key"], check=True)
    key = bytes.fromhex((scratch / "key.pub").read_text())
    (app / "same.txt").write_bytes(b"same")
    (app / "data.txt").write_bytes(b"data 1")
    files = {"same.txt": b"same", "data.txt": b"data 2", "lib/new.dat": b"new in 2"}
    feed, held = scratch / "feed", scratch / "held"
    publish(feed, "2", files)
    publish(held, "2", files, "0")  # for no installation yet

    def open_release(where, version="1", with_key=key):
        return library.open_release(app, where, "com.example.release-app", "stable", version,
                                    with_key)

    expect_error(hc, hc.Status.ERROR_SIGNATURE, lambda: open_release(feed, with_key=bytes(64)))
    expect_error(hc, hc.Status.ERROR_ROLLBACK, lambda: open_release(feed, "3"))
    expect_error(hc, hc.Status.ERROR_ARGUMENT, lambda: open_release("relative", "1"))
    try:
        open_release(feed, with_key=key[:32])
        raise Failure("a short key was passed on")
    except ValueError:
        pass
    with open_release(held) as release:
        expect(not release.is_newer and release.is_held_back, "a release for 0 % is not held back")
    with open_release(feed, "2") as release:
        expect(not release.is_newer and not release.is_held_back and release.bytes == 0,
               "the running version is newer")
    release = open_release(feed)
    expect((release.is_newer, release.is_held_back, release.version, release.notes,
            release.bytes) == (True, False, "2", "Version 2.", 14),
           f"the release: {release.version} {release.notes!r} {release.bytes}")

    # The progress function, held by nothing but the module when it is called.
    told = []
    with library.begin(app) as update:
        def told_and_collected(file, done, total):
            gc.collect()
            told.append((file, done, total))
        update.stage_release(release, told_and_collected)
        expect(sorted({entry[0] for entry in told}) == ["data.txt", "lib/new.dat"] and
               told[-1][1:] == (14, 14), f"progress told {told}")
        expect((app / "data.txt.~up").read_bytes() == b"data 2" and
               not (app / "same.txt.~up").exists(), "what was staged")
    with library.begin(app) as update:
        expect_error(hc, hc.Status.CANCELLED, lambda: update.stage_release(release, lambda *_: 1))

        class Stop(Exception):
            pass

        def stop(*_):
            raise Stop()
        try:
            update.stage_release(release, stop)
            raise Failure("the progress function's exception was not raised")
        except Stop:
            pass
    release.close()
    release.close()
    try:
        release.version
        raise Failure("a closed release answered")
    except ValueError:
        pass
    left = sorted(p.relative_to(app).as_posix() for p in app.rglob("*"))
    expect(left == ["data.txt", "same.txt", "~handover.trusted", "~handover.trusted.sig"],
           f"left in the folder: {left}")
    print("the release calls behave")


# --- update ----------------------------------------------------------------

APP = """#!{python}
# A Python application of version {version} that updates itself.
import os, sys
sys.dont_write_bytecode = True  # nothing written beside the module
sys.path.insert(0, {module!r})
import handover_client as hc

app = os.path.dirname(os.path.abspath(__file__)) + "/"
library = hc.Library({library!r}, wide={wide!r})
log = open(app + "app.log", "a", encoding="utf-8")
library.set_log(lambda line: (log.write(line + "\\n"), log.flush()))
outcome = library.finish(app)
reason = library.reason()
library.confirm(app)
# Last, after every line of the log: the driver reads both once it is there.
with open(app + "outcome.txt", "a", encoding="utf-8") as out:
    out.write(f"{version} {{outcome.name}} {{reason.step.name}} {{reason.target}}\\n")
if sys.argv[1:] == ["update"]:
    download = {download!r}
    progress = []
    update = library.begin(app)
    update.set_progress(lambda done, total: progress.append(done))
    update.stage_file(app + "MyApp", download + "MyApp")
    update.stage_bytes(app + "config.txt", b"config 2\\n")
    update.stage_bytes(app + "data/new.txt", b"new\\n")
    update.stage_removal(app + "old.txt")
    log.write(f"progress {{len(progress)}}\\n")
    log.flush()
    try:
        update.commit({helper!r}, "MyApp", 60000)
    except hc.HandoverError as error:
        log.write(f"commit failed: {{error}}\\n")
    update.abort()
"""


def write_app(path, version, args, download, wide):
    path.write_text(APP.format(python=sys.executable, version=version, module=str(args.module),
                               library=str(args.library), download=str(download) + "/",
                               helper=str(args.helper), wide=wide), encoding="utf-8")
    path.chmod(0o755)


def case_update(args):
    args.module = Path(args.module).resolve()
    args.library = Path(args.library).resolve()
    args.helper = Path(args.helper).resolve()
    work = Path(args.work).resolve()
    shutil.rmtree(work, ignore_errors=True)
    # (name, a directory at config.txt's backup name, the _w functions,
    #  outcome lines, the tree's version)
    cases = [("applied", False, False, "1 NOTHING_PENDING NONE \n2 APPLIED NONE \n", 2),
             ("rolled back", True, True,
              "1 NOTHING_PENDING NONE \n1 ROLLED_BACK BACKUP {app}config.txt\n", 1)]
    for name, blocked, wide, expected, version in cases:
        root = work / name.replace(" ", "_")
        app, download = root / FOLDER, root / "download"
        app.mkdir(parents=True)
        download.mkdir()
        write_app(app / "MyApp", 1, args, download, wide)
        write_app(download / "MyApp", 2, args, download, wide)
        (app / "config.txt").write_bytes(b"config 1\n")
        (app / "old.txt").write_bytes(b"old\n")
        if blocked:
            (app / "config.txt.~bf").mkdir()
            (app / "config.txt.~bf" / "keep").write_bytes(b"")
        before = sorted(p.relative_to(app).as_posix() for p in app.rglob("*"))
        process = subprocess.Popen([str(app / "MyApp"), "update"], cwd=app,
                                   stdin=subprocess.DEVNULL)
        process.wait()  # ended by the helper
        outcome = app / "outcome.txt"
        poll(lambda: outcome.exists() and outcome.read_text(encoding="utf-8").count("\n") >= 2,
             None, f"{name}: the relaunched application's outcome")
        poll(lambda: not any(p.name.startswith("handover-") or p.name == "killme.bat"
                             for p in app.iterdir()), None, f"{name}: the helper's removal")
        text = outcome.read_text(encoding="utf-8")
        log = (app / "app.log").read_text(encoding="utf-8")
        expect(text == expected.format(app=str(app) + "/"),
               f"{name}: the outcomes {text!r}; the log:\n{log}")
        # The commit's own line may come too late: the helper ends the
        # application as soon as it runs.
        expect(re.search(r"^progress [1-9]", log, re.M) and "commit failed" not in log and
               f"HANDOVER_{text.splitlines()[-1].split()[1]}" in log, f"{name}: the log:\n{log}")
        expect(f"of version {version} " in (app / "MyApp").read_text(),
               f"{name}: MyApp is not version {version}")
        after = sorted(p.relative_to(app).as_posix() for p in app.rglob("*")
                       if p.name not in ("outcome.txt", "app.log"))
        if version == 2:
            expect((app / "config.txt").read_bytes() == b"config 2\n" and
                   (app / "data" / "new.txt").read_bytes() == b"new\n" and
                   not (app / "old.txt").exists(), f"{name}: the tree {after}")
        else:
            expect(after == before and (app / "config.txt").read_bytes() == b"config 1\n",
                   f"{name}: the tree {after}, before {before}")
        print(f"{name}: {text.splitlines()[-1]}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("case", choices=["bound", "calls", "update", "releases"])
    parser.add_argument("--module", required=True)
    parser.add_argument("--header")
    parser.add_argument("--library")
    parser.add_argument("--version")
    parser.add_argument("--helper")
    parser.add_argument("--work")
    parser.add_argument("--feed-tool")
    parser.add_argument("--wide", action="store_true")
    args = parser.parse_args()
    try:
        {"bound": case_bound, "calls": case_calls, "update": case_update,
         "releases": case_releases}[args.case](args)
    except Failure as failure:
        print(f"fault: {failure}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
