#!/usr/bin/env python3
"""The Windows installer as a user runs it: double-clicked (no /S), under wine
on a virtual display with a window manager, driven with real keys (xdotool),
in a fresh prefix of its own whose user is José. netsh.exe is a stand-in
that records what it is asked (the firewall rule's exact command line).

Checked: the folder page, then the finish page with "Iniciar MV Cuentra"
ticked (saved as installer-finish.png); the inbound rule for the bundled
python.exe is asked for on the Private profile before that page; "Terminar"
starts the real tray program from the installed folder and its first start
leaves the start-at-logon entry with --minimized; an installation whose
elevated step fails (no netsh to run) still reaches the finish page; an
installation over one that has its rule asks for none; the uninstaller
deletes the rule of its folder.

Run by tests/windows/run.sh on a display of its own with openbox."""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from prefix_processes import in_prefix  # noqa: E402

LIMIT = 60  # seconds for wine to do any one thing
TITLE = "Instalar MV Cuentra 0.3.0"
RULE = "MV Cuentra (panel)"


class Failure(Exception):
    pass


failures = []


def check(what, ok, detail=""):
    print(f"{'ok  ' if ok else 'FAIL'} {what}" + (f": {detail}" if detail and not ok else ""))
    if not ok:
        failures.append(what)


def text_of(data):
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("cp1252", "replace")


