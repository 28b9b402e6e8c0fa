#!/usr/bin/env python3
"""Builds the client library's consumers against the installed package and
runs them, natively or under Wine.

    consumers.py CASE --build BUILD_DIR --work DIR --source SOURCE_DIR --version 1.1.0
                 [--toolchain FILE] [--wine-run SCRIPT --wine-prefix DIR]
                 [--cc COMPILER FLAGS...] [--clang CLANG --lld-link LLD_LINK
                  --dlltool DLLTOOL --nm NM --readobj READOBJ]

Each case first installs the build tree into DIR/prefix (cmake --install),
as an application author gets it, and then:
  cmake-examples  builds examples/ as a project of its own (with the
                  toolchain file and CMAKE_PREFIX_PATH, as the guide shows)
                  and runs self_update once;
  cmake-c         builds a project in C alone with handover::client and
                  handover::client_static and runs both programs;
  pkg-config      links the C program with `pkg-config --static --libs
                  handover-client` and with handover-client-shared, adding
                  nothing else, and runs both (the static one must need no
                  DLL of the compiler's runtime);
  readme-python   runs the guide's Python example with the installed module;
  readme-load-library
                  builds the guide's C example that loads the DLL with
                  LoadLibraryW and runs it under Wine;
  msvc-abi        builds a program for the MSVC ABI with clang and lld-link
                  against handover_client.lib, runs it under Wine, and checks
                  the .lib with llvm-readobj and llvm-nm.
"""

import argparse
import os
import re
import shlex
import shutil
import sys
from pathlib import Path

import check_exe

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from harness.common import Failure, must  # noqa: E402


