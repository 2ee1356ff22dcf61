#!/usr/bin/env python3
"""The Windows window process (mv-cuentra-window.exe) end to end on the
project's stand-in of the WebView2 runtime (fake_webview_client.cpp), found
through the same registry values as the real runtime. The test plays the app
over the window's standard streams and the web engine over the stand-in's
scripting line: it raises navigations and web messages from chosen documents,
makes the pages' requests, and reads what the program did in return.

Checked: the view is set up as an app's (settings, the bridge only for the
app's origin, the files' filter, its background); only the app's own document
reaches a command or receives an answer or event (the panel, other hosts,
look-alike hosts, about:blank, data:, during and after navigations); the app's
files are served with the security policy and nothing outside their folder; the
session cookie is set, listed and deleted, and a page's cookie reported; a
crashed page reloads and a crashed browser is replaced, on the page it showed;
new windows are refused; hidden, shown and resized, the view follows; the view
is closed when the app lets go. Then the real tray program over the stand-in:
a page's `overview` is answered, the panel gets exactly one back button (none
on /login), a plain link back to the app, and the button brings the app back;
and a copy whose services another account runs says so and runs none, until
that copy lets go.

Run by tests/windows/run.sh inside a virtual X display, in its wine prefix."""
import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_process_test import LIMIT, Failure, Window, poke, windows_path  # noqa: E402

APP = "https://app.mv-cuentra.invalid/"
RUNTIME_KEY = r"HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_VERSION = "120.0.2210.91"


def ok(what):
    print(f"ok   {what}")


def expect(condition, what, detail=""):
    if not condition:
        raise Failure(f"{what}: {detail}" if detail else what)
    ok(what)


class Engine:
    """The stand-in runtime's scripting line."""

    def __init__(self, port_file, limit=LIMIT):
        deadline = time.monotonic() + limit
        while not os.path.exists(port_file):
            if time.monotonic() > deadline:
                raise Failure(f"the stand-in runtime never started ({port_file})")
            time.sleep(0.1)
        port = int(open(port_file).read().strip())
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=LIMIT)
        self.reader = self.sock.makefile("rb")

    def ask(self, what, **fields):
        fields["do"] = what
        self.sock.sendall((json.dumps(fields) + "\n").encode("utf-8"))
        answer = json.loads(self.reader.readline())
        if "error" in answer:
            raise Failure(f"the stand-in refused {fields}: {answer['error']}")
        return answer

    def until(self, what, matches, limit=LIMIT):
        deadline = time.monotonic() + limit
        while True:
            state = self.ask("state")
            if matches(state):
                ok(what)
                return state
            if time.monotonic() > deadline:
                raise Failure(f"{what}: the view is {state}")
            time.sleep(0.1)

    def close(self):
        self.sock.close()


def register_runtime(wine, root):
    """The stand-in where the real runtime's per-user install puts its client library."""
    client = os.path.join(root, RUNTIME_VERSION, "EBWebView", "x64")
    os.makedirs(client, exist_ok=True)
    for key, value in (("pv", RUNTIME_VERSION), ("location", windows_path(root))):
        subprocess.run([wine, "reg", "add", RUNTIME_KEY, "/v", key, "/t", "REG_SZ", "/d", value, "/f"],
                       check=True, capture_output=True, timeout=LIMIT)
    return os.path.join(client, "EmbeddedBrowserWebView.dll")


def unregister_runtime(wine):
    subprocess.run([wine, "reg", "delete", RUNTIME_KEY, "/f"], capture_output=True, timeout=LIMIT)


def answered_by(window, engine, what):
    """Everything the window told the app up to a ping sent now: the messages the
    engine raised before it are handled first, on the same thread."""
    before = len(window.seen)
    window.send({"op": "ping", "id": 4242})
    window.wait_for(what, lambda e: e.get("ev") == "pong" and e.get("id") == 4242)
    return window.seen[before:-1]


def invoke_message(doc, page_id, name, args="{}"):
    return json.dumps({"t": "invoke", "doc": doc, "id": page_id, "name": name, "args": args})


def posts_of(engine):
    return [dict(p, message=json.loads(p["json"])) for p in engine.ask("posts", clear=True)["posts"]]


