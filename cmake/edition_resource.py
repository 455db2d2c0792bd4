#!/usr/bin/env python3
"""Writes an edition resource (UTF-16LE "key=value" entries each ended by a NUL, the first "pym-edition=1") and its
SHA-256 digest (32 bytes).  Usage: edition_resource.py OUT DIGEST key=value...
(The builder writes the same format for the editions it makes.)"""
import hashlib
import os
import sys


def main(out, digest, *entries):
    for entry in entries:
        if "=" not in entry or "\0" in entry:
            sys.exit(f"edition_resource.py: bad entry {entry!r}")
    data = "".join(e + "\0" for e in ("pym-edition=1", *entries)).encode("utf-16-le")
    for path, content in ((out, data), (digest, hashlib.sha256(data).digest())):
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(content)
        os.replace(tmp, path)


if __name__ == "__main__":
    main(*sys.argv[1:])
