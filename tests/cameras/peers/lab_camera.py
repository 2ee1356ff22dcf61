#!/usr/bin/python3
"""One device of the test lab, run inside its own network namespace: TCP
listeners standing in for RTSP ports, and an ONVIF (WS-Discovery) responder
that answers each Probe with the profile's ProbeMatch datagrams.

Every Probe received is logged as one JSON line (ttl, text) so the tests can
check what was multicast. Writes the --ready file once every socket is bound.
"""
import argparse
import json
import re
import socket
import struct
import threading

GROUP = "239.255.255.250"
ENDPOINT = ["urn:uuid:device"]
IP_RECVTTL = getattr(socket, "IP_RECVTTL", 12)
IP_TTL = getattr(socket, "IP_TTL", 2)


def probe_match(relates_to, xaddrs, scopes, prefix="d", endpoint="urn:uuid:device"):
    scopes_el = f"<{prefix}:Scopes>{scopes}</{prefix}:Scopes>" if scopes is not None else ""
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://www.w3.org/2003/05/soap-envelope" '
        'xmlns:wsa="http://schemas.xmlsoap.org/ws/2004/08/addressing" '
        f'xmlns:{prefix}="http://schemas.xmlsoap.org/ws/2005/04/discovery">'
        "<SOAP-ENV:Header><wsa:MessageID>uuid:5f3a0000-0000-4000-8000-000000000001</wsa:MessageID>"
        f"<wsa:RelatesTo>uuid:{relates_to}</wsa:RelatesTo>"
        "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action></SOAP-ENV:Header>"
        f"<SOAP-ENV:Body><{prefix}:ProbeMatches><{prefix}:ProbeMatch>"
        f"<wsa:EndpointReference><wsa:Address>{endpoint}</wsa:Address></wsa:EndpointReference>"
        f"<{prefix}:Types>dn:NetworkVideoTransmitter</{prefix}:Types>{scopes_el}"
        f"<{prefix}:XAddrs>{xaddrs}</{prefix}:XAddrs><{prefix}:MetadataVersion>1</{prefix}:MetadataVersion>"
        f"</{prefix}:ProbeMatch></{prefix}:ProbeMatches></SOAP-ENV:Body></SOAP-ENV:Envelope>"
    )


# What each profile answers to one Probe, in order.
PROFILES = {
    # A camera that also relays an NVR known only by host name, and sends some noise.
    "hik": lambda ip, rel: [
        "hola, esto no es XML",
        probe_match(rel, "   ", "onvif://www.onvif.org/name/Vacio"),
        probe_match(rel, f"http://{ip}/onvif/device_service",
                    "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/name/HIKVISION "
                    "onvif://www.onvif.org/hardware/DS-2CD2043G2-I onvif://www.onvif.org/mfr/HIKVISION"),
        probe_match(rel, "http://nvr-deposito.local:8080/onvif/device_service",
                    "onvif://www.onvif.org/name/Deposito_NVR", prefix="wsdd"),
    ],
    # No host in its XAddrs: known by the datagram's sender address.
    # One camera, known by its own endpoint reference (--endpoint).
    "camera": lambda ip, rel: [
        probe_match(rel, f"http://{ip}/onvif/device_service",
                    "onvif://www.onvif.org/name/HIKVISION onvif://www.onvif.org/hardware/DS-2CD1023G0E-I",
                    endpoint=ENDPOINT[0]),
    ],
    "dahua": lambda ip, rel: [
        probe_match(rel, "urn:uuid:7a1d-100",
                    "onvif://www.onvif.org/mfr/Dahua onvif://www.onvif.org/hardware/IPC-HFW%201230"),
    ],
}


def tcp_listener(ip, port):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((ip, port))
    s.listen(64)

    def serve():
        while True:
            conn, _ = s.accept()
            conn.close()

    threading.Thread(target=serve, daemon=True).start()


def onvif_responder(ip, profile, log_path):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("", 3702))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(ip)))
    s.setsockopt(socket.IPPROTO_IP, IP_RECVTTL, 1)

    def serve():
        while True:
            data, anc, _, sender = s.recvmsg(65535, 256)
            ttl = None
            for level, kind, value in anc:
                if level == socket.IPPROTO_IP and kind == IP_TTL:
                    ttl = struct.unpack("i", value[:4])[0]
            text = data.decode("utf-8", "replace")
            with open(log_path, "a") as log:
                log.write(json.dumps({"ttl": ttl, "text": text, "from": sender[0]}) + "\n")
            m = re.search(r"<w:MessageID>uuid:([^<]*)</w:MessageID>", text)
            if "Probe" not in text or not m:
                continue
            for answer in PROFILES[profile](ip, m.group(1)):
                s.sendto(answer.encode(), sender)

    threading.Thread(target=serve, daemon=True).start()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ip", required=True)
    ap.add_argument("--tcp", type=int, action="append", default=[])
    ap.add_argument("--onvif", choices=sorted(PROFILES))
    ap.add_argument("--log")
    ap.add_argument("--ready", required=True)
    ap.add_argument("--endpoint", default="urn:uuid:device")
    args = ap.parse_args()
    ENDPOINT[0] = args.endpoint
    for port in args.tcp:
        tcp_listener(args.ip, port)
    if args.onvif:
        onvif_responder(args.ip, args.onvif, args.log)
    open(args.ready, "w").close()
    threading.Event().wait()


if __name__ == "__main__":
    main()
