#!/usr/bin/env python3
"""Runs one end-to-end scenario of handover, natively or under Wine.

The scenarios are the rows of scenarios.json (its "about" says what the
fields mean); the native build and handover.exe under Wine share them, and
only the path form and the code pages differ. Exit code 0 when the scenario
passed, 1 when it failed, 77 when this machine cannot run it (see SKIP).

Every wait is a poll with a generous deadline; nothing is asserted after a
fixed sleep.
"""

import argparse
import shlex
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import time
from pathlib import Path

SKIP = 77
MARKER = "handover_fake_app.relaunched"
SCRIPT = "killme.bat"
V2_TAIL = b"\nhandover end-to-end test: version 2\n"
HUGE = 1 << 30  # files this large are compared by size

# Deadlines, in seconds. The first Wine process of a test run may be slow.
START_DEADLINE = 60
RUN_DEADLINE = 120
AFTER_DEADLINE = 60


class Failure(Exception):
    pass


class Skipped(Exception):
    pass


def log(message):
    print(message, flush=True)


def poll(predicate, deadline, what, interval=0.02):
    """Calls predicate until it returns something true; fails after deadline."""
    end = time.monotonic() + deadline
    while True:
        result = predicate()
        if result:
            return result
        if time.monotonic() > end:
            raise Failure(f"gave up after {deadline} s waiting for {what}")
        time.sleep(interval)
        interval = min(interval * 1.5, 0.25)


def read_bytes(path):
    try:
        return Path(path).read_bytes()
    except OSError:
        return None


# --- Targets: how paths look, how text is encoded, how processes start -----


class NativeTarget:
    name = "native"
    exe = ""
    sep = "/"

    def __init__(self, args, scratch, locale):
        self.scratch = scratch
        self.locale = locale
        self.opened_file = scratch / "opened.txt"
        self.held = []
        stub_dir = scratch / "bin"
        stub_dir.mkdir(parents=True, exist_ok=True)
        # The shell's action for anything but an executable file is xdg-open:
        # this one only records what it was asked to open.
        stub = stub_dir / "xdg-open"
        stub.write_text('#!/bin/sh\nprintf \'%s\\n\' "$*" >> "$HANDOVER_E2E_OPENED"\n')
        stub.chmod(0o755)
        self.env = dict(os.environ)
        self.env["PATH"] = f"{stub_dir}:{self.env.get('PATH', '/usr/bin:/bin')}"
        self.env["HANDOVER_E2E_OPENED"] = str(self.opened_file)
        if locale:
            self.env["LC_ALL"] = locale

    def form(self, path, directory=False):
        return str(path) + ("/" if directory else "")

    def encode(self, text):
        return os.fsencode(text)

    def decode(self, data):
        return os.fsdecode(data)

    def script_path_bytes(self, path):
        return os.fsencode(path)

    def start(self, program, arguments, cwd, output, errors=None):
        with open(output, "wb") as out, open(errors or os.devnull, "wb") as err:
            return subprocess.Popen([str(program), *arguments], cwd=cwd, env=self.env,
                                    stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=err if errors else subprocess.STDOUT)

    def check_can_hold(self):
        probe = self.scratch / "immutable-probe"
        probe.write_bytes(b"")
        ok = subprocess.run(["chattr", "+i", str(probe)], capture_output=True).returncode == 0
        subprocess.run(["chattr", "-i", str(probe)], capture_output=True)
        probe.unlink()
        if not ok:
            raise Skipped("holding a file natively needs root and a file system with the "
                          "immutable flag (chattr +i)")

    def hold(self, path, share):
        # What a program holding a file without FILE_SHARE_DELETE does on
        # Windows, as root can do it here: the file cannot be renamed or
        # deleted, and it stays readable.
        subprocess.run(["chattr", "+i", str(path)], check=True)
        self.held.append(path)
        return path

    def release(self, hold):
        subprocess.run(["chattr", "-i", str(hold)], check=True)
        self.held.remove(hold)

    def release_all(self):
        for path in list(self.held):
            subprocess.run(["chattr", "-i", str(path)], capture_output=True)
        self.held.clear()

    def caller_was_killed(self, returncode):
        return returncode == -signal.SIGKILL

    def folder_opened(self, app_dir):
        data = read_bytes(self.opened_file)
        if data is None:
            return None
        return self.decode(data).splitlines()

    def end_folder_windows(self, app_dir):
        pass

    def expected_opened(self, app_dir):
        return [self.form(app_dir, directory=True)]