def window_alone(args, exe, port_file):
    data = os.path.join(args.out, "webview-data")
    os.makedirs(data, exist_ok=True)
    log = os.path.join(args.out, "window-webview.log")
    w = Window(args.wine, exe, data, log)
    try:
        w.send({"op": "cookie_set", "cookie": "mv_session=s3cr3t; Path=/; HttpOnly; SameSite=Lax",
                "origin": "http://127.0.0.1:8000/"})
        w.send({"op": "open", "url": APP})
        w.send({"op": "show"})
        w.wait_for("the app's page loaded", lambda e: e.get("ev") == "loaded" and e.get("url") == APP)
        if any(e.get("ev") == "runtime_missing" for e in w.seen):
            raise Failure(f"the stand-in runtime was not taken: {w.seen}")
        engine = Engine(port_file)
        state = engine.ask("state")

        # An app's window, not a browser.
        expect(state["settings"] == {"IsWebMessageEnabled": True, "AreHostObjectsAllowed": False,
                                     "AreDevToolsEnabled": False, "IsStatusBarEnabled": False,
                                     "IsZoomControlEnabled": False, "AreDefaultContextMenusEnabled": False,
                                     "AreBrowserAcceleratorKeysEnabled": False},
               "settings: messages on; host objects, dev tools, status bar, zoom, menu and browser keys off",
               state["settings"])
        expect(state["filters"] == [APP + "*"], "only the app's origin is served by the program", state["filters"])
        expect(len(state["document_scripts"]) == 1 and
               "location.origin !== 'https://app.mv-cuentra.invalid'" in state["document_scripts"][0],
               "the bridge is added to every document, inert outside the app's origin")
        expect(state["background"] == [0x0c, 0x1a, 0x33], "the pages' night blue behind them while they load")
        expect(state["parent_is_window"] and state["visible"], "the view lives in the shown window")
        calls = engine.ask("calls")["calls"]
        expect(not [c for c in calls if c.startswith("unexpected")], "no call outside the interfaces it declares",
               [c for c in calls if c.startswith("unexpected")])
        expect(calls.index("AddScriptToExecuteOnDocumentCreated") < calls.index("Navigate " + APP),
               "the first page is opened only once the bridge is in place")

        # The session cookie the app keeps, in the view's store.
        def cookie_named(name):
            return [c for c in engine.ask("cookies")["cookies"] if c["name"] == name]
        deadline = time.monotonic() + LIMIT
        while not cookie_named("mv_session") and time.monotonic() < deadline:
            time.sleep(0.1)
        expect(cookie_named("mv_session") == [{"name": "mv_session", "value": "s3cr3t", "domain": "127.0.0.1",
                                               "path": "/", "expires": -1, "http_only": True, "secure": False,
                                               "same_site": 1}],
               "the app's session cookie set for the panel's host", cookie_named("mv_session"))

        # A call from the app's page reaches the app; its answer reaches that page.
        engine.ask("posts", clear=True)
        r = engine.ask("message", source=APP + "index.html", json=invoke_message("d1", 7, "overview"))
        expect(r["delivered"], "the stand-in handed the page's message over")
        call = w.wait_for("the page's call reported to the app", lambda e: e.get("ev") == "invoke")
        expect(call["name"] == "overview" and call["args"] == "{}", "the call's name and arguments", call)
        w.send({"op": "reply", "id": call["id"], "ok": True, "payload": json.dumps({"version": "x"})})
        w.send({"op": "event", "name": "update-available", "payload": "{}"})
        answered_by(w, engine, "reply and event handled")
        posts = posts_of(engine)
        expect([(p["source"], p["message"].get("t"), p["message"].get("doc"), p["message"].get("id")) for p in posts]
               == [(APP, "reply", "d1", 7), (APP, "event", None, None)],
               "the answer (to that document's call) and the event reach the app's page", posts)

        # Nothing else reaches a command.
        hostile = ["http://127.0.0.1:8000/panel/", "http://127.0.0.1:8000/login", "https://evil.example/",
                   "about:blank", "data:text/html,<script>1</script>", "file:///C:/Users/x.html",
                   "https://app.mv-cuentra.invalid.evil.example/", "https://app.mv-cuentra.invalid:8443/",
                   "http://app.mv-cuentra.invalid/", "https://app.mv-cuentra.invalid@evil.example/",
                   "https://x.app.mv-cuentra.invalid/", "https://app.mv-cuentra.invalid", "", "null"]
        for number, source in enumerate(hostile):
            engine.ask("message", source=source, json=invoke_message("h", number, "forget_store"))
        said = answered_by(w, engine, "every hostile message handled")
        expect(not [e for e in said if e.get("ev") == "invoke"], f"none of {len(hostile)} other sources reaches a command",
               said)

        # To the panel: answers and events no longer go anywhere.
        r = engine.ask("message", source=APP, json=invoke_message("d1", 8, "overview"))
        late = w.wait_for("a second call reported", lambda e: e.get("ev") == "invoke" and e["id"] != call["id"])
        engine.ask("navigate", uri="http://127.0.0.1:8000/panel/", user=True)
        w.wait_for("the panel loaded", lambda e: e.get("ev") == "loaded" and e.get("url") ==
                   "http://127.0.0.1:8000/panel/")
        w.send({"op": "reply", "id": late["id"], "ok": True, "payload": "1"})
        w.send({"op": "event", "name": "update-available", "payload": "{}"})
        answered_by(w, engine, "late answer and event handled")
        expect(posts_of(engine) == [], "neither a late answer nor an event reaches the panel")
        # While the way back is under way the panel is still shown: still nothing.
        engine.ask("navigate", uri=APP, user=True, hold=True)
        w.send({"op": "event", "name": "update-available", "payload": "{}"})
        answered_by(w, engine, "an event during the navigation handled")
        expect(posts_of(engine) == [], "nor an event while the panel is still shown")
        engine.ask("commit")
        w.wait_for("back on the app's page", lambda e: e.get("ev") == "loaded" and e.get("url") == APP)
        w.send({"op": "event", "name": "update-available", "payload": "{}"})
        answered_by(w, engine, "an event on the app's page again")
        expect([p["source"] for p in posts_of(engine)] == [APP], "the app's page gets events again")
        # Blank and data: documents shown in the view get nothing either.
        for other in ("about:blank", "data:text/html,<p>x</p>", "https://evil.example/"):
            engine.ask("navigate", uri=other, user=True)
            w.send({"op": "event", "name": "update-available", "payload": "{}"})
            w.send({"op": "reply", "id": late["id"], "ok": True, "payload": "1"})
            answered_by(w, engine, f"an event while {other} is shown")
        expect(posts_of(engine) == [], "about:blank, data: and other hosts get no event or answer")
        engine.ask("navigate", uri=APP, user=True)
        w.wait_for("the app's page once more", lambda e: e.get("ev") == "loaded" and e.get("url") == APP)
        # A link from the app page to a new window: refused.
        expect(engine.ask("new_window", uri="https://evil.example/")["handled"], "no second window for a link")

        # The app's files, with the policy; nothing outside their folder.
        index = engine.ask("request", uri=APP, method="GET")
        expect(index["status"] == 200 and "<html" in index["body"].lower(), "the app's index page served",
               {k: index[k] for k in ("status", "reason", "headers")})
        headers = index["headers"].lower()
        expect("content-security-policy:" in headers and "text/html" in headers,
               "served with its content type and security policy", index["headers"])
        for uri in [APP + "../mv-cuentra.exe", APP + "%2e%2e/mv-cuentra.exe", APP + "%2E%2E%2Fmv-cuentra.exe",
                    APP + "..%5cmv-cuentra.exe", APP + "app/..%2f..%2fmv-cuentra.exe", APP + "C:/windows/win.ini",
                    APP + "%2fwindows/win.ini", APP + "\\\\server\\share\\x", APP + "no-such-file.js"]:
            r = engine.ask("request", uri=uri, method="GET")
            if r.get("status") == 200 or "MZ" in r.get("body", "")[:2]:
                raise Failure(f"{uri} was served: {r}")
        ok("no path leaves the app's folder")
        r = engine.ask("request", uri=APP + "index.html", method="POST")
        expect(r["status"] != 200, "only GET is answered", r)
        expect(engine.ask("request", uri="https://evil.example/", method="GET") == {"filtered": False},
               "other hosts are not the program's to answer")

        # A page's cookie is reported to the app; the app's deletion reaches the store.
        engine.ask("page_cookie", name="panel_pref", value="1", domain="127.0.0.1", path="/")
        engine.ask("navigate", uri="http://127.0.0.1:8000/panel/", user=True)
        added = w.wait_for("a page's cookie reported", lambda e: e.get("ev") == "cookie_added" and
                           e["cookie"].startswith("panel_pref=1"))
        w.send({"op": "cookie_delete", "cookie": "mv_session=; Path=/", "origin": "http://127.0.0.1:8000/"})
        w.wait_for("the deleted session cookie reported", lambda e: e.get("ev") == "cookie_removed" and
                   e["cookie"].startswith("mv_session="))
        expect(not cookie_named("mv_session") and cookie_named("panel_pref"),
               "the session cookie is gone from the store, the page's stays", added)

        # A crashed page is loaded again.
        before = engine.ask("state")["doc"]
        engine.ask("fail", kind=1)
        w.wait_for("the crashed page loaded again", lambda e: e.get("ev") == "loaded" and
                   e.get("url") == "http://127.0.0.1:8000/panel/")
        expect(engine.ask("state")["doc"] == before + 1, "as a new document of the same page")
        # A crashed browser: a new view, on the page it showed, the bridge in place.
        engine.ask("navigate", uri=APP, user=True)
        w.wait_for("on the app's page", lambda e: e.get("ev") == "loaded" and e.get("url") == APP)
        engine.ask("fail", kind=0)
        state = engine.until("a new environment and view after the browser ended",
                             lambda s: s["environments"] == 2 and s["controllers"] == 2 and s["source"] == APP)
        expect(len(state["document_scripts"]) == 1 and state["settings"]["AreDevToolsEnabled"] is False,
               "the new view is set up as the first", state)
        expect(cookie_named("panel_pref") and not cookie_named("mv_session"),
               "the cookie store is the profile's: the same after the browser came back")
        expect(not any(e.get("ev") == "runtime_missing" for e in w.seen), "no runtime message for a browser that "
               "came back")
        engine.ask("message", source=APP, json=invoke_message("d2", 1, "overview"))
        w.wait_for("the new view's page reaches the app",
                   lambda e: e.get("ev") == "invoke" and e["id"] > late["id"])

        # Hidden, shown, resized: the view follows its window.
        w.send({"op": "hide"})
        w.state("hidden", False, False)
        engine.until("the view hidden with its window", lambda s: s["visible"] is False)
        w.send({"op": "show"})
        w.state("shown", True, False)
        state = engine.until("the view shown again", lambda s: s["visible"] is True)
        g = poke(args.wine, os.path.join(args.build, "tests", "windows", "window_poke.exe"), "geometry")
        expect(state["bounds"] == [0, 0, g["client"][0], g["client"][1]], "the view fills the client area",
               (state["bounds"], g))
        poke(args.wine, os.path.join(args.build, "tests", "windows", "window_poke.exe"), "close")
        w.wait_for("the close button reported to the app", lambda e: e.get("ev") == "close")
        engine.close()
        w.end()
        calls = open(port_file + ".calls").read().split("\n")
        expect("Close" in calls, "the view closed when the app let go")
    finally:
        if w.process.poll() is None:
            w.process.kill()


