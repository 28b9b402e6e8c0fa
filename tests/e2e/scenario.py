"""The scenario driver: one row of the table, run as named phases against a
target. Each phase does one step of the run or checks one of its outcomes; a
failure names the phase it happened in."""

import os
import re
import shutil
import subprocess
from pathlib import Path

from harness.common import Failure, log, poll, read_bytes
from harness.snapshots import compare_trees, snapshot
from trees import MARKER, SCRIPT, Layout, marker_complete, script_text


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


def marker_blocks(data):
    # The fake application writes its marker in UTF-8 on every target.
    text = data.decode("utf-8", errors="surrogateescape")
    blocks = []
    for chunk in text.split("end\n"):
        if not chunk:
            continue
        fields = dict(line.split("=", 1) for line in chunk.splitlines() if "=" in line)
        blocks.append(fields)
    return blocks


SHORT_SCRIPT = re.compile(rb'@echo off\r\n:loop\r\ndel "([\x20-\x7e]+)"\r\n'
                          rb'if exist "\1" goto loop\r\ndel %0\r\n')


def check_script_text(data, target, exe_path, form):
    """The script names the program in its full form (in the interpreter's
    code page), or, where that form does not read back exactly or is too long,
    in its short 8.3 form: plain ASCII, with a "~" in it."""
    if form == "full" or not target.short_names:
        wanted = script_text(target.script_path_bytes(target.form(exe_path)))
        if data != wanted:
            raise Failure(f"{SCRIPT} holds {data!r}, expected {wanted!r}")
        return
    found = SHORT_SCRIPT.fullmatch(data)
    if not found or b"~" not in found.group(1) or len(found.group(1)) >= 260:
        raise Failure(f"{SCRIPT} holds {data!r}, expected the program's short form")
    log(f"{SCRIPT} names the program as {found.group(1)!r}")


