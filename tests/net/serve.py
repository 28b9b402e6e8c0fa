#!/usr/bin/env python3
"""Runs a command against real web servers on the loopback address.

    serve.py [--windows-paths] [--root DIR] [--objects-rate RATE] -- COMMAND...

Starts, in a fresh temporary folder, the distribution's nginx with a config
of its own (its own prefix, pid file and logs; never the system's service)
serving one web root over plain HTTP and over TLS, with a certificate made
now by openssl and signed by a test CA made now too; and a small server of
its own for what nginx will not do (a body without end, a stall, a
connection cut in the middle). Then it runs COMMAND with these in its
environment:

    HANDOVER_TEST_HTTP      http://127.0.0.1:PORT   nginx, plain
    HANDOVER_TEST_HTTPS     https://127.0.0.1:PORT  nginx, TLS
    HANDOVER_TEST_HTTPS_OTHER_CA    the same files over TLS with a
                            certificate of a CA nobody trusts
    HANDOVER_TEST_HTTPS_OTHER_NAME  and with one of the test CA for
                            another name
    HANDOVER_TEST_ODD       http://127.0.0.1:PORT   the misbehaving server
    HANDOVER_TEST_CA        the test CA's certificate (PEM)
    HANDOVER_TEST_WEB_ROOT  the folder they all serve
    HANDOVER_TEST_ACCESS_LOG  nginx's log of the requests: a line each,
                            ending in the status, the request's length
                            and the bytes sent

With --windows-paths the paths are as Wine sees them, and the TLS
addresses name localhost: Wine checks a server's name against the DNS
names of its certificate alone, never its IP addresses.

and no proxy settings, so that nothing leaves the loopback address. The
misbehaving server serves the web root's files under a prefix that says
how it misbehaves:

    /endless/ANY     200 with no length, and data for as long as it is read
    /stall/PATH      the length and half of the file, then nothing
    /slow/PATH       one byte a second
    /cut/PATH        the first time, half of the file and the connection
                     closed; from then on the file, with ranges (206)

and under /obj-endless/, /obj-stall/ and /obj-cut/ the same for the files
of a feed's objects/ folder alone, its other files as they are: a feed
whose manifest comes and whose downloads misbehave.

nginx also answers /loop (a redirect to itself), /to-plain/PATH (over TLS:
a redirect to the plain server's PATH) and /moved/PATH (a redirect to
PATH). Exits with the command's exit code.

--root serves DIR (and leaves it) in place of a fresh empty web root;
--objects-rate has nginx send each file of an objects/ folder at RATE a
second (nginx's limit_rate: "256k"), for the Windows demo, whose downloads
must last long enough to be seen.
"""

import argparse
import getpass
import grp
import http.server
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_certificates(folder):
    """The test CA and the server's certificate by it; and two that a
    client must refuse: the same names by a CA nobody trusts, and another
    name by the test CA."""
    quiet = {"check": True, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}

    def ca(name, subject):
        key, cert = folder / f"{name}.key", folder / f"{name}.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", subject, "-keyout", key, "-out", cert,
                        "-addext", "basicConstraints=critical,CA:TRUE",
                        "-addext", "keyUsage=critical,keyCertSign,cRLSign"], **quiet)
        return key, cert

    def server(name, signer, names):
        key, request, cert = (folder / f"{name}.{part}" for part in ("key", "csr", "pem"))
        extensions = folder / f"{name}.ext"
        extensions.write_text(f"subjectAltName={names}\nbasicConstraints=CA:FALSE\n"
                              "keyUsage=digitalSignature,keyEncipherment\n"
                              "extendedKeyUsage=serverAuth\n")
        subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", f"/CN={name}",
                        "-keyout", key, "-out", request], **quiet)
        subprocess.run(["openssl", "x509", "-req", "-in", request, "-CA", signer[1], "-CAkey",
                        signer[0], "-CAcreateserial", "-days", "2", "-extfile", extensions,
                        "-out", cert], **quiet)
        return cert, key

    test_ca, other_ca = ca("ca", "/CN=handover test CA"), ca("other-ca", "/CN=handover other CA")
    loopback = "IP:127.0.0.1,DNS:localhost"
    return (test_ca[1], server("server", test_ca, loopback),
            server("other-ca-server", other_ca, loopback),
            server("other-name", test_ca, "DNS:elsewhere.invalid"))


def nginx_config(folder, root, plain, tls, cert, key, objects_rate=None, refused=()):
    # Workers run as the user that starts nginx; as root they would be
    # nobody's, who may not read the temporary folder.
    user = ""
    if os.geteuid() == 0:
        user = f"user {getpass.getuser()} {grp.getgrgid(os.getegid()).gr_name};"
    temp = folder / "nginx-temp"
    temp.mkdir()
    limited = f"location ~ /objects/ {{ limit_rate {objects_rate}; }}" if objects_rate else ""
    # The same files with a certificate that a client must refuse.
    refused_servers = "".join(
        f"  server {{ listen 127.0.0.1:{port} ssl; ssl_certificate {cert}; "
        f"ssl_certificate_key {key}; root {root}; }}\n" for port, cert, key in refused)
    return f"""
{user}
daemon off;
master_process on;
worker_processes 1;
pid {folder}/nginx.pid;
error_log {folder}/nginx-error.log warn;
events {{ worker_connections 64; }}
http {{
  # What each request cost, as the server saw it: the request's length and
  # the bytes sent, headers included (the benchmarks count them).
  log_format counted '$remote_addr [$time_local] "$request" $status $request_length $bytes_sent';
  access_log {folder}/nginx-access.log counted;
  client_body_temp_path {temp}/body;
  proxy_temp_path {temp}/proxy;
  fastcgi_temp_path {temp}/fastcgi;
  uwsgi_temp_path {temp}/uwsgi;
  scgi_temp_path {temp}/scgi;
  default_type application/octet-stream;
  sendfile on;
  server {{
    listen 127.0.0.1:{plain};
    root {root};
    location = /loop {{ return 302 /loop; }}
    location /moved/ {{ rewrite ^/moved/(.*)$ /$1 redirect; }}
    {limited}
  }}
  server {{
    listen 127.0.0.1:{tls} ssl;
    ssl_certificate {cert};
    ssl_certificate_key {key};
    root {root};
    location = /loop {{ return 302 /loop; }}
    location /moved/ {{ rewrite ^/moved/(.*)$ /$1 redirect; }}
    location /to-plain/ {{ rewrite ^/to-plain/(.*)$ http://127.0.0.1:{plain}/$1 redirect; }}
    {limited}
  }}
{refused_servers}}}
"""


