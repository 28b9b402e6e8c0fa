#!/usr/bin/env python3
"""The harness refuses a scenario table with a fault, naming the row, before
it runs anything; the real table passes the same check."""

import copy
import json
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from table import TableError, check_table, load_table  # noqa: E402

HERE = Path(__file__).resolve().parent
GOOD_ROW = {
    "name": "good_row",
    "targets": ["native"],
    "caller": "killed",
    "args": ["handover_fake_app{exe}", "{pid}"],
    "hold": ["a.txt", {"path": "b.txt", "share": "none"}],
    "app": {"handover{exe}": "@handover", "sub": None, "a.txt": "a1"},
    "app_after": {"handover_fake_app.relaunched": "@marker"},
    "exit_code": 0,
}


def with_row(change):
    row = copy.deepcopy(GOOD_ROW)
    change(row)
    return {"scenarios": [row]}


def setting(key, value):
    return lambda row: row.__setitem__(key, value)


# (what is wrong, the change to a good row, words the refusal must hold)
FAULTS = [
    ("misspelt key", setting("check_scirpt", True), ["good_row", "'check_scirpt'"]),
    ("key in the wrong case", setting("Exit_code", 0), ["good_row", "'Exit_code'"]),
    ("exit code as text", setting("exit_code", "0"), ["good_row", "exit_code"]),
    ("exit code as a flag", setting("exit_code", False), ["good_row", "exit_code"]),
    ("flag as text", setting("check_script", "yes"), ["good_row", "check_script"]),
    ("targets not a list", setting("targets", "native"), ["good_row", "targets"]),
    ("no target", setting("targets", []), ["good_row", "targets"]),
    ("unknown target", setting("targets", ["windows"]), ["good_row", "targets[0]", "windows"]),
    ("unknown caller", setting("caller", "dead"), ["good_row", "caller", "dead"]),
    ("argument not text", setting("args", ["x", 5]), ["good_row", "args[1]"]),
    ("unknown share", lambda row: row["hold"][1].update(share="all"), ["good_row", "hold[1]"]),
    ("misspelt hold key", lambda row: row["hold"].append({"pth": "c"}), ["good_row", "'pth'"]),
    ("unknown share in a list", lambda row: row["hold"][1].update(share=["r", "x"]),
     ["good_row", "hold[1]"]),
    ("unknown access", lambda row: row["hold"][1].update(access="all"), ["good_row", "access"]),
    ("two files with share lists",
     lambda row: row["hold"].extend([{"path": "c", "share": ["r"]}, {"path": "d", "share": ["d"]}]),
     ["good_row", "share modes"]),
    ("read_only not a list", setting("read_only", "a.txt"), ["good_row", "read_only"]),
    ("tree not an object", setting("root", ["a"]), ["good_row", "root"]),
    ("file as a number", lambda row: row["app"].update({"n.txt": 3}), ["good_row", "n.txt"]),
    ("unknown token", lambda row: row["app"].update({"x": "@handovr"}), ["good_row", "@handovr"]),
    ("marker laid out", lambda row: row["app"].update({"m": "@marker"}), ["good_row", "@marker"]),
    ("required key missing", lambda row: row.pop("exit_code"), ["good_row", "'exit_code'"]),
    ("no program", lambda row: row["app"].pop("handover{exe}"), ["good_row", "@handover"]),
    ("programs names no program", setting("programs", ["a.txt"]), ["good_row", "programs", "a.txt"]),
    ("hard link expected", lambda row: row["app_after"].update({"k": "@hardlink:a.txt"}),
     ["good_row", "@hardlink:a.txt"]),
    ("name not text", setting("name", 7), ["scenario #1", "name"]),
]


class TableCheck(unittest.TestCase):
    def test_the_real_table_is_well_formed(self):
        table = load_table(HERE / "scenarios.json")
        self.assertTrue(table["scenarios"])

    def test_a_good_row_passes(self):
        check_table(with_row(lambda row: None))

    def test_each_fault_is_refused_with_the_row_name(self):
        for what, change, words in FAULTS:
            with self.subTest(what):
                with self.assertRaises(TableError) as refused:
                    check_table(with_row(change))
                for word in words:
                    self.assertIn(word, str(refused.exception))

    def test_a_name_used_twice_is_refused(self):
        table = with_row(lambda row: None)
        table["scenarios"].append(copy.deepcopy(GOOD_ROW))
        with self.assertRaisesRegex(TableError, "good_row: the name is used twice"):
            check_table(table)

    def test_an_unknown_key_at_the_top_is_refused(self):
        table = with_row(lambda row: None)
        table["scenario"] = []
        with self.assertRaisesRegex(TableError, "unknown key 'scenario'"):
            check_table(table)

    def test_the_driver_refuses_a_bad_table_file_before_running(self):
        # The files a misspelt check and a mistyped value would be in; the
        # driver ends with 2 and names the row and the key, not with a run.
        cases = [("unknown_key.json", "scenario misspelt_check: unknown key 'chek_script'"),
                 ("wrong_type.json", "scenario exit_code_as_text: exit_code: '0' is not an integer")]
        for name, message in cases:
            with self.subTest(name):
                row = json.loads((HERE / "bad_tables" / name).read_text())["scenarios"][0]
                done = subprocess.run(
                    [sys.executable, "-B", str(HERE / "run_scenario.py"), "--table",
                     str(HERE / "bad_tables" / name), "--scenario", row["name"], "--target",
                     "native", "--work", "/nonexistent", "--handover", "/nonexistent",
                     "--fake-app", "/nonexistent"],
                    capture_output=True, text=True, timeout=60)
                self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
                self.assertIn(message, done.stderr)
                self.assertNotIn("PASSED", done.stdout)


if __name__ == "__main__":
    unittest.main()
