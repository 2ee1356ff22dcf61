#!/usr/bin/env python3
"""The panel's agent: one-shot subcommands (JSON in on stdin, the JSON reply as the
last line of stdout) and the long-running "import-loop"."""
import argparse
import json
import os
import sys
import time
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from app import ajustes, errors, store  # noqa: E402


class AgentError(Exception):
    pass


def _text(obj, name, required=True):
    value = obj.get(name)
    if value is None and not required:
        return None
    if not isinstance(value, str) or (required and not value.strip()):
        raise AgentError("Falta el dato «%s»." % name)
    return value


def provision(req):
    name, rubro = _text(req, "local_name"), _text(req, "rubro")
    email, owner = store.normal_email(_text(req, "owner_email")), _text(req, "owner_name")
    password = _text(req, "password", required=False)
    with store.connect() as con:
        existing = con.execute("SELECT email FROM users WHERE email = ?", (email,)).fetchone()
        if not password and existing is None:
            raise AgentError("Falta la clave del dueño del local.")
        con.execute("INSERT INTO local (id, name, rubro, owner_email, owner_name) VALUES (1, ?, ?, ?, ?) "
                    "ON CONFLICT(id) DO UPDATE SET name = excluded.name, rubro = excluded.rubro, "
                    "owner_email = excluded.owner_email, owner_name = excluded.owner_name",
                    (name, rubro, email, owner))
        if password:
            con.execute("INSERT INTO users (email, name, password_hash) VALUES (?, ?, ?) "
                        "ON CONFLICT(email) DO UPDATE SET name = excluded.name, "
                        "password_hash = excluded.password_hash", (email, owner, store.hash_password(password)))
        else:
            con.execute("UPDATE users SET name = ? WHERE email = ?", (owner, email))
    return {"ok": True}


def login(req):
    email = store.normal_email(req.get("email") if isinstance(req.get("email"), str) else "")
    password = req.get("password") if isinstance(req.get("password"), str) else ""
    with store.connect() as con:
        row = con.execute("SELECT password_hash FROM users WHERE email = ?", (email,)).fetchone()
    if row is None or not store.check_password(password, row["password_hash"]):
        return {"ok": False, "error": "Email o clave incorrectos."}
    return {"ok": True, "session": store.make_session(email), "session_max_age": store.SESSION_MAX_AGE}


def sync_cameras(req):
    cams = req.get("cameras")
    if not isinstance(cams, list):
        raise AgentError("Falta la lista de cámaras.")
    rows = []
    for i, cam in enumerate(cams):
        if not isinstance(cam, dict):
            raise AgentError("La lista de cámaras no es válida.")
        # The address carries the camera's password: keep only a masked copy.
        rows.append((_text(cam, "slug"), _text(cam, "name"), i, store.mask_credentials(_text(cam, "source"))))
    with store.connect() as con:
        con.execute("DELETE FROM cameras")
        con.executemany("INSERT INTO cameras (slug, name, position, source_masked) VALUES (?, ?, ?, ?)", rows)
    return {"ok": True, "cameras": len(rows)}


class _SinRedirecciones(urllib.request.HTTPRedirectHandler):
    # A redirect would carry the device token to another address and turn the
    # photo's POST into a GET: the photo counts as not sent instead.
    def redirect_request(self, *args, **kwargs):
        return None


