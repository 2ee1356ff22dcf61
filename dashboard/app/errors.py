"""Failures nobody foresaw: whoever reads our output (the supervisor keeps only the
last 40 lines) gets one Spanish line, and the traceback goes to our own log file in
the data folder."""
import errno
import os
import sqlite3
import time
import traceback

from . import store

LOG_NAME = "errores-panel.log"
_LOG_MAX_BYTES = 1 << 20

# Said instead of the system's English text whenever a write fails for lack of
# room; the application shows the same sentence.
DISK_FULL = "El disco de esta PC está lleno. Liberá espacio y MV Cuentra sigue solo."
DISK_BACK = "Hay lugar en el disco otra vez: los conteos se guardan de nuevo."
_NO_ROOM = {errno.ENOSPC, getattr(errno, "EDQUOT", errno.ENOSPC)}
_SQLITE_FULL = 13


def disk_full(exc):
    """A write that failed for lack of room: the system's ENOSPC (Windows' disk-full
    codes arrive as it too) or SQLite's "database or disk is full"."""
    if isinstance(exc, OSError):
        return exc.errno in _NO_ROOM
    if isinstance(exc, sqlite3.Error):
        return getattr(exc, "sqlite_errorcode", None) == _SQLITE_FULL or "disk is full" in str(exc)
    return False


def keep_traceback(context):
    """Appends the current exception's traceback to the log (the previous file kept
    once as .1 past 1 MiB); answers its path, or None when it cannot be written."""
    try:
        path = os.path.join(store.data_dir(), LOG_NAME)
        if os.path.exists(path) and os.path.getsize(path) > _LOG_MAX_BYTES:
            os.replace(path, path + ".1")
        with open(path, "a", encoding="utf-8") as f:
            f.write("%s %s\n%s\n" % (time.strftime("%Y-%m-%dT%H:%M:%S%z"), context,
                                     store.mask_credentials(traceback.format_exc())))
        return path
    except OSError:
        return None


def one_line(what, exc, context):
    """Call inside the except block: keeps the traceback and answers the line. A
    full disk is foreseen: its line says so, and no traceback is kept (it would
    not fit either)."""
    if disk_full(exc):
        return DISK_FULL
    path = keep_traceback(context)
    detail = " ".join((str(exc) or type(exc).__name__).split())
    return store.mask_credentials("%s falló: %s%s" % (what, detail, " (detalle en %s)" % path if path else ""))
