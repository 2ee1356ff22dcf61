"""Counting agent: reads one camera with ffmpeg, counts movement per hour and writes
the hourly counts (and a recent still) into the output folder. Exits with one error
line when the stream is lost or sends no frame for FRAME_LIMIT seconds, so that
whoever supervises it starts it again. A full disk does not end it: the counts stay
in memory and are written as soon as there is room."""
import argparse
import collections
import json
import os
import re
import subprocess
import sys
import threading
import time

from ._common import (DISK_BACK, DISK_FULL, FRAME_LIMIT, NO_IMAGE, STALL_NOTICE, STALLED, WRITE_EVERY, disk_full,
                      ffmpeg_program, fail, input_args, mask, popen_kwargs, run_guarded, transport_refused)
from .page_address import stream_of

W, H = 64, 36
_SAFE_ID = re.compile(r"^[A-Za-z0-9_-]{1,64}$")
DEFAULTS = {"umbral": 6.0, "calma": 4}


def read_config(path):
    """Plain "clave: valor" lines; unknown keys are ignored."""
    conf = dict(DEFAULTS)
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.split("#", 1)[0].strip()
                if ":" not in line:
                    continue
                key, value = (p.strip() for p in line.split(":", 1))
                if key in conf:
                    try:
                        conf[key] = type(DEFAULTS[key])(value)
                    except ValueError:
                        pass
    except OSError:
        print("No se encontró la configuración %s: uso los valores por defecto." % os.path.basename(path),
              flush=True)
    return conf


class Counter:
    """Counts one event each time the picture starts moving after being still."""

    def __init__(self, threshold, calm_frames):
        self.threshold, self.calm_frames = threshold, calm_frames
        self.previous, self.moving, self.calm = None, False, 0

    def feed(self, frame):
        counted = False
        if self.previous is not None:
            diff = sum(abs(a - b) for a, b in zip(frame, self.previous)) / len(frame)
            if diff >= self.threshold:
                if not self.moving:
                    counted = True
                self.moving, self.calm = True, 0
            else:
                self.calm += 1
                if self.calm >= self.calm_frames:
                    self.moving = False
        self.previous = frame
        return counted


def write_counts(folder, counts):
    os.makedirs(folder, exist_ok=True)
    tmp = os.path.join(folder, "conteos.json.tmp")
    try:
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(counts, f, sort_keys=True)
    except OSError:
        try:
            os.remove(tmp)  # a partial file only takes room; conteos.json is untouched
        except OSError:
            pass
        raise
    os.replace(tmp, os.path.join(folder, "conteos.json"))


class Saver:
    """Writes the counts. A full disk is said once and the counts stay in memory;
    the next write (every WRITE_EVERY seconds, 10 unless set) tries again and says when there is room again."""

    def __init__(self, folder, say):
        self.folder, self.say, self.full = folder, say, False

    def save(self, counts):
        try:
            write_counts(self.folder, counts)
        except OSError as e:
            if not disk_full(e):
                raise
            if not self.full:
                self.full = True
                self.say(DISK_FULL, sys.stderr)
            return
        if self.full:
            self.full = False
            self.say(DISK_BACK)


def main(argv):
    p = argparse.ArgumentParser(prog="morvask_hub")
    p.add_argument("--config", required=True)
    p.add_argument("--source", required=True)
    p.add_argument("--camera-id", required=True)
    p.add_argument("--output-dir", required=True)
    p.add_argument("--sin-zonas", action="store_true")
    args = p.parse_args(argv)
    if not _SAFE_ID.match(args.camera_id):
        fail("El id de cámara no es válido.", 2)
    run_guarded(lambda: count(args), "El agente de conteo", args.output_dir, argv)


