#!/usr/bin/env python3
"""Packs a payload folder the way an installer carries it: 7z, solid LZMA2 in independent blocks with the executable
filter, first two bytes exchanged.  Usage: pack_payload.py [--plain] FOLDER OUTPUT [7zz options...]
(--plain: the archive as 7zz wrote it, without the exchange; the benchmark packs its payloads so)"""
import os
import subprocess
import sys
import tempfile

# The installer's packing options. LZMA2 is cut into blocks of BLOCK bytes that each start afresh (c=), and the
# window is no larger than a block (d=), so a decoder can decode the blocks of one solid archive in parallel; a
# block of 16 MiB costs little in archive size against one stream (see the extraction benchmark).
BLOCK = "16m"
OPTIONS = [f"-m0=LZMA2:d={BLOCK}:c={BLOCK}", "-mx=7", "-ms=on", "-mf=on"]


def pack(folder, archive, options=None):
    """A 7z of everything in folder, written to archive (replaced)."""
    if os.path.exists(archive):
        os.remove(archive)
    subprocess.run(["7zz", "a", "-t7z", *(options or OPTIONS), "-bd", "-bso0", "-bsp0", os.path.abspath(archive), "*"],
                   cwd=folder, check=True)


def main(*args):
    plain = args[:1] == ("--plain",)
    folder, output, *options = args[1:] if plain else args
    with tempfile.TemporaryDirectory() as work:
        archive = os.path.join(work, "payload.7z")
        pack(folder, archive, options)
        data = bytearray(open(archive, "rb").read())
    if not plain:
        data[0], data[1] = data[1], data[0]
    tmp = output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, output)


if __name__ == "__main__":
    main(*sys.argv[1:])
