#!/usr/bin/env python3
"""The Windows app (mv-cuentra.exe) under wine, as a user meets it: on a
virtual X display with a window manager, driven with real clicks and keys
(xdotool). Wine has no WebView2 runtime, so its window shows the runtime
message, which the app hears about and lives with.

The notification area is wine's own ("Wine System Tray", shown when no X tray
host runs): the icon is a child window of it that passes clicks to the app as
the taskbar's would. Wine 8's bridge to an X tray host (trayer) docks the icon
2 pixels wide at random, since it sets no size on the window it embeds, and
such an icon is neither drawn nor clickable.

Checked: a windowed program with the shell's manifest; --version; the icon
appears in the tray; a right click opens the menu with exactly its three
items, "Configuración y cámaras" opens the window; --minimized starts no
window process; a second launch hands over (the hidden window comes back) and
ends with 0; a killed window process leaves the app running and a new one
comes at the next show; a lost icon comes back when the taskbar says it was
created again; "Salir (deja de contar)" ends the app and every process of it
within 2 s; eight pairs of launches at the same instant leave exactly one.

Run by tests/windows/run.sh on a display of its own, in its wine prefix. Saves a
screenshot of the open tray menu to the artifacts folder."""
import argparse
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from prefix_processes import in_prefix  # noqa: E402
from window_process_test import Failure, check_executable, poke  # noqa: E402

LIMIT = 30  # seconds for wine to do any one thing; its first windows take a few
QUIT_LIMIT = 2.0
ICON_COLOUR = "#1D2E48"  # the icon's tile
ICON_CELL = 20  # a small icon and its border, one cell per icon in wine's notification area
PAIRS = 8


