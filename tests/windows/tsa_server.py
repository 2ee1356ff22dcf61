#!/usr/bin/env python3
"""A time-stamp authority on loopback for the code-signing test: answers RFC
3161 requests (HTTP POST, application/timestamp-query) with replies made by
`openssl ts -reply` and a throwaway TSA certificate made here.

  tsa_server.py FOLDER     makes FOLDER/tsa.pem (the TSA's certificate, for
                           osslsigncode verify -TSA-CAfile), prints the port
                           it listens on, then serves until killed."""
import http.server
import os
import subprocess
import sys
import tempfile

folder = os.path.abspath(sys.argv[1])
key, cert, conf = (os.path.join(folder, n) for n in ("tsa-key.pem", "tsa.pem", "tsa.cnf"))
with open(conf, "w") as f:
    f.write(f"""[req]
distinguished_name = dn
[dn]
[ext]
extendedKeyUsage = critical,timeStamping
basicConstraints = CA:false
[tsa]
default_tsa = prueba
[prueba]
dir = {folder}
serial = {folder}/tsa.serial
signer_cert = {cert}
signer_key = {key}
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha256, sha1
accuracy = secs:1
ess_cert_id_alg = sha256
""")
with open(os.path.join(folder, "tsa.serial"), "w") as f:
    f.write("01\n")
subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
                "-subj", "/CN=Sellos de prueba", "-config", conf, "-extensions", "ext"], check=True,
               capture_output=True)


class Stamp(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with tempfile.TemporaryDirectory(dir=folder) as work:
            q, r = os.path.join(work, "q.tsq"), os.path.join(work, "r.tsr")
            with open(q, "wb") as f:
                f.write(query)
            done = subprocess.run(["openssl", "ts", "-reply", "-config", conf, "-queryfile", q, "-out", r],
                                  capture_output=True)
            if done.returncode != 0:
                self.send_error(400)
                return
            with open(r, "rb") as f:
                reply = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Stamp)
print(server.server_address[1], flush=True)
server.serve_forever()
