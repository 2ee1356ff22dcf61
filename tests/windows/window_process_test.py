#!/usr/bin/env python3
"""The Windows window process (mv-cuentra-window.exe) under wine, as the app
drives it: JSON lines over its standard streams. Wine has no WebView2 runtime,
so the window must say so (the runtime message, reported to the app once) and
still behave as a window: shown, minimised, restored, hidden, its close button
only reported, its geometry remembered, and ending when the app lets go.

Run by tests/windows/run.sh inside a virtual X display, in its wine prefix.
Saves a screenshot of the runtime message to the artifacts folder."""
import argparse
import json
import os
import queue
import struct
import subprocess
import sys
import threading
import time

LIMIT = 30  # seconds for any one answer from wine; its first window takes a few


class Failure(Exception):
    pass


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def check_executable(exe):
    """A windowed program (no console beside it) carrying the shell's manifest."""
    data = open(exe, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise Failure(f"{exe} is not a PE file")
    subsystem = struct.unpack_from("<H", data, pe + 24 + 68)[0]
    if subsystem != 2:
        raise Failure(f"{exe} has subsystem {subsystem}, not 2 (windows): a console would open beside it")
    start = data.find(b"<assembly")
    end = data.find(b"</assembly>", start)
    if start < 0 or end < 0:
        raise Failure(f"{exe} carries no manifest")
    manifest = data[start:end].decode("utf-8")
    for wanted in ('level="asInvoker"', ">PerMonitorV2<", ">UTF-8<", 'name="Microsoft.Windows.Common-Controls"',
                   'version="6.0.0.0"'):
        if wanted not in manifest:
            raise Failure(f"the manifest lacks {wanted}")
    print("ok   windowed program with the shell's manifest")


class Window:
    """One window process and what it has said so far."""

    def __init__(self, wine, exe, data, log):
        self.events = queue.Queue()
        self.seen = []
        self.log = open(log, "ab")
        self.process = subprocess.Popen([wine, exe, "--data", windows_path(data)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=self.log)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.process.stdout:
            try:
                self.events.put(json.loads(raw))
            except ValueError:
                self.events.put({"unreadable": raw.decode("utf-8", "replace")})
        self.events.put(None)

    def send(self, message):
        line = message if isinstance(message, str) else json.dumps(message)
        self.process.stdin.write((line + "\n").encode("utf-8"))
        self.process.stdin.flush()

    def wait_for(self, what, matches, limit=LIMIT):
        deadline = time.monotonic() + limit
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure(f"no {what} within {limit} s; the window said: {self.seen}")
            try:
                event = self.events.get(timeout=left)
            except queue.Empty:
                continue
            if event is None:
                raise Failure(f"the window ended before {what}; it said: {self.seen}")
            self.seen.append(event)
            if matches(event):
                print(f"ok   {what}")
                return event

    def state(self, what, visible, minimized):
        return self.wait_for(what, lambda e: e.get("ev") == "state" and e.get("visible") == visible
                             and e.get("minimized") == minimized)

    def end(self, limit=LIMIT):
        """Lets go of the window as the app does: closes its input."""
        self.process.stdin.close()
        try:
            code = self.process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise Failure(f"the window did not end within {limit} s of its input closing")
        if code != 0:
            raise Failure(f"the window ended with code {code}")
        print("ok   ends with code 0 when its input closes")
        self.log.close()


def poke(wine, poker, command):
    out = subprocess.run([wine, poker, command], capture_output=True, timeout=LIMIT).stdout
    return json.loads(out.decode("utf-8").strip().splitlines()[-1])


def geometry_until(wine, poker, what, matches, limit=LIMIT):
    deadline = time.monotonic() + limit
    while True:
        g = poke(wine, poker, "geometry")
        if matches(g):
            print(f"ok   {what}")
            return g
        if time.monotonic() > deadline:
            raise Failure(f"{what}: the window is {g}")
        time.sleep(0.2)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--build", required=True, help="build-win")
    parser.add_argument("--out", required=True, help="a scratch folder")
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    exe = os.path.join(args.build, "mv-cuentra-window.exe")
    poker = os.path.join(args.build, "tests", "windows", "window_poke.exe")
    log = os.path.join(args.out, "window.log")

    check_executable(exe)

    # A window that remembers where the user left it, without a WebView2 runtime.
    data = os.path.join(args.out, "window-data")
    os.makedirs(data, exist_ok=True)
    state_file = os.path.join(data, ".window-state.json")
    remembered = {"main": {"width": 800, "height": 600, "x": 40, "y": 30, "maximized": False}}
    with open(state_file, "w") as f:
        json.dump(remembered, f)
    w = Window(args.wine, exe, data, log)
    try:
        w.send({"op": "cookie_set", "cookie": "mv_session=abc; path=/", "origin": "http://127.0.0.1:8000/"})
        w.send({"op": "open", "url": "https://app.mv-cuentra.invalid/"})
        missing = w.wait_for("the missing runtime reported to the app",
                             lambda e: e.get("ev") == "runtime_missing")
        if "WebView2" not in missing.get("detail", ""):
            raise Failure(f"the report does not say what is missing: {missing}")
        w.send({"op": "show"})
        w.state("shown", True, False)
        geometry_until(args.wine, poker, "the remembered size and place, and the window's title",
                       lambda g: g["visible"] and g["client"] == [800, 600] and g["frame"] == [40, 30]
                       and g["title"] == "MV Cuentra · Configuración")
        # Let the message paint, then keep a picture of it.
        time.sleep(1.5)
        os.makedirs(args.artifacts, exist_ok=True)
        shot = os.path.join(args.artifacts, "window-runtime-missing.png")
        subprocess.run(["import", "-window", "root", shot], check=True, timeout=LIMIT)
        print(f"ok   screenshot {shot}")

        w.send({"op": "title", "text": "MV Cuentra"})
        geometry_until(args.wine, poker, "the title the app gives", lambda g: g["title"] == "MV Cuentra")
        w.send({"op": "minimize"})
        w.state("minimised", True, True)
        w.send({"op": "show"})
        w.state("restored", True, False)

        # The close button only asks the app; the window stays until the app answers.
        os.remove(state_file)
        poke(args.wine, poker, "close")
        w.wait_for("the close button reported to the app", lambda e: e.get("ev") == "close")
        geometry_until(args.wine, poker, "still shown after the close button", lambda g: g["visible"])
        with open(state_file) as f:
            saved = json.load(f)
        if saved != remembered:
            raise Failure(f"the geometry kept on closing is {saved}, not {remembered}")
        print("ok   geometry kept on closing, as it was restored")
        w.send({"op": "hide"})
        w.state("hidden (the app's answer to the close button)", False, False)

        # Lines the window cannot use are answered with an error and skipped; it keeps answering.
        w.send("not json")
        w.send({"op": "no-such-order"})
        w.send({"op": "title", "text": 5})
        w.send({"op": "reply", "id": 99, "ok": True, "payload": "null"})
        w.send({"op": "event", "name": "update-available", "payload": "{}"})
        w.send({"op": "run_js", "script": "1", "world": "main"})
        w.send({"op": "show"})
        w.state("shown again after lines it could not use", True, False)
        errors = [e.get("detail") for e in w.seen if e.get("ev") == "error"]
        expected = ["la línea no es un objeto JSON", "orden desconocida: «no-such-order»",
                    "en «title», «text» no es un texto"]
        if errors != expected:
            raise Failure(f"the lines it could not use are answered with {errors}, not {expected}")
        print("ok   each line it could not use answered with an error saying why")
        if sum(1 for e in w.seen if e.get("ev") == "runtime_missing") != 1:
            raise Failure(f"the missing runtime must be reported once: {w.seen}")
        print("ok   the missing runtime reported once")
        w.end()
    finally:
        if w.process.poll() is None:
            w.process.kill()

    # A first start: the default size, kept when the app lets go of a shown window.
    data = os.path.join(args.out, "fresh-data")
    os.makedirs(data, exist_ok=True)
    w = Window(args.wine, exe, data, log)
    try:
        w.send({"op": "show"})
        w.state("a first window shown", True, False)
        geometry_until(args.wine, poker, "the default size, 1040 x 720", lambda g: g["client"] == [1040, 720])
        w.end()
    finally:
        if w.process.poll() is None:
            w.process.kill()
    with open(os.path.join(data, ".window-state.json")) as f:
        saved = json.load(f)["main"]
    if (saved["width"], saved["height"], saved["maximized"]) != (1040, 720, False):
        raise Failure(f"the geometry kept at the end is {saved}")
    print("ok   geometry kept when the app lets go of a shown window")


if __name__ == "__main__":
    try:
        main()
    except (Failure, subprocess.SubprocessError, OSError, ValueError, KeyError) as e:
        print(f"FAIL {e}")
        log = os.path.join(sys.argv[sys.argv.index("--out") + 1], "window.log") if "--out" in sys.argv else None
        if log and os.path.exists(log):
            print("---- the window's standard error:")
            print(open(log, encoding="utf-8", errors="replace").read()[-4000:])
        sys.exit(1)
