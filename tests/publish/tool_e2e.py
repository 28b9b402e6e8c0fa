#!/usr/bin/env python3
"""handover-publish as a publisher runs it: the native program, or the .exe
under Wine (in the test run's prefix).

    tool_e2e.py --tool PROGRAM --work DIR [--cc CC --include DIR...]
                [--wine-run wine-run.sh --wine-prefix PREFIX]

keygen (the key file new and the owner's alone, the public key as C that
compiles against the client header), publish of version 1 and 2 with what
changed, a version that is not newer refused, verify of the feed, and each
kind of tampering found by verify; links in the folder refused; the usage
and exit statuses.
"""

import argparse
import os
import shutil
import stat
import subprocess
import sys
from pathlib import Path


class Failure(Exception):
    pass


class Tool:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.wine = args.wine_run is not None

    def form(self, path):
        return "Z:" + str(path).replace("/", "\\") if self.wine else str(path)

    def run(self, *arguments, expect=0):
        """Runs the tool; its standard output and error, each to a file (Wine's
        processes must not write to a pipe that is waited on)."""
        out, err = self.work / "stdout.txt", self.work / "stderr.txt"
        command = [self.args.tool, *arguments]
        if self.wine:
            command = [self.args.wine_run, "--prefix", self.args.wine_prefix, "--exec", *command]
        with open(out, "wb") as o, open(err, "wb") as e:
            status = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=o, stderr=e,
                                    timeout=300).returncode
        text, errors = out.read_text("utf-8"), err.read_text("utf-8")
        if status != expect:
            raise Failure(f"{' '.join(arguments)}: exit status {status}, not {expect}\n"
                          f"stdout:\n{text}\nstderr:\n{errors}")
        return text, errors


def expect_in(text, part, what):
    if part not in text:
        raise Failure(f"{what}: {part!r} not in\n{text}")


