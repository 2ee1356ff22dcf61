"""Failures nobody foresaw: whoever reads our output (the supervisor keeps only the
last 40 lines) gets one Spanish line, and the traceback goes to our own log file in
the data folder."""
import os
import time
import traceback

from . import store

LOG_NAME = "errores-panel.log"
_LOG_MAX_BYTES = 1 << 20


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
    """Call inside the except block: keeps the traceback and answers the line."""
    path = keep_traceback(context)
    detail = " ".join((str(exc) or type(exc).__name__).split())
    return store.mask_credentials("%s falló: %s%s" % (what, detail, " (detalle en %s)" % path if path else ""))
