"""What every part of the end-to-end harness shares: outcomes, waits, files."""

import time
from pathlib import Path

SKIP = 77  # ctest's SKIP_RETURN_CODE: this machine cannot run the scenario
MARKER = "handover_fake_app.relaunched"
SCRIPT = "killme.bat"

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


def marker_complete(app_dir):
    """Whether the fake application, relaunched, has written its whole marker."""
    return (read_bytes(Path(app_dir) / MARKER) or b"").endswith(b"end\n")
