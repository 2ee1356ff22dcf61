"""Which wine prefix a process runs in. The Windows tests run side by side, each
in a prefix of its own, with the same programs: a process counts for a test only
when it runs in that test's prefix (wine hands WINEPREFIX down to every process
a program starts)."""

import os


def in_prefix(pid, prefix):
    """Whether process `pid` runs in the wine prefix `prefix`; false once it is gone."""
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            environ = f.read().split(b"\0")
    except OSError:
        return False
    want = os.path.realpath(prefix)
    for entry in environ:
        if entry.startswith(b"WINEPREFIX="):
            return os.path.realpath(os.fsdecode(entry[len(b"WINEPREFIX="):])) == want
    return False