class App:
    """One launch of mv-cuentra.exe and what it printed."""

    def __init__(self, t, args, name):
        self.log_path = os.path.join(t.out, f"{name}.log")
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen([t.wine, t.exe] + args, stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT)

    def output(self):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def ended(self, limit):
        try:
            return self.process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class Tray:
    def __init__(self, args):
        self.wine = args.wine
        self.build = os.path.abspath(args.build)
        self.exe = os.path.join(self.build, "mv-cuentra.exe")
        self.poker = os.path.join(self.build, "tests", "windows", "window_poke.exe")
        self.out = args.out
        self.artifacts = args.artifacts
        self.names = {"mv-cuentra.exe", "mv-cuentra-window.exe"}
        self.windows_build = self.build.replace("/", "\\").lower()

    def processes(self):
        """Every process of this build's app in this prefix, by name: {pid: name}."""
        found = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    first = f.read().split(b"\0")[0].decode("utf-8", "replace")
                with open(f"/proc/{entry}/stat") as f:
                    if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                        continue
            except OSError:
                continue
            name = re.split(r"[\\/]", first)[-1].lower()
            where = first.replace("/", "\\").lower()
            if name in self.names and self.windows_build in where and in_prefix(entry, os.environ["WINEPREFIX"]):
                found[int(entry)] = name
        return found

    def window_pids(self):
        return [p for p, n in self.processes().items() if n == "mv-cuentra-window.exe"]

    def wait(self, what, check, limit=LIMIT):
        deadline = time.monotonic() + limit
        while True:
            value = check()
            if value:
                print(f"ok   {what}")
                return value
            if time.monotonic() > deadline:
                raise Failure(f"not within {limit} s: {what}")
            time.sleep(0.2)

    def x(self, *args):
        return subprocess.run(list(args), capture_output=True, text=True, timeout=LIMIT).stdout

    def tree(self):
        return self.x("xwininfo", "-root", "-tree")

    def tray_window(self):
        """The X window id of wine's notification area while it is shown, or nothing."""
        ids = self.x("xdotool", "search", "--onlyvisible", "--name", "^Wine System Tray$").split()
        return ids[0] if ids else None

    def icon_place(self):
        """The centre of the app's icon in the notification area, or nothing.
        The app's is the only icon there: the first cell of the area."""
        tray = self.tray_window()
        if not tray:
            return None
        info = self.x("xwininfo", "-id", tray)
        x = re.search(r"Absolute upper-left X:\s+(-?\d+)", info)
        y = re.search(r"Absolute upper-left Y:\s+(-?\d+)", info)
        w = re.search(r"Width:\s+(\d+)", info)
        h = re.search(r"Height:\s+(\d+)", info)
        if not (x and y and w and h) or int(w.group(1)) < ICON_CELL:
            return None
        return int(x.group(1)) + ICON_CELL // 2, int(y.group(1)) + int(h.group(1)) // 2

    def icon_drawn(self):
        """Where the notification area shows the icon's own colour, or nothing."""
        place = self.icon_place()
        if not place:
            return None
        x, y = place
        shot = os.path.join(self.out, "icon.png")
        self.x("import", "-window", "root", "-crop", f"16x16+{x - 8}+{y - 8}", shot)
        return place if ICON_COLOUR in self.x("convert", shot, "txt:-").upper() else None

    def icon_shown(self, limit=LIMIT):
        """Waits for the icon to be in the notification area and drawn."""
        self.wait("the icon is in the notification area", self.icon_place, limit)
        # Kept above the app's window, as the taskbar is (again after each time it was hidden).
        self.x("wmctrl", "-i", "-r", self.tray_window() or "", "-b", "add,above")
        try:
            return self.wait("the icon is drawn", self.icon_drawn, 10)
        except Failure:
            shot = os.path.join(self.artifacts, "tray-failure.png")
            self.x("import", "-window", "root", shot)
            raise Failure(f"the icon is in the notification area but not drawn; the screen then: {shot}")

    def menu_window(self):
        """The open popup menu of the app: its X window id, or nothing."""
        for line in self.tree().splitlines():
            m = re.match(r"\s*(0x[0-9a-f]+) .*\(\"mv-cuentra\.exe\" \"mv-cuentra\.exe\"\)\s+(\d+)x(\d+)", line)
            if m and int(m.group(2)) > 20 and int(m.group(3)) > 20:
                return m.group(1)
        return None

    def open_menu(self, tries=3):
        # Clicked again when no menu came: on a loaded machine the icon can be
        # drawn a moment before it takes clicks, as a user would click again.
        for attempt in range(1, tries + 1):
            x, y = self.icon_shown()
            self.x("xdotool", "mousemove", str(x), str(y), "click", "3")
            try:
                return self.wait("a right click on the icon opens its menu", self.menu_window, 5)
            except Failure:
                if attempt == tries:
                    shot = os.path.join(self.artifacts, "tray-failure.png")
                    self.x("import", "-window", "root", shot)
                    tray = [l for l in self.tree().splitlines() if "explorer.exe" in l
                            or "mv-cuentra" in l and "1x1+" not in l]
                    raise Failure("no menu after a right click at the icon; the screen then: " + shot + "\n" +
                                  "\n".join(tray))

    def choose(self, menu, downs):
        # The menu reads the keyboard once it has the X focus, as it would by the user's hand.
        self.x("xdotool", "windowfocus", menu)
        time.sleep(0.3)
        self.x("xdotool", "key", *(["Down"] * downs), "Return")

    def poke(self, command):
        return poke(self.wine, self.poker, command)

    def window_visible(self):
        g = self.poke("geometry")
        return g.get("visible") and not g.get("minimized")

    def window_hidden(self):
        g = self.poke("geometry")
        return "error" not in g and not g.get("visible")

    def end(self, app):
        """Ends the app as taskkill without /F would (a close request)."""
        self.poke("app-close")
        code = app.ended(LIMIT)
        if code != 0:
            raise Failure(f"the app did not end with 0 on a close request ({code}):\n{app.output()}")
        self.wait("nothing of the app is left", lambda: not self.processes(), 10)