class WineTarget:
    name = "wine"
    exe = ".exe"
    sep = "\\"

    def __init__(self, args, scratch, locale):
        self.scratch = scratch
        self.wine_run = args.wine_run
        self.prefix = args.wine_prefix
        self.holder = args.holder
        self.box_text = args.box_text
        self.locale = locale or "C.UTF-8"
        # The code pages Wine takes from the locale (a Japanese one: 932 for
        # both; otherwise the Western defaults: ANSI 1252, OEM 437).
        japanese = self.locale.lower().startswith("ja_jp")
        self.ansi = "cp932" if japanese else "cp1252"
        self.oem = "cp932" if japanese else "cp437"
        self.holders = []
        self.folder_pids = set()
        self.display = False  # every Wine process of the scenario on the X display
        if not (Path(self.prefix) / ".handover-ready").exists():
            raise Failure(f"the Wine prefix {self.prefix} is not set up (fixture wine_prefix)")

    def form(self, path, directory=False):
        return "Z:" + str(path).replace("/", "\\") + ("\\" if directory else "")

    def encode(self, text):
        return text.encode(self.ansi)

    def decode(self, data):
        return data.decode(self.ansi, errors="replace")

    def script_path_bytes(self, path):
        # The mend of issue 4: the command interpreter reads the script in the
        # OEM code page; a path that does not convert exactly stays ANSI.
        try:
            return path.encode(self.oem)
        except UnicodeEncodeError:
            return path.encode(self.ansi)

    def env(self, display=None):
        env = dict(os.environ)
        env["HANDOVER_WINE_LOCALE"] = self.locale
        env.pop("HANDOVER_WINE_KEEP_DISPLAY", None)
        if self.display if display is None else display:
            env["HANDOVER_WINE_KEEP_DISPLAY"] = "1"
        return env

    def start(self, program, arguments, cwd, output, errors=None):
        # --exec: the process started here is the Windows process itself.
        command = [self.wine_run, "--prefix", self.prefix, "--exec", str(program), *arguments]
        with open(output, "wb") as out, open(errors or os.devnull, "wb") as err:
            return subprocess.Popen(command, cwd=cwd, env=self.env(), stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=err if errors else subprocess.STDOUT)

    def restart_server(self, display):
        subprocess.run([self.wine_run, "--prefix", self.prefix, "--restart-server"],
                       env=self.env(display), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                       timeout=RUN_DEADLINE)

    def check_can_hold(self):
        pass

    def hold(self, path, share):
        index = len(self.holders)
        ready = self.scratch / f"hold{index}.ready"
        release = self.scratch / f"hold{index}.release"
        process = self.start(self.holder, [self.form(path), self.form(release), "300",
                                           self.form(ready), share],
                             self.scratch, self.scratch / f"hold{index}.log")
        state = poll(lambda: read_bytes(ready), START_DEADLINE, f"the holder of {path}")
        if state != b"ok":
            process.wait(timeout=RUN_DEADLINE)
            raise Failure(f"the holder could not open {path}: {state.decode()}")
        hold = (process, release)
        self.holders.append(hold)
        return hold

    def release(self, hold):
        process, release = hold
        release.write_bytes(b"")
        process.wait(timeout=RUN_DEADLINE)
        self.holders.remove(hold)

    def release_all(self):
        for process, release in list(self.holders):
            release.write_bytes(b"")
            try:
                process.wait(timeout=RUN_DEADLINE)
            except subprocess.TimeoutExpired:
                process.kill()
        self.holders.clear()

    def caller_was_killed(self, returncode):
        # TerminateProcess(handle, 0) shows as exit status 0 on the Linux side;
        # the fake application never ends by itself with 0.
        return returncode == 0

    def folder_opened(self, app_dir):
        # ShellExecuteA of a folder starts explorer.exe with it; Wine shows the
        # Windows command line as the process's.
        wanted = self.form(app_dir)
        found = []
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            data = read_bytes(entry / "cmdline")
            if not data:
                continue
            command = os.fsdecode(data.replace(b"\0", b" "))
            if "explorer.exe" in command.lower() and wanted in command:
                self.folder_pids.add(int(entry.name))
                found.append(self.form(app_dir, directory=True))
        return found

    def end_folder_windows(self, app_dir):
        # explorer.exe never ends by itself: end the ones this test caused.
        for pid in self.folder_pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass

    def expected_opened(self, app_dir):
        return [self.form(app_dir, directory=True)]

    def read_box(self, title, out_file):
        process = self.start(self.box_text, [title, self.form(out_file)], self.scratch,
                             self.scratch / "box_text.log")
        if process.wait(timeout=RUN_DEADLINE) != 0:
            raise Failure("handover_box_text found no box titled " + title)
        records = out_file.read_bytes().split(b"\x1e")
        texts = []
        for record in records:
            if b"\x1f" in record:
                class_name, text = record.split(b"\x1f", 1)
                texts.append((class_name.decode(errors="replace"), self.decode(text)))
        return texts


