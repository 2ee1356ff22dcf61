#!/usr/bin/env python3
"""A release host on loopback for the updater's tests: HTTPS with a given
certificate, files served from a folder, and the feed answered as the test
last wrote it in <folder>/feed.json: {"status": 200, "body": "..."}; each
feed request adds a line to <folder>/requests.log.
Prints the port it listens on, then serves until killed."""
import argparse
import http.server
import json
import os
import ssl
import sys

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
            target = os.path.realpath(os.path.join(root, path.lstrip("/")))
            if not target.startswith(root + os.sep) or not os.path.isfile(target):
                return self.answer(404, b"no")
            with open(target, "rb") as f:
                return self.answer(200, f.read())

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