def older_runtime(args, exe, port_file):
    """A runtime without ICoreWebView2Settings3: the rest is set up all the same."""
    os.environ["MV_FAKE_WEBVIEW_OLD_SETTINGS"] = "1"
    data = os.path.join(args.out, "webview-old-data")
    os.makedirs(data, exist_ok=True)
    w = Window(args.wine, exe, data, os.path.join(args.out, "window-webview-old.log"))
    try:
        w.send({"op": "open", "url": APP})
        w.wait_for("the app's page loaded on an older runtime",
                   lambda e: e.get("ev") == "loaded" and e.get("url") == APP)
        engine = Engine(port_file)
        settings = engine.ask("state")["settings"]
        expect(settings["AreBrowserAcceleratorKeysEnabled"] is True and settings["AreDefaultContextMenusEnabled"] is
               False and settings["IsZoomControlEnabled"] is False,
               "an older runtime keeps its keys, everything else is off", settings)
        engine.close()
        w.end()
    finally:
        del os.environ["MV_FAKE_WEBVIEW_OLD_SETTINGS"]
        if w.process.poll() is None:
            w.process.kill()


class TrayApp:
    def __init__(self, args, name, extra_env=None):
        self.log_path = os.path.join(args.out, f"{name}.log")
        env = dict(os.environ, **(extra_env or {}))
        self.process = subprocess.Popen([args.wine, os.path.join(args.build, "mv-cuentra.exe")],
                                        stdin=subprocess.DEVNULL, stdout=open(self.log_path, "wb"),
                                        stderr=subprocess.STDOUT, env=env)
        self.args = args

    def output(self):
        return open(self.log_path, "rb").read().decode("utf-8", "replace")

    def quit(self):
        poke(self.args.wine, os.path.join(self.args.build, "tests", "windows", "window_poke.exe"), "app-close")
        try:
            self.process.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise Failure("the tray program did not end when asked")


