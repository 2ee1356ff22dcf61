"""The smallest web panel the application can live with, as an ASGI app for
uvicorn ("app.main:app"): a health check, the session check and pages under
/panel/. Nothing else is served."""
import json
from http.cookies import SimpleCookie

from . import cuenta


def _cookie(scope, name):
    for key, value in scope.get("headers", []):
        if key.lower() == b"cookie":
            jar = SimpleCookie()
            try:
                jar.load(value.decode("latin-1"))
            except Exception:  # noqa: BLE001 - a broken cookie is no session
                return None
            if name in jar:
                return jar[name].value
    return None


async def _send(send, status, body, content_type):
    data = body.encode("utf-8")
    await send({"type": "http.response.start", "status": status,
                "headers": [(b"content-type", content_type.encode("ascii")),
                            (b"content-length", str(len(data)).encode("ascii")), (b"cache-control", b"no-store")]})
    await send({"type": "http.response.body", "body": data})


async def app(scope, receive, send):
    if scope["type"] == "lifespan":
        while True:
            message = await receive()
            if message["type"] == "lifespan.startup":
                await send({"type": "lifespan.startup.complete"})
            elif message["type"] == "lifespan.shutdown":
                await send({"type": "lifespan.shutdown.complete"})
                return
    if scope["type"] != "http":
        return
    path, method = scope["path"], scope["method"]
    if method != "GET":
        return await _send(send, 405, json.dumps({"error": "Método no permitido."}), "application/json")
    if path == "/api/health":
        return await _send(send, 200, json.dumps({"ok": True}, separators=(",", ":")), "application/json")
    if path == "/api/me":
        email = cuenta.session_email(_cookie(scope, cuenta.SESSION_COOKIE))
        if email is None:
            return await _send(send, 401, json.dumps({"error": "Sin sesión."}), "application/json")
        return await _send(send, 200, json.dumps({"user": {"email": email}}), "application/json")
    if path == "/panel" or path.startswith("/panel/"):
        signed_in = cuenta.session_email(_cookie(scope, cuenta.SESSION_COOKIE)) is not None
        text = "Sesión iniciada." if signed_in else "Sin sesión."
        return await _send(send, 200, "<!doctype html><html lang=\"es-AR\"><head><meta charset=\"utf-8\">"
                           "<title>Panel</title></head><body><h1>Panel</h1><p>%s</p></body></html>" % text,
                           "text/html; charset=utf-8")
    return await _send(send, 404, json.dumps({"error": "No existe."}), "application/json")
