#!/usr/bin/env python3
"""The counting notice of the Windows app under wine: a camera that never
counts (no interpreter for its agent here), the check and the ten minutes
shortened by their settings and the clock at a daytime hour. The balloon shows
beside the icon in wine's notification area (screenshot to the artifacts).
Wine draws balloons as tooltips and never reports a click on one
(NIN_BALLOONUSERCLICK), so what a click opens is checked on Linux only.

Run by tests/windows/run.sh after tray_test.py, on a display of its own with a
window manager, in its wine prefix."""
import argparse
import glob
import json
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tray_test import LIMIT, App, Tray  # noqa: E402
from window_process_test import Failure  # noqa: E402


def midday_zone():
    n = (time.gmtime().tm_hour - 12 + 24) % 24
    off = n - 24 if n > 12 else n
    return f"MVT{'+' if off >= 0 else ''}{off}"


def balloon(t):
    """A balloon of wine's notification area: a tooltip window wider than the icon."""
    for line in t.tree().splitlines():
        m = re.match(r'\s*(0x[0-9a-f]+) (?:"([^"]*)")?.*\("explorer\.exe" "explorer\.exe"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)', line)
        if m and m.group(2) != "Wine System Tray" and int(m.group(3)) > 120 and int(m.group(4)) > 30:
            return {"id": m.group(1), "w": int(m.group(3)), "h": int(m.group(4)), "x": int(m.group(5)), "y": int(m.group(6))}
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    t = Tray(args)
    os.makedirs(t.artifacts, exist_ok=True)
    roaming = [p for p in glob.glob(os.path.join(os.environ["WINEPREFIX"], "drive_c/users/*/AppData/Roaming"))
               if "/Public/" not in p]
    if not roaming:
        raise Failure("no roaming application-data folder in the prefix")
    data = os.path.join(roaming[0], "com.mvdevs.morvask")
    os.makedirs(data, exist_ok=True)
    config = {"cameras": [{"id": "puerta", "name": "Puerta", "ip": "127.0.0.1", "port": 9, "path": "/stream1",
                           "user": "admin", "brand": None, "rubro": "tienda", "enabled": True, "url": None}]}
    with open(os.path.join(data, "config.json"), "w") as f:
        json.dump(config, f, indent=2)
    os.environ.update({"TZ": midday_zone(), "MV_NOTICE_CHECK_MS": "500", "MV_NOT_COUNTING_NOTICE_SECONDS": "3",
                       "MV_CAMERA_CHECK_MS": "2000"})
    app = App(t, ["--minimized"], "notice")
    try:
        t.icon_shown(LIMIT * 2)
        b = t.wait("the counting notice shows as a balloon beside the icon", lambda: balloon(t), LIMIT)
        time.sleep(1)
        shot = os.path.join(t.artifacts, "notice-windows.png")
        t.x("import", "-window", "root", shot)
        print(f"ok   screenshot {shot}")
        if not b["w"] > 300:
            raise Failure(f"a balloon too narrow for the notice: {b}")
        t.end(app)
    finally:
        app.kill()
        os.remove(os.path.join(data, "config.json"))


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print(f"FAIL {e}")
        sys.exit(1)
