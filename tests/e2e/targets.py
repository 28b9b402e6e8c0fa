"""The two targets a scenario runs on: the native program, and handover.exe
under Wine. Each is a runner (harness/runners.py: paths, processes, held
files) that also knows how its text is encoded and where its program
reports what went wrong; the driver asks the target instead of asking which
target it is."""

import ctypes
import os
import signal
import subprocess
from pathlib import Path

from harness.common import (AFTER_DEADLINE, RUN_DEADLINE, START_DEADLINE, Failure, log, poll,
                            read_bytes)
from harness.runners import Native, Wine
from trees import marker_complete


class Target:
    """What both targets add to their runners."""

    # Whether the program's error report is a message box that a scenario
    # with "display" can see on an X display.
    shows_box = False
    # Whether the script may name the program by its short 8.3 form.
    short_names = False
    # Whether a held file's share mode means anything (a row that lists
    # several is run once per mode there, else once).
    share_modes = False

    # How long to wait for a process that runs to do something (start:
    # the caller writing its id; run: a process's end), and for what the
    # program's processes still do after it has ended.
    start_deadline = START_DEADLINE
    run_deadline = RUN_DEADLINE
    after_deadline = AFTER_DEADLINE

    def settle(self, keep=()):
        """Waits until the processes of the run have done all they will do."""

    def end_folder_windows(self, app_dir):
        pass

    def expected_opened(self, app_dir):
        return [self.form(app_dir, directory=True)]


PR_SET_CHILD_SUBREAPER = 36


def living_children():
    """The process ids whose parent is this process, ended ones included."""
    own = str(os.getpid())
    children = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        stat = read_bytes(entry / "stat")
        # The name in parentheses may hold anything: the fields follow it.
        fields = stat[stat.rfind(b")") + 2:].split() if stat else []
        if len(fields) > 1 and fields[1].decode() == own:
            children.append(int(entry.name))
    return children


class NativeTarget(Target, Native):
    # Every wait is for an event: a process's end, or what a process that
    # still runs writes. Once the run has settled nothing more can come, so
    # what is missing then is asked for once. ctest's timeout is the only
    # bound: no result depends on how busy the machine is.
    start_deadline = None
    run_deadline = None
    after_deadline = 0

    def __init__(self, args, scratch, locale):
        # The program's script and the relaunched application outlive it:
        # as orphans they become children of this process, which can then
        # wait for their ends.
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
            raise Failure(f"prctl(PR_SET_CHILD_SUBREAPER): {os.strerror(ctypes.get_errno())}")
        super().__init__(args, scratch)
        self.started = {}
        self.locale = locale
        self.opened_file = scratch / "opened.txt"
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

    def environment(self):
        return self.env

    def encode(self, text):
        return os.fsencode(text)

    def decode(self, data):
        return os.fsdecode(data)

    def script_path_bytes(self, path):
        return os.fsencode(path)

    def start(self, program, arguments, cwd, output=None, errors=None, variables=None):
        process = super().start(program, arguments, cwd, output, errors, variables)
        self.started[process.pid] = process
        return process

    def settle(self, keep=()):
        """Waits until every process that the run started has ended, and
        every process that those started (the script, the relaunch), all but
        keep (a caller that must live on)."""
        kept = {process.pid for process in keep}
        while True:
            waiting = [pid for pid in living_children() if pid not in kept]
            if not waiting:
                return
            pid = waiting[0]
            if pid in self.started:
                self.started[pid].wait()
            else:
                try:
                    os.waitpid(pid, 0)
                except ChildProcessError:
                    pass

    def check_streams(self, output_bytes, error_bytes, error_expected):
        # The program writes nothing but its error report, and that only to
        # standard error.
        if output_bytes:
            raise Failure(f"handover wrote to standard output: {output_bytes!r}")
        if error_bytes and not error_expected:
            raise Failure(f"handover wrote to standard error: {error_bytes!r}")

    def error_report(self, error_bytes, box_texts):
        return self.decode(error_bytes)

    def caller_was_killed(self, returncode):
        return returncode == -signal.SIGKILL

    def folder_opened(self, app_dir):
        data = read_bytes(self.opened_file)
        if data is None:
            return None
        return self.decode(data).splitlines()


class WineTarget(Target, Wine):
    shows_box = True
    short_names = True
    share_modes = True

    def __init__(self, args, scratch, locale):
        super().__init__(args, scratch)
        self.box_text = args.box_text
        self.locale = locale or "C.UTF-8"
        # The code pages Wine takes from the locale (a Japanese one: 932 for
        # both; otherwise the Western defaults: ANSI 1252, OEM 437).
        japanese = self.locale.lower().startswith("ja_jp")
        self.ansi = "cp932" if japanese else "cp1252"
        self.oem = "cp932" if japanese else "cp437"
        self.folder_pids = set()
        self.display = False  # every Wine process of the scenario on the X display

    def encode(self, text):
        # As an application writes ANSI text: a character the code page
        # lacks becomes "?".
        return text.encode(self.ansi, errors="replace")

    def decode(self, data):
        return data.decode(self.ansi, errors="replace")

    def script_path_bytes(self, path):
        # The command interpreter reads the script in the OEM code page.
        return path.encode(self.oem)

    def environment(self, display=None):
        env = dict(os.environ)
        env["HANDOVER_WINE_LOCALE"] = self.locale
        env.pop("HANDOVER_WINE_KEEP_DISPLAY", None)
        if self.display if display is None else display:
            env["HANDOVER_WINE_KEEP_DISPLAY"] = "1"
        return env

    def check_streams(self, output_bytes, error_bytes, error_expected):
        # A windowless program has no standard streams; what arrives here is
        # Wine's own.
        pass

    def error_report(self, error_bytes, box_texts):
        if box_texts is None:
            raise Failure("no error box was read")
        texts = [text for _, text in box_texts if text.startswith("Exception")]
        return texts[0] if texts else ""

    def begin_display(self):
        # A desktop that Wine made without a display keeps every later window
        # off the screen: start this prefix's server afresh, and every process
        # of the scenario on the display.
        self.restart_server(display=True)
        self.display = True

    def end_display(self):
        self.restart_server(display=False)

    def restart_server(self, display):
        subprocess.run([self.wine_run, "--prefix", self.prefix, "--restart-server"],
                       env=self.environment(display), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                       timeout=RUN_DEADLINE)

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

    def watch_error_box(self, handover, app_dir, shot):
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
        poll(lambda: marker_complete(app_dir), AFTER_DEADLINE,
             "the relaunch while the box is shown")
        log("the relaunch target was started before the box showed")
        texts = self.read_box("Application Error", self.scratch / "box.txt")
        shot.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["import", "-window", "root", str(shot)], check=True,
                       timeout=RUN_DEADLINE, stdin=subprocess.DEVNULL, capture_output=True)
        log(f"screenshot: {shot}")
        subprocess.run(["xdotool", "key", "--window", window, "Return"], check=True,
                       capture_output=True, timeout=RUN_DEADLINE)
        return texts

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
                # handover_box_text writes UTF-8: the box shows every language.
                texts.append((class_name.decode(errors="replace"),
                              text.decode("utf-8", errors="replace")))
        return texts


TARGETS = {target.name: target for target in (NativeTarget, WineTarget)}
