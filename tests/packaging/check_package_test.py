#!/usr/bin/env python3
"""The package check must see the faults a package can have."""

import hashlib
import io
import sys
import tarfile
import tempfile
import unittest
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import check_package  # noqa: E402

PROGRAM = b"the program"
LICENSE = b"MIT License"


def sums(files):
    return "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n"
                   for name, data in files.items()).encode()


GOOD = {"bin/handover.exe": PROGRAM, "share/doc/handover/LICENSE": LICENSE}

# name, files of the package below its top directory, the fault expected
CASES = [
    ("sound", {**GOOD, "SHA256SUMS": sums(GOOD)}, None),
    ("no sums", GOOD, "no SHA256SUMS"),
    ("a wrong sum", {**GOOD, "SHA256SUMS": sums({**GOOD, "bin/handover.exe": b"other"})},
     "bin/handover.exe: its SHA-256 is not the one in SHA256SUMS"),
    ("a file not listed", {**GOOD, "extra.txt": b"x", "SHA256SUMS": sums(GOOD)},
     "extra.txt is not in SHA256SUMS"),
    ("a listed file missing",
     {"bin/handover.exe": PROGRAM, "SHA256SUMS": sums(GOOD)},
     "SHA256SUMS names share/doc/handover/LICENSE, which is not in the package"),
    ("an expected file missing",
     {"bin/handover.exe": PROGRAM, "SHA256SUMS": sums({"bin/handover.exe": PROGRAM})},
     "no share/doc/*/LICENSE in the package"),
    ("a damaged line", {**GOOD, "SHA256SUMS": sums(GOOD) + b"nonsense\n"},
     "SHA256SUMS line 3 is not"),
]


def write_zip(path, files, mode):
    with zipfile.ZipFile(path, "w") as archive:
        for name, data in files.items():
            info = zipfile.ZipInfo(f"top/{name}")
            info.create_system = 3
            info.external_attr = mode << 16
            archive.writestr(info, data)


def write_tar(path, files, mode):
    with tarfile.open(path, "w:gz") as archive:
        for name, data in files.items():
            info = tarfile.TarInfo(f"top/{name}")
            info.size = len(data)
            info.mode = mode
            archive.addfile(info, io.BytesIO(data))


def write_tar_with_links(path, links):
    """A sound package plus symbolic links (name, where it leads)."""
    write_tar(path, {**GOOD, "SHA256SUMS": sums({**GOOD, **{name: PROGRAM for name, _ in links}})},
              0o755)
    with tarfile.open(path, "r:gz") as archive:
        members = [(info, archive.extractfile(info).read()) for info in archive.getmembers()]
    with tarfile.open(path, "w:gz") as archive:
        for info, data in members:
            archive.addfile(info, io.BytesIO(data))
        for name, target in links:
            info = tarfile.TarInfo(f"top/{name}")
            info.type = tarfile.SYMTYPE
            info.linkname = target
            archive.addfile(info)


class CheckPackageTest(unittest.TestCase):
    def check(self, suffix, writer, files, mode=0o755):
        with tempfile.TemporaryDirectory() as work:
            package = Path(work) / f"p{suffix}"
            writer(package, files, mode)
            return check_package.check(package, ["bin/handover.exe", "share/doc/*/LICENSE"],
                                       "bin/handover.exe")

    def test_each_fault_is_found_in_both_kinds_of_package(self):
        for suffix, writer in ((".zip", write_zip), (".tar.gz", write_tar)):
            for name, files, fault in CASES:
                with self.subTest(package=suffix, case=name):
                    faults = self.check(suffix, writer, files)
                    if fault is None:
                        self.assertEqual(faults, [])
                    else:
                        self.assertTrue(any(f.startswith(fault) for f in faults), faults)

    def test_a_program_without_execute_permission_is_found(self):
        files = {**GOOD, "SHA256SUMS": sums(GOOD)}
        for suffix, writer in ((".zip", write_zip), (".tar.gz", write_tar)):
            with self.subTest(package=suffix):
                self.assertEqual(self.check(suffix, writer, files, 0o644),
                                 ["bin/handover.exe is not executable"])


    def test_links_count_as_their_file_only_within_the_package(self):
        # name and target of each link, and the fault expected
        cases = [
            ([("bin/prog", "handover.exe"), ("bin/prog2", "prog")], None),
            ([("bin/out", "../../elsewhere")], "top/bin/out: not a plain file"),
            ([("bin/abs", "/etc/passwd")], "top/bin/abs: not a plain file"),
            ([("bin/dangling", "missing")], "top/bin/dangling: not a plain file"),
        ]
        for links, fault in cases:
            with self.subTest(links=links), tempfile.TemporaryDirectory() as work:
                package = Path(work) / "p.tar.gz"
                write_tar_with_links(package, links)
                faults = check_package.check(package, ["bin/handover.exe"], "bin/handover.exe")
                if fault is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertTrue(any(f.startswith(fault) for f in faults), faults)


if __name__ == "__main__":
    unittest.main()