class Run:
    """One scenario on one target, from the fresh tree to the tree afterwards."""

    def __init__(self, args, scenario, target_class):
        self.args = args
        self.scenario = scenario
        work = Path(args.work).resolve()
        binaries = {"handover": Path(args.handover).resolve(),
                    "fake_app": Path(args.fake_app).resolve()}
        locale = scenario.get("locale")
        prepare(work / scenario["name"])
        if locale:
            ensure_locale(locale)
        self.target = target_class(args, work / scenario["name"] / "scratch", locale)
        self.layout = Layout(self.target, scenario, work, binaries)
        self.display = bool(scenario.get("display")) and self.target.shows_box
        self.holds = [h if isinstance(h, dict) else {"path": h}
                      for h in scenario.get("hold", [])]
        self.program = self.layout.app_dir / self.layout.program_name()
        # Several programs start at once, back to back; the first is the one
        # that check_script reads.
        self.programs = [self.layout.app_dir / self.layout.key(name)
                         for name in scenario.get("programs", [])] or [self.program]
        self.program = self.programs[0]
        self.cwd = (self.layout.root / scenario["cwd"] if "cwd" in scenario
                    else self.layout.app_dir)
        self.fake_app = self.layout.app_dir / self.layout.key(
            scenario.get("fake_app", "handover_fake_app{exe}"))
        self.processes = []
        self.caller = None
        self.pid = ""
        self.box_texts = None
        self.error_bytes = b""

    # The phases, in their order; each is the method of that name. Laying
    # out starts nothing, so only the later ones need cleaning up after.
    SETUP = ("lay_out",)
    PHASES = ("begin_display", "start_caller", "hold_files", "run_handover",
              "check_error_report", "check_caller", "check_script", "release_files",
              "check_relaunch", "check_self_removal", "check_tree")

    def run(self):
        try:
            for phase in self.SETUP:
                self.run_phase(phase)
            try:
                for phase in self.PHASES:
                    self.run_phase(phase)
            finally:
                self.clean_up()
        except Failure as failure:
            raise Failure(f"{self.phase}: {failure}") from None

    def run_phase(self, phase):
        self.phase = phase.replace("_", " ")
        log(f"-- {self.phase}")
        getattr(self, phase)()

    def lay_out(self):
        if self.holds:
            self.target.check_can_hold()
        if self.display and not os.environ.get("DISPLAY"):
            raise Failure("this scenario runs under xvfb-run: DISPLAY is not set")
        self.expected_after = self.layout.trees("app_after", "root_after")
        self.layout.make(self.layout.trees("app", "root"))
        for name in self.scenario.get("read_only", []):
            # Read-only to Wine too, which shows a file without write bits so.
            path = self.layout.app_dir / self.layout.key(name)
            path.chmod(path.stat().st_mode & ~0o222)

    def begin_display(self):
        if self.display:
            self.target.begin_display()

    def start_caller(self):
        # The caller: the application, started from its own directory.
        if self.scenario.get("caller", "none") == "none":
            return
        scratch = self.layout.scratch
        pid_file = scratch / "caller.pid"
        self.caller = self.target.start(self.fake_app, [self.target.form(pid_file)], scratch,
                                        scratch / "caller.log")
        self.processes.append(self.caller)
        caller = self.caller
        poll(lambda: read_bytes(pid_file) or caller.poll() is not None,
             self.target.start_deadline, "the caller's pid")
        if caller.poll() is not None:
            raise Failure(f"the caller ended by itself with {caller.returncode}")
        self.pid = read_bytes(pid_file).decode().strip()
        log(f"caller running, pid {self.pid}")

    def hold_files(self):
        for hold in self.holds:
            path = self.layout.app_dir / self.layout.key(hold["path"])
            share, access = hold.get("share", "rw"), hold.get("access", "read")
            self.target.hold(path, share, access)
            log(f"holding {path.name} (share {share}, {access})")

    def run_handover(self):
        target, scenario = self.target, self.scenario
        arguments = [argument.replace("{pid}", self.pid).replace("{exe}", target.exe)
                     for argument in scenario["args"]]
        runs = []
        for index, program in enumerate(self.programs):
            suffix = "" if index == 0 else str(index + 1)
            output = self.layout.scratch / f"handover{suffix}.out"
            errors = self.layout.scratch / f"handover{suffix}.err"
            log(f"running {program.name} {arguments} in {self.cwd}")
            if self.args.wrapper:
                # Run under another program (valgrind, say): it is given the
                # path and the arguments and must pass the exit code on.
                wrapper = self.args.wrapper
                handover = target.start(wrapper[0], [*wrapper[1:], str(program), *arguments],
                                        self.cwd, output, errors)
            else:
                handover = target.start(program, arguments, self.cwd, output, errors,
                                        variables=scenario.get("environment"))
            self.processes.append(handover)
            runs.append((handover, output, errors))

        if self.display:
            artifacts = Path(self.args.artifacts or self.layout.base)
            self.box_texts = target.watch_error_box(runs[0][0], self.layout.app_dir,
                                                    artifacts / f"{scenario['name']}.png")
        for handover, output, errors in runs:
            try:
                exit_code = handover.wait(timeout=target.run_deadline)
            except subprocess.TimeoutExpired:
                raise Failure(f"handover did not end within {target.run_deadline} s") from None
            output_bytes = output.read_bytes()
            error_bytes = errors.read_bytes()
            self.error_bytes = self.error_bytes or error_bytes
            log(f"handover ended with exit code {exit_code}")
            if exit_code != scenario["exit_code"]:
                raise Failure(f"exit code {exit_code}, expected {scenario['exit_code']}; "
                              f"output: {output_bytes!r}, errors: {error_bytes!r}")
            target.check_streams(output_bytes, error_bytes, "error" in scenario)

    def check_error_report(self):
        if "error" not in self.scenario:
            return
        target = self.target
        pattern = (self.scenario["error"]
                   .replace("{app}", re.escape(target.form(self.layout.app_dir, True)))
                   .replace("{exe}", re.escape(target.exe)))
        report = target.error_report(self.error_bytes, self.box_texts)
        if not re.fullmatch(pattern, report):
            raise Failure(f"error report {report!r} does not match {pattern!r}")
        log(f"error report: {report!r}")

    def check_caller(self):
        caller = self.caller
        if caller is None:
            return
        if self.scenario["caller"] == "killed":
            poll(lambda: caller.poll() is not None, self.target.run_deadline, "the caller's end")
            if not self.target.caller_was_killed(caller.returncode):
                raise Failure(f"the caller ended with {caller.returncode}, not by handover")
            log("caller was ended")
        elif caller.poll() is not None:
            raise Failure(f"the caller was touched: it ended with {caller.returncode}")

    def check_script(self):
        if not self.scenario.get("check_script"):
            return
        data = poll(lambda: read_bytes(self.layout.app_dir / SCRIPT), self.target.after_deadline,
                    SCRIPT)
        # While the program is held, the script cannot have removed it.
        check_script_text(data, self.target, self.program,
                          self.scenario.get("script_form", "full"))
        if not self.program.exists():
            raise Failure("the held program is gone")
        log(f"{SCRIPT} is exactly the five lines ({len(data)} bytes)")

    def release_files(self):
        # Only now: the held files stayed held till the program was done.
        self.target.release_all()

    def settle(self):
        """Waits for the end of what the run started (natively), all but a
        caller that must live on."""
        alive = self.caller if self.scenario.get("caller") == "alive" else None
        self.target.settle(keep=[alive] if alive else [])

    def check_relaunch(self):
        app_dir = self.layout.app_dir
        relaunch = self.scenario.get("relaunch")
        self.settle()
        if relaunch == "app":
            starts = self.scenario.get("relaunches", 1)
            poll(lambda: marker_complete(app_dir) and
                 len(marker_blocks(read_bytes(app_dir / MARKER))) >= starts,
                 self.target.after_deadline, "the relaunched fake application's marker")
            self.check_marker()
            log("the fake application was relaunched")
        elif relaunch == "folder":
            opened = poll(lambda: self.target.folder_opened(app_dir), self.target.after_deadline,
                          "the shell to open the application directory")
            expected = self.target.expected_opened(app_dir)
            if opened != expected:
                raise Failure(f"the shell opened {opened}, expected {expected}")
            log(f"the shell opened {opened[0]}")

    def check_marker(self):
        app_dir = self.layout.app_dir
        data = read_bytes(app_dir / MARKER) or b""
        blocks = marker_blocks(data)
        starts = self.scenario.get("relaunches", 1)
        if len(blocks) != starts:
            raise Failure(f"the fake application was started {len(blocks)} times, not "
                          f"{starts}: {data!r}")
        for block in blocks:
            self.check_marker_block(block)

    def check_marker_block(self, block):
        target = self.target
        expected_program = target.form(self.fake_app)
        problems = []
        if block.get("args") != "0":
            problems.append(f"it had arguments: {block}")
        if block.get("cmdline", "").strip('"') != expected_program:
            problems.append(f"its command line {block.get('cmdline')!r} names not "
                            f"{expected_program!r}")
        if block.get("cwd") != target.form(self.cwd):
            problems.append(f"its current directory {block.get('cwd')!r} is not "
                            f"{target.form(self.cwd)!r}")
        if problems:
            raise Failure("relaunch: " + "; ".join(problems))

    def program_key(self, program):
        return program.relative_to(self.layout.root).as_posix()

    def check_self_removal(self):
        script = self.layout.app_dir / SCRIPT
        for program in self.programs:
            if self.program_key(program) in self.expected_after:
                return
        self.settle()
        may_remain = self.scenario.get("programs_may_remain", 0)
        names = ", ".join(program.name for program in self.programs)
        # A script that is expected to stay is checked with the tree.
        script_goes = script.relative_to(self.layout.root).as_posix() not in self.expected_after
        poll(lambda: sum(program.exists() for program in self.programs) <= may_remain and
             not (script_goes and os.path.lexists(script)), self.target.after_deadline,
             f"removal of {names}{f' and {SCRIPT}' if script_goes else ''}" if may_remain == 0
             else f"removal of {SCRIPT} and of all but {may_remain} of {names}")
        left = [program.name for program in self.programs if program.exists()]
        log(f"{names}{f' and {SCRIPT}' if script_goes else ''} gone" if not left else
            f"{SCRIPT} is gone; {', '.join(left)} stayed")

    def check_tree(self):
        actual = snapshot(self.layout.root)
        # Programs that may stay were counted by the self-removal check.
        if self.scenario.get("programs_may_remain", 0):
            for program in self.programs:
                actual.pop(self.program_key(program), None)
        wanted = {path: self.layout.expected(value, path)
                  for path, value in self.expected_after.items()}
        # The marker's content was checked with the relaunch.
        for path, value in wanted.items():
            if value == ("marker",) and path in actual:
                actual[path] = value
        problems = compare_trees(actual, wanted)
        if problems:
            raise Failure("the tree afterwards is not the expected one:\n" + "\n".join(problems))
        log("the tree afterwards is exactly the expected one")

    def clean_up(self):
        self.target.release_all()
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.target.end_folder_windows(self.layout.app_dir)
        if self.display:
            self.target.end_display()


