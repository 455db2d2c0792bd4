#!/usr/bin/env python3
"""Builds the round-trip fixtures at build time: one source tree (nested and empty folders, empty files, a
read-only file, non-ASCII names, set times) and that tree packed by 7zz with every method the payload may use.
Usage: make_archives.py OUTDIR PE_FILE   (writes OUTDIR/tree and OUTDIR/<method>.7z; PE_FILE, one of the
project's own programs, is the executable the exe filters work on)"""
import os
import random
import shutil
import subprocess
import sys
from pathlib import Path

METHODS = {
    "lzma2-solid": ["-m0=LZMA2", "-ms=on"],
    "lzma2-nonsolid": ["-m0=LZMA2", "-ms=off"],
    "lzma-solid": ["-m0=LZMA", "-ms=on"],
    "ppmd": ["-m0=PPMd", "-ms=on"],
    "bcj-lzma2": ["-mf=BCJ", "-m0=LZMA2", "-ms=on"],
    "bcj2": ["-mf=BCJ2", "-m0=LZMA", "-ms=on"],
    "delta": ["-mf=Delta:4", "-m0=LZMA2", "-ms=off"],
    "stored": ["-m0=Copy", "-ms=off"],
    # Independent LZMA2 parts (decoded on several threads) and the other branch converters.
    "lzma2-blocks": ["-m0=LZMA2:d=1m:c=1m", "-ms=on", "-mmt=4"],
    "bcj2-lzma2": ["-mf=BCJ2", "-m0=LZMA2", "-ms=on"],
    **{f"filter-{name.lower()}": [f"-mf={name}", "-m0=LZMA2", "-ms=on"]
       for name in ("ARM64", "RISCV", "SPARC", "ARMT", "PPC", "IA64", "ARM")},
    "payload-default": ["-m0=LZMA2", "-mx=7", "-ms=on", "-mf=on"],
}


def make_tree(tree, pe_file):
    rng = random.Random(7)
    files = {
        "readme.txt": ("PymInstaller round trip\r\n" * 4000).encode(),
        "a/b/c/deep.txt": b"deep\n" * 100,
        "a/b/c/deep2.txt": b"deep too\n" * 50,
        "a/b/other.txt": b"one level up\n",
        "a/z.txt": b"two levels up\n",
        "zero.bin": b"",
        "readonly.txt": b"do not change me\n",
        "数据/说明.txt": "中文内容\n".encode("utf-8") * 300,
        "Ünïcødé ñame.txt": b"unicode name\n",
        "bin/app.exe": Path(pe_file).read_bytes(),
        "bin/random.dat": bytes(rng.getrandbits(8) for _ in range(200000)),
        "bin/table.bin": b"".join(i.to_bytes(4, "little") for i in range(50000)),
        # Large enough for the block of independent parts to be decoded on several threads.
        "logs/big.log": "".join(f"{rng.randrange(10**6)} install step {rng.choice('abcdef') * rng.randrange(1, 9)}\n"
                                for _ in range(260000)).encode(),
    }
    for rel, data in files.items():
        path = tree / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    (tree / "empty" / "inner_empty").mkdir(parents=True)
    # Times with 100 ns resolution, as the archive stores them.
    for i, path in enumerate(sorted(tree.rglob("*"))):
        stamp = 1600000000_000000000 + i * 86400_123456700
        os.utime(path, ns=(stamp, stamp))
    (tree / "readonly.txt").chmod(0o444)


def main(outdir, pe_file):
    outdir = Path(outdir)
    tree = outdir / "tree"
    if outdir.exists():
        for path in outdir.rglob("*"):
            path.chmod(0o755 if path.is_dir() else 0o644)
        shutil.rmtree(outdir)
    tree.mkdir(parents=True)
    make_tree(tree, pe_file)
    for name, options in METHODS.items():
        level = [] if any(o.startswith("-mx") for o in options) else ["-mx=1"]  # the fastest packing will do
        subprocess.run(["7zz", "a", "-t7z", *options, *level, "-mtc=off", "-mta=off", "-bd", "-bso0", "-bsp0",
                        str(outdir / f"{name}.7z"), "*"], cwd=tree, check=True)
    (outdir / "stamp").write_text("\n".join(METHODS))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
