"""Where a test's programs run: natively, or as Windows programs under Wine
(cmake/wine-run.sh, in the prefix that the fixture wine_prefix sets up).
Each runner knows how its paths look, how its processes start and how
another program holds a file open; a driver asks the runner instead of
asking which one it is."""

import os
import subprocess
from pathlib import Path

from harness.common import RUN_DEADLINE, START_DEADLINE, Failure, Skipped, poll, read_bytes


def add_arguments(parser):
    """A driver's options for the Wine runner (the native one needs none)."""
    parser.add_argument("--wine-run", help="cmake/wine-run.sh (wine)")
    parser.add_argument("--wine-prefix", help="the test run's WINEPREFIX (wine)")
    parser.add_argument("--holder", help="handover_holder.exe (wine)")


def runner_for(args, scratch, deadline=None):
    """The runner the driver's options name: Wine with --wine-run (its waits
    bounded by deadline when one is given), else the native one."""
    return Wine(args, scratch, deadline=deadline) if args.wine_run else Native(args, scratch)


class Runner:
    name = ""
    exe = ""
    sep = "/"
    windows = False

    def __init__(self, args, scratch):
        self.scratch = Path(scratch)

    def environment(self):
        """The environment of the processes started: None, this one's."""
        return None

    def start(self, program, arguments, cwd, output=None, errors=None, variables=None):
        """Starts program; its standard output goes to the file output
        (None: nowhere), its standard error to the file errors or, without
        one, with the output; variables ({name: value}) are added to its
        environment (under Wine, the Unix environment is the program's)."""
        env = self.environment()
        if variables:
            env = {**(os.environ if env is None else env), **variables}
        with open(output or os.devnull, "wb") as out, open(errors or os.devnull, "wb") as err:
            return subprocess.Popen(self.command(program, arguments), cwd=cwd,
                                    env=env, stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=err if errors else subprocess.STDOUT)


class Native(Runner):
    name = "native"

    def __init__(self, args, scratch):
        super().__init__(args, scratch)
        self.held = []

    def form(self, path, directory=False):
        return str(path) + ("/" if directory else "")

    def command(self, program, arguments=(), to_end=False):
        return [str(program), *arguments]

    def check_can_hold(self):
        probe = self.scratch / "immutable-probe"
        probe.write_bytes(b"")
        ok = subprocess.run(["chattr", "+i", str(probe)], capture_output=True).returncode == 0
        subprocess.run(["chattr", "-i", str(probe)], capture_output=True)
        probe.unlink()
        if not ok:
            raise Skipped("holding a file natively needs root and a file system with the "
                          "immutable flag (chattr +i)")

    def hold(self, path, share=None, access=None):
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


class Wine(Runner):
    name = "wine"
    exe = ".exe"
    sep = "\\"
    windows = True
    # How long a holder may take to start, and a process it waits for to end.
    start_deadline = START_DEADLINE
    run_deadline = RUN_DEADLINE

    def __init__(self, args, scratch, deadline=None):
        super().__init__(args, scratch)
        self.wine_run = args.wine_run
        self.prefix = args.wine_prefix
        self.holder = args.holder
        if deadline is not None:
            self.start_deadline = self.run_deadline = deadline
        self.holders = []
        self.holds_made = 0  # each hold's files have names of their own
        if not (Path(self.prefix) / ".handover-ready").exists():
            raise Failure(f"the Wine prefix {self.prefix} is not set up (fixture wine_prefix)")

    def form(self, path, directory=False):
        return "Z:" + str(path).replace("/", "\\") + ("\\" if directory else "")

    def command(self, program, arguments=(), to_end=False):
        # --exec: the process started is the Windows process itself; without
        # it, wine-run.sh runs the program to its end and prints its output.
        mode = [] if to_end else ["--exec"]
        return [self.wine_run, "--prefix", self.prefix, *mode, str(program), *arguments]

    def check_can_hold(self):
        pass

    def hold(self, path, share=None, access=None):
        """Another program (handover_holder) holds path open: shared as
        share says (its default: for reading and writing, never for
        deleting), opened for access."""
        index = self.holds_made
        self.holds_made += 1
        ready = self.scratch / f"hold{index}.ready"
        release = self.scratch / f"hold{index}.release"
        options = [option for option in (share, access) if option is not None]
        process = self.start(self.holder, [self.form(path), self.form(release), "300",
                                           self.form(ready), *options],
                             self.scratch, self.scratch / f"hold{index}.log")
        state = poll(lambda: read_bytes(ready), self.start_deadline, f"the holder of {path}")
        if state != b"ok":
            process.wait(timeout=self.run_deadline)
            raise Failure(f"the holder could not open {path}: {state.decode(errors='replace')}")
        hold = (process, release)
        self.holders.append(hold)
        return hold

    def release(self, hold):
        process, release = hold
        release.write_bytes(b"")
        process.wait(timeout=self.run_deadline)
        self.holders.remove(hold)

    def release_all(self):
        for hold in list(self.holders):
            try:
                self.release(hold)
            except subprocess.TimeoutExpired:
                hold[0].kill()
        self.holders.clear()


RUNNERS = {runner.name: runner for runner in (Native, Wine)}