def foto_control(req):
    """Sends one control photo to the cloud. Only a photo the service took is a
    success; every other outcome is an error, so the application retries it."""
    base_url = req.get("base_url")
    if base_url is not None and not isinstance(base_url, str):
        raise AgentError("La dirección del servicio de fotos no es válida.")
    base_url = (base_url or "").strip() or ajustes.NUBE_FOTOS
    parsed = urllib.parse.urlparse(base_url)
    if parsed.scheme not in ("http", "https") or not parsed.netloc:
        raise AgentError("La dirección del servicio de fotos no es válida.")
    token = _text(req, "token")
    body = {"cam_id": _text(req, "cam_id"), "cam_nombre": _text(req, "cam_nombre", required=False) or "",
            "tomada": _text(req, "tomada"), "aceptadas": _text(req, "aceptadas", required=False) or "",
            "jpeg_b64": _text(req, "jpeg_b64")}
    request = urllib.request.Request(base_url.rstrip("/") + "/api/fotos-control",
                                     data=json.dumps(body).encode("utf-8"), method="POST",
                                     headers={"Content-Type": "application/json",
                                              "Authorization": "Bearer %s" % token})
    opener = urllib.request.build_opener(_SinRedirecciones)
    try:
        with opener.open(request, timeout=30) as resp:
            raw = resp.read(ajustes.NUBE_RESPUESTA_MAX + 1)
    except urllib.error.HTTPError as e:
        raise AgentError("El servicio de fotos respondió %d." % e.code)
    except (urllib.error.URLError, OSError) as e:
        raise AgentError("No se pudo enviar la foto: %s" % getattr(e, "reason", e))
    try:
        if len(raw) > ajustes.NUBE_RESPUESTA_MAX:
            raise ValueError
        answer = json.loads(raw.decode("utf-8"))
    except ValueError:
        raise AgentError("El servicio de fotos respondió algo que no se entiende.")
    if not isinstance(answer, dict):
        raise AgentError("El servicio de fotos respondió algo que no se entiende.")
    # A 200 that carries the service's error did not take the photo.
    error = answer.get("error")
    if error not in (None, False, ""):
        raise AgentError("El servicio de fotos no aceptó la foto: %s" % error if isinstance(error, str)
                         else "El servicio de fotos no aceptó la foto.")
    return {"ok": True, "enviada": True, "resultado": answer.get("resultado")}


def import_once(folder):
    """Takes every camera's hourly counts from the counting agents' output."""
    imported = 0
    try:
        entries = sorted(os.listdir(folder))
    except OSError:
        return 0
    with store.connect() as con:
        for slug in entries:
            path = os.path.join(folder, slug, "conteos.json")
            try:
                with open(path, encoding="utf-8") as f:
                    counts = json.load(f)
            except (OSError, ValueError):
                continue
            if not isinstance(counts, dict):
                continue
            for hour, n in counts.items():
                if isinstance(hour, str) and isinstance(n, int):
                    con.execute("INSERT INTO counts (slug, hour, entries) VALUES (?, ?, ?) ON CONFLICT(slug, hour) "
                                "DO UPDATE SET entries = excluded.entries", (slug, hour, n))
                    imported += 1
    return imported


def import_loop(argv):
    parser = argparse.ArgumentParser(prog="agente_local.py import-loop")
    parser.add_argument("--dir", required=True)
    parser.add_argument("--every", type=float, default=120)
    args = parser.parse_args(argv)
    print("Importando conteos de %s cada %g s." % (args.dir, args.every), flush=True)
    full = False
    while True:
        # A failed round (a full disk, a locked database) is one line; the next round tries again.
        try:
            n = import_once(args.dir)
            if full:
                full = False
                print(errors.DISK_BACK, flush=True)
            if n:
                print("Importados %d registros horarios." % n, flush=True)
        except Exception as e:  # noqa: BLE001
            full = errors.disk_full(e)
            print(errors.one_line("La importación de conteos", e, "import-loop"), file=sys.stderr, flush=True)
        time.sleep(max(args.every, 1))


COMMANDS = {"provision": provision, "login": login, "sync-cameras": sync_cameras, "foto-control": foto_control}


def main(argv):
    if len(argv) >= 1 and argv[0] == "import-loop":
        return import_loop(argv[1:])
    if len(argv) != 1 or argv[0] not in COMMANDS:
        print(json.dumps({"ok": False, "error": "Subcomando desconocido."}))
        return 2
    try:
        req = json.loads(sys.stdin.buffer.read().decode("utf-8"))
        if not isinstance(req, dict):
            raise AgentError("La entrada no es un objeto JSON.")
        reply = COMMANDS[argv[0]](req)
    except AgentError as e:
        reply = {"ok": False, "error": str(e)}
    except ValueError:
        reply = {"ok": False, "error": "La entrada no es JSON válido."}
    except Exception as e:  # noqa: BLE001 - the reply must still be the last line
        reply = {"ok": False, "error": errors.one_line("El agente del panel", e, argv[0])}
    print(json.dumps(reply, ensure_ascii=False), flush=True)
    return 0 if reply.get("ok") else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
