#!/usr/bin/env python3
"""Generates the benchmark payloads (deterministic). The mixed one (about 100 MB): compressible text, executables,
incompressible data, many small files and a few large ones.  Usage: make_payload.py OUTDIR EXE [EXE...]
(the EXE files, the project's own programs, are the seeds of the executables).
The small-files one: 6,000 files of 0.5-8 KiB in 60 folders, mostly text.  Usage: make_payload.py --small OUTDIR"""
import random
import sys
from pathlib import Path

WORDS = ("install wallpaper window desktop folder registry shortcut payload archive script engine module "
         "library thread message option progress complete uninstall service process version update user "
         "system network statistics log file path value setting default product edition").split()
MB = 1 << 20


def text(rng, size):
    lines, total = [], 0
    while total < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 16))) + f" {rng.randint(0, 99999)}\n"
        lines.append(line)
        total += len(line)
    return "".join(lines).encode()[:size]


def summary(out):
    files = [p for p in out.rglob("*") if p.is_file()]
    print(f"payload: {sum(p.stat().st_size for p in files) / MB:.1f} MiB in {len(files)} files")


def small_files(outdir):
    """Many small files: what costs a writer most per byte (a create, a close, a time and attributes each)."""
    rng = random.Random(200)
    out = Path(outdir)
    for i in range(6000):
        folder = out / f"pack{i % 60:02d}"
        folder.mkdir(parents=True, exist_ok=True)
        size = rng.randint(512, 8192)
        data = rng.randbytes(size) if i % 5 == 0 else text(rng, size)
        (folder / f"file{i:04d}.{('txt', 'xml', 'lua', 'dat', 'ini')[i % 5]}").write_bytes(data)
    summary(out)


def main(outdir, *exes):
    if outdir == "--small":
        small_files(*exes)
        return
    rng = random.Random(100)
    out = Path(outdir)
    out.mkdir(parents=True, exist_ok=True)
    for i in range(8):
        (out / "docs" / f"manual-{i}.txt").parent.mkdir(parents=True, exist_ok=True)
        (out / "docs" / f"manual-{i}.txt").write_bytes(text(rng, 4 * MB))
    seeds = [Path(e).read_bytes() for e in exes]
    (out / "bin").mkdir(exist_ok=True)
    for i in range(14):
        data = bytearray(seeds[i % len(seeds)])
        for _ in range(200):  # builds differ a little
            data[rng.randrange(len(data))] = rng.randrange(256)
        (out / "bin" / f"module{i}.{'exe' if i % 2 else 'dll'}").write_bytes(bytes(data))
    (out / "media").mkdir(exist_ok=True)
    for i in range(5):
        (out / "media" / f"clip{i}.bin").write_bytes(rng.randbytes(5 * MB))
    for i in range(4000):
        folder = out / "res" / f"set{i % 40:02d}"
        folder.mkdir(parents=True, exist_ok=True)
        data = text(rng, 2500) if i % 3 else rng.randbytes(2500)
        (folder / f"item{i:04d}.dat").write_bytes(data)
    (out / "large-text.log").write_bytes(text(rng, 10 * MB))
    (out / "large-random.pak").write_bytes(rng.randbytes(10 * MB))
    summary(out)


if __name__ == "__main__":
    main(*sys.argv[1:])
