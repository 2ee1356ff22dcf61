"""One JPEG still of a stream on standard output; on failure one line on standard error."""
import argparse
import subprocess
import sys


def main(argv):
    p = argparse.ArgumentParser(prog="morvask_hub.snapshot")
    p.add_argument("--source", required=True)
    p.add_argument("--width", type=int, required=True)
    args = p.parse_args(argv)
    cmd = ["ffmpeg", "-nostdin", "-loglevel", "error"]
    if args.source.startswith("rtsp://"):
        cmd += ["-rtsp_flags", "prefer_tcp"]
    cmd += ["-i", args.source, "-frames:v", "1", "-vf", "scale=%d:-2" % args.width,
            "-f", "image2pipe", "-vcodec", "mjpeg", "-"]
    try:
        done = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    except subprocess.TimeoutExpired:
        sys.exit("La cámara no mandó imagen.")
    if done.returncode != 0 or not done.stdout:
        sys.exit("No se pudo sacar una imagen de la cámara.")
    sys.stdout.buffer.write(done.stdout)


if __name__ == "__main__":
    main(sys.argv[1:])
