"""One JPEG still of a stream, of the given width, on standard output."""
import argparse
import subprocess
import sys

from ._common import ffmpeg_program, fail, input_args, mask, popen_kwargs
from .page_address import stream_of

# Below the caller's own 40-second limit, so the message arrives before it gives up.
LIMIT = 35


def main(argv):
    p = argparse.ArgumentParser(prog="morvask_hub.snapshot")
    p.add_argument("--source", required=True)
    p.add_argument("--width", type=int, required=True)
    args = p.parse_args(argv)
    if not 16 <= args.width <= 4096:
        fail("El ancho pedido no es válido.", 2)
    ffmpeg = ffmpeg_program()
    if not ffmpeg:
        fail("No se encontró ffmpeg.")
    cmd = [ffmpeg] + input_args(stream_of(args.source)) + ["-frames:v", "1", "-vf", "scale=%d:-2" % args.width,
                                                "-f", "image2pipe", "-vcodec", "mjpeg", "-"]
    try:
        done = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=LIMIT, **popen_kwargs())
    except subprocess.TimeoutExpired:
        fail("La cámara no mandó imagen a tiempo.")
    if done.returncode != 0 or not done.stdout:
        lines = [l for l in done.stderr.decode("utf-8", "replace").splitlines() if l.strip()]
        fail("No se pudo sacar una imagen de la cámara" + (": " + mask(lines[-1]) if lines else "."))
    sys.stdout.buffer.write(done.stdout)
    sys.stdout.buffer.flush()


if __name__ == "__main__":
    main(sys.argv[1:])
