"""The store's web panel: an ASGI app for uvicorn ("app.main:app"), standard library only."""
import html
import ipaddress
import json
import os
import re
import sys
import time
import urllib.parse
from http.cookies import SimpleCookie

from . import errors, store

_SLUG = re.compile(r"^[a-z0-9-]{1,64}$")


def _auth_disabled():
    return os.environ.get("MV_AUTH_DISABLED") == "1"


def _remote_video():
    return os.environ.get("MV_REMOTE_VIDEO") == "1"


def _headers(scope):
    return {k.decode("latin-1").lower(): v.decode("latin-1") for k, v in scope.get("headers", [])}


def _is_remote(scope, headers):
    """A request that came through the tunnel or from outside the store's network."""
    if "cf-connecting-ip" in headers:
        return True
    client = (scope.get("client") or ("127.0.0.1", 0))[0]
    try:
        ip = ipaddress.ip_address(client)
    except ValueError:
        return True
    return not (ip.is_private or ip.is_loopback or ip.is_link_local)


async def _send(send, status, body, content_type="text/html; charset=utf-8", extra=()):
    if isinstance(body, str):
        body = body.encode("utf-8")
    headers = [(b"content-type", content_type.encode()), (b"content-length", str(len(body)).encode()),
               (b"cache-control", b"no-store"), (b"x-content-type-options", b"nosniff")]
    headers += [(k.encode(), v.encode()) for k, v in extra]
    await send({"type": "http.response.start", "status": status, "headers": headers})
    await send({"type": "http.response.body", "body": body})


async def _json(send, status, obj, extra=()):
    await _send(send, status, json.dumps(obj, ensure_ascii=False, separators=(",", ":")), "application/json; charset=utf-8", extra)


async def _redirect(send, where, extra=()):
    await _send(send, 303, "", extra=[("location", where)] + list(extra))


async def _body(receive, limit=64 * 1024):
    data = b""
    while True:
        msg = await receive()
        data += msg.get("body", b"")
        if len(data) > limit:
            return None
        if not msg.get("more_body"):
            return data


def _page(title, content):
    return ("<!doctype html><html lang=\"es-AR\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
            "<title>%s</title><style>body{font-family:system-ui,sans-serif;margin:2rem;max-width:60rem}"
            "table{border-collapse:collapse}td,th{border-bottom:1px solid #ddd;padding:.3rem .8rem;text-align:left}"
            "</style></head><body>%s</body></html>") % (html.escape(title), content)


def _session_user(headers):
    cookie = SimpleCookie()
    try:
        cookie.load(headers.get("cookie", ""))
    except Exception:
        return None
    morsel = cookie.get(store.SESSION_COOKIE)
    email = store.session_email(morsel.value) if morsel else None
    if not email:
        return None
    with store.connect() as con:
        row = store.user(con, email)
    return {"email": row["email"], "name": row["name"]} if row else None


def _login_form(message=""):
    note = "<p role=\"alert\">%s</p>" % html.escape(message) if message else ""
    return _page("Ingresar", "<h1>Ingresá al panel</h1>%s<form method=\"post\" action=\"/login\">"
                 "<p><label>Email <input type=\"email\" name=\"email\" required></label></p>"
                 "<p><label>Clave <input type=\"password\" name=\"password\" required></label></p>"
                 "<p><button>Ingresar</button></p></form>" % note)


def _hour_key(ts):
    return time.strftime("%Y-%m-%dT%H", time.localtime(ts))


def _panel_home(remote, who=None):
    since = _hour_key(time.time() - 23 * 3600)
    with store.connect() as con:
        shop = store.local(con)
        cams = store.cameras(con)
        rows = {c["slug"]: store.hourly_counts(con, c["slug"], since) for c in cams}
    if shop is None:
        return _page("Panel", "<h1>Panel</h1><p>Todavía no hay un local configurado.</p>")
    parts = ["<h1>%s</h1><p>Rubro: %s</p>" % (html.escape(shop["name"]), html.escape(shop["rubro"]))]
    if who:
        parts.append("<p class=\"sesion\">Sesión iniciada: %s (%s)</p>"
                     % (html.escape(who["name"] or ""), html.escape(who["email"])))
    if not cams:
        parts.append("<p>Todavía no hay cámaras.</p>")
    for cam in cams:
        total = sum(r["entries"] for r in rows[cam["slug"]])
        parts.append("<h2><a href=\"/panel/camaras/%s\">%s</a></h2><p>Últimas 24 horas: %d</p>"
                     % (html.escape(cam["slug"]), html.escape(cam["name"]), total))
        parts.append(_counts_table(rows[cam["slug"]]))
    return _page("Panel · " + shop["name"], "".join(parts))


def _counts_table(rows):
    if not rows:
        return "<p>Sin movimiento registrado.</p>"
    body = "".join("<tr><td>%s</td><td>%d</td></tr>" % (html.escape(r["hour"].replace("T", " ") + ":00"),
                                                       r["entries"]) for r in rows)
    return "<table><tr><th>Hora</th><th>Movimientos</th></tr>%s</table>" % body