def count(args):
    conf = read_config(args.config)
    folder = os.path.join(args.output_dir, args.camera_id)
    lock = threading.Lock()

    def say(line, stream=sys.stdout):
        # The watchdog speaks too: one whole line at a time, in the order things happened.
        with lock:
            print(line, file=stream, flush=True)

    saver = Saver(folder, say)
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as e:
        if not disk_full(e):
            raise  # a full disk is retried by every write
    try:
        with open(os.path.join(folder, "conteos.json"), encoding="utf-8") as f:
            counts = {k: v for k, v in json.load(f).items() if isinstance(v, int)}
    except (OSError, ValueError, AttributeError):
        counts = {}

    ffmpeg = ffmpeg_program()
    if not ffmpeg:
        fail("No se encontró ffmpeg.")
    still = os.path.join(folder, "ultima.jpg")
    source = stream_of(args.source)

    def command(udp):
        return [ffmpeg] + input_args(source, udp) + [
            "-map", "0:v:0", "-vf", "fps=2,scale=%d:%d,format=gray" % (W, H), "-f", "rawvideo", "-",
            "-map", "0:v:0", "-vf", "fps=1/10,scale=640:-2", "-q:v", "5", "-update", "1", "-y", still]

    counting_line = "Contando en la cámara %s%s." % (args.camera_id, " (sin zonas: plantilla del rubro)"
                                                     if args.sin_zonas else "")
    camera_stream = args.source.startswith(("rtsp://", "rtsps://"))
    frames_state = {"last": time.monotonic(), "counting": False}
    counter = Counter(conf["umbral"], conf["calma"])
    progress = {"last_write": 0.0, "frames": 0}

    def frame_arrived():
        with lock:
            frames_state["last"] = time.monotonic()
            if not frames_state["counting"]:
                # Said only while images arrive, so the log never claims a count that is not happening.
                frames_state["counting"] = True
                print(counting_line, flush=True)

    def read_camera(cmd):
        """One ffmpeg run, until its stream ends; answers its exit code, whether it
        was stopped for sending nothing, its last error lines and whether it could
        not write the still for lack of room."""
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                **popen_kwargs())
        errors = collections.deque(maxlen=5)
        no_room = threading.Event()

        def drain_errors():
            for raw in proc.stderr:
                line = raw.decode("utf-8", "replace").rstrip()
                if "No space left on device" in line:
                    no_room.set()
                    line = DISK_FULL
                errors.append(line)

        # ffmpeg has no read time-out of its own: a camera that stops sending but
        # keeps the connection would leave us waiting forever.
        stalled, finished = threading.Event(), threading.Event()

        def watch():
            while not finished.wait(0.5):
                with lock:
                    gap = time.monotonic() - frames_state["last"]
                    if camera_stream and frames_state["counting"] and gap > STALL_NOTICE:
                        frames_state["counting"] = False
                        print(STALLED % int(gap), flush=True)
                if gap > FRAME_LIMIT:
                    stalled.set()
                    proc.kill()
                    return

        reader = threading.Thread(target=drain_errors, daemon=True)
        watchdog = threading.Thread(target=watch, daemon=True)
        reader.start()
        watchdog.start()
        size = W * H
        ended = False
        try:
            while True:
                frame = proc.stdout.read(size)
                if len(frame) < size:
                    break
                frame_arrived()
                progress["frames"] += 1
                hour = time.strftime("%Y-%m-%dT%H")
                counts.setdefault(hour, 0)
                if counter.feed(frame):
                    counts[hour] += 1
                now = time.monotonic()
                if now - progress["last_write"] >= WRITE_EVERY or progress["frames"] == 1:
                    saver.save(counts)
                    progress["last_write"] = now
            ended = True
        finally:
            finished.set()
            if not ended:  # we are failing: ffmpeg would keep reading the camera
                proc.kill()
            code = proc.wait()
            watchdog.join()
            reader.join(timeout=2)
        return code, stalled.is_set(), list(errors), no_room.is_set()

    udp = False
    while True:
        frames_before = progress["frames"]
        code, stalled, errors, no_room = read_camera(command(udp))
        saver.save(counts)
        if stalled:
            fail(NO_IMAGE)
        if not udp and camera_stream and progress["frames"] == frames_before and transport_refused(errors):
            # A camera that will not send RTP inside its RTSP connection: over UDP, from now on.
            udp = True
            continue
        if not no_room:
            break
        # ffmpeg gives up once it cannot write the still: that is no fault of the
        # camera, and our counts are still in memory. Read it again.
        time.sleep(1)
    detail = (": " + errors[-1]) if errors else ""
    fail("Se perdió la imagen de la cámara %s (ffmpeg terminó con %d)%s" % (args.camera_id, code, mask(detail)))


if __name__ == "__main__":
    main(sys.argv[1:])
