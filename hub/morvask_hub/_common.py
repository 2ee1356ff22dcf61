"""What the counting agent and the snapshot share: running ffmpeg safely and
keeping credentials out of every line we print."""
import ctypes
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


def input_args(source):
    args = ["-nostdin", "-hide_banner", "-loglevel", "error"]
    if source.startswith("rtsp://") or source.startswith("rtsps://"):
        args += ["-rtsp_transport", "tcp", "-analyzeduration", "500000"]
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
