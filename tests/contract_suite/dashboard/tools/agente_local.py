#!/usr/bin/env python3
"""The agent script: one JSON object in on standard input, one JSON object as
the last line of standard output; "import-loop" keeps running. Each reply holds
"ok" and only the members the application is promised."""
import json
import os
import sys
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from app import cuenta  # noqa: E402


class Falla(Exception):
    pass


def _text(req, name):
    value = req.get(name)
    if not isinstance(value, str) or not value:
        raise Falla("Falta el dato %s." % name)
    return value


def provision(req):
    for name in ("local_name", "rubro", "owner_email", "owner_name"):
        if not isinstance(req.get(name), str):
            raise Falla("Falta el dato %s." % name)
    password = req.get("password")
    if isinstance(password, str) and password:
        cuenta.save_owner(req["owner_email"], password)
    elif cuenta.owner() is None:
        raise Falla("Falta la clave.")
    return {"ok": True}


def login(req):
    email, password = req.get("email"), req.get("password")
    if not isinstance(email, str) or not isinstance(password, str) or not cuenta.check(email, password):
        raise Falla("Email o clave incorrectos.")
    return {"ok": True, "session": cuenta.make_session(email), "session_max_age": cuenta.SESSION_MAX_AGE}


def sync_cameras(req):
    cams = req.get("cameras")
    if not isinstance(cams, list):
        raise Falla("Falta la lista de cámaras.")
    names = []
    for cam in cams:
        if not isinstance(cam, dict):
            raise Falla("La lista de cámaras no es válida.")
        if not all(isinstance(cam.get(k), str) for k in ("slug", "name", "source")):
            raise Falla("La lista de cámaras no es válida.")
        names.append({"slug": cam["slug"], "name": cam["name"]})  # never the address: it holds a password
    cuenta.save_cameras(names)
    return {"ok": True}


def foto_control(req):
    base = req.get("base_url")
    if not isinstance(base, str) or not base.startswith(("http://", "https://")):
        raise Falla("No hay un servicio de fotos configurado.")
    body = {k: req.get(k) for k in ("cam_id", "cam_nombre", "tomada", "aceptadas", "jpeg_b64")}
    request = urllib.request.Request(base.rstrip("/") + "/api/fotos-control", data=json.dumps(body).encode("utf-8"),
                                     method="POST", headers={"Content-Type": "application/json",
                                                             "Authorization": "Bearer " + _text(req, "token")})
    try:
        with urllib.request.urlopen(request, timeout=30) as resp:
            answer = json.loads(resp.read(1 << 20).decode("utf-8"))
    except urllib.error.HTTPError as e:
        raise Falla("La nube contestó %d." % e.code)
    except (urllib.error.URLError, OSError, ValueError) as e:
        raise Falla("No se pudo mandar la foto (%s)." % getattr(e, "reason", e))
    if not isinstance(answer, dict) or answer.get("error"):
        raise Falla("La nube no tomó la foto: %s" % (answer.get("error") if isinstance(answer, dict) else answer))
    verdict = answer.get("resultado") if isinstance(answer.get("resultado"), dict) else {}
    resultado = {k: verdict[k] for k in ("seguir", "motivo") if k in verdict}
    return {"ok": True, "resultado": resultado}


def import_loop(argv):
    # Keeps running; what it would take from the output folder is its own business.
    every = float(argv[argv.index("--every") + 1]) if "--every" in argv else 120
    while True:
        time.sleep(max(every, 1))


COMMANDS = {"provision": provision, "login": login, "sync-cameras": sync_cameras, "foto-control": foto_control}


def main(argv):
    if argv[:1] == ["import-loop"]:
        return import_loop(argv[1:])
    try:
        if len(argv) != 1 or argv[0] not in COMMANDS:
            raise Falla("Subcomando desconocido.")
        req = json.loads(sys.stdin.buffer.read().decode("utf-8"))
        if not isinstance(req, dict):
            raise Falla("La entrada no es un objeto.")
        reply = COMMANDS[argv[0]](req)
    except Falla as e:
        reply = {"ok": False, "error": str(e)}
    except ValueError:
        reply = {"ok": False, "error": "La entrada no es JSON."}
    print(json.dumps(reply, ensure_ascii=False), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
