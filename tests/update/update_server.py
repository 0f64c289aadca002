#!/usr/bin/python3
"""A vendor web server for the update check's tests and screenshots, on loopback only.

Makes two self-signed certificates for this run with `openssl req -x509` in the work
folder: `trusted.pem` (names 127.0.0.1, localhost and PROXY_ONLY_HOST; a test trusts
it) and `other.pem` (the same names, trusted by nobody). Then it listens on 127.0.0.1:

  https            TLS with trusted.pem
  https_untrusted  TLS with other.pem
  http             plain HTTP
  proxy            an HTTP proxy that only tunnels (CONNECT); it alone resolves
                   PROXY_ONLY_HOST, to 127.0.0.1

and writes the four port numbers as JSON to `ports.json` in the work folder (by a
rename, so a reader sees the whole file or none). Each request appends one line to
`requests.log` there: "<listener> <method> <target> <User-Agent>".

Paths served by the three web listeners (GET only):

  /files/NAME        the file NAME of the document root, with Content-Length
  /stream/NAME       the same bytes without Content-Length (the end is the close)
  /status/CODE       that status with its standard reason and a short body
  /silent            reads the request and answers nothing until the client goes
  /redirect?to=URL   "302 Found" to URL

Standard library only (Debian's python3). Stops on SIGTERM, or at the end of its
standard input with --exit-with-stdin (a test's server goes with the test).
"""

import argparse
import http.server
import json
import os
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import urllib.parse

PROXY_ONLY_HOST = "updates.folionix.test"


def make_certificate(folder, name):
    """A fresh self-signed EC certificate and key: NAME.pem, NAME.key."""
    cert = os.path.join(folder, name + ".pem")
    key = os.path.join(folder, name + ".key")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:" + PROXY_ONLY_HOST],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


class Log:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def add(self, line):
        with self.lock, open(self.path, "a", encoding="utf-8") as out:
            out.write(line + "\n")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, kind, handler, root, log, context=None):
        super().__init__(("127.0.0.1", 0), handler)
        self.kind = kind
        self.root = root
        self.log = log
        self.context = context

    def get_request(self):
        sock, address = super().get_request()
        if self.context is not None:
            # The handshake runs in the handler's thread, so a client that stalls it
            # does not hold up the others.
            sock = self.context.wrap_socket(sock, server_side=True,
                                            do_handshake_on_connect=False)
        return sock, address


class WebHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        if isinstance(self.connection, ssl.SSLSocket):
            try:
                self.connection.do_handshake()
            except (ssl.SSLError, OSError):
                self.close_connection = True
                self.rfile = open(os.devnull, "rb")  # handle() then reads nothing

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.server.log.add("%s GET %s %s" % (self.server.kind, self.path,
                                               self.headers.get("User-Agent", "")))
        url = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(url.path)
        if path.startswith("/files/"):
            self.send_file(path[len("/files/"):], True)
        elif path.startswith("/stream/"):
            self.send_file(path[len("/stream/"):], False)
        elif path.startswith("/status/"):
            self.send_status(int(path[len("/status/"):]))
        elif path == "/silent":
            self.stay_silent()
        elif path == "/redirect":
            target = urllib.parse.parse_qs(url.query).get("to", [""])[0]
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            self.send_status(404)

    def send_file(self, name, with_length):
        full = os.path.join(self.server.root, name)
        if "/" in name or name.startswith(".") or not os.path.isfile(full):
            self.send_status(404)
            return
        with open(full, "rb") as source:
            body = source.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if with_length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)

    def send_status(self, code):
        body = ("%d %s\n" % (code, self.responses.get(code, ("", ""))[0])).encode()
        self.send_response(code)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def stay_silent(self):
        self.close_connection = True
        try:
            while self.connection.recv(4096):
                pass
        except OSError:
            pass


class ProxyHandler(socketserver.BaseRequestHandler):
    """A tunnelling proxy: "CONNECT host:port", then bytes both ways."""

    def handle(self):
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = self.request.recv(4096)
            if not chunk:
                return
            request += chunk
        first = request.split(b"\r\n", 1)[0].decode("latin-1").split()
        user_agent = ""
        for line in request.split(b"\r\n")[1:]:
            if line.lower().startswith(b"user-agent:"):
                user_agent = line.split(b":", 1)[1].strip().decode("latin-1")
        self.server.log.add("proxy %s %s %s" % (first[0], first[1] if len(first) > 1 else "",
                                                user_agent))
        if len(first) < 2 or first[0] != "CONNECT":
            self.request.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        host, _, port = first[1].rpartition(":")
        if host == PROXY_ONLY_HOST:
            host = "127.0.0.1"
        try:
            upstream = socket.create_connection((host, int(port)), timeout=10)
        except (OSError, ValueError):
            self.request.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        upstream.settimeout(None)
        self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        pump = threading.Thread(target=self.copy, args=(upstream, self.request), daemon=True)
        pump.start()
        self.copy(self.request, upstream)
        pump.join()
        upstream.close()

    @staticmethod
    def copy(source, target):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                target.sendall(data)
        except OSError:
            pass
        try:
            target.shutdown(socket.SHUT_WR)
        except OSError:
            pass


class ProxyServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, log):
        super().__init__(("127.0.0.1", 0), ProxyHandler)
        self.log = log


def tls_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--work", required=True, help="folder for certificates, ports, log")
    parser.add_argument("--root", required=True, help="folder of the files served")
    parser.add_argument("--exit-with-stdin", action="store_true")
    args = parser.parse_args()

    log = Log(os.path.join(args.work, "requests.log"))
    trusted = tls_context(*make_certificate(args.work, "trusted"))
    other = tls_context(*make_certificate(args.work, "other"))
    servers = {
        "https": Server("https", WebHandler, args.root, log, trusted),
        "https_untrusted": Server("https_untrusted", WebHandler, args.root, log, other),
        "http": Server("http", WebHandler, args.root, log),
        "proxy": ProxyServer(log),
    }
    for server in servers.values():
        threading.Thread(target=server.serve_forever, daemon=True).start()

    ports = {kind: server.server_address[1] for kind, server in servers.items()}
    temp = os.path.join(args.work, "ports.json.part")
    with open(temp, "w", encoding="utf-8") as out:
        json.dump(ports, out)
    os.replace(temp, os.path.join(args.work, "ports.json"))
    print(json.dumps(ports), flush=True)

    if args.exit_with_stdin:
        sys.stdin.read()
    else:
        threading.Event().wait()


if __name__ == "__main__":
    main()