def page_call(engine, doc, page_id, name, limit=LIMIT):
    """A call from the app's page, and the answer the page gets."""
    engine.ask("message", source=APP, json=invoke_message(doc, page_id, name))
    deadline = time.monotonic() + limit
    while True:
        for p in engine.ask("posts", clear=False)["posts"]:
            m = json.loads(p["json"])
            if m.get("t") == "reply" and m.get("doc") == doc and m.get("id") == page_id:
                return p, m
        if time.monotonic() > deadline:
            raise Failure(f"no answer to the page's {name}")
        time.sleep(0.1)


def tray_over_runtime(args, port_file):
    planned = []
    app = TrayApp(args, "tray-webview")
    try:
        engine = None
        deadline = time.monotonic() + LIMIT * 2
        while engine is None:
            try:
                engine = Engine(port_file, limit=5)
            except Failure:
                if time.monotonic() > deadline or app.process.poll() is not None:
                    raise Failure(f"the tray program opened no view: {app.output()[-2000:]}")
        engine.until("the tray program's window opens the app's page", lambda s: s.get("source") == APP)
        post, reply = page_call(engine, "t1", 1, "overview")
        payload = json.loads(reply["payload"])
        expect(post["source"] == APP and reply["ok"] and payload.get("locked") is False and
               payload.get("platform") == "windows" and payload.get("elsewhere") is None,
               "the real app answers the page's overview", reply)
        planned = sorted(payload.get("status", {}))
        port = 8000  # a fresh configuration's panel port

        # The panel: one back button, a plain link to the app; none on /login.
        engine.ask("scripts", clear=True)
        for path in ("/panel/", "/login"):
            engine.ask("navigate", uri=f"http://127.0.0.1:{port}{path}", user=True)
            time.sleep(1.5)  # the app's answer to a loaded page comes through its own event loop
        scripts = engine.ask("scripts", clear=True)["scripts"]
        buttons = [s for s in scripts if "mv-app-btn" in s["script"]]
        expect(len(buttons) == 1 and buttons[0]["source"] == f"http://127.0.0.1:{port}/panel/",
               "exactly one back button, on the panel's page and none on /login",
               [(s["source"], s["script"][:60]) for s in scripts])
        expect(f"a.href = {json.dumps(APP)};" in buttons[0]["script"], "the button is a plain link to the app's "
               "address", buttons[0]["script"])
        # The user presses it: the link's navigation, and the app is back.
        r = engine.ask("navigate", uri=APP, user=True)
        expect(not r["cancelled"] and r["source"] == APP, "the button's link brings the app's page back", r)
        post, reply = page_call(engine, "t2", 1, "overview")
        expect(reply["ok"], "and the page reaches the app again")
        engine.close()
        app.quit()
    finally:
        if app.process.poll() is None:
            app.process.kill()
            app.process.wait()

    # Another account's copy holds the services: this one still shows its
    # window, says so, and starts none. With a camera configured, so that a
    # service would run (a stand-in program for the interpreter).
    planned = ["cam:a"]
    config_file = os.path.join(app_data_folder(args.wine), "config.json")
    os.makedirs(os.path.dirname(config_file), exist_ok=True)
    with open(config_file, "w") as f:
        json.dump({"cameras": [{"id": "a", "name": "Entrada", "ip": "127.0.0.1", "port": 554, "path": "/live",
                                "user": "", "rubro": "gimnasio", "enabled": True}],
                   "python": windows_path(os.path.join(args.build, "tests", "windows", "mv_test_child.exe"))}, f)
    holder = subprocess.Popen([args.wine, os.path.join(args.build, "tests", "windows", "services_claim_check.exe"),
                               "hold", "MvCuentraServicios"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        said = holder.stdout.readline().decode().strip()
        expect(said == "held", "another process holds the services' claim", said)
        os.remove(port_file)
        app = TrayApp(args, "tray-webview-elsewhere", {"MV_SERVICES_RETRY_MS": "500"})
        try:
            engine = None
            deadline = time.monotonic() + LIMIT * 2
            while engine is None:
                try:
                    engine = Engine(port_file, limit=5)
                except Failure:
                    if time.monotonic() > deadline or app.process.poll() is not None:
                        raise Failure(f"the second copy opened no view: {app.output()[-2000:]}")
            engine.until("the second copy's window opens the app's page", lambda s: s.get("source") == APP)
            post, reply = page_call(engine, "e1", 1, "overview")
            payload = json.loads(reply["payload"])
            expect(payload.get("elsewhere") == "MV Cuentra ya está funcionando en otra cuenta de esta PC." and
                   payload.get("status") == {}, "its overview says another account runs MV Cuentra, no service "
                   "runs here", {k: payload.get(k) for k in ("elsewhere", "status")})
            expect("No se inician los servicios" in app.output(), "and its log says why")
            # The other account signs out: this copy takes the services over.
            holder.stdin.close()
            holder.wait(timeout=LIMIT)
            deadline = time.monotonic() + LIMIT
            number = 2
            while True:
                post, reply = page_call(engine, "e1", number, "overview")
                payload = json.loads(reply["payload"])
                if payload.get("elsewhere") is None and sorted(payload.get("status", {})) == planned:
                    break
                if time.monotonic() > deadline:
                    raise Failure(f"the services were never taken over: {payload.get('elsewhere')}")
                number += 1
                time.sleep(0.5)
            expect("la otra cuenta dejó los servicios" in app.output(),
                   f"once the other copy lets go, this one takes the services over (runs {planned})")
            engine.close()
            app.quit()
        finally:
            if app.process.poll() is None:
                app.process.kill()
                app.process.wait()
    finally:
        if not holder.stdin.closed:
            holder.stdin.close()
        holder.wait(timeout=LIMIT)
        os.remove(config_file)


def app_data_folder(wine):
    """The app's data folder in the prefix, as a Unix path."""
    roaming = subprocess.run([wine, "cmd", "/c", "echo", "%APPDATA%"], capture_output=True, text=True,
                             timeout=LIMIT).stdout.strip()
    if not roaming.lower().startswith("c:\\"):
        raise Failure(f"no roaming folder in the prefix: {roaming!r}")
    return os.path.join(os.environ["WINEPREFIX"], "drive_c", *roaming[3:].split("\\"), "com.mvdevs.morvask")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--build", required=True, help="build-win")
    parser.add_argument("--out", required=True, help="a scratch folder")
    args = parser.parse_args()
    exe = os.path.join(args.build, "mv-cuentra-window.exe")
    runtime_root = os.path.join(args.out, "fake-webview2")
    port_file = os.path.join(args.out, "fake-webview2.port")
    shutil.copy(os.path.join(args.build, "tests", "windows", "fake-runtime", "with-entry",
                             "EmbeddedBrowserWebView.dll"), register_runtime(args.wine, runtime_root))
    os.environ["MV_FAKE_WEBVIEW_PORT_FILE"] = windows_path(port_file)
    try:
        window_alone(args, exe, port_file)
        for leftover in (port_file, port_file + ".calls"):
            if os.path.exists(leftover):
                os.remove(leftover)
        older_runtime(args, exe, port_file)
        os.remove(port_file)
        tray_over_runtime(args, port_file)
    finally:
        unregister_runtime(args.wine)


if __name__ == "__main__":
    try:
        main()
    except (Failure, subprocess.SubprocessError, OSError, ValueError, KeyError) as e:
        print(f"FAIL {e}")
        for name in ("window-webview.log", "tray-webview.log", "tray-webview-elsewhere.log"):
            path = os.path.join(sys.argv[sys.argv.index("--out") + 1], name) if "--out" in sys.argv else None
            if path and os.path.exists(path):
                print(f"---- {name}:")
                print(open(path, encoding="utf-8", errors="replace").read()[-3000:])
        sys.exit(1)
