"""The panel's own storage (SQLite in MV_DATA_DIR), password hashing and signed sessions."""
import base64
import hashlib
import hmac
import json
import os
import re
import secrets
import sqlite3
import sys
import time

SESSION_COOKIE = "mv_session"
SESSION_MAX_AGE = 30 * 24 * 3600

_SCHEMA = """
CREATE TABLE IF NOT EXISTS local (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  name TEXT NOT NULL, rubro TEXT NOT NULL, owner_email TEXT NOT NULL, owner_name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS users (
  email TEXT PRIMARY KEY, name TEXT NOT NULL, password_hash TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS cameras (
  slug TEXT PRIMARY KEY, name TEXT NOT NULL, position INTEGER NOT NULL, source_masked TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS counts (
  slug TEXT NOT NULL, hour TEXT NOT NULL, entries INTEGER NOT NULL, PRIMARY KEY (slug, hour));
"""


DB_NAME = "panel.sqlite3"


def data_dir():
    """The panel's folder, for this user only: it holds the password hashes and
    the error log. A folder an older version left open to everyone is closed."""
    folder = os.environ.get("MV_DATA_DIR") or os.path.join(os.getcwd(), "datos")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    _only_for_owner(folder, 0o700)
    return folder


def _only_for_owner(path, mode):
    try:
        if os.stat(path).st_mode & 0o777 != mode:
            os.chmod(path, mode)
    except OSError:
        pass  # not ours to change (another owner, a read-only disk): the open below says what is wrong


def connect():
    path = os.path.join(data_dir(), DB_NAME)
    # Created readable by this user alone before SQLite opens it; SQLite gives its
    # journal files the same mode. What keeps the file from opening is for SQLite
    # to report, in its own words.
    try:
        os.close(os.open(path, os.O_RDWR | os.O_CREAT, 0o600))
    except OSError:
        pass
    if os.path.isfile(path):
        _only_for_owner(path, 0o600)
    con = sqlite3.connect(path, timeout=10)
    con.row_factory = sqlite3.Row
    con.executescript(_SCHEMA)
    return con


# ---- passwords: salted scrypt, never stored or logged in the clear ----------
_N, _R, _P = 2 ** 14, 8, 1


def hash_password(password):
    salt = secrets.token_bytes(16)
    digest = hashlib.scrypt(password.encode("utf-8"), salt=salt, n=_N, r=_R, p=_P, dklen=32)
    return "scrypt$%d$%d$%d$%s$%s" % (_N, _R, _P, salt.hex(), digest.hex())


def check_password(password, stored):
    try:
        kind, n, r, p, salt, digest = stored.split("$")
        if kind != "scrypt":
            return False
        got = hashlib.scrypt(password.encode("utf-8"), salt=bytes.fromhex(salt), n=int(n), r=int(r), p=int(p),
                             dklen=len(bytes.fromhex(digest)))
        return hmac.compare_digest(got.hex(), digest)
    except (ValueError, TypeError):
        return False


# ---- sessions: HMAC-SHA256 over the e-mail and the expiry -------------------
_ephemeral_key = None


def _secret_key():
    global _ephemeral_key
    key = os.environ.get("MV_SECRET_KEY", "")
    if len(key) >= 32:
        return key.encode("utf-8")
    # Never sign with a guessable key: without one, sessions last this process only.
    if _ephemeral_key is None:
        _ephemeral_key = secrets.token_bytes(32)
        print("MV_SECRET_KEY falta o es corta: las sesiones valen solo mientras corre este proceso.",
              file=sys.stderr)
    return _ephemeral_key


def _b64(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def _unb64(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def make_session(email, now=None):
    expires = int(now if now is not None else time.time()) + SESSION_MAX_AGE
    payload = _b64(json.dumps({"e": email, "x": expires}, separators=(",", ":")).encode("utf-8"))
    sig = hmac.new(_secret_key(), payload.encode("ascii"), hashlib.sha256).hexdigest()
    return payload + "." + sig


def session_email(token, now=None):
    """The signed-in e-mail of a valid, unexpired session, else None."""
    if not token or token.count(".") != 1:
        return None
    payload, sig = token.split(".")
    want = hmac.new(_secret_key(), payload.encode("ascii", "replace"), hashlib.sha256).hexdigest()
    if not hmac.compare_digest(want, sig):
        return None
    try:
        data = json.loads(_unb64(payload))
    except ValueError:
        return None
    if int(data.get("x", 0)) < int(now if now is not None else time.time()):
        return None
    return data.get("e")


def normal_email(email):
    return (email or "").strip().lower()


_CREDENTIALS = re.compile(r"([A-Za-z][A-Za-z0-9+.-]*://[^/\s:@]*:)[^/\s@]*@")


def mask_credentials(text):
    return _CREDENTIALS.sub(r"\1***@", text or "")


# ---- reads for the pages ------------------------------------------------------
def user(con, email):
    return con.execute("SELECT email, name FROM users WHERE email = ?", (email,)).fetchone()


def local(con):
    return con.execute("SELECT name, rubro, owner_email, owner_name FROM local WHERE id = 1").fetchone()


def cameras(con):
    return con.execute("SELECT slug, name FROM cameras ORDER BY position").fetchall()


def hourly_counts(con, slug, since_hour):
    return con.execute("SELECT hour, entries FROM counts WHERE slug = ? AND hour >= ? ORDER BY hour",
                       (slug, since_hour)).fetchall()