def _camera_page(slug, remote):
    since = _hour_key(time.time() - 47 * 3600)
    with store.connect() as con:
        cam = con.execute("SELECT slug, name FROM cameras WHERE slug = ?", (slug,)).fetchone()
        rows = store.hourly_counts(con, slug, since) if cam else []
    if cam is None:
        return None
    video = ("<p><img alt=\"Imagen reciente\" src=\"/panel/camaras/%s/imagen\" style=\"max-width:100%%\"></p>"
             % html.escape(slug)) if (not remote or _remote_video()) else \
        "<p>La imagen de la cámara solo se ve desde el local.</p>"
    return _page(cam["name"], "<p><a href=\"/panel/\">Volver</a></p><h1>%s</h1>%s%s"
                 % (html.escape(cam["name"]), video, _counts_table(rows)))


async def _lifespan(receive, send):
    while True:
        msg = await receive()
        if msg["type"] == "lifespan.startup":
            try:
                with store.connect():
                    pass
            except Exception as e:  # noqa: BLE001 - uvicorn prints the message and ends
                await send({"type": "lifespan.startup.failed", "message": errors.one_line("El panel", e, "inicio")})
                return
            await send({"type": "lifespan.startup.complete"})
        elif msg["type"] == "lifespan.shutdown":
            await send({"type": "lifespan.shutdown.complete"})
            return


async def app(scope, receive, send):
    if scope["type"] == "lifespan":
        return await _lifespan(receive, send)
    if scope["type"] != "http":
        return
    started = False

    async def tracked(msg):
        nonlocal started
        started = started or msg["type"] == "http.response.start"
        await send(msg)

    # Left to uvicorn, a failed request would print its whole traceback into the
    # short log the supervisor keeps.
    try:
        await _route(scope, receive, tracked)
    except Exception as e:  # noqa: BLE001
        print(errors.one_line("El panel", e, "%s %s" % (scope["method"], scope["path"])), file=sys.stderr,
              flush=True)
        if not started:
            await _send(send, 500, _page("Error", "<p>Algo falló en el panel. Probá de nuevo en un rato.</p>"))


async def _route(scope, receive, send):
    path, method = scope["path"], scope["method"]
    headers = _headers(scope)

    if path == "/api/health":
        return await _json(send, 200, {"ok": True})
    if path == "/api/me":
        who = _session_user(headers)
        if who is None:
            return await _json(send, 401, {"ok": False, "error": "La sesión no es válida."})
        return await _json(send, 200, {"ok": True, "user": who})
    if path == "/login":
        if method == "POST":
            raw = await _body(receive)
            form = urllib.parse.parse_qs((raw or b"").decode("utf-8", "replace"))
            email = store.normal_email(form.get("email", [""])[0])
            password = form.get("password", [""])[0]
            with store.connect() as con:
                row = con.execute("SELECT password_hash FROM users WHERE email = ?", (email,)).fetchone()
            if row is None or not store.check_password(password, row["password_hash"]):
                return await _send(send, 401, _login_form("Email o clave incorrectos."))
            cookie = "%s=%s; Path=/; Max-Age=%d; HttpOnly; SameSite=Lax" % (
                store.SESSION_COOKIE, store.make_session(email), store.SESSION_MAX_AGE)
            return await _redirect(send, "/panel/", [("set-cookie", cookie)])
        return await _send(send, 200, _login_form())
    if path == "/logout":
        return await _redirect(send, "/login", [("set-cookie", "%s=; Path=/; Max-Age=0" % store.SESSION_COOKIE)])
    if path == "/" or path == "/panel":
        return await _redirect(send, "/panel/")
    if path.startswith("/panel/"):
        if not _auth_disabled() and _session_user(headers) is None:
            return await _redirect(send, "/login")
        remote = _is_remote(scope, headers)
        if path == "/panel/":
            return await _send(send, 200, _panel_home(remote, _session_user(headers)))
        parts = path[len("/panel/"):].strip("/").split("/")
        if len(parts) >= 2 and parts[0] == "camaras" and _SLUG.match(parts[1]):
            if len(parts) == 2:
                page = _camera_page(parts[1], remote)
                if page is not None:
                    return await _send(send, 200, page)
            elif len(parts) == 3 and parts[2] == "imagen":
                if remote and not _remote_video():
                    return await _send(send, 403, _page("Sin imagen", "<p>La imagen de la cámara solo se ve "
                                                                      "desde el local.</p>"))
                image = os.path.join(os.environ.get("MV_HUB_OUTPUT", ""), parts[1], "ultima.jpg")
                try:
                    with open(image, "rb") as f:
                        return await _send(send, 200, f.read(), "image/jpeg")
                except OSError:
                    pass
    return await _send(send, 404, _page("No encontrado", "<p>No existe esa página.</p>"))