class Odd(http.server.BaseHTTPRequestHandler):
    root = None
    cut_once = set()
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def file(self, prefix):
        path = (self.root / self.path[len(prefix):].split("?")[0]).resolve()
        if self.root.resolve() not in path.parents or not path.is_file():
            self.send_error(404)
            return None
        return path.read_bytes()

    def head(self, status, length=None, extra=()):
        self.send_response(status)
        if length is not None:
            self.send_header("Content-Length", str(length))
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()

    def do_GET(self):  # noqa: N802 (the server's name for it)
        try:
            self.answer()
        except (BrokenPipeError, ConnectionResetError):
            pass

    def answer(self):
        if self.path.startswith("/obj-"):
            mode, _, rest = self.path[5:].partition("/")
            if "/objects/" in "/" + rest:
                self.path = f"/{mode}/{rest}"
            else:
                self.path = f"/cut/{rest}"
                self.cut_once.add(self.path)  # served whole, with ranges
        if self.path.startswith("/endless/"):
            self.head(200)
            piece = b"x" * 65536
            while True:
                self.wfile.write(piece)
        for prefix in ("/stall/", "/slow/", "/cut/"):
            if self.path.startswith(prefix):
                data = self.file(prefix)
                break
        else:
            self.send_error(404)
            return
        if data is None:
            return
        if prefix == "/stall/":
            self.head(200, len(data))
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()
            time.sleep(60)
        elif prefix == "/slow/":
            self.head(200, len(data))
            for i in range(len(data)):
                self.wfile.write(data[i:i + 1])
                self.wfile.flush()
                time.sleep(1)
        else:
            with self.lock:
                first = self.path not in self.cut_once
                self.cut_once.add(self.path)
            if first:
                self.head(200, len(data))
                self.wfile.write(data[:len(data) // 2])
                self.wfile.flush()
                self.close_connection = True
                return
            start = 0
            ranged = self.headers.get("Range", "")
            if ranged.startswith("bytes=") and ranged.endswith("-"):
                start = int(ranged[6:-1])
            if 0 < start < len(data):
                self.head(206, len(data) - start,
                          [("Content-Range", f"bytes {start}-{len(data) - 1}/{len(data)}")])
                self.wfile.write(data[start:])
            else:
                self.head(200, len(data))
                self.wfile.write(data)


def wait_for_port(port, process, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if process.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def main():
    # Ended by ctest's timeout: the servers go too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    parser = argparse.ArgumentParser()
    parser.add_argument("--windows-paths", action="store_true")
    parser.add_argument("--root", type=Path)
    parser.add_argument("--objects-rate")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    folder = Path(tempfile.mkdtemp(prefix="handover-net-"))
    server = None
    process = None
    try:
        root = args.root.resolve() if args.root else folder / "root"
        root.mkdir(exist_ok=args.root is not None)
        ca, (cert, key), other_ca, other_name = make_certificates(folder)
        plain, tls, odd = free_port(), free_port(), free_port()
        refused = {"OTHER_CA": (free_port(), *other_ca), "OTHER_NAME": (free_port(), *other_name)}
        config = folder / "nginx.conf"
        config.write_text(nginx_config(folder, root, plain, tls, cert, key, args.objects_rate,
                                       refused.values()))
        process = subprocess.Popen([nginx, "-p", str(folder), "-c", str(config)],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if not (wait_for_port(plain, process) and wait_for_port(tls, process)):
            print("nginx did not start:", (folder / "nginx-error.log").read_text()
                  if (folder / "nginx-error.log").exists() else "", file=sys.stderr)
            return 1
        Odd.root = root
        server = http.server.ThreadingHTTPServer(("127.0.0.1", odd), Odd)
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        web_root, ca_file, tls_host = str(root), str(ca), "127.0.0.1"
        if args.windows_paths:
            web_root = "Z:" + web_root.replace("/", "\\")
            ca_file = "Z:" + ca_file.replace("/", "\\")
            tls_host = "localhost"
        env.update({
            "HANDOVER_TEST_HTTP": f"http://127.0.0.1:{plain}",
            "HANDOVER_TEST_HTTPS": f"https://{tls_host}:{tls}",
            "HANDOVER_TEST_ODD": f"http://127.0.0.1:{odd}",
            "HANDOVER_TEST_CA": ca_file,
            "HANDOVER_TEST_WEB_ROOT": web_root,
            "HANDOVER_TEST_ACCESS_LOG": str(folder / "nginx-access.log"),
        })
        env.update({f"HANDOVER_TEST_HTTPS_{name}": f"https://{tls_host}:{port}"
                    for name, (port, _, _) in refused.items()})
        return subprocess.run(args.command, env=env).returncode
    finally:
        if server is not None:
            server.shutdown()
        if process is not None and process.poll() is None:
            process.send_signal(signal.SIGQUIT)
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
