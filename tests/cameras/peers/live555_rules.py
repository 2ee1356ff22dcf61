#!/usr/bin/python3
"""An RTSP server that keeps the rules of the code base inside much camera and
recorder firmware where they differ from GStreamer's: Digest only, realm
"LIVE555 Streaming Media", and a nonce that is good only on the TCP connection
that was given it (a fresh one with every 401), so a client that retries on a
new connection is refused forever. OPTIONS needs no credentials.

Authenticated requests go on, without their Authorization header, to an RTSP
server without authentication behind us (GStreamer's, --upstream PORT), and its
answers and media come back byte for byte, so probes and stills see a real
stream, over TCP-interleaved RTP or UDP.

Prints the bound port on its first line; listens on 127.0.0.1 only; runs until
killed. --requests FILE appends one line per request: connection number, CSeq,
method and whether it was let through.
"""
import argparse
import hashlib
import re
import secrets
import socket
import sys
import threading

REALM = "LIVE555 Streaming Media"
SERVER = "LIVE555 Streaming Media v2023.01.19"


def md5(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def digest_params(value):
    return {k.lower(): v1 if v1 else v2 for k, v1, v2 in re.findall(r'(\w+)\s*=\s*(?:"([^"]*)"|([^,\s]+))', value)}


class Connection:
    def __init__(self, args, client, number, log):
        self.args = args
        self.client = client
        self.number = number
        self.log = log
        self.nonce = None
        self.upstream = None
        self.buffer = b""

    def read_exactly(self, n):
        while len(self.buffer) < n:
            chunk = self.client.recv(65536)
            if not chunk:
                return None
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def read_request(self):
        while True:
            if self.buffer[:1] == b"$":  # interleaved RTCP from the client
                head = self.read_exactly(4)
                if head is None:
                    return None
                body = self.read_exactly(int.from_bytes(head[2:4], "big"))
                if body is None:
                    return None
                if self.upstream:
                    self.upstream.sendall(head + body)
                continue
            end = self.buffer.find(b"\r\n\r\n")
            if end >= 0:
                head = self.buffer[:end + 4]
                self.buffer = self.buffer[end + 4:]
                length = re.search(rb"(?im)^content-length:\s*(\d+)", head)
                body = self.read_exactly(int(length.group(1))) if length else b""
                return head, body or b""
            chunk = self.client.recv(65536)
            if not chunk:
                return None
            self.buffer += chunk

    def authorised(self, method, head):
        if method == "OPTIONS":
            return True
        found = re.search(r"(?im)^authorization:\s*digest\s+(.*?)\r?$", head)
        if not found or self.nonce is None:
            return False
        p = digest_params(found.group(1))
        if p.get("username") != self.args.user or p.get("realm") != REALM or p.get("nonce") != self.nonce:
            return False
        ha1 = md5("%s:%s:%s" % (self.args.user, REALM, self.args.password))
        ha2 = md5("%s:%s" % (method, p.get("uri", "")))
        return p.get("response") == md5("%s:%s:%s" % (ha1, self.nonce, ha2))

    def pump_upstream(self):
        try:
            while True:
                data = self.upstream.recv(65536)
                if not data:
                    break
                self.client.sendall(data)
        except OSError:
            pass
        try:
            self.client.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def serve(self):
        try:
            while True:
                request = self.read_request()
                if request is None:
                    return
                head, body = request
                text = head.decode("utf-8", "replace")
                method = text.split(" ", 1)[0]
                cseq = re.search(r"(?im)^cseq:\s*(\S+)", text)
                cseq = cseq.group(1) if cseq else "0"
                ok = self.authorised(method, text)
                self.log("%d %s %s %s" % (self.number, cseq, method, "ok" if ok else "401"))
                if not ok:
                    self.nonce = secrets.token_hex(16)
                    self.client.sendall((
                        "RTSP/1.0 401 Unauthorized\r\nCSeq: %s\r\nDate: Mon, Jan 04 2027 12:00:00 GMT\r\n"
                        "WWW-Authenticate: Digest realm=\"%s\", nonce=\"%s\"\r\n\r\n"
                        % (cseq, REALM, self.nonce)).encode())
                    continue
                if self.upstream is None:
                    self.upstream = socket.create_connection(("127.0.0.1", self.args.upstream))
                    threading.Thread(target=self.pump_upstream, daemon=True).start()
                head = re.sub(rb"(?im)^authorization:[^\r\n]*\r\n", b"", head)
                self.upstream.sendall(head + body)
        except OSError:
            pass
        finally:
            for s in (self.client, self.upstream):
                if s is not None:
                    try:
                        s.close()
                    except OSError:
                        pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--upstream", type=int, required=True)
    ap.add_argument("--requests")
    args = ap.parse_args()

    lock = threading.Lock()

    def log(line):
        if args.requests:
            with lock, open(args.requests, "a", encoding="utf-8") as f:
                f.write(line + "\n")

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    number = 0
    while True:
        client, _ = listener.accept()
        threading.Thread(target=Connection(args, client, number, log).serve, daemon=True).start()
        number += 1


if __name__ == "__main__":
    sys.exit(main())
