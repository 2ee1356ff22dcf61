#!/usr/bin/env python3
"""The window process's first window on a common store screen: 1366x768 with a
40-pixel taskbar at the bottom (the desktop's work area, _NET_WORKAREA, which
wine takes for the monitor's). The whole frame must show inside the work area:
for a first start, for a remembered place on a monitor that is gone, for a
remembered place partly below the taskbar, and for a first start at 150 %
(where even the window's least size is taller than the work area). Wine draws the frame itself here
(no window manager), as Windows does. Saves a screenshot of the first window.

Run by tests/windows/run.sh on a 1366x768 display of its own, in its wine prefix."""
import argparse
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_process_test import LIMIT, Failure, Window, geometry_until  # noqa: E402

SCREEN = (1366, 768)
WORK = [0, 0, 1366, 728]
X11_KEY = r"HKCU\Software\Wine\X11 Driver"
DESKTOP_KEY = r"HKCU\Control Panel\Desktop"


def restart_wine():
    """Ends this prefix's wine server (and its desktop) and waits for it: the next program starts them anew."""
    server = shutil.which("wineserver") or shutil.which("wineserver64")
    subprocess.run([server, "-k"], capture_output=True, timeout=LIMIT)
    subprocess.run([server, "-w"], capture_output=True, timeout=LIMIT)


def inside(rect, work):
    return work[0] <= rect[0] and work[1] <= rect[1] and rect[2] <= work[2] and rect[3] <= work[3]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--build", required=True, help="build-win")
    parser.add_argument("--out", required=True, help="a scratch folder")
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    exe = os.path.join(args.build, "mv-cuentra-window.exe")
    poker = os.path.join(args.build, "tests", "windows", "window_poke.exe")
    log = os.path.join(args.out, "window-workarea.log")

    # The X server forgets the root window's properties when its last client
    # goes: one stays connected while the test runs.
    keeper = subprocess.Popen(["xprop", "-root", "-spy", "_NET_WORKAREA"], stdout=subprocess.DEVNULL)
    subprocess.run([args.wine, "reg", "add", X11_KEY, "/v", "Managed", "/t", "REG_SZ", "/d", "N",
                    "/f"], check=True, capture_output=True, timeout=LIMIT)
    try:
        time.sleep(0.5)
        subprocess.run(["xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                        ", ".join(map(str, WORK))], check=True, timeout=LIMIT)
        cases = [
            ("a first window", None),
            ("a place on a monitor that is gone", {"width": 1040, "height": 720, "x": 2400, "y": 300,
                                                   "maximized": False}),
            ("a place partly below the taskbar", {"width": 900, "height": 600, "x": 200, "y": 400,
                                                  "maximized": False}),
            # 1366x768 at 150 % is shorter than even the window's least size.
            ("a first window at 150 %", "150 %"),
        ]
        for number, (what, saved) in enumerate(cases):
            if saved == "150 %":
                # The desktop's scale is read when wine's desktop starts.
                subprocess.run([args.wine, "reg", "add", DESKTOP_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                                "144", "/f"], check=True, capture_output=True, timeout=LIMIT)
                restart_wine()
                saved = None
            data = os.path.join(args.out, f"workarea-{number}")
            os.makedirs(data, exist_ok=True)
            if saved:
                with open(os.path.join(data, ".window-state.json"), "w") as f:
                    json.dump({"main": saved}, f)
            w = Window(args.wine, exe, data, log)
            try:
                w.send({"op": "show"})
                w.state(f"{what}: shown", True, False)
                g = geometry_until(args.wine, poker, f"{what}: the monitor's work area is the screen above "
                                   "the taskbar", lambda g: g["visible"] and g["work"] == WORK)
                if not inside(g["rect"], g["work"]):
                    raise Failure(f"{what}: the frame {g['rect']} does not fit the work area {g['work']}")
                print(f"ok   {what}: the whole frame {g['rect']} shows in the work area")
                if saved and saved["height"] == 600 and g["client"] != [900, 600]:
                    raise Failure(f"{what}: a window that fits keeps its size, not {g['client']}")
                if number == 0:
                    # Only as tall as there is room for, and as wide as asked.
                    if g["client"][0] != 1040 or g["rect"][3] - g["rect"][1] != WORK[3] - WORK[1]:
                        raise Failure(f"{what}: not the full width and the work area's height: {g}")
                    print("ok   a first window: 1040 wide, as tall as the work area")
                    time.sleep(1.5)
                    os.makedirs(args.artifacts, exist_ok=True)
                    shot = os.path.join(args.artifacts, "window-1366x768.png")
                    subprocess.run(["import", "-window", "root", shot], check=True, timeout=LIMIT)
                    print(f"ok   screenshot {shot}")
                w.end()
            finally:
                if w.process.poll() is None:
                    w.process.kill()
    finally:
        subprocess.run([args.wine, "reg", "delete", X11_KEY, "/v", "Managed", "/f"], capture_output=True,
                       timeout=LIMIT)
        subprocess.run([args.wine, "reg", "delete", DESKTOP_KEY, "/v", "LogPixels", "/f"], capture_output=True,
                       timeout=LIMIT)
        restart_wine()
        keeper.kill()
        keeper.wait()


if __name__ == "__main__":
    try:
        main()
    except (Failure, subprocess.SubprocessError, OSError, ValueError, KeyError) as e:
        print(f"FAIL {e}")
        sys.exit(1)
