#!/usr/bin/env python3
"""A small stand-in for the company file server, on loopback only.

It answers what the program asks of the file server: the sign-in (POST /api/login), the session check
(GET /api/resources/ with X-Auth), the update address (GET /download/updater/...) and the WebDAV storage,
which is a real `rclone serve webdav` reached through this server under "/dav".

Usage: demo-server.py --storage DIR [--port N] [--port-file FILE] [--updates DIR] [--current-version V]
                      [--login-delay S] [--verbose]
On start it prints one line "ready http://127.0.0.1:PORT" on standard output (and writes PORT to --port-file).
"""

import argparse
import base64
import ctypes
import hashlib
import http.client
import http.server
import json
import os
import re
import secrets
import signal
import subprocess
import sys
import tempfile
import threading
import time

DEMO_USER = "demo"
DEMO_PASSWORD = "korrin-demo"
DAV_USER = "demo-dav"
DAV_PASSWORD = "demo-dav-pass"

# Headers that belong to one connection and must not be copied across the proxy.
HOP_BY_HOP = {
    "connection", "keep-alive", "proxy-authenticate", "proxy-authorization", "te", "trailer",
    "transfer-encoding", "upgrade", "content-length",
}
CHUNK = 64 * 1024


def chunk_frame(data):
    """One piece of a chunked body, as it goes on the wire."""
    return b"%x\r\n%b\r\n" % (len(data), data)


