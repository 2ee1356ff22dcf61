"""What the counting agent and the snapshot share: running ffmpeg safely and
keeping credentials out of every line we print."""
import ctypes
import errno
import os
import re
import shutil
import signal
import sys

_CREDENTIALS = re.compile(r"([A-Za-z][A-Za-z0-9+.-]*://[^/\s:@]*:)[^/\s@]*@")


def mask(text):
    return _CREDENTIALS.sub(r"\1***@", text)


def ffmpeg_program():
    return shutil.which("ffmpeg")


def is_camera_address(source):
    return source.startswith(("rtsp://", "rtsps://"))


# What ffmpeg says when a server will not carry RTP inside the RTSP connection:
# 461 lets ffmpeg itself go on over UDP; others answer the SETUP 400 or 500.
_TRANSPORT_REFUSED = re.compile(r"SETUP failed|Unsupported transport|\b(400|461|500|501)\b|Protocol not supported")


def transport_refused(lines):
    """Whether ffmpeg's last error lines say the camera refused RTP over TCP (and
    not the credentials or the path, which a second try would not change)."""
    # ffmpeg writes "<address>: <what happened>": the address's digits are no status.
    text = " ".join(line.rsplit(": ", 1)[-1] for line in lines[-3:])
    return bool(_TRANSPORT_REFUSED.search(text)) and not re.search(r"\b(401|403|404)\b", text)


def input_args(source, udp=False):
    args = ["-nostdin", "-hide_banner", "-loglevel", "error"]
    if is_camera_address(source):
        # RTP inside the RTSP connection passes firewalls and drops nothing, but
        # some servers refuse it: ffmpeg goes on over UDP after a 461, and the
        # caller asks for UDP itself after any other refusal.
        args += ["-rtsp_transport", "udp"] if udp else ["-rtsp_flags", "prefer_tcp"]
        args += ["-analyzeduration", "500000"]
    elif "://" not in source:
        args += ["-re"]  # a file plays at its own pace, like a camera
    return args + ["-i", source]


def _die_with_parent():
    # ffmpeg must not outlive us, even when we are killed.
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def popen_kwargs():
    return {"preexec_fn": _die_with_parent} if sys.platform.startswith("linux") else {}


def fail(message, code=1):
    print(mask(message), file=sys.stderr, flush=True)
    sys.exit(code)


def _seconds(name, default):
    """A shorter period that a test sets in the environment; anything but a number of
    seconds from half a second to an hour keeps the default."""
    try:
        value = float(os.environ.get(name, ""))
    except ValueError:
        return default
    return value if 0.5 <= value <= 3600 else default


# A camera that keeps its connection open but sends nothing must not look as if
# it were counting: after this long without a frame we give up, and whoever
# supervises us starts us again.
FRAME_LIMIT = _seconds("MV_HUB_FRAME_LIMIT", 15.0)
NO_IMAGE = "La cámara dejó de mandar imagen."
# A camera's own stream sends frames steadily (we take two a second), so a much
# longer gap means it froze: we say so well before FRAME_LIMIT, and the status
# stops claiming that it counts. Said again with the counting line once frames
# come back. Page streams arrive in bursts of whole segments and get no such line.
STALL_NOTICE = _seconds("MV_HUB_STALL_NOTICE", 4.0)
# How often the counts are written (and, after a full disk, tried again).
WRITE_EVERY = _seconds("MV_HUB_WRITE_EVERY", 10.0)
STALLED = "La cámara no manda imagen desde hace %d s; la sigo esperando."

# Said instead of the system's English text whenever a write fails for lack of
# room; the application shows the same sentence.
DISK_FULL = "El disco de esta PC está lleno. Liberá espacio y MV Cuentra sigue solo."
DISK_BACK = "Hay lugar en el disco otra vez: los conteos se guardan de nuevo."
_NO_ROOM = {errno.ENOSPC, getattr(errno, "EDQUOT", errno.ENOSPC)}


def disk_full(exc):
    """Whether an exception is a write that failed for lack of room (Windows' disk-full
    codes arrive as ENOSPC too)."""
    return isinstance(exc, OSError) and exc.errno in _NO_ROOM


LOG_NAME = "errores-hub.log"
_LOG_MAX_BYTES = 1 << 20


def keep_traceback(folder, argv):
    """Appends the current exception's traceback to our own log file in folder (the
    previous file kept once as .1 past 1 MiB); answers its path, or None. Without a
    folder it goes to standard error, ahead of the one line that reports it."""
    import time
    import traceback
    if folder is None:
        print(mask(traceback.format_exc()), file=sys.stderr, end="", flush=True)
        return None
    path = os.path.join(folder, LOG_NAME)
    try:
        os.makedirs(folder, exist_ok=True)
        if os.path.exists(path) and os.path.getsize(path) > _LOG_MAX_BYTES:
            os.replace(path, path + ".1")
        with open(path, "a", encoding="utf-8") as f:
            f.write("%s %s\n%s\n" % (time.strftime("%Y-%m-%dT%H:%M:%S%z"), mask(" ".join(argv)),
                                     mask(traceback.format_exc())))
        return path
    except OSError:
        return None


def run_guarded(body, what, folder, argv):
    """Runs body(); an unforeseen failure ends us with one Spanish line on standard
    error (the supervisor keeps only a few lines) and the traceback in our log."""
    try:
        return body()
    except Exception as e:  # noqa: BLE001 - the last resort of the process
        if disk_full(e):
            # Foreseen, and its traceback would not fit on the disk either.
            fail(DISK_FULL)
        path = keep_traceback(folder, argv)
        where = " (detalle en %s)" % path if path else ""
        detail = " ".join((str(e) or type(e).__name__).split())
        fail("%s falló: %s%s" % (what, detail, where))