# --- Trees --------------------------------------------------------------------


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
        return tree

    def program_name(self):
        for key, value in self.scenario["app"].items():
            if value == "@handover":
                return self.key(key)
        raise Failure("the scenario's app tree holds no @handover")

    def expected(self, value):
        """The snapshot form of a tree value."""
        if value is None:
            return ("dir",)
        if value == "@handover":
            return represent(self.binaries["handover"])
        if value == "@fake_app":
            return represent(self.binaries["fake_app"])
        if value == "@fake_app_v2":
            return ("bytes", self.binaries["fake_app"].read_bytes() + V2_TAIL)
        if value == "@sparse2g":
            return ("size", 1 << 31)
        if value == "@fifo":
            return ("fifo",)
        if value == "@marker":
            return ("marker",)
        return ("bytes", self.target.encode(self.text(value)))

    def make(self, tree):
        for relative, value in sorted(tree.items()):
            path = self.root / relative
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
                    out.truncate(1 << 31)
            elif value == "@fifo":
                os.mkfifo(path)
            elif value.startswith("@"):
                raise Failure(f"unknown token {value} in the table")
            else:
                path.write_bytes(self.target.encode(self.text(value)))


def represent(path):
    info = os.lstat(path)
    if stat.S_ISDIR(info.st_mode):
        return ("dir",)
    if stat.S_ISFIFO(info.st_mode):
        return ("fifo",)
    if stat.S_ISLNK(info.st_mode):
        return ("link", os.readlink(path))
    if not stat.S_ISREG(info.st_mode):
        return ("other",)
    if info.st_size >= HUGE:
        return ("size", info.st_size)
    return ("bytes", Path(path).read_bytes())


def snapshot(root):
    tree = {}
    for directory, dirs, files in os.walk(root):
        for name in dirs + files:
            path = Path(directory) / name
            tree[path.relative_to(root).as_posix()] = represent(path)
    return tree


def show(value):
    if value[0] == "bytes":
        data = value[1]
        return repr(data) if len(data) <= 80 else f"<{len(data)} bytes>"
    return "<" + " ".join(str(part) for part in value) + ">"


def compare_trees(actual, expected):
    problems = []
    for path in sorted(set(actual) | set(expected)):
        if path not in actual:
            problems.append(f"  missing: {path} (expected {show(expected[path])})")
        elif path not in expected:
            problems.append(f"  unexpected: {path} = {show(actual[path])}")
        elif actual[path] != expected[path]:
            problems.append(f"  differs: {path} = {show(actual[path])}, "
                            f"expected {show(expected[path])}")
    return problems


# --- The run ------------------------------------------------------------------


