#!/usr/bin/env python3
"""Packs a payload folder the way an installer carries it: 7z, solid LZMA2 with the executable filter, first two
bytes exchanged.  Usage: pack_payload.py FOLDER OUTPUT [7zz options...]"""
import os
import subprocess
import sys
import tempfile


def main(folder, output, *options):
    options = list(options) or ["-m0=LZMA2", "-mx=7", "-ms=on", "-mf=on"]
    with tempfile.TemporaryDirectory() as work:
        archive = os.path.join(work, "payload.7z")
        subprocess.run(["7zz", "a", "-t7z", *options, "-bd", "-bso0", "-bsp0", archive, "*"], cwd=folder, check=True)
        data = bytearray(open(archive, "rb").read())
    data[0], data[1] = data[1], data[0]
    tmp = output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, output)


if __name__ == "__main__":
    main(*sys.argv[1:])