def launch_again(t, name):
    again = App(t, [], name)
    code = again.ended(LIMIT)
    if code != 0:
        again.kill()
        raise Failure(f"a second launch did not hand over and end with 0 ({code}):\n{again.output()}")
    return again


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--build", required=True, help="build-win")
    parser.add_argument("--out", required=True, help="a scratch folder")
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    t = Tray(args)
    os.makedirs(t.artifacts, exist_ok=True)

    if t.processes():
        raise Failure(f"a copy of the app is already running: {t.processes()}")
    check_executable(t.exe)
    version = subprocess.run([t.wine, t.exe, "--version"], capture_output=True, text=True, timeout=LIMIT)
    if version.returncode != 0 or not re.match(r"MV Cuentra \d+\.\d+\.\d+", version.stdout):
        raise Failure(f"--version: {version.returncode} {version.stdout!r}")
    print("ok   --version names the program and ends with 0")

    app = App(t, ["--minimized"], "first")
    try:
        t.icon_shown(LIMIT * 2)
        time.sleep(3)
        if t.window_pids():
            raise Failure("--minimized started a window process")
        print("ok   --minimized starts no window process")

        menu = t.open_menu()
        # The pointer on the first item: the tooltip goes, the menu stays.
        geometry = re.search(r"(\d+)x(\d+)\+(\d+)\+(\d+)", [l for l in t.tree().splitlines() if menu in l][0])
        w, h, mx, my = map(int, geometry.groups())
        t.x("xdotool", "mousemove", str(mx + w // 2), str(my + 10))
        time.sleep(1)
        shot = os.path.join(t.artifacts, "tray-menu.png")
        t.x("import", "-window", "root", shot)
        print(f"ok   screenshot {shot}")
        # Four times down from the first item comes round to the second only when
        # there are exactly three: "Configuración y cámaras" opens the window.
        t.choose(menu, 4)
        t.wait("the menu's second item of three opens the window", t.window_visible)
        if len(t.window_pids()) != 1:
            raise Failure(f"one window process expected: {t.processes()}")
        t.wait("the window says the web view is missing and the app hears it",
               lambda: "la ventana no puede mostrar páginas en esta PC" in app.output())
        if app.process.poll() is not None:
            raise Failure(f"the app ended without its runtime:\n{app.output()}")

        # Closed (hidden), then brought back by a second launch.
        t.poke("close")
        t.wait("the close button hides the window", t.window_hidden)
        launch_again(t, "second")
        print("ok   a second launch hands over and ends with 0")
        t.wait("the running copy shows its window", t.window_visible)

        # The window process killed while hidden: the app stays, the next show starts another.
        t.poke("close")
        t.wait("hidden again", t.window_hidden)
        first_window = t.window_pids()[0]
        os.kill(first_window, 9)
        t.wait("the killed window process is gone", lambda: first_window not in t.window_pids(), 10)
        time.sleep(3)
        if app.process.poll() is not None:
            raise Failure(f"the app ended with its window process:\n{app.output()}")
        if t.window_pids():
            raise Failure("a hidden window that was killed came back by itself")
        print("ok   the app stays up without its window process")
        launch_again(t, "third")
        t.wait("the next show starts a new window process", lambda: t.window_pids() and t.window_visible())

        # Quit from the menu: the app and every process of it end within 2 s.
        time.sleep(1)
        menu = t.open_menu()
        t.choose(menu, 3)
        pressed = time.monotonic()
        while t.processes() and time.monotonic() - pressed < 10:
            time.sleep(0.05)
        took = time.monotonic() - pressed
        code = app.ended(5)
        if code != 0:
            raise Failure(f"quit ended the app with {code}:\n{app.output()}")
        if took > QUIT_LIMIT:
            raise Failure(f"quit took {took:.2f} s for every process to end (left: {t.processes()})")
        print(f"ok   \"Salir (deja de contar)\" ends the app and its window process in {took:.2f} s, with 0")
    finally:
        app.kill()

    # Launches at the same instant: exactly one stays, every time.
    for round_ in range(1, PAIRS + 1):
        pair = [App(t, ["--minimized"], f"pair{round_}-{i}") for i in range(2)]
        try:
            deadline = time.monotonic() + LIMIT * 2
            while all(a.process.poll() is None for a in pair) and time.monotonic() < deadline:
                time.sleep(0.05)
            ended = [a for a in pair if a.process.poll() is not None]
            if len(ended) != 1 or ended[0].process.returncode != 0:
                raise Failure(f"round {round_}: {[a.process.poll() for a in pair]}\n" +
                              "\n".join(a.output() for a in pair))
            survivor = [a for a in pair if a.process.poll() is None][0]
            time.sleep(1.5)
            if survivor.process.poll() is not None:
                raise Failure(f"round {round_}: the first copy ended:\n{survivor.output()}")
            launch_again(t, f"pair{round_}-third")
            if [n for n in t.processes().values()].count("mv-cuentra.exe") != 1:
                raise Failure(f"round {round_}: {t.processes()}")
            t.end(survivor)
        finally:
            for a in pair:
                a.kill()
    print(f"ok   {PAIRS} pairs of launches at the same instant leave exactly one each time")

    # The notification area forgot the icon (Explorer restarted): back at TaskbarCreated, and working.
    app = App(t, ["--minimized"], "explorer-restart")
    try:
        t.wait("the icon is in the notification area", t.icon_place, LIMIT * 2)
        if not t.poke("tray-forget").get("deleted"):
            raise Failure("the icon could not be taken away")
        t.wait("the icon is gone from the notification area", lambda: not t.icon_place(), 10)
        t.poke("taskbar-created")
        t.wait("the icon is back after TaskbarCreated", t.icon_place, 10)
        t.icon_shown()
        time.sleep(1)
        menu = t.open_menu()
        t.x("xdotool", "windowfocus", menu)
        t.x("xdotool", "key", "Escape")
        t.end(app)
    finally:
        app.kill()


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print(f"FAIL {e}")
        sys.exit(1)