def prepare(base):
    if base.exists():
        # Files held immutable by an aborted run cannot be removed otherwise.
        subprocess.run(["chattr", "-R", "-i", str(base)], capture_output=True)
        shutil.rmtree(base)
    (base / "scratch").mkdir(parents=True)
    (base / "root").mkdir(parents=True)


def ensure_locale(locale):
    def available():
        names = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
        wanted = locale.lower().replace("-", "")
        return any(name.lower().replace("-", "") == wanted for name in names)

    if available():
        return
    language, _, charset = locale.partition(".")
    subprocess.run(["localedef", "-i", language, "-f", charset or "UTF-8", locale],
                   capture_output=True)
    if not available():
        raise Failure(f"the locale {locale} is missing and localedef could not make it "
                      f"(tools/setup.sh makes it as root)")


def marker_blocks(data, target):
    text = target.decode(data)
    blocks = []
    for chunk in text.split("end\n"):
        if not chunk:
            continue
        fields = dict(line.split("=", 1) for line in chunk.splitlines() if "=" in line)
        blocks.append(fields)
    return blocks


def check_marker(layout, cwd):
    target = layout.target
    data = read_bytes(layout.app_dir / MARKER) or b""
    blocks = marker_blocks(data, target)
    if len(blocks) != 1:
        raise Failure(f"the fake application was started {len(blocks)} times, not once: {data!r}")
    block = blocks[0]
    expected_program = target.form(layout.app_dir / ("handover_fake_app" + target.exe))
    problems = []
    if block.get("args") != "0":
        problems.append(f"it had arguments: {block}")
    if block.get("cmdline", "").strip('"') != expected_program:
        problems.append(f"its command line {block.get('cmdline')!r} names not {expected_program!r}")
    if block.get("cwd") != target.form(cwd):
        problems.append(f"its current directory {block.get('cwd')!r} is not {target.form(cwd)!r}")
    if problems:
        raise Failure("relaunch: " + "; ".join(problems))


def expected_script(target, exe_path):
    path = target.script_path_bytes(target.form(exe_path)).replace(b"%", b"%%")
    return (b"@echo off\r\n:loop\r\ndel \"" + path + b"\"\r\nif exist \"" + path +
            b"\" goto loop\r\ndel %0\r\n")


