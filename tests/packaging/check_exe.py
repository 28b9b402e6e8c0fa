#!/usr/bin/env python3
"""Checks what a Windows executable of handover must carry.

    check_exe.py EXE --version 1.0.0 [--max-size BYTES] [--signed] [--console NAME]

Reads the PE headers, the import table and the resources and checks that the
executable is a windowless x86-64 program (with --console: a console program
whose version resource names NAME, as the publishing tool) that needs no DLL
beyond the system's, that it carries handover's application manifest and version
resource, that it stays below the size given, and (with --signed) that it
carries an Authenticode signature. Every fault found is printed on a line of
its own starting with "fault:"; the exit code is 1 when there is at least one.
"""

import argparse
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree

# DLLs that every Windows installation has. A DLL of a compiler's runtime
# (libstdc++, libgcc, winpthread, libc++, libunwind) is not one of them.
SYSTEM_DLLS = {
    "advapi32.dll", "kernel32.dll", "msvcrt.dll", "ntdll.dll", "ole32.dll", "shell32.dll",
    "shlwapi.dll", "user32.dll", "ucrtbase.dll", "bcrypt.dll", "ws2_32.dll", "winhttp.dll",
}

IMAGE_FILE_MACHINE_AMD64 = 0x8664
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
IMAGE_SUBSYSTEM_WINDOWS_CUI = 3
DIRECTORY_EXPORT = 0
DIRECTORY_IMPORT = 1
DIRECTORY_RESOURCE = 2
DIRECTORY_SECURITY = 4
RT_VERSION = 16
RT_MANIFEST = 24
WIN_CERT_TYPE_PKCS_SIGNED_DATA = 2

SUPPORTED_OS = {
    "e2011457-1546-43c5-a5fe-008deee3d3f0": "Vista",
    "35138b9a-5d96-4fbd-8e2d-a2440225f93a": "7",
    "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38": "8",
    "1f676c76-80e1-4239-95bb-83d0f6d0da78": "8.1",
    "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a": "10 and 11",
}


class Broken(Exception):
    """The file is not a PE image this check can read."""