class Case:
    def __init__(self, args):
        self.args = args
        self.work = Path(args.work).resolve()
        self.source = Path(args.source).resolve()
        self.prefix = self.work / "prefix"
        self.windows = bool(args.wine_run)

    def install(self):
        shutil.rmtree(self.work, ignore_errors=True)
        self.work.mkdir(parents=True)
        must([self.args.cmake, "--install", self.args.build, "--prefix", self.prefix],
             "cmake --install")

    def execute(self, program, what, env=None):
        """Runs a built program in its own directory; returns its output."""
        program = Path(program)
        if self.windows:
            command = [self.args.wine_run, "--prefix", self.args.wine_prefix, program]
        else:
            command = [program]
        return must(command, what, cwd=program.parent, env=env).stdout

    def cmake_project(self, source, name):
        build = self.work / name
        configure = [self.args.cmake, "-S", source, "-B", build, f"-DCMAKE_PREFIX_PATH={self.prefix}",
                     "-DCMAKE_BUILD_TYPE=Release"]
        if self.args.toolchain:
            configure.append(f"-DCMAKE_TOOLCHAIN_FILE={self.args.toolchain}")
        must(configure, f"configuring {name}")
        must([self.args.cmake, "--build", build, "-j2"], f"building {name}")
        return build

    def exe(self, path):
        return Path(f"{path}.exe") if self.windows else Path(path)

    def library_file(self):
        if self.windows:
            return self.prefix / "bin" / "handover_client.dll"
        return self.prefix / "lib" / f"libhandover_client.so.{self.args.version.split('.')[0]}"

    def expect_c_program(self, program, env=None):
        output = self.execute(program, program.name, env)
        if f"handover {self.args.version} from C" not in output:
            raise Failure(f"{program.name} printed: {output!r}")

    def expect_system_dlls_only(self, program):
        dlls = check_exe.Image(program.read_bytes()).imported_dlls()
        foreign = [dll for dll in dlls if dll.lower() not in check_exe.SYSTEM_DLLS]
        if foreign:
            raise Failure(f"{program.name} needs {foreign}")

    def readme_block(self, marker):
        """The code block after the guide's comment <!-- test: marker -->."""
        text = (self.source / "docs" / "client-library.md").read_text(encoding="utf-8")
        match = re.search(rf"<!-- test: {re.escape(marker)} -->\s*```\w*\n(.*?)\n```", text, re.S)
        if not match:
            raise Failure(f"docs/client-library.md has no block marked {marker}")
        return match.group(1) + "\n"

    # --- the cases ---------------------------------------------------------

    def cmake_examples(self):
        build = self.cmake_project(self.source / "examples", "examples")
        program = self.exe(build / "self_update")
        self.execute(program, "self_update")
        log = (build / "outcome.log").read_text()
        if log != "finish HANDOVER_OK HANDOVER_NOTHING_PENDING\n":
            raise Failure(f"self_update's log: {log!r}")

    def cmake_c(self):
        build = self.cmake_project(self.source / "tests" / "packaging" / "consumer_c", "consumer_c")
        self.expect_c_program(self.exe(build / "c_shared"))
        static = self.exe(build / "c_static")
        self.expect_c_program(static)
        if self.windows:
            self.expect_system_dlls_only(static)

    def pkg_config(self):
        env = dict(os.environ, PKG_CONFIG_LIBDIR=str(self.prefix / "lib" / "pkgconfig"))
        env.pop("PKG_CONFIG_PATH", None)
        program = self.source / "tests" / "packaging" / "header_c99.c"
        built = {}
        for kind, arguments in (("static", ["--static", "handover-client"]),
                                ("shared", ["handover-client-shared"])):
            flags = shlex.split(must(["pkg-config", "--cflags", "--libs", *arguments],
                                     f"pkg-config {kind}", env=env).stdout)
            out = self.exe(self.work / f"pc_{kind}")
            must([*self.args.cc, "-std=c99", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
                  program, *flags, "-o", out], f"linking the {kind} program")
            built[kind] = out
        self.expect_c_program(built["static"])
        if self.windows:
            self.expect_system_dlls_only(built["static"])
            shutil.copy(self.library_file(), self.work)
            self.expect_c_program(built["shared"])
        else:
            # A library outside the loader's paths is found through this.
            shared_env = dict(os.environ, LD_LIBRARY_PATH=str(self.prefix / "lib"))
            self.expect_c_program(built["shared"], shared_env)

    def readme_python(self):
        script = self.work / "example.py"
        script.write_text(self.readme_block("python-module"), encoding="utf-8")
        app_dir = self.work / "Мой App"
        app_dir.mkdir()
        # The installed module, which finds the installed library by itself.
        module = self.prefix / "share" / "handover" / "python"
        output = must([sys.executable, "-B", script, module, f"{app_dir}/"],
                      "the Python example").stdout
        if f"handover {self.args.version}" not in output or \
                "HANDOVER_OK HANDOVER_NOTHING_PENDING" not in output:
            raise Failure(f"the Python example printed: {output!r}")

    def readme_load_library(self):
        source = self.work / "load_library.c"
        source.write_text(self.readme_block("c-load-library"), encoding="utf-8")
        program = self.work / "load_library.exe"
        must([*self.args.cc, "-std=c99", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
              f"-I{self.prefix / 'include'}", source, "-o", program], "building the C example")
        # Needs nothing of the library at link time: it loads the DLL.
        shutil.copy(self.library_file(), self.work)
        output = self.execute(program, "the C example")
        if f"handover {self.args.version}: HANDOVER_NOTHING_PENDING" not in output:
            raise Failure(f"the C example printed: {output!r}")

    def msvc_abi(self):
        import_library = self.prefix / "lib" / "handover_client.lib"
        listed = [line.split(";")[0].strip() for line in
                  (self.source / "src" / "client" / "handover_client.def").read_text().splitlines()]
        listed = listed[listed.index("EXPORTS") + 1:]
        listed = [name for name in listed if name]
        # Every function of the list, imported from the DLL, in MSVC's form.
        symbols = must([self.args.nm, import_library], "llvm-nm").stdout.split()
        imports = must([self.args.readobj, "--coff-imports", import_library],
                       "llvm-readobj").stdout
        for name in listed:
            if name not in symbols or f"__imp_{name}" not in symbols:
                raise Failure(f"handover_client.lib lacks {name} or __imp_{name}")
        if "handover_client.dll" not in imports:
            raise Failure("handover_client.lib does not name handover_client.dll")
        # The system's three functions, in an import library of MSVC's kind.
        kernel32 = self.work / "kernel32.def"
        kernel32.write_text("LIBRARY kernel32.dll\nEXPORTS\n  ExitProcess\n  GetStdHandle\n"
                            "  WriteFile\n")
        must([self.args.dlltool, "-m", "i386:x86-64", "-d", kernel32, "-l",
              self.work / "kernel32.lib"], "making kernel32.lib")
        obj = self.work / "msvc_abi.obj"
        must([self.args.clang, "--target=x86_64-pc-windows-msvc", "-O1", "-Wall", "-Wextra",
              "-Werror", "-fno-stack-protector", f"-I{self.prefix / 'include'}", "-c",
              self.source / "tests" / "packaging" / "ffi" / "msvc_abi.c", "-o", obj],
             "compiling for the MSVC ABI")
        program = self.work / "msvc_abi.exe"
        must([self.args.lld_link, "/nologo", "/nodefaultlib", "/entry:mainCRTStartup",
              "/subsystem:console", f"/out:{program}", obj, import_library,
              self.work / "kernel32.lib"], "linking with lld-link")
        shutil.copy(self.library_file(), self.work)
        output = self.execute(program, "the MSVC-ABI program")
        if f"handover {self.args.version} for the MSVC ABI: HANDOVER_NOTHING_PENDING" not in output:
            raise Failure(f"the MSVC-ABI program printed: {output!r}")


CASES = {
    "cmake-examples": Case.cmake_examples,
    "cmake-c": Case.cmake_c,
    "pkg-config": Case.pkg_config,
    "readme-python": Case.readme_python,
    "readme-load-library": Case.readme_load_library,
    "msvc-abi": Case.msvc_abi,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--toolchain")
    parser.add_argument("--wine-run")
    parser.add_argument("--wine-prefix")
    parser.add_argument("--clang")
    parser.add_argument("--lld-link")
    parser.add_argument("--dlltool")
    parser.add_argument("--nm")
    parser.add_argument("--readobj")
    parser.add_argument("--cc", nargs=argparse.REMAINDER, default=[],
                        help="the C compiler and its flags (last)")
    args = parser.parse_args()
    case = Case(args)
    try:
        case.install()
        CASES[args.case](case)
    except Failure as failure:
        print(f"FAILED: {failure}", flush=True)
        return 1
    print(f"PASSED: {args.case} against the installed package", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
