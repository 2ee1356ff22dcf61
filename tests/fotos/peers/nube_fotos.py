#!/usr/bin/python3
"""A loopback stand-in for the maker's photo service.

Every POST is recorded as foto-<n>.json in the given folder (what arrived, the
JPEG's size after decoding it with ffmpeg, and the processes whose command line
held the bearer token at that moment); the answer is the JSON in
<folder>/veredicto.json, or {"resultado": {"seguir": true}} without it.
Prints the bound port on its first line; listens on 127.0.0.1 only.
"""
import base64
import http.server
import json
import os
import subprocess
import sys

FOLDER = sys.argv[1]


def jpeg_size(data):
    """(width, height) from the first start-of-frame segment, or None."""
    if data[:2] != b"\xff\xd8":
        return None
    i = 2
    while i + 4 <= len(data) and data[i] == 0xFF:
        marker = data[i + 1]
        if marker == 0xFF:
            i += 1
            continue
        length = int.from_bytes(data[i + 2:i + 4], "big")
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            return int.from_bytes(data[i + 7:i + 9], "big"), int.from_bytes(data[i + 5:i + 7], "big")
        i += 2 + length
    return None


def decoded_pixels(data):
    """How many grey pixels ffmpeg gets out of the image; 0 when it cannot decode it."""
    done = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "mjpeg", "-i", "-", "-frames:v", "1",
                           "-f", "rawvideo", "-pix_fmt", "gray", "-"], input=data, capture_output=True, timeout=30)
    return len(done.stdout) if done.returncode == 0 else 0


def command_lines_with(secret):
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if secret and secret.encode() in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers.get("Content-Length", "0"))))
        auth = self.headers.get("Authorization", "")
        token = auth[len("Bearer "):] if auth.startswith("Bearer ") else ""
        jpeg = base64.b64decode(body.pop("jpeg_b64", ""), validate=True)
        size = jpeg_size(jpeg)
        record = {"path": self.path, "authorization": auth, "body": body, "size": size,
                  "decoded_pixels": decoded_pixels(jpeg), "token_in_command_lines": command_lines_with(token)}
        n = len([f for f in os.listdir(FOLDER) if f.startswith("foto-")]) + 1
        with open(os.path.join(FOLDER, "foto-%d.json" % n), "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False)
        try:
            with open(os.path.join(FOLDER, "veredicto.json"), encoding="utf-8") as f:
                answer = f.read().encode("utf-8")
        except OSError:
            answer = json.dumps({"resultado": {"seguir": True}}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def log_message(self, *args):
        pass


def main():
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
