"""Outcomes, waits and commands: what a driver needs whatever it tests."""

import os
import shlex
import shutil
import subprocess
import sys
import time
from pathlib import Path

SKIP = 77  # ctest's SKIP_RETURN_CODE: this machine cannot run the test

# Deadlines, in seconds. The first Wine process of a test run may be slow.
START_DEADLINE = 60
RUN_DEADLINE = 120
AFTER_DEADLINE = 60


class Failure(Exception):
    pass


class Skipped(Exception):
    pass


def exit_with(main):
    """Ends the driver with the exit code of main, or with 1 and the
    failure on standard error."""
    try:
        sys.exit(main())
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        sys.exit(1)


def log(message):
    print(message, flush=True)


def expect(condition, message):
    if not condition:
        raise Failure(message)


def poll(predicate, deadline, what, interval=0.02):
    """Calls predicate until it returns something true; fails after deadline
    (None: no deadline, ctest's timeout ends the test; 0: asked once)."""
    end = None if deadline is None else time.monotonic() + deadline
    while True:
        result = predicate()
        if result:
            return result
        if end is not None and time.monotonic() >= end:
            if deadline == 0:
                raise Failure(f"no {what}, and nothing that the run started runs any more")
            raise Failure(f"gave up after {deadline} s waiting for {what}")
        time.sleep(interval)
        interval = min(interval * 1.5, 0.25)


def read_bytes(path):
    try:
        return Path(path).read_bytes()
    except OSError:
        return None


def copy_program(source, destination):
    """A program copied where the test runs it from (its folder made), and
    executable; returns its path."""
    destination = Path(destination)
    destination.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(source, destination)
    os.chmod(destination, 0o755)
    return destination


def run(command, **kwargs):
    """Runs a command to its end, its standard output and error shown as
    they came; returns the result, with the output as text."""
    command = [str(part) for part in command]
    print("+", shlex.join(command), flush=True)
    result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, **kwargs)
    print(result.stdout, end="", flush=True)
    return result


def must(command, what, **kwargs):
    """run, failing unless the command succeeds."""
    result = run(command, **kwargs)
    if result.returncode != 0:
        raise Failure(f"{what} failed (exit code {result.returncode})")
    return result
