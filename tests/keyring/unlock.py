"""Unlocks a collection of this D-Bus session's gnome-keyring with its password,
without a prompt (the daemon's own interface for that).
    unlock.py COLLECTION_PATH PASSWORD"""
import sys

from gi.repository import Gio, GLib

collection, password = sys.argv[1], sys.argv[2]
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
name, path = "org.freedesktop.secrets", "/org/freedesktop/secrets"
_, session = bus.call_sync(name, path, "org.freedesktop.Secret.Service", "OpenSession",
                           GLib.Variant("(sv)", ("plain", GLib.Variant("s", ""))), None, 0, 5000, None).unpack()
bus.call_sync(name, path, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
              GLib.Variant("(o(oayays))", (collection, (session, b"", password.encode(), "text/plain"))),
              None, 0, 5000, None)
