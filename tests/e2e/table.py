"""Loads scenarios.json and checks every row against SCENARIO_KEYS.

A key that the schema does not name, or a value of the wrong type, fails at
once with the row's name: a misspelt check must not drop silently. A new key
is added here first (its kind, and whether every row must have it), then
described in the table's "about" and used by the driver."""

import json
from pathlib import Path

from targets import TARGETS
from trees import EXPECTED_TOKENS, LINK_TOKENS, MADE_TOKENS


class TableError(Exception):
    pass


# --- Kinds of value: each checks one value and raises TableError ------------


def text(value, where):
    if not isinstance(value, str):
        raise TableError(f"{where}: {value!r} is not a string")


def flag(value, where):
    if not isinstance(value, bool):
        raise TableError(f"{where}: {value!r} is not true or false")


def integer(value, where):
    if not isinstance(value, int) or isinstance(value, bool):
        raise TableError(f"{where}: {value!r} is not an integer")


def one_of(*choices):
    def check(value, where):
        text(value, where)
        if value not in choices:
            raise TableError(f"{where}: {value!r} is not one of {', '.join(choices)}")
    return check


def list_of(item, least=0):
    def check(value, where):
        if not isinstance(value, list):
            raise TableError(f"{where}: {value!r} is not a list")
        if len(value) < least:
            raise TableError(f"{where}: needs at least {least} entries")
        for index, entry in enumerate(value):
            item(entry, f"{where}[{index}]")
    return check


def tree(tokens):
    """{path: null (a directory) or a file's text or one of tokens}."""
    def check(value, where):
        if not isinstance(value, dict):
            raise TableError(f"{where}: {value!r} is not an object of paths")
        for path, entry in value.items():
            if entry is None:
                continue
            text(entry, f"{where}[{path!r}]")
            if entry.startswith(LINK_TOKENS if tokens is MADE_TOKENS else LINK_TOKENS[1:]):
                continue
            if entry.startswith("@") and entry not in tokens:
                raise TableError(f"{where}[{path!r}]: unknown token {entry} "
                                 f"(known: {', '.join(tokens)})")
    return check


def record(keys):
    """An object whose keys are those of keys: {key: (kind, required)}."""
    def check(value, where):
        if not isinstance(value, dict):
            raise TableError(f"{where}: {value!r} is not an object")
        for key in value:
            if key not in keys:
                raise TableError(f"{where}: unknown key {key!r} (known: {', '.join(keys)})")
        for key, (kind, required) in keys.items():
            if key in value:
                kind(value[key], f"{where}: {key}")
            elif required:
                raise TableError(f"{where}: the key {key!r} is missing")
    return check


def record_of(kind):
    """An object of any keys, each value of kind."""
    def check(value, where):
        if not isinstance(value, dict):
            raise TableError(f"{where}: {value!r} is not an object")
        for key, entry in value.items():
            kind(entry, f"{where}[{key!r}]")
    return check


def either(*kinds):
    def check(value, where):
        problems = []
        for kind in kinds:
            try:
                kind(value, where)
                return
            except TableError as problem:
                problems.append(str(problem))
        raise TableError(" / ".join(problems))
    return check


# --- The schema: every key a scenario may have ------------------------------
# What each one means is in the table's own "about".

REQUIRED, OPTIONAL = True, False

SHARE_MODES = ("none", "r", "w", "d", "rw", "rd", "wd", "rwd")

HOLD_KEYS = {
    "path": (text, REQUIRED),
    "share": (either(one_of(*SHARE_MODES), list_of(one_of(*SHARE_MODES), least=1)), OPTIONAL),
    "access": (one_of("read", "write"), OPTIONAL),
}

SCENARIO_KEYS = {
    "name": (text, REQUIRED),
    "about": (text, OPTIONAL),
    "targets": (list_of(one_of(*TARGETS), least=1), REQUIRED),
    "locale": (text, OPTIONAL),
    "caller": (one_of("none", "killed", "alive"), OPTIONAL),
    "args": (list_of(text), REQUIRED),
    "app_dir": (text, OPTIONAL),
    "cwd": (text, OPTIONAL),
    "environment": (record_of(text), OPTIONAL),
    "hold": (list_of(either(text, record(HOLD_KEYS))), OPTIONAL),
    "read_only": (list_of(text), OPTIONAL),
    "check_script": (flag, OPTIONAL),
    "script_form": (one_of("full", "short"), OPTIONAL),
    "fake_app": (text, OPTIONAL),
    "utf8_bom": (list_of(text), OPTIONAL),
    "display": (flag, OPTIONAL),
    "app": (tree(MADE_TOKENS), REQUIRED),
    "app_after": (tree(EXPECTED_TOKENS), REQUIRED),
    "root": (tree(MADE_TOKENS), OPTIONAL),
    "root_after": (tree(EXPECTED_TOKENS), OPTIONAL),
    "relaunch": (one_of("app", "folder"), OPTIONAL),
    "relaunches": (integer, OPTIONAL),
    "programs": (list_of(text, least=1), OPTIONAL),
    "programs_may_remain": (integer, OPTIONAL),
    "rounds": (integer, OPTIONAL),
    "shards": (integer, OPTIONAL),
    "bulk": (integer, OPTIONAL),
    "exit_code": (integer, REQUIRED),
    "error": (text, OPTIONAL),
}

def row(value, where):
    pass  # checked by check_scenario, so that a fault names the row


TABLE_KEYS = {
    "about": (list_of(text), OPTIONAL),
    "scenarios": (list_of(row, least=1), REQUIRED),
}


def check_scenario(row, index):
    name = row.get("name") if isinstance(row, dict) else None
    where = f"scenario {name}" if isinstance(name, str) else f"scenario #{index + 1}"
    record(SCENARIO_KEYS)(row, where)
    if "@handover" not in row["app"].values():
        raise TableError(f"{where}: app: no file is @handover, the program to run")
    shares = [hold for hold in row.get("hold", [])
              if isinstance(hold, dict) and isinstance(hold.get("share"), list)]
    if len(shares) > 1:
        raise TableError(f"{where}: hold: only one file may list several share modes")
    for program in row.get("programs", []):
        if row["app"].get(program) != "@handover":
            raise TableError(f"{where}: programs: {program} is no @handover of app")


def check_table(table, source="the table"):
    """Raises TableError, naming the row, for the first fault in table."""
    record(TABLE_KEYS)(table, source)
    names = set()
    for index, row in enumerate(table["scenarios"]):
        check_scenario(row, index)
        if row["name"] in names:
            raise TableError(f"scenario {row['name']}: the name is used twice")
        names.add(row["name"])


def load_table(path):
    """The checked table of the file at path."""
    try:
        table = json.loads(Path(path).read_text(encoding="utf-8"))
    except (OSError, ValueError) as problem:
        raise TableError(f"{path}: {problem}") from None
    check_table(table, str(path))
    return table