class Image:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ" or len(data) < 64:
            raise Broken("not an executable (no MZ header)")
        pe = self.u32(60)
        if self.bytes(pe, 4) != b"PE\0\0":
            raise Broken("not a PE file")
        self.machine = self.u16(pe + 4)
        section_count = self.u16(pe + 6)
        optional_size = self.u16(pe + 20)
        optional = pe + 24
        magic = self.u16(optional)
        if magic != 0x20B:
            raise Broken(f"not a PE32+ image (optional header magic {magic:#x})")
        self.subsystem = self.u16(optional + 68)
        directory_count = self.u32(optional + 108)
        self.directories = [
            (self.u32(optional + 112 + 8 * i), self.u32(optional + 116 + 8 * i))
            for i in range(min(directory_count, 16))
        ]
        self.sections = []
        for i in range(section_count):
            header = optional + optional_size + 40 * i
            name = self.bytes(header, 8).rstrip(b"\0").decode("ascii", "replace")
            virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from(
                "<IIII", data, header + 8)
            self.sections.append((name, virtual_address, max(virtual_size, raw_size), raw_pointer,
                                  raw_size))

    def bytes(self, offset, count):
        if offset < 0 or offset + count > len(self.data):
            raise Broken(f"read past the end of the file at {offset:#x}")
        return self.data[offset:offset + count]

    def u16(self, offset):
        return struct.unpack("<H", self.bytes(offset, 2))[0]

    def u32(self, offset):
        return struct.unpack("<I", self.bytes(offset, 4))[0]

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def offset_of(self, rva):
        """The file offset of a virtual address."""
        for _, address, size, raw_pointer, raw_size in self.sections:
            if address <= rva < address + size:
                if rva - address >= raw_size:
                    raise Broken(f"address {rva:#x} lies in no data of the file")
                return rva - address + raw_pointer
        raise Broken(f"address {rva:#x} lies in no section")

    def c_string(self, rva):
        start = self.offset_of(rva)
        end = self.data.find(b"\0", start)
        if end < 0:
            raise Broken(f"unterminated name at {rva:#x}")
        return self.data[start:end].decode("latin-1")

    def imported_dlls(self):
        rva, _ = self.directory(DIRECTORY_IMPORT)
        dlls = []
        if rva == 0:
            return dlls
        at = self.offset_of(rva)
        while True:
            name_rva = self.u32(at + 12)
            if name_rva == 0 and self.u32(at) == 0:
                return dlls
            dlls.append(self.c_string(name_rva))
            at += 20

    def resource(self, type_id, name_id):
        """The bytes of the first language of a resource, or None."""
        rva, _ = self.directory(DIRECTORY_RESOURCE)
        if rva == 0:
            return None
        root = self.offset_of(rva)
        directory = root
        for key in (type_id, name_id, None):
            named = self.u16(directory + 12)
            numbered = self.u16(directory + 14)
            found = None
            for i in range(named, named + numbered):
                entry = directory + 16 + 8 * i
                if key is None or self.u32(entry) == key:
                    found = self.u32(entry + 4)
                    break
            if found is None:
                return None
            if key is None and not found & 0x80000000:
                directory = root + found
                break
            if not found & 0x80000000:
                return None  # a leaf where a directory belongs
            directory = root + (found & 0x7FFFFFFF)
        data_rva = self.u32(directory)
        size = self.u32(directory + 4)
        return self.bytes(self.offset_of(data_rva), size)

    def exported_names(self):
        """The names in the export table."""
        rva, _ = self.directory(DIRECTORY_EXPORT)
        if rva == 0:
            return []
        at = self.offset_of(rva)
        count = self.u32(at + 24)
        names = self.offset_of(self.u32(at + 32)) if count else 0
        return [self.c_string(self.u32(names + 4 * i)) for i in range(count)]

    def certificates(self):
        """The types of the entries of the certificate table (a file offset, not an address)."""
        offset, size = self.directory(DIRECTORY_SECURITY)
        types = []
        end = offset + size
        if offset == 0 or end > len(self.data):
            return types
        while offset + 8 <= end:
            length = self.u32(offset)
            types.append(self.u16(offset + 6))
            if length < 8:
                break
            offset += (length + 7) & ~7
        return types


def manifest_faults(manifest):
    faults = []
    try:
        ElementTree.fromstring(manifest)
    except ElementTree.ParseError as error:
        # Windows refuses to start an executable whose manifest is not well formed.
        faults.append(f"the manifest is not well formed XML ({error})")
    text = manifest.decode("utf-8", "replace")
    if not re.search(r'<requestedExecutionLevel[^>]* level="asInvoker"', text):
        faults.append("the manifest does not ask for asInvoker")
    if not re.search(r"<longPathAware[^>]*>\s*true\s*</longPathAware>", text):
        faults.append("the manifest does not declare longPathAware")
    declared = {guid.lower() for guid in re.findall(r'<supportedOS Id="\{([^}]*)\}"', text)}
    for guid, name in SUPPORTED_OS.items():
        if guid not in declared:
            faults.append(f"the manifest lacks supportedOS {guid} (Windows {name})")
    return faults