def write(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def check_key(tool, work, args):
    key = work / "signing.key"
    out, err = tool.run("keygen", tool.form(key))
    expect_in(out, "static const unsigned char kReleaseKey[HANDOVER_PUBLIC_KEY_SIZE] = {", "keygen")
    expect_in(err, "readable by you alone", "keygen")
    if not key.read_text().startswith("handover-private-key 1\n"):
        raise Failure("the key file is no private key file")
    if not tool.wine:
        mode = stat.S_IMODE(os.stat(key).st_mode)
        if mode != 0o600:
            raise Failure(f"the key file has mode {mode:o}, not 600")
    header = work / "release_key.h"
    header.write_text(out)
    # Never over an existing file.
    before = key.read_bytes()
    _, err = tool.run("keygen", tool.form(key), expect=1)
    expect_in(err, "exists already", "keygen over a key")
    if key.read_bytes() != before:
        raise Failure("keygen changed an existing key file")
    if args.cc:
        # The printed key is the array that handover_open_release takes.
        source = work / "uses_key.c"
        source.write_text('#include "handover/client.h"\n#include "release_key.h"\n'
                          "const unsigned char *Key(void) { return kReleaseKey; }\n")
        command = [*args.cc, "-std=c89", "-pedantic", "-Wall", "-Werror", "-fsyntax-only",
                   *[f"-I{d}" for d in args.include], f"-I{work}", str(source)]
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            raise Failure(f"the printed key does not compile:\n{result.stderr}")
    return key, header


def publish_args(tool, version, app, key, feed, *more):
    return ["publish", "--app", "com.example.editor", "--version", version, "--channel", "stable",
            "--from", tool.form(app), "--key", tool.form(key), "--out", tool.form(feed), *more]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--cc", nargs="+")
    parser.add_argument("--include", nargs="*", default=[])
    parser.add_argument("--wine-run")
    parser.add_argument("--wine-prefix")
    args = parser.parse_args()
    work = Path(args.work).resolve()
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    tool = Tool(args, work)
    try:
        key, header = check_key(tool, work, args)
        app, feed = work / "app", work / "feed"
        write(app / "editor.exe", b"version 1")
        write(app / "donn\u00e9es" / "caf\u00e9.txt", b"unchanged content")
        write(app / "old.dll", b"to be removed")
        notes = work / "notes.txt"
        write(notes, "Caf\u00e9 au lait.\r\nFaster start.\r\n".encode())
        out, err = tool.run(*publish_args(tool, "1.0", app, key, feed, "--notes",
                                          tool.form(notes)))
        # The key file keygen made is the owner's alone, as the tool sees it.
        if "others than you may read" in err:
            raise Failure(f"publish takes keygen's key file for readable by others:\n{err}")
        expect_in(out, "  added    donn\u00e9es/caf\u00e9.txt (17 bytes)", "publish 1.0")
        expect_in(out, "3 objects written", "publish 1.0")
        if "notes Caf\u00e9 au lait.\nnotes Faster start.\n" not in \
                (feed / "stable.release").read_text("utf-8"):
            raise Failure("the notes are not in the manifest")

        write(app / "editor.exe", b"version 2, longer")
        write(app / "help.txt", b"new")
        (app / "old.dll").unlink()
        out, _ = tool.run(*publish_args(tool, "2.0", app, key, feed))
        for line in ("  added    help.txt (3 bytes)", "  changed  editor.exe (17 bytes)",
                     "  removed  old.dll", "an update from 1.0 fetches 20 bytes in 2 files",
                     "2 objects written (20 bytes), 1 there already"):
            expect_in(out, line, "publish 2.0")
        for name in ("releases/stable-1.0.release", "releases/stable-2.0.release.sig",
                     "stable.release.sig"):
            if not (feed / name).is_file():
                raise Failure(f"{name} is not in the feed")
        _, err = tool.run(*publish_args(tool, "1.5", app, key, feed), expect=1)
        expect_in(err, "not newer than 2.0", "publish 1.5")

        out, _ = tool.run("verify", tool.form(feed), "--key", tool.form(header))
        expect_in(out, "stable: com.example.editor 2.0, 3 files (37 bytes)", "verify")
        expect_in(out, "signature good", "verify")

        manifest = (feed / "stable.release").read_text("utf-8")
        exe_hash = next(line.split()[1] for line in manifest.splitlines()
                        if line.endswith(" editor.exe"))
        exe_object = feed / "objects" / exe_hash
        tampering = [
            ("a changed object", exe_object, b"version 2, longeR", "its content is not the one"),
            ("an object cut short", exe_object, b"version", "7 bytes, not 17 bytes"),
            ("an object missing", exe_object, None, "cannot be read"),
            ("a changed manifest", feed / "stable.release",
             manifest.replace("version 2.0", "version 3.0").encode(), "signature is not the key's"),
            ("a changed signature", feed / "stable.release.sig", b"0" * 128 + b"\n",
             "signature is not the key's"),
        ]
        for what, path, content, says in tampering:
            good = path.read_bytes()
            if content is None:
                path.unlink()
            else:
                path.write_bytes(content)
            _, err = tool.run("verify", tool.form(feed), "--key", tool.form(header), expect=1)
            expect_in(err, says, f"verify of {what}")
            path.write_bytes(good)
        tool.run("verify", tool.form(feed), "--key", tool.form(key))
        if not tool.wine:
            # A key that others may read: said, and still used.
            os.chmod(key, 0o644)
            write(app / "help.txt", b"newer")
            _, err = tool.run(*publish_args(tool, "2.1", app, key, feed))
            expect_in(err, "others than you may read this private key", "a readable key")
            os.chmod(key, 0o600)

        # Links are refused, never followed out of the folder (under Wine a
        # Unix link opens as what it leads to: found all the same).
        linked = work / "linked"
        write(linked / "a.txt", b"a")
        write(work / "outside" / "secret.txt", b"secret")
        os.symlink(work / "outside" / "secret.txt", linked / "to_file")
        os.symlink(work / "outside", linked / "to_folder")
        _, err = tool.run(*publish_args(tool, "9", linked, key, work / "linked-feed"), expect=1)
        for name in ("to_file", "to_folder"):
            expect_in(err, f"{name}: a link, which is never followed", "a folder with links")
        if (work / "linked-feed").exists():
            raise Failure("a folder with links was published")

        _, err = tool.run(expect=2)
        expect_in(err, "no command given", "no arguments")
        expect_in(err, "Usage: handover-publish", "no arguments")
        _, err = tool.run("publish", "--app", "x", expect=2)
        expect_in(err, "publish needs --version", "a missing option")
        out, _ = tool.run("--help")
        expect_in(out, "Exit status:", "--help")
    except Failure as failure:
        print(f"FAILED ({'wine' if tool.wine else 'native'}): {failure}")
        return 1
    print(f"handover-publish ({'wine' if tool.wine else 'native'}): keygen, publish 1.0 and 2.0, "
          "verify and every tampering found")
    return 0


if __name__ == "__main__":
    sys.exit(main())