def run_scenario(args, scenario, target_class):
    work = Path(args.work).resolve()
    binaries = {"handover": Path(args.handover).resolve(),
                "fake_app": Path(args.fake_app).resolve()}
    locale = scenario.get("locale")
    prepare(work / scenario["name"])
    scratch = work / scenario["name"] / "scratch"
    if locale:
        ensure_locale(locale)
    target = target_class(args, scratch, locale)
    layout = Layout(target, scenario, work, binaries)
    display = bool(scenario.get("display")) and target.name == "wine"
    holds = [h if isinstance(h, dict) else {"path": h} for h in scenario.get("hold", [])]
    if holds:
        target.check_can_hold()
    if display and not os.environ.get("DISPLAY"):
        raise Failure("this scenario runs under xvfb-run: DISPLAY is not set")

    before = layout.trees("app", "root")
    expected_after = layout.trees("app_after", "root_after")
    layout.make(before)
    program = layout.app_dir / layout.program_name()
    cwd = layout.root / scenario["cwd"] if "cwd" in scenario else layout.app_dir
    processes = []
    try:
        if display:
            # A desktop that Wine made without a display keeps every later
            # window off the screen: start this prefix's server afresh, and
            # every process of this scenario on the display.
            target.restart_server(display=True)
            target.display = True

        # The caller: the application, started from its own directory.
        caller = None
        pid = ""
        if scenario.get("caller", "none") != "none":
            pid_file = layout.scratch / "caller.pid"
            caller = target.start(layout.app_dir / ("handover_fake_app" + target.exe),
                                  [target.form(pid_file)], layout.scratch,
                                  layout.scratch / "caller.log")
            processes.append(caller)
            pid = poll(lambda: read_bytes(pid_file), START_DEADLINE, "the caller's pid")
            pid = pid.decode().strip()
            if caller.poll() is not None:
                raise Failure(f"the caller ended by itself with {caller.returncode}")
            log(f"caller running, pid {pid}")

        for hold in holds:
            path = layout.app_dir / layout.key(hold["path"])
            target.hold(path, hold.get("share", "rw"))
            log(f"holding {path.name}")

        arguments = [argument.replace("{pid}", pid).replace("{exe}", target.exe)
                     for argument in scenario["args"]]
        output = layout.scratch / "handover.out"
        errors = layout.scratch / "handover.err"
        log(f"running {program.name} {arguments} in {cwd}")
        if args.wrapper:
            # Run under another program (valgrind, say): it is given the
            # path and the arguments and must pass the exit code on.
            handover = target.start(args.wrapper[0], [*args.wrapper[1:], str(program), *arguments],
                                    cwd, output, errors)
        else:
            handover = target.start(program, arguments, cwd, output, errors)
        processes.append(handover)

        box_texts = None
        if display:
            box_texts = handle_error_box(layout, target, handover, args)

        try:
            exit_code = handover.wait(timeout=RUN_DEADLINE)
        except subprocess.TimeoutExpired:
            raise Failure(f"handover did not end within {RUN_DEADLINE} s")
        output_bytes = output.read_bytes()
        error_bytes = errors.read_bytes()
        log(f"handover ended with exit code {exit_code}")
        if exit_code != scenario["exit_code"]:
            raise Failure(f"exit code {exit_code}, expected {scenario['exit_code']}; "
                          f"output: {output_bytes!r}, errors: {error_bytes!r}")
        if target.name == "native" and output_bytes:
            raise Failure(f"handover wrote to standard output: {output_bytes!r}")
        if target.name == "native" and error_bytes and "error" not in scenario:
            raise Failure(f"handover wrote to standard error: {error_bytes!r}")

        if "error" in scenario:
            pattern = (scenario["error"].replace("{app}", re.escape(target.form(layout.app_dir, True)))
                       .replace("{exe}", re.escape(target.exe)))
            if target.name == "wine":
                if box_texts is None:
                    raise Failure("no error box was read")
                texts = [text for _, text in box_texts if text.startswith("Exception")]
                report = texts[0] if texts else ""
            else:
                report = target.decode(error_bytes)
            if not re.fullmatch(pattern, report):
                raise Failure(f"error report {report!r} does not match {pattern!r}")
            log(f"error report: {report!r}")

        if caller is not None:
            if scenario["caller"] == "killed":
                poll(lambda: caller.poll() is not None, AFTER_DEADLINE, "the caller's end")
                if not target.caller_was_killed(caller.returncode):
                    raise Failure(f"the caller ended with {caller.returncode}, not by handover")
                log("caller was ended")
            elif caller.poll() is not None:
                raise Failure(f"the caller was touched: it ended with {caller.returncode}")

        script = layout.app_dir / SCRIPT
        if scenario.get("check_script"):
            data = poll(lambda: read_bytes(script), AFTER_DEADLINE, "killme.bat")
            # While the program is held, the script cannot have removed it.
            wanted = expected_script(target, program)
            if data != wanted:
                raise Failure(f"killme.bat holds {data!r}, expected {wanted!r}")
            if not program.exists():
                raise Failure("the held program is gone")
            log(f"killme.bat is exactly the five lines ({len(data)} bytes)")
        # Release every file only now: the held ones stayed held till the end.
        target.release_all()

        relaunch = scenario.get("relaunch")
        if relaunch == "app":
            poll(lambda: (read_bytes(layout.app_dir / MARKER) or b"").endswith(b"end\n"),
                 AFTER_DEADLINE, "the relaunched fake application's marker")
            check_marker(layout, cwd)
            log("the fake application was relaunched")
        elif relaunch == "folder":
            opened = poll(lambda: target.folder_opened(layout.app_dir), AFTER_DEADLINE,
                          "the shell to open the application directory")
            if opened != target.expected_opened(layout.app_dir):
                raise Failure(f"the shell opened {opened}, expected "
                              f"{target.expected_opened(layout.app_dir)}")
            log(f"the shell opened {opened[0]}")

        program_key = program.relative_to(layout.root).as_posix()
        if program_key not in expected_after:
            poll(lambda: not program.exists() and not os.path.lexists(script), AFTER_DEADLINE,
                 f"{program.name} and {SCRIPT} to go")
            log(f"{program.name} and {SCRIPT} are gone")

        actual = snapshot(layout.root)
        wanted = {path: layout.expected(value) for path, value in expected_after.items()}
        for path, value in wanted.items():
            if value == ("marker",) and path in actual:
                actual[path] = value
        problems = compare_trees(actual, wanted)
        if problems:
            raise Failure("the tree afterwards is not the expected one:\n" + "\n".join(problems))
        log("the tree afterwards is exactly the expected one")
    finally:
        target.release_all()
        for process in processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        target.end_folder_windows(layout.app_dir)
        if display:
            target.restart_server(display=False)


