#!/usr/bin/env python3
"""Builds a signed handover.exe (and handover_client.dll) with a throw-away
certificate and checks them.

    check_signing.py --source DIR --work DIR --cmake CMAKE --toolchain FILE
                     --build-type TYPE --unsigned EXE --check-exe ARGS...
                     [--check-library ARGS...]
                     -- E2E COMMAND...

Makes a self-signed code-signing certificate with openssl, configures and
builds handover in a tree of its own with HANDOVER_SIGN_PKCS12 and
HANDOVER_SIGN_PASSWORD_FILE naming it, checks the signature with
`osslsigncode verify` (and that verify refuses the unsigned and a tampered
executable), runs the executable check on the signed file (and the library
check on the signed DLL, which the build of handover signs too), and finally
runs the end-to-end command given after "--" with the signed executable appended
as --handover.
"""

import argparse
import os
import secrets
import shlex
import shutil
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from harness.common import Failure, must, run  # noqa: E402


def make_certificate(work):
    """A self-signed code-signing certificate in a PKCS#12 file with a password file."""
    key = work / "key.pem"
    cert = work / "cert.pem"
    p12 = work / "cert.p12"
    password = work / "password.txt"
    password.write_text(secrets.token_hex(16) + "\n")
    password.chmod(0o600)
    must(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
          "-subj", "/CN=handover test signing (throw-away)", "-keyout", key, "-out", cert,
          "-addext", "keyUsage=critical,digitalSignature",
          "-addext", "extendedKeyUsage=codeSigning"], "making the certificate")
    key.chmod(0o600)
    must(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", p12,
          "-passout", f"file:{password}"], "making the PKCS#12 file")
    return cert, p12, password


def verify(exe, cert):
    return run(["osslsigncode", "verify", "-CAfile", cert, "-in", exe])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--toolchain", required=True)
    parser.add_argument("--build-type", required=True)
    parser.add_argument("--unsigned", required=True, help="the build's own, unsigned handover.exe")
    parser.add_argument("--check-exe", required=True, type=shlex.split,
                        help="the executable check's command line, without the file")
    parser.add_argument("--check-library", type=shlex.split,
                        help="the client library's check, without the file: the DLL is signed too")
    parser.add_argument("e2e", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    e2e = args.e2e[1:] if args.e2e[:1] == ["--"] else args.e2e

    work = Path(args.work)
    secrets_dir = work / "certificate"
    shutil.rmtree(secrets_dir, ignore_errors=True)
    secrets_dir.mkdir(parents=True)
    secrets_dir.chmod(0o700)
    build = work / "build"
    try:
        cert, p12, password = make_certificate(secrets_dir)
        # A tree of its own, kept from run to run so that only what changed is
        # built again; the new certificate links and signs anew.
        must([args.cmake, "-S", args.source, "-B", build, "-DBUILD_TESTING=OFF",
              f"-DCMAKE_TOOLCHAIN_FILE={args.toolchain}", f"-DCMAKE_BUILD_TYPE={args.build_type}",
              "-DHANDOVER_WERROR=ON", f"-DHANDOVER_SIGN_PKCS12={p12}",
              f"-DHANDOVER_SIGN_PASSWORD_FILE={password}"], "configuring the signed build")
        must([args.cmake, "--build", build, "--target", "handover", "-j2"],
             "building the signed handover.exe")
        signed = build / "handover.exe"

        result = verify(signed, cert)
        if result.returncode != 0 or "Signature verification: ok" not in result.stdout:
            raise Failure("osslsigncode verify does not accept the signed executable")
        if verify(args.unsigned, cert).returncode == 0:
            raise Failure("osslsigncode verify accepts the unsigned executable")
        tampered = work / "tampered.exe"
        data = bytearray(signed.read_bytes())
        data[len(data) // 3] ^= 0xFF  # inside the code, which the signature covers
        tampered.write_bytes(bytes(data))
        if verify(tampered, cert).returncode == 0:
            raise Failure("osslsigncode verify accepts a tampered executable")

        must(args.check_exe + [signed, "--signed"], "the check of the signed executable")
        if args.check_library:
            library = build / "handover_client.dll"
            result = verify(library, cert)
            if result.returncode != 0 or "Signature verification: ok" not in result.stdout:
                raise Failure("osslsigncode verify does not accept the signed DLL")
            must(args.check_library + [library, "--signed"], "the check of the signed DLL")
        must(e2e + ["--handover", os.path.abspath(signed)], "an update with the signed executable")
    except Failure as failure:
        print(f"FAILED: {failure}", flush=True)
        return 1
    finally:
        shutil.rmtree(secrets_dir, ignore_errors=True)  # the key goes with the test
    print("PASSED: signed, verified, checked and run", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
