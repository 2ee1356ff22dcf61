"""Test streams are public video pages, not streams. A page address is turned
into the address of its live stream the way a user's machine would open it:
with yt-dlp, when it is installed. Other sources pass through unchanged."""
import shutil
import subprocess
import sys

from ._common import fail, mask, popen_kwargs

# Well inside the snapshot's own limit, so ffmpeg still has time for a frame.
LIMIT = 20
NO_TOOL = "No se puede abrir la transmisión de prueba: falta yt-dlp en esta PC."
UNREACHABLE = "No se pudo abrir la transmisión de prueba. Revisá que la PC tenga internet."


def is_page(source):
    return source.startswith(("http://", "https://"))


def stream_of(source):
    """The stream address to hand to ffmpeg; ends the program with a Spanish
    line when a page cannot be resolved."""
    if not is_page(source):
        return source
    program = shutil.which("yt-dlp")
    if not program:
        fail(NO_TOOL)
    cmd = [program, "--ignore-config", "--no-warnings", "--no-playlist", "--socket-timeout", "8",
           "-f", "best[height<=720]/best", "--get-url", source]
    try:
        done = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=LIMIT, **popen_kwargs())
    except subprocess.TimeoutExpired:
        fail(UNREACHABLE)
    lines = [l.strip() for l in done.stdout.decode("utf-8", "replace").splitlines() if l.strip()]
    if done.returncode != 0 or not lines:
        # yt-dlp's own words go first, for whoever reads the log; the last line is ours.
        detail = [l for l in done.stderr.decode("utf-8", "replace").splitlines() if l.strip()]
        if detail:
            print(mask(detail[-1]), file=sys.stderr, flush=True)
        fail(UNREACHABLE)
    return lines[0]
