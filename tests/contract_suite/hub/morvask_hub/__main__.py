"""Counting agent that says nothing: it keeps running and keeps a file of its
own up to date in the output folder, which is all the application may count on."""
import argparse
import json
import os
import sys
import time


def main(argv):
    p = argparse.ArgumentParser(prog="morvask_hub")
    p.add_argument("--config", required=True)
    p.add_argument("--source", required=True)
    p.add_argument("--camera-id", required=True)
    p.add_argument("--output-dir", required=True)
    p.add_argument("--sin-zonas", action="store_true")
    args = p.parse_args(argv)
    folder = os.path.join(args.output_dir, os.path.basename(args.camera_id))
    os.makedirs(folder, exist_ok=True)
    started = int(time.time())
    while True:
        record = {"camara": args.camera_id, "desde": started, "ahora": int(time.time()),
                  "config": args.config, "sin_zonas": args.sin_zonas}
        tmp = os.path.join(folder, "estado.json.tmp")
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(record, f)
        os.replace(tmp, os.path.join(folder, "estado.json"))
        time.sleep(30)


if __name__ == "__main__":
    main(sys.argv[1:])
