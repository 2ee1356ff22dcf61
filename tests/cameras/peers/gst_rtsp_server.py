#!/usr/bin/python3
"""A real RTSP server for the tests: GStreamer's, with Basic or Digest
authentication (or none, behind another peer that checks it) and one test
stream mounted at each given path.

Prints the bound port on its first line once it accepts connections; runs until
killed. Listens on 127.0.0.1 only (or --address, inside a test's own network
namespace), on a free port unless --port names one (a camera that comes back
after a drop answers on the same port).
"""
import argparse
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--auth", choices=["basic", "digest", "none"], required=True)
    ap.add_argument("--user", default="")
    ap.add_argument("--password", default="")
    ap.add_argument("--path", action="append", required=True)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--address", default="127.0.0.1", help="where to listen (a lab camera: its own address)")
    ap.add_argument("--keyframe-every", type=int, default=0,
                    help="frames between key frames at 25 frames per second (0: the encoder's choice)")
    args = ap.parse_args()

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address(args.address)
    server.set_service(str(args.port))

    factory = GstRtspServer.RTSPMediaFactory()
    if args.keyframe_every > 0:
        factory.set_launch("( videotestsrc is-live=true ! video/x-raw,framerate=25/1 ! x264enc tune=zerolatency "
                           "key-int-max=%d ! rtph264pay name=pay0 pt=96 )" % args.keyframe_every)
    else:
        factory.set_launch("( videotestsrc is-live=true ! x264enc tune=zerolatency ! rtph264pay name=pay0 pt=96 )")
    factory.set_shared(True)
    if args.auth != "none":
        factory.add_role_from_structure(
            Gst.Structure.from_string("camara, media.factory.access=(boolean)true, "
                                      "media.factory.construct=(boolean)true")[0]
        )
    for path in args.path:
        server.get_mount_points().add_factory(path, factory)

    if args.auth != "none":
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, "camara")
        if args.auth == "basic":
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
            auth.add_basic(GstRtspServer.RTSPAuth.make_basic(args.user, args.password), token)
        else:
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
            auth.add_digest(args.user, args.password, token)
        server.set_auth(auth)

    if server.attach(None) == 0:
        sys.exit("no se pudo escuchar")
    print(server.get_bound_port(), flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
