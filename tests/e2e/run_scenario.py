#!/usr/bin/env python3
"""Runs one end-to-end scenario of handover, natively or under Wine.

The scenarios are the rows of scenarios.json (its "about" says what the
fields mean, table.py which fields there are); the native build and
handover.exe under Wine share them, and only the path form and the code pages
differ. Exit code 0 when the scenario passed, 1 when it failed, 77 when this
machine cannot run it, 2 when the table or the arguments are wrong.

The harness is split by job: tests/harness (outcomes and waits, the native and
Wine runners, snapshots of trees and their comparison, shared with the other
drivers), targets.py (the two targets), trees.py (laying out the trees and the
expected one), table.py (loading and checking the table) and scenario.py (the
phases of a run). Natively every wait is for an event (a process's end, or what
a running process writes), with no deadline but ctest's; under Wine it is a
poll with a generous deadline. Nothing is asserted after a fixed sleep.
"""

import argparse
import os
import shlex
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from harness.common import SKIP, Failure, Skipped, log  # noqa: E402
from harness.runners import add_arguments  # noqa: E402
from scenario import run_scenario  # noqa: E402
from table import TableError, load_table  # noqa: E402
from targets import TARGETS  # noqa: E402


def shard_of(text):
    index, _, count = text.partition("/")
    if not (index.isdigit() and count.isdigit() and int(index) < int(count)):
        raise argparse.ArgumentTypeError(f"{text!r} is no shard I/N with I < N")
    return int(index), int(count)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--table", default=str(Path(__file__).with_name("scenarios.json")))
    parser.add_argument("--scenario", help="the scenario to run; without it, only check the table")
    parser.add_argument("--target", choices=sorted(TARGETS))
    parser.add_argument("--work", help="directory for the scenario's files")
    parser.add_argument("--handover")
    parser.add_argument("--fake-app")
    add_arguments(parser)
    parser.add_argument("--box-text", help="handover_box_text.exe (wine)")
    parser.add_argument("--artifacts", help="where screenshots go")
    parser.add_argument("--wrapper", type=shlex.split, default=[],
                        help="a command line that runs handover (native), e.g. valgrind")
    parser.add_argument("--shard", type=shard_of, default=(0, 1), metavar="I/N",
                        help="run only the rounds I, I + N, ... (from 0) of the scenario's rounds")
    args = parser.parse_args()
    # The scenario runs its programs in other directories.
    for name in ("table", "work", "handover", "fake_app", "holder", "box_text", "wine_run",
                 "wine_prefix", "artifacts"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))

    try:
        table = load_table(args.table)
    except TableError as problem:
        print(f"BAD TABLE: {problem}", file=sys.stderr, flush=True)
        return 2
    if args.scenario is None:
        log(f"{args.table}: {len(table['scenarios'])} scenarios, all well formed")
        return 0
    for name in ("target", "work", "handover", "fake_app"):
        if not getattr(args, name):
            parser.error(f"--{name.replace('_', '-')} is needed to run a scenario")

    rows = [row for row in table["scenarios"] if row["name"] == args.scenario]
    if not rows:
        print(f"no scenario {args.scenario}", file=sys.stderr)
        return 2
    scenario = rows[0]
    if args.target not in scenario["targets"]:
        print(f"{args.scenario} is not a {args.target} scenario", file=sys.stderr)
        return 2
    target_class = TARGETS[args.target]
    about = scenario.get("about", "").replace("{exe}", target_class.exe)
    log(f"{args.target}: {scenario['name']}: {about}")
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
