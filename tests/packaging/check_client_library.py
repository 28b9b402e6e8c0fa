#!/usr/bin/env python3
"""Checks the client library's shared library against its list of exports.

    check_client_library.py LIBRARY --exports handover_client.def --header client.h
                            --version 1.1.0 [--soname libhandover_client.so.1]
                            [--runtime-inside] [--signed]

The library must export exactly the functions of the list, and the header
must declare exactly those with HANDOVER_API: a change of the interface is
then always made on purpose, in the list too. A DLL must also import system
DLLs only and carry its version resource (and with --signed an Authenticode
signature); a shared library on Linux must carry the soname given and, with
--runtime-inside, need no C++ runtime of its own (libstdc++, libgcc_s).
Every fault found is printed on a line of its own starting with "fault:";
the exit code is 1 when there is at least one.
"""

import argparse
import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import check_exe  # noqa: E402

DECLARED = re.compile(r"\bHANDOVER_API\b[^;{}()]*?\b(\w+)\s*\(")
# What a Linux program may need of the system: the C library's parts.
# The distribution's libcrypto verifies the releases' signatures, its
# libcurl fetches them.
SYSTEM_LIBRARIES = re.compile(
    r"^(libc|libm|libdl|libpthread|librt|libcrypto|libcurl|ld-linux[\w-]*)\.so(\.\d+)*$")


def listed_exports(def_file):
    names = []
    in_exports = False
    for line in Path(def_file).read_text().splitlines():
        line = line.split(";", 1)[0].strip()
        if not line:
            continue
        if line.upper() == "EXPORTS":
            in_exports = True
        elif in_exports:
            names.append(line.split()[0])
    return names


def declared_functions(header):
    text = Path(header).read_text()
    # The public headers it includes beside it declare functions of the
    # library too.
    for name in re.findall(r'^\s*#\s*include\s*"handover/([^"]+)"', text, flags=re.M):
        beside = Path(header).with_name(name)
        if beside.exists():  # version.h is made by the build
            text += beside.read_text()
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"^\s*#.*$", " ", text, flags=re.M)  # the macro's own definitions
    return DECLARED.findall(text)


def compare(found, listed, has, lacks):
    faults = [f"{has} {name}, which is not in the list of exports"
              for name in sorted(set(found) - set(listed))]
    faults += [f"{lacks} {name}, which the list names" for name in sorted(set(listed) - set(found))]
    return faults


def pe_faults(path, listed, version, signed):
    data = Path(path).read_bytes()
    try:
        image = check_exe.Image(data)
        faults = compare(image.exported_names(), listed, "exports", "does not export")
        for dll in image.imported_dlls():
            if dll.lower() not in check_exe.SYSTEM_DLLS and not dll.lower().startswith("api-ms-win-"):
                faults.append(f"imports {dll}, which is not a system DLL")
        resource = image.resource(check_exe.RT_VERSION, 1)
        if resource is None:
            faults.append("no version resource (type 16, id 1)")
        else:
            faults += check_exe.version_faults(resource, version, Path(path).name)
    except check_exe.Broken as error:
        return [str(error)]
    if signed and check_exe.WIN_CERT_TYPE_PKCS_SIGNED_DATA not in image.certificates():
        faults.append("no Authenticode signature")
    return faults


def elf_faults(path, listed, soname, runtime_inside):
    symbols = subprocess.run(["nm", "-D", "--defined-only", "--extern-only", path],
                             capture_output=True, text=True, check=True).stdout
    exported = [line.split()[-1] for line in symbols.splitlines() if line.strip()]
    faults = compare(exported, listed, "exports", "does not export")
    dynamic = subprocess.run(["readelf", "-d", path], capture_output=True, text=True,
                             check=True).stdout
    found_soname = re.findall(r"\(SONAME\)\s+Library soname: \[([^\]]+)\]", dynamic)
    if soname and found_soname != [soname]:
        faults.append(f"its soname is {found_soname or 'missing'}, not {soname}")
    if runtime_inside:
        for needed in re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic):
            if not SYSTEM_LIBRARIES.match(needed):
                faults.append(f"needs {needed}, which is not the system's C library")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("library")
    parser.add_argument("--exports", required=True)
    parser.add_argument("--header", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--soname")
    parser.add_argument("--runtime-inside", action="store_true")
    parser.add_argument("--signed", action="store_true")
    args = parser.parse_args()

    listed = listed_exports(args.exports)
    faults = compare(declared_functions(args.header), listed, "the header declares",
                     "the header does not declare")
    if Path(args.library).read_bytes()[:2] == b"MZ":
        faults += pe_faults(args.library, listed, args.version, args.signed)
    else:
        faults += elf_faults(args.library, listed, args.soname, args.runtime_inside)
    for fault in faults:
        print(f"fault: {fault}")
    if faults:
        print(f"{args.library}: {len(faults)} faults")
        return 1
    print(f"{args.library}: exports the {len(listed)} functions of the list and the header, "
          "needs nothing but the system's libraries")
    return 0


if __name__ == "__main__":
    sys.exit(main())
