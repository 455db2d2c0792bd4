#!/usr/bin/env python3
"""Writes the hostile-archive corpus (committed under corpus/): names that leave the destination in every form,
lying sizes, broken structure, cut and flipped archives, and inputs that are no archive at all.
  trav-*  must give status 11 and write nothing;  bad-*  must give a non-zero status;
  dev-*   (device names) and  clash-*  (a file and a folder of one name) are refused the same way;
  keep-*  go over existing files (the journal's cases: two writes of one name, side names taken by others);
  odd-*   must not crash or write outside the destination;  valid.7z  is the base of the mutation test.
Usage: make_corpus.py [OUTDIR]"""
import os
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

from sevenz import archive

TRAVERSALS = {
    "parent": "../evil.txt",
    "parent-deep": "a/../../evil.txt",
    "parent-backslash": "..\\evil.txt",
    "parent-mixed": "a\\..\\..\\evil.txt",
    "parent-dots-spaces": "a/. ./evil.txt",
    "parent-three-dots": ".../evil.txt",
    "absolute-slash": "/evil.txt",
    "absolute-backslash": "\\evil.txt",
    "drive": "C:\\evil.txt",
    "drive-relative": "C:evil.txt",
    "unc": "\\\\127.0.0.1\\c$\\evil.txt",
    "unc-slashes": "//127.0.0.1/c$/evil.txt",
    "device-path": "\\\\?\\C:\\evil.txt",
    "stream": "ok.txt:evil",
}


# Names Windows takes for a device in any component, whatever the extension, case or trailing dots and spaces.
DEVICES = {
    "nul-ext": "dev/NUL.txt",
    "con": "CON",
    "aux-ext": "aux.txt",
    "com1": "COM1",
    "prn": "PRN",
    "nul-dot": "nul.",
    "lpt9-space-ext": "LPT9 .log",
    "conin": "CONIN$",
    "conout-ext": "a/conout$.txt",
    "com-superscript": "COM\u00b9.txt",
    "folder": "Nul.d/x.txt",
}

# A file and a folder of one name, in either order, as Windows compares names.
CLASHES = {
    "file-after-folder": [("same/inner.txt", b"inner"), ("same", b"file")],
    "folder-after-file": [("same", b"file"), ("same/inner.txt", b"inner")],
    "case": [("Same/inner.txt", b"inner"), ("SAME", b"file")],
    "trailing-dot": [("same/inner.txt", b"inner"), ("same.", b"file")],
    "dir-entry-after-file": [("same", b"file"), ("same", None)],
    "file-after-dir-entry": [("same", None), ("same", b"file")],
    "destination-itself": [(".", b"file")],
}


def failing(entries):
    """The entries, then one whose check value does not match: the run fails after writing them."""
    entries = entries + [("boom.txt", b"boom")]
    return archive(entries, crcs=[zlib.crc32(c) for _, c in entries[:-1] if c] + [0x12345678])


def valid_archive(work):
    """A small real archive made by 7zz: LZMA2, solid, two folders and a few files."""
    tree = Path(work) / "tree"
    (tree / "docs" / "deep").mkdir(parents=True)
    (tree / "readme.txt").write_text("PymInstaller mutation base\n" * 20)
    (tree / "docs" / "deep" / "notes.txt").write_text("".join(f"line {i}\n" for i in range(200)))
    (tree / "empty.dat").write_bytes(b"")
    (tree / "data.bin").write_bytes(bytes(range(256)) * 8)
    for path in tree.rglob("*"):
        os.utime(path, ns=(1700000000_000000000, 1700000000_000000000))
    out = Path(work) / "valid.7z"
    subprocess.run(["7zz", "a", "-t7z", "-m0=LZMA2", "-mx=5", "-ms=on", "-mtc=off", "-mta=off", "-bd", "-bso0",
                    "-bsp0", str(out), "*"], cwd=tree, check=True)
    return out.read_bytes()


def main(outdir):
    outdir = Path(outdir)
    outdir.mkdir(parents=True, exist_ok=True)
    for old in outdir.glob("*.7z"):
        old.unlink()
    cases = {}
    for name, entry in TRAVERSALS.items():
        # A harmless first entry, so "nothing written" means the check runs before any file.
        cases[f"trav-{name}"] = archive([("first.txt", b"first"), (entry, b"escaped")])
        cases[f"trav-dir-{name}"] = archive([("first.txt", b"first"), (entry.replace("evil.txt", "evil"), None)])

    for name, entry in DEVICES.items():
        cases[f"dev-{name}"] = archive([("first.txt", b"first"), (entry, b"device")])
    for name, entries in CLASHES.items():
        cases[f"clash-{name}"] = archive([("first.txt", b"first")] + entries)
    cases["keep-twice"] = failing([("keep.txt", b"first write"), ("keep.txt", b"second write")])
    cases["keep-case"] = failing([("keep.txt", b"first write"), ("KEEP.TXT", b"second write")])
    cases["keep-dot"] = failing([("keep.txt", b"first write"), ("keep.txt.", b"second write")])
    cases["keep-failing"] = failing([("keep.txt", b"new")])
    cases["keep-new"] = archive([("keep.txt", b"new")])
    cases["keep-side-entry"] = archive([("keep.txt", b"new"), ("keep.txt.pymold", b"a payload file")])

    payload = b"payload bytes " * 10
    cases["bad-crc-mismatch"] = archive([("a.txt", payload)], crcs=[0x12345678])
    cases["bad-huge-unpack-size"] = archive([("a.txt", payload)], unpack_sizes=[1 << 40])
    cases["bad-unpack-larger-than-pack"] = archive([("a.txt", payload)], unpack_sizes=[len(payload) * 1000])
    cases["bad-huge-pack-size"] = archive([("a.txt", payload)], pack_sizes=[1 << 40])
    cases["bad-huge-file-count"] = archive([("a.txt", payload)], file_count=0x7FFFFFFF)
    cases["bad-not-an-archive"] = b"This is not a 7z archive, only some text.\n" * 4
    cases["bad-empty-input"] = b""
    cases["bad-signature-only"] = b"7z\xbc\xaf\x27\x1c"
    cases["odd-empty-archive"] = archive([])
    cases["odd-empty-block"] = archive([("a.txt", payload)], unpack_sizes=[0], crcs=[0])

    with tempfile.TemporaryDirectory() as work:
        valid = valid_archive(work)
    cases["valid"] = valid
    for cut in (12, 31, 32, len(valid) // 2, len(valid) - 1):
        cases[f"bad-truncated-{cut}"] = valid[:cut]
    for at, name in ((9, "start-header-crc"), (14, "next-header-offset"), (40, "packed-data"),
                     (len(valid) - 3, "next-header")):
        flipped = bytearray(valid)
        flipped[at] ^= 0x10
        cases[f"bad-flipped-{name}"] = bytes(flipped)
    for name, data in cases.items():
        (outdir / f"{name}.7z").write_bytes(data)
    print(f"{len(cases)} archives in {outdir}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent / "corpus")