def handle_error_box(layout, target, handover, args):
    """Under Xvfb: finds the box, reads it, takes a screenshot, presses Enter."""

    def find():
        if handover.poll() is not None:
            raise Failure(f"handover ended with {handover.returncode} before any box showed")
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                "^Application Error$"], capture_output=True, text=True)
        return found.stdout.split()

    window = poll(find, RUN_DEADLINE, "the window titled 'Application Error'")[0]
    log(f"error box: X window {window}")
    # The relaunch was requested before the script was written.
    poll(lambda: (read_bytes(layout.app_dir / MARKER) or b"").endswith(b"end\n"),
         AFTER_DEADLINE, "the relaunch while the box is shown")
    log("the relaunch target was started before the box showed")
    texts = target.read_box("Application Error", layout.scratch / "box.txt")
    artifacts = Path(args.artifacts or layout.base)
    artifacts.mkdir(parents=True, exist_ok=True)
    shot = artifacts / f"{layout.scenario['name']}.png"
    subprocess.run(["import", "-window", "root", str(shot)], check=True, timeout=RUN_DEADLINE,
                   stdin=subprocess.DEVNULL, capture_output=True)
    log(f"screenshot: {shot}")
    subprocess.run(["xdotool", "key", "--window", window, "Return"], check=True,
                   capture_output=True, timeout=RUN_DEADLINE)
    return texts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--table", default=str(Path(__file__).with_name("scenarios.json")))
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--target", choices=["native", "wine"], required=True)
    parser.add_argument("--work", required=True, help="directory for the scenario's files")
    parser.add_argument("--handover", required=True)
    parser.add_argument("--fake-app", required=True)
    parser.add_argument("--holder", help="handover_holder.exe (wine)")
    parser.add_argument("--box-text", help="handover_box_text.exe (wine)")
    parser.add_argument("--wine-run", help="cmake/wine-run.sh (wine)")
    parser.add_argument("--wine-prefix", help="the test run's WINEPREFIX (wine)")
    parser.add_argument("--artifacts", help="where screenshots go")
    parser.add_argument("--wrapper", type=shlex.split, default=[],
                        help="a command line that runs handover (native), e.g. valgrind")
    args = parser.parse_args()
    # The scenario runs its programs in other directories.
    for name in ("table", "work", "handover", "fake_app", "holder", "box_text", "wine_run",
                 "wine_prefix", "artifacts"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))

    table = json.loads(Path(args.table).read_text(encoding="utf-8"))
    rows = [row for row in table["scenarios"] if row["name"] == args.scenario]
    if not rows:
        print(f"no scenario {args.scenario}", file=sys.stderr)
        return 2
    scenario = rows[0]
    if args.target not in scenario["targets"]:
        print(f"{args.scenario} is not a {args.target} scenario", file=sys.stderr)
        return 2
    about = scenario.get("about", "").replace("{exe}", ".exe" if args.target == "wine" else "")
    log(f"{args.target}: {scenario['name']}: {about}")
    target_class = NativeTarget if args.target == "native" else WineTarget
    try:
        run_scenario(args, scenario, target_class)
    except Skipped as skipped:
        print(f"SKIPPED: {skipped}", flush=True)
        return SKIP
    except Failure as failure:
        print(f"FAILED: {failure}", flush=True)
        return 1
    print("PASSED", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