class Run:
    def __init__(self, args):
        self.wine = args.wine
        self.src = os.path.abspath(args.src)
        self.build = os.path.join(self.src, "build-win")
        self.out = os.path.join(args.out, "interactive")
        self.artifacts = args.artifacts
        os.makedirs(self.out, exist_ok=True)
        os.makedirs(self.artifacts, exist_ok=True)
        self.env = dict(os.environ)
        self.env["WINEPREFIX"] = os.path.join(self.out, "prefix-jose")
        self.env["USER"] = self.env["LOGNAME"] = "José"
        overrides = self.env.get("WINEDLLOVERRIDES", "")
        self.env["WINEDLLOVERRIDES"] = (overrides + ";" if overrides else "") + "netsh.exe=n"
        self.env["MV_TEST_NETSH_LOG"] = "C:\\netsh.log"
        self.prefix = self.env["WINEPREFIX"]
        self.page_exe = os.path.join(self.build, "tests", "windows", "installer_page.exe")

    def wine_run(self, *args, env=None, timeout=LIMIT):
        # Through a file, not a pipe: a wine helper process the call starts
        # (its console, the desktop) can hold a pipe open long after it ends.
        with open(os.path.join(self.out, "wine.out"), "w+b") as out:
            done = subprocess.run([self.wine] + list(args), env=env or self.env, stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=subprocess.DEVNULL, timeout=timeout)
            out.seek(0)
            done.stdout = out.read()
        return done

    def server_wait(self):
        server = shutil.which("wineserver") or shutil.which("wineserver64")
        subprocess.run([server, "-w"], env=self.env, timeout=LIMIT * 2)

    def package(self):
        stand = os.path.join(self.out, "inputs")
        os.makedirs(os.path.join(stand, "python", "Lib"), exist_ok=True)
        child = os.path.join(self.build, "tests", "windows", "mv_test_child.exe")
        shutil.copy(child, os.path.join(stand, "python", "python.exe"))
        shutil.copy(child, os.path.join(stand, "cloudflared.exe"))
        with open(os.path.join(stand, "python", "Lib", "site.py"), "w") as f:
            f.write("# stand-in\n")
        setup = os.path.join(self.out, "mv-cuentra-0.3.0-windows-x86_64-setup.exe")
        done = subprocess.run(["bash", os.path.join(self.src, "scripts", "package"), "--windows", "--version", "0.3.0",
                               "--python", os.path.join(stand, "python"), "--cloudflared",
                               os.path.join(stand, "cloudflared.exe"), "--out", setup],
                              capture_output=True, text=True, timeout=900)
        if done.returncode != 0:
            raise Failure("the installer was not built:\n" + done.stdout + done.stderr)
        return setup

    def boot(self):
        self.wine_run("wineboot", "-i", timeout=LIMIT * 2)
        self.server_wait()
        users = [d for d in os.listdir(os.path.join(self.prefix, "drive_c", "users")) if d != "Public"]
        if users != ["José"]:
            raise Failure(f"the prefix's user is not José: {users}")
        self.profile = os.path.join(self.prefix, "drive_c", "users", "José")
        self.home = os.path.join(self.profile, "AppData", "Local", "Programs", "MV Cuentra")
        self.windows_home = "C:\\users\\José\\AppData\\Local\\Programs\\MV Cuentra"
        self.netsh = os.path.join(self.prefix, "drive_c", "windows", "system32", "netsh.exe")
        self.netsh_log = os.path.join(self.prefix, "drive_c", "netsh.log")

    def stand_in_netsh(self, present=True):
        if present:
            shutil.copy(os.path.join(self.build, "tests", "windows", "netsh_standin.exe"), self.netsh)
        elif os.path.exists(self.netsh):
            os.remove(self.netsh)

    def netsh_calls(self):
        if not os.path.exists(self.netsh_log):
            return []
        with open(self.netsh_log, "rb") as f:
            calls = [text_of(l).strip() for l in f.read().splitlines() if l.strip()]
        os.remove(self.netsh_log)
        return calls

    def page(self):
        done = self.wine_run(self.page_exe, TITLE, timeout=LIMIT)
        lines = text_of(done.stdout).strip().splitlines()
        p = json.loads(lines[-1]) if lines else {"error": "nothing"}
        # As read, without the keyboard accelerators' marks ("&Instalar").
        for key in ("texts", "ticked"):
            if key in p:
                p[key] = [t.replace("&", "").strip() for t in p[key]]
        return p

    def wait_page(self, what, needs, limit=LIMIT):
        deadline = time.monotonic() + limit
        while True:
            p = self.page()
            if "texts" in p and all(n in p["texts"] for n in needs):
                print(f"ok   {what}")
                return p
            if time.monotonic() > deadline:
                self.screenshot("installer-failure.png")
                raise Failure(f"not within {limit} s: {what}; the window shows {p}")
            time.sleep(0.5)

    def x(self, *args):
        return subprocess.run(list(args), capture_output=True, text=True, timeout=LIMIT).stdout

    def window(self):
        deadline = time.monotonic() + LIMIT
        while time.monotonic() < deadline:
            ids = self.x("xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(TITLE)).split()
            if ids:
                return ids[0]
            time.sleep(0.3)
        raise Failure("the installer's window never showed")

    def press_enter(self):
        # The installer reads the keyboard once it has the X focus, as from the user's hand.
        w = self.window()
        self.x("xdotool", "windowactivate", "--sync", w)
        self.x("xdotool", "windowfocus", "--sync", w)
        time.sleep(0.3)
        self.x("xdotool", "key", "Return")

    def screenshot(self, name):
        path = os.path.join(self.artifacts, name)
        self.x("import", "-window", "root", path)
        return path

    def app_pids(self):
        """Processes of the installed tray program in this prefix, by their Windows command line."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    first = text_of(f.read().split(b"\0")[0])
                with open(f"/proc/{entry}/stat") as f:
                    if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                        continue
            except OSError:
                continue
            if first.replace("/", "\\").lower().endswith("\\mv cuentra\\mv-cuentra.exe") and in_prefix(entry, self.prefix):
                found.append(int(entry))
        return found

    def run_key(self):
        """The start-at-logon entry, from an export (UTF-16, not the console's code page)."""
        exported = os.path.join(self.prefix, "drive_c", "run.reg")
        if os.path.exists(exported):
            os.remove(exported)
        self.wine_run("reg", "export", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "C:\\run.reg",
                      "/y")
        if not os.path.exists(exported):
            return None
        with open(exported, "rb") as f:
            text = f.read().decode("utf-16")
        m = re.search(r'^"com\.mvdevs\.morvask"="((?:[^"\\]|\\.)*)"', text, re.M)
        return re.sub(r"\\(.)", r"\1", m.group(1)) if m else None

    def interactive_install(self, setup, shot):
        installer = subprocess.Popen([self.wine, setup], env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.wait_page("the folder page comes first", ["Instalar"])
        self.press_enter()
        finish = self.wait_page("then the finish page", ["Iniciar MV Cuentra", "Terminar"], LIMIT * 2)
        check('"Iniciar MV Cuentra" is ticked', "Iniciar MV Cuentra" in finish["ticked"], str(finish))
        if shot:
            time.sleep(0.5)
            print("     screenshot: " + self.screenshot(shot))
        calls = self.netsh_calls()
        self.press_enter()
        try:
            installer.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            installer.kill()
            raise Failure('"Terminar" did not end the installer')
        return calls

    def main(self, setup):
        self.boot()
        python = self.windows_home + "\\python\\python.exe"
        show = f'advfirewall firewall show rule name="{RULE}" verbose'
        add = f'advfirewall firewall add rule name="{RULE}" dir=in action=allow program="{python}" profile=private'

        # A fresh installation, double-clicked.
        self.stand_in_netsh(True)
        calls = self.interactive_install(setup, "installer-finish.png")
        check("the firewall rule is asked for with netsh's exact arguments", calls == [show, add], str(calls))
        deadline = time.monotonic() + LIMIT
        while not self.app_pids() and time.monotonic() < deadline:
            time.sleep(0.3)
        check('"Terminar" starts the app from the installed folder', bool(self.app_pids()))
        expected = f'"{self.windows_home}\\mv-cuentra.exe" --minimized'
        entry = None
        while time.monotonic() < deadline and entry != expected:
            entry = self.run_key()
            time.sleep(0.3)
        check("  ...whose first start leaves the start-at-logon entry with --minimized", entry == expected,
              f"{entry!r}, not {expected!r}")
        time.sleep(2)
        check("  ...and keeps running", bool(self.app_pids()))

        # Again over it, with the elevated step failing (nothing to run): the
        # installation still ends on its finish page.
        self.stand_in_netsh(False)
        self.interactive_install(setup, None)
        check("an installation whose elevated step fails still finishes", os.path.exists(
            os.path.join(self.home, "mv-cuentra.exe")))

        # Again, silently, with this folder's rule there: nothing is added.
        self.stand_in_netsh(True)
        listing = os.path.join(self.prefix, "drive_c", "reglas.txt")
        with open(listing, "w", encoding="utf-8") as f:
            f.write(f"Nombre de regla:                      {RULE}\r\n"
                    f"Programa:                             {python}\r\n")
        env = dict(self.env, MV_TEST_NETSH_SHOW="C:\\reglas.txt")
        self.wine_run(setup, "/S", env=env, timeout=LIMIT * 2)
        self.server_wait()
        check("an installation over one with its rule asks for no other", self.netsh_calls() == [show])

        # The uninstaller deletes this folder's rule.
        self.wine_run(os.path.join(self.home, "desinstalar.exe"), "/S", env=env, timeout=LIMIT * 2)
        self.server_wait()
        delete = f'advfirewall firewall delete rule name="{RULE}" program="{python}"'
        calls = self.netsh_calls()
        check("the uninstaller deletes the rule of its folder", calls == [show, delete], str(calls))
        check("  ...and the app is gone", not self.app_pids() and not os.path.exists(
            os.path.join(self.home, "mv-cuentra.exe")))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--src", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--artifacts", required=True)
    run = Run(parser.parse_args())
    try:
        run.main(run.package())
    except Failure as e:
        print(f"FAIL {e}")
        failures.append(str(e))
    finally:
        server = shutil.which("wineserver") or shutil.which("wineserver64")
        subprocess.run([server, "-k"], env=run.env, capture_output=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