def version_strings(resource):
    """The StringFileInfo values of a version resource, walked by its blocks."""
    strings = {}

    def walk(at, end, depth):
        while at + 6 <= end:
            length, value_length, kind = struct.unpack_from("<HHH", resource, at)
            if length == 0:
                return
            block_end = min(at + length, end)
            key_end = at + 6
            while key_end + 1 < block_end and resource[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = resource[at + 6:key_end].decode("utf-16-le", "replace")
            value_at = (key_end + 2 + 3) & ~3
            if depth == 3 and kind == 1:
                # The length counts characters, or bytes with some compilers: read to
                # the block's end and stop at the first zero character.
                raw = resource[value_at:block_end].decode("utf-16-le", "replace")
                strings[key] = raw.split("\0", 1)[0]
            elif depth == 0 or depth == 2 or key == "StringFileInfo":
                children = value_at + (value_length if depth == 0 else 0)
                walk((children + 3) & ~3, block_end, depth + 1)
            at = (at + length + 3) & ~3

    walk(0, len(resource), 0)
    return strings


def version_faults(resource, version, original_filename="handover.exe"):
    faults = []
    fixed = resource.find(struct.pack("<I", 0xFEEF04BD))
    while fixed >= 0 and fixed % 4:
        fixed = resource.find(struct.pack("<I", 0xFEEF04BD), fixed + 1)
    major, minor, patch = (int(part) for part in version.split("."))
    want = ((major << 16) | minor, patch << 16)
    if fixed < 0:
        faults.append("the version resource has no fixed file information")
    else:
        file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", resource, fixed + 8)
        if (file_ms, file_ls) != want:
            faults.append(f"the file version is not {version}.0")
        if (product_ms, product_ls) != want:
            faults.append(f"the product version is not {version}.0")
    strings = version_strings(resource)
    for key, wanted in (("ProductName", "handover"), ("FileVersion", version),
                        ("ProductVersion", version), ("OriginalFilename", original_filename)):
        if strings.get(key) != wanted:
            faults.append(f'the version resource has no {key} "{wanted}"')
    if not strings.get("FileDescription"):
        faults.append("the version resource has no FileDescription")
    if "MIT License" not in strings.get("LegalCopyright", ""):
        faults.append("the version resource's LegalCopyright does not name the MIT License")
    return faults


def check(path, version, max_size, signed, console=None):
    with open(path, "rb") as file:
        data = file.read()
    try:
        image = Image(data)
    except Broken as error:
        return [str(error)]
    faults = []
    if image.machine != IMAGE_FILE_MACHINE_AMD64:
        faults.append(f"not an x86-64 executable (machine {image.machine:#x})")
    if console is not None:
        if image.subsystem != IMAGE_SUBSYSTEM_WINDOWS_CUI:
            faults.append(f"no console program: subsystem {image.subsystem}, not the console")
    elif image.subsystem != IMAGE_SUBSYSTEM_WINDOWS_GUI:
        faults.append(f"not windowless: subsystem {image.subsystem}, not the GUI subsystem")
    try:
        for dll in image.imported_dlls():
            if dll.lower() not in SYSTEM_DLLS and not dll.lower().startswith("api-ms-win-"):
                faults.append(f"imports {dll}, which is not a system DLL")
        manifest = image.resource(RT_MANIFEST, 1)
        if manifest is None:
            faults.append("no application manifest (type 24, id 1)")
        else:
            faults += manifest_faults(manifest)
        resource = image.resource(RT_VERSION, 1)
        if resource is None:
            faults.append("no version resource (type 16, id 1)")
        else:
            faults += version_faults(resource, version, console or "handover.exe")
    except Broken as error:
        faults.append(str(error))
    if max_size is not None and len(data) > max_size:
        faults.append(f"{len(data)} bytes, more than {max_size}")
    certificates = image.certificates()
    if signed and WIN_CERT_TYPE_PKCS_SIGNED_DATA not in certificates:
        faults.append("no Authenticode signature")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("exe")
    parser.add_argument("--version", required=True)
    parser.add_argument("--max-size", type=int)
    parser.add_argument("--signed", action="store_true")
    parser.add_argument("--console", metavar="NAME",
                        help="a console program whose version resource names NAME")
    args = parser.parse_args()
    faults = check(args.exe, args.version, args.max_size, args.signed, args.console)
    for fault in faults:
        print(f"fault: {fault}")
    if faults:
        print(f"{args.exe}: {len(faults)} faults")
        return 1
    kind = "a console program" if args.console else "windowless"
    print(f"{args.exe}: {kind}, system DLLs only, manifest (asInvoker) and version "
          f"{args.version} embedded" + (", signed" if args.signed else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
