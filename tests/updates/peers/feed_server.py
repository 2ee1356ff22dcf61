#!/usr/bin/env python3
"""A release host on loopback for the updater's tests: HTTPS with a given
certificate, files served from a folder, and the feed answered as the test
last wrote it in <folder>/feed.json: {"status": 200, "body": "..."}; each
feed request adds a line to <folder>/requests.log, each other request its path
to <folder>/files.log.

A file can also be served badly, by a prefix of its path:
  /trickle/NAME  half of it, then <folder>/NAME.half appears and the rest
                 follows once the test creates <folder>/NAME.go (60 s at most);
  /slow/NAME     ten bytes a second;
  /short/NAME    announces its whole length, sends half and hangs up;
  /endless/NAME  no length, and bytes until the client gives up.
Prints the port it listens on, then serves until killed."""
import argparse
import http.server
import json
import os
import ssl
import sys
import time

FEED = "/api/descargas/latest.json"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--root", required=True)
    args = ap.parse_args()
    root = os.path.realpath(args.root)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def answer(self, status, body=b"", kind="application/octet-stream"):
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if status != 204:
                self.wfile.write(body)

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            if path == FEED:
                with open(os.path.join(root, "requests.log"), "a", encoding="utf-8") as log:
                    log.write(self.headers.get("User-Agent", "") + "\n")
                with open(os.path.join(root, "feed.json"), encoding="utf-8") as f:
                    feed = json.load(f)
                return self.answer(feed["status"], feed.get("body", "").encode(), "application/json")
            with open(os.path.join(root, "files.log"), "a", encoding="utf-8") as log:
                log.write(path + "\n")
            how, _, rest = path.lstrip("/").partition("/")
            if how in ("trickle", "slow", "short", "endless"):
                path = rest
            else:
                how = ""
            target = os.path.realpath(os.path.join(root, path.lstrip("/")))
            if how == "endless":
                return self.endless()
            if not target.startswith(root + os.sep) or not os.path.isfile(target):
                return self.answer(404, b"no")
            with open(target, "rb") as f:
                body = f.read()
            if not how:
                return self.answer(200, body)
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            if how == "short":
                self.send_header("Connection", "close")
            self.end_headers()
            half = len(body) // 2
            try:
                if how == "trickle":
                    self.wfile.write(body[:half])
                    self.wfile.flush()
                    open(target + ".half", "w").close()
                    for _ in range(600):
                        if os.path.exists(target + ".go"):
                            break
                        time.sleep(0.1)
                    self.wfile.write(body[half:])
                elif how == "slow":
                    for i in range(0, len(body), 10):
                        self.wfile.write(body[i:i + 10])
                        self.wfile.flush()
                        time.sleep(1)
                elif how == "short":
                    self.wfile.write(body[:half])
                    self.wfile.flush()
                    self.close_connection = True
            except OSError:
                self.close_connection = True

        def endless(self):
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            chunk = b"#" * 65536
            try:
                while True:
                    self.wfile.write(chunk)
            except OSError:
                pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