def die_with_parent():
    # rclone must not outlive this server even when the server is killed outright.
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def start_webdav(storage, work, dav_user, dav_password):
    """Starts `rclone serve webdav` on a free loopback port; returns (process, port)."""
    # The password goes into an htpasswd file, not onto rclone's command line where `ps` would show it.
    htpasswd = os.path.join(work, "htpasswd")
    digest = base64.b64encode(hashlib.sha1(dav_password.encode()).digest()).decode()
    with open(os.open(htpasswd, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
        f.write(f"{dav_user}:{{SHA}}{digest}\n")
    conf = os.path.join(work, "rclone.conf")
    open(conf, "a").close()
    proc = subprocess.Popen(
        ["rclone", "serve", "webdav", storage, "--addr", "127.0.0.1:0", "--baseurl", "/dav",
         "--htpasswd", htpasswd, "--dir-cache-time", "0s", "--config", conf],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
        preexec_fn=die_with_parent)
    started = re.compile(rb"started on \[?https?://127\.0\.0\.1:(\d+)")
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        line = proc.stderr.readline()
        if not line:
            break
        m = started.search(line)
        if m:
            # Keep reading its log so that a full pipe never stalls it.
            threading.Thread(target=lambda: [sys.stderr.buffer.write(b"rclone: " + l) for l in proc.stderr],
                             daemon=True).start()
            return proc, int(m.group(1))
        sys.stderr.buffer.write(b"rclone: " + line)
    proc.terminate()
    proc.wait()
    sys.exit("demo-server: rclone serve webdav did not start")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client dropping an idle keep-alive connection is ordinary, not worth a traceback.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "KorrinDemo/1"

    def log_message(self, fmt, *args):
        if self.server.verbose:
            super().log_message(fmt, *args)

    # ---- small replies -------------------------------------------------------------------------------------
    def send_head(self, status, content_type, length):
        """Sends the status line and headers of a reply of `length` bytes; whether its body is to follow."""
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(length))
        self.end_headers()
        return self.command != "HEAD"

    def reply(self, status, body=b"", content_type="text/plain; charset=utf-8"):
        if isinstance(body, str):
            body = body.encode()
        if self.send_head(status, content_type, len(body)):
            self.wfile.write(body)

    def read_body(self, limit=1 << 20):
        length = self.headers.get("Content-Length")
        if length is None or not length.isdigit() or int(length) > limit:
            return None
        return self.rfile.read(int(length))

    # ---- routing -------------------------------------------------------------------------------------------
    def route(self):
        path = self.path.split("?", 1)[0]
        if path == "/dav" or path.startswith("/dav/"):
            return self.proxy()
        if path == "/api/login" and self.command == "POST":
            return self.login()
        if path == "/api/resources/" and self.command in ("GET", "HEAD"):
            return self.resources()
        if path.startswith("/download/updater/") and self.command in ("GET", "HEAD"):
            return self.update_file(path[len("/download/updater/"):])
        if path == "/" and self.command in ("GET", "HEAD"):
            return self.reply(200, "<!DOCTYPE html><title>Korrin Tarvine Cloud (demo)</title>"
                                   "<p>Korrin Tarvine Cloud demo file server.</p>", "text/html; charset=utf-8")
        if self.headers.get("Content-Length", "0") not in ("", "0"):
            self.close_connection = True  # the unread body would be taken for the next request
        return self.reply(404, "404 page not found")

    # ---- file server API -----------------------------------------------------------------------------------
    def login(self):
        body = self.read_body()
        try:
            req = json.loads(body) if body is not None else None
        except ValueError:
            req = None
        if not isinstance(req, dict) or not isinstance(req.get("username"), str) \
                or not isinstance(req.get("password"), str):
            self.close_connection = body is None
            return self.reply(400, "400 Bad Request")
        if self.server.login_delay:
            time.sleep(self.server.login_delay)
        ok = secrets.compare_digest(req["username"].encode(), self.server.user.encode()) & \
            secrets.compare_digest(req["password"].encode(), self.server.password.encode())
        if not ok:
            return self.reply(403, "403 Forbidden")
        token = secrets.token_urlsafe(32)
        with self.server.lock:
            self.server.tokens.add(token)
        self.reply(200, token)

    def resources(self):
        token = self.headers.get("X-Auth", "")
        with self.server.lock:
            valid = token in self.server.tokens
        if not valid:
            return self.reply(401, "401 Unauthorized")
        self.reply(200, json.dumps({"path": "/", "name": "", "isDir": True, "items": []}),
                   "application/json")

    def update_file(self, name):
        folder = self.server.updates
        has_manifest = folder and os.path.isfile(os.path.join(folder, "latest.json"))
        if name == "latest.json" and not has_manifest and self.server.current_version:
            # Nothing newer to offer: a manifest naming the running version and no package, so the program's
            # check succeeds and finds no update.
            return self.reply(200, json.dumps({"version": self.server.current_version, "platforms": {}}),
                              "application/json")
        # One plain file name from the folder; nothing that could climb out of it.
        if not folder or not re.fullmatch(r"[A-Za-z0-9._-]+", name) or name.startswith("."):
            return self.reply(404, "404 page not found")
        file = os.path.join(folder, name)
        if not os.path.isfile(file):
            return self.reply(404, "404 page not found")
        content_type = "application/json" if name.endswith(".json") else "application/octet-stream"
        if not self.send_head(200, content_type, os.path.getsize(file)):
            return
        with open(file, "rb") as f:
            while chunk := f.read(CHUNK):
                self.wfile.write(chunk)

    # ---- WebDAV proxy --------------------------------------------------------------------------------------
    def request_bytes(self, left):
        """Yields the next `left` bytes of the request as they arrive."""
        while left:
            data = self.rfile.read(min(left, CHUNK))
            if not data:
                raise ConnectionError("request body cut short")
            left -= len(data)
            yield data

    def request_body_chunks(self):
        """Yields the request body as it arrives, whether framed by length or by chunks."""
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            while True:
                size = int(self.rfile.readline().split(b";", 1)[0].strip(), 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return
                yield from self.request_bytes(size)
                self.rfile.readline()
        else:
            yield from self.request_bytes(int(self.headers.get("Content-Length", "0") or "0"))

    def proxy(self):
        upstream = http.client.HTTPConnection("127.0.0.1", self.server.dav_port, timeout=600)
        replying = False
        try:
            upstream.putrequest(self.command, self.path, skip_host=True, skip_accept_encoding=True)
            # The Host header passes unchanged, so rclone accepts a Destination (MOVE, COPY) that names this
            # server's address.
            for key, value in self.headers.items():
                if key.lower() not in HOP_BY_HOP:
                    upstream.putheader(key, value)
            has_body = "Content-Length" in self.headers or "Transfer-Encoding" in self.headers
            if has_body:
                upstream.putheader("Transfer-Encoding", "chunked")
            upstream.endheaders()
            if has_body:
                for data in self.request_body_chunks():
                    upstream.send(chunk_frame(data))
                upstream.send(b"0\r\n\r\n")
            resp = upstream.getresponse()
            replying = True
            self.send_response_only(resp.status, resp.reason)
            for key, value in resp.getheaders():
                if key.lower() not in HOP_BY_HOP:
                    self.send_header(key, value)
            no_body = self.command == "HEAD" or resp.status in (204, 304) or 100 <= resp.status < 200
            # A body of unknown length goes on in chunks, since this connection stays open after it.
            length = resp.getheader("Content-Length")
            chunked = length is None and not no_body
            if length is not None:
                self.send_header("Content-Length", length)
            elif chunked:
                self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            if not no_body:
                while data := resp.read(CHUNK):
                    self.wfile.write(chunk_frame(data) if chunked else data)
                if chunked:
                    self.wfile.write(b"0\r\n\r\n")
        except (OSError, http.client.HTTPException, ValueError) as e:
            # Mid-stream the framing toward the client is lost: end the connection rather than guess.
            self.close_connection = True
            if not replying:
                try:
                    self.reply(502, "502 Bad Gateway: %s" % e)
                except OSError:
                    pass
        finally:
            upstream.close()


# Every method the program and the sync tool send goes through the one router.
for method in ("GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PROPFIND", "PROPPATCH", "MKCOL", "MOVE", "COPY",
               "LOCK", "UNLOCK"):
    setattr(Handler, "do_" + method, Handler.route)


def main():
    ap = argparse.ArgumentParser(description="Korrin Tarvine Cloud demo file server (loopback only)")
    ap.add_argument("--storage", required=True, help="folder that the WebDAV storage serves")
    ap.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: any free port)")
    ap.add_argument("--port-file", help="write the chosen port here once ready")
    ap.add_argument("--updates", help="folder with latest.json and update packages")
    ap.add_argument("--current-version",
                    help="while UPDATES holds no latest.json, answer the update address with a manifest naming "
                         "this version and no package")
    ap.add_argument("--login-delay", type=float, default=0.0, help="seconds each sign-in waits")
    ap.add_argument("--verbose", action="store_true", help="log every request on standard error")
    args = ap.parse_args()

    os.makedirs(args.storage, exist_ok=True)
    # Listen first: a taken port then ends the server with one plain line, before a WebDAV child is left behind.
    try:
        server = Server(("127.0.0.1", args.port), Handler)
    except OSError as e:
        sys.exit(f"demo-server: cannot listen on 127.0.0.1:{args.port}: {e.strerror}")
    work = tempfile.mkdtemp(prefix="ktc-demo-server.")
    dav, dav_port = start_webdav(os.path.abspath(args.storage), work, DAV_USER, DAV_PASSWORD)
    server.dav_port = dav_port
    server.user, server.password = DEMO_USER, DEMO_PASSWORD
    server.tokens, server.lock = set(), threading.Lock()
    server.updates = os.path.abspath(args.updates) if args.updates else None
    server.current_version = args.current_version
    server.login_delay = args.login_delay
    server.verbose = args.verbose

    def stop(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(f"{port}\n")
        os.replace(tmp, args.port_file)
    print(f"ready http://127.0.0.1:{port}", flush=True)
    try:
        server.serve_forever()
    finally:
        server.server_close()
        dav.terminate()
        dav.wait()
        for name in ("htpasswd", "rclone.conf"):
            try:
                os.remove(os.path.join(work, name))
            except OSError:
                pass
        os.rmdir(work)


if __name__ == "__main__":
    main()
