"""The store owner's account and the panel sessions, shared by the web panel and
the agent script: one JSON file in MV_DATA_DIR, sessions signed with MV_SECRET_KEY."""
import base64
import hashlib
import hmac
import json
import os
import secrets
import time

SESSION_COOKIE = "mv_session"
SESSION_MAX_AGE = 7 * 24 * 3600


def _folder():
    folder = os.environ.get("MV_DATA_DIR") or os.path.join(os.getcwd(), "datos")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    return folder


def _file():
    return os.path.join(_folder(), "cuenta.json")


def normal_email(email):
    return email.strip().lower() if isinstance(email, str) else ""


def _hash(password, salt):
    return hashlib.scrypt(password.encode("utf-8"), salt=salt, n=2 ** 14, r=8, p=1, dklen=32)


def save_owner(email, password):
    salt = secrets.token_bytes(16)
    record = {"email": normal_email(email), "salt": salt.hex(), "hash": _hash(password, salt).hex()}
    tmp = _file() + ".tmp"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        json.dump(record, f)
    os.replace(tmp, _file())


def save_cameras(cams):
    with open(os.path.join(_folder(), "camaras.json"), "w", encoding="utf-8") as f:
        json.dump(cams, f, ensure_ascii=False)


def owner():
    try:
        with open(_file(), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def check(email, password):
    record = owner()
    if not record or record.get("email") != normal_email(email):
        return False
    expected = bytes.fromhex(record["hash"])
    return hmac.compare_digest(expected, _hash(password, bytes.fromhex(record["salt"])))


def _key():
    return os.environ.get("MV_SECRET_KEY", "").encode("utf-8")


def _sign(text):
    return hmac.new(_key(), text.encode("utf-8"), hashlib.sha256).hexdigest()


def make_session(email):
    body = base64.urlsafe_b64encode(json.dumps([normal_email(email), int(time.time()) + SESSION_MAX_AGE])
                                    .encode("utf-8")).decode("ascii").rstrip("=")
    return body + "." + _sign(body)


def session_email(value):
    """The e-mail a valid, unexpired session belongs to, or None."""
    if not _key() or not isinstance(value, str) or "." not in value:
        return None
    body, signature = value.rsplit(".", 1)
    if not hmac.compare_digest(_sign(body), signature):
        return None
    try:
        email, until = json.loads(base64.urlsafe_b64decode(body + "=" * (-len(body) % 4)))
    except (ValueError, TypeError):
        return None
    if not isinstance(until, int) or until <= time.time():
        return None
    record = owner()
    return email if record and record.get("email") == email else None
