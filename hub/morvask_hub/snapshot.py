"""One JPEG still of a stream, of the given width, on standard output."""
import argparse
import subprocess
import sys

from ._common import (FRAME_LIMIT, ffmpeg_program, fail, input_args, is_camera_address, mask, popen_kwargs,
                      run_guarded, transport_refused)
from .page_address import stream_of


def main(argv):
    p = argparse.ArgumentParser(prog="morvask_hub.snapshot")
    p.add_argument("--source", required=True)
    p.add_argument("--width", type=int, required=True)
    args = p.parse_args(argv)
    if not 16 <= args.width <= 4096:
        fail("El ancho pedido no es válido.", 2)
    # No folder of ours here: the caller shows only the last line of standard error.
    run_guarded(lambda: take(args), "La captura de imagen", None, argv)


def take(args):
    ffmpeg = ffmpeg_program()
    if not ffmpeg:
        fail("No se encontró ffmpeg.")
    source = stream_of(args.source)

    def grab(udp):
        cmd = [ffmpeg] + input_args(source, udp) + ["-frames:v", "1", "-vf", "scale=%d:-2" % args.width,
                                                     "-f", "image2pipe", "-vcodec", "mjpeg", "-"]
        try:
            done = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=FRAME_LIMIT,
                                  **popen_kwargs())
        except subprocess.TimeoutExpired:
            fail("La cámara no mandó imagen a tiempo.")
        lines = [l for l in done.stderr.decode("utf-8", "replace").splitlines() if l.strip()]
        return done, lines

    done, lines = grab(False)
    if (done.returncode != 0 or not done.stdout) and is_camera_address(source) and transport_refused(lines):
        done, lines = grab(True)
    if done.returncode != 0 or not done.stdout:
        fail("No se pudo sacar una imagen de la cámara" + (": " + mask(lines[-1]) if lines else "."))
    sys.stdout.buffer.write(done.stdout)
    sys.stdout.buffer.flush()


if __name__ == "__main__":
    main(sys.argv[1:])