def share_variants(scenario, target_class):
    """The scenario once for each share mode that a held file lists (only
    where the target knows share modes), else as it stands."""
    holds = scenario.get("hold", [])
    for index, hold in enumerate(holds):
        if isinstance(hold, dict) and isinstance(hold.get("share"), list):
            modes = hold["share"] if target_class.share_modes else hold["share"][:1]
            variants = []
            for mode in modes:
                variant = dict(scenario, hold=list(holds))
                variant["hold"][index] = dict(hold, share=mode)
                variants.append((f"share {mode}", variant))
            return variants
    return [("", scenario)]


def run_scenario(args, scenario, target_class):
    # Each round from a fresh tree: a race shows only now and then.
    rounds = scenario.get("rounds", 1)
    # A shard of a scenario's tests (--shard I/N) runs every N-th round.
    shard, shards = args.shard
    variants = share_variants(scenario, target_class)
    for round_number in range(1 + shard, rounds + 1, shards):
        for label, variant in variants:
            where = ", ".join(part for part in (
                f"round {round_number} of {rounds}" if rounds > 1 else "", label) if part)
            if where:
                log(f"== {where}")
            try:
                Run(args, variant, target_class).run()
            except Failure as failure:
                if not where:
                    raise
                raise Failure(f"{where}: {failure}") from None
