#!/usr/bin/env python3
"""Makes the package of a build tree with cpack, unpacks it and checks it.

    check_package.py --cpack CPACK --config CPackConfig.cmake --work DIR
                     --program bin/handover.exe --expect PATTERN...

Each package (zip or tar.gz) must hold one top directory with SHA256SUMS in
it; SHA256SUMS must name every other file of the package exactly once, with
its right sum; every --expect pattern (a path below the top directory, with
* and ? as in the shell) must match at least one file; and the program must
be executable where the archive keeps file modes. A symbolic link (a shared
library's names) counts as the file it leads to within the package. Every fault found is
printed on a line of its own starting with "fault:".
"""

import argparse
import fnmatch
import hashlib
import posixpath
import shutil
import stat
import subprocess
import sys
import tarfile
import zipfile
from pathlib import Path, PurePosixPath


def members(package):
    """(path, mode or None, bytes) of every file in the package."""
    if package.name.endswith(".zip"):
        with zipfile.ZipFile(package) as archive:
            for info in archive.infolist():
                if info.is_dir():
                    continue
                mode = info.external_attr >> 16 if info.create_system == 3 else None
                yield info.filename, mode, archive.read(info)
    else:
        with tarfile.open(package, "r:gz") as archive:
            infos = archive.getmembers()
            by_name = {info.name: info for info in infos}
            for info in infos:
                if info.isdir():
                    continue
                target = link_target(info, by_name)
                if target is None:
                    yield info.name, info.mode, None  # a device, or a link out: reported below
                    continue
                yield info.name, info.mode, archive.extractfile(target).read()


def link_target(info, by_name):
    """The plain file that a member is or leads to by relative symbolic links
    within its package (libx.so -> libx.so.1 -> libx.so.1.0), else None."""
    for _ in range(8):
        if info.isfile():
            return info
        if not info.issym() or info.linkname.startswith("/"):
            return None
        name = posixpath.normpath(posixpath.join(posixpath.dirname(info.name), info.linkname))
        top = PurePosixPath(info.name).parts[0]
        if PurePosixPath(name).parts[:1] != (top,) or name not in by_name:
            return None
        info = by_name[name]
    return None


def check(package, expected, program):
    faults = []
    files = {}
    modes = {}
    tops = set()
    for name, mode, data in members(package):
        path = PurePosixPath(name)
        if path.is_absolute() or ".." in path.parts or len(path.parts) < 2:
            faults.append(f"{name}: not inside the package's top directory")
            continue
        if data is None:
            faults.append(f"{name}: not a plain file, nor a link to one in the package")
            continue
        tops.add(path.parts[0])
        inner = str(PurePosixPath(*path.parts[1:]))
        files[inner] = data
        modes[inner] = mode
    if len(tops) != 1:
        faults.append(f"the package has {len(tops)} top directories, not one: {sorted(tops)}")
    sums_text = files.pop("SHA256SUMS", None)
    if sums_text is None:
        return faults + ["no SHA256SUMS"]
    listed = {}
    for number, line in enumerate(sums_text.decode("utf-8").splitlines(), 1):
        digest, separator, name = line.partition("  ")
        if not separator or len(digest) != 64:
            faults.append(f"SHA256SUMS line {number} is not '<sum>  <file>': {line!r}")
            continue
        if name in listed:
            faults.append(f"SHA256SUMS names {name} twice")
        listed[name] = digest
    for name in sorted(set(files) - set(listed)):
        faults.append(f"{name} is not in SHA256SUMS")
    for name in sorted(set(listed) - set(files)):
        faults.append(f"SHA256SUMS names {name}, which is not in the package")
    for name in sorted(set(files) & set(listed)):
        if hashlib.sha256(files[name]).hexdigest() != listed[name]:
            faults.append(f"{name}: its SHA-256 is not the one in SHA256SUMS")
    for pattern in expected:
        if not any(fnmatch.fnmatchcase(name, pattern) for name in files):
            faults.append(f"no {pattern} in the package")
    mode = modes.get(program)
    if mode is not None and not mode & stat.S_IXUSR:
        faults.append(f"{program} is not executable")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--expect", action="append", default=[])
    parser.add_argument("--packages", nargs="*",
                        help="check these packages instead of making them")
    args = parser.parse_args()

    if args.packages is not None:
        packages = [Path(p) for p in args.packages]
    else:
        work = Path(args.work)
        shutil.rmtree(work, ignore_errors=True)
        work.mkdir(parents=True)
        made = subprocess.run([args.cpack, "--config", args.config, "-B", str(work)],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if made.returncode != 0:
            print(made.stdout + made.stderr)
            print("fault: cpack failed")
            return 1
        packages = sorted(p for p in work.iterdir()
                          if p.name.endswith(".zip") or p.name.endswith(".tar.gz"))
        if not packages:
            print("fault: cpack made no package")
            return 1
    status = 0
    for package in packages:
        faults = check(package, args.expect, args.program)
        for fault in faults:
            print(f"fault: {package.name}: {fault}")
        if faults:
            status = 1
        else:
            print(f"{package.name}: every file listed in SHA256SUMS with its right sum")
    return status


if __name__ == "__main__":
    sys.exit(main())
