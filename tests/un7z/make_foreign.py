"""Archives made by tools other than the project's packer, generated at test time: names with '\' from bsdtar,
methods the decoder lacks, damaged and cut archives, and blocks larger than one allocation of a 32-bit process."""
import hashlib
import subprocess
from pathlib import Path

SEVENZ = ["7zz", "a", "-t7z", "-mtc=off", "-mta=off", "-bd", "-bso0", "-bsp0"]
MIB = 1 << 20
CHUNK = 64 * 1024


def entries(archive):
    """The entries' properties as 7zz lists them (names stored as they are, separators included)."""
    listing = subprocess.run(["7zz", "l", "-slt", str(archive)], capture_output=True, check=True).stdout
    lines = listing.decode("utf-8", errors="replace").splitlines()
    found = []
    for line in lines[lines.index("-" * 10) + 1:]:
        if line.startswith("Path = "):
            found.append({})
        if " = " in line:
            key, value = line.split(" = ", 1)
            found[-1][key] = value
    return found


def bsdtar(out, files):
    """One archive made by bsdtar over a Linux folder holding `files` (name -> bytes) under their literal names."""
    src = Path(out).with_suffix(".src")
    src.mkdir(parents=True)
    for name, data in files.items():
        (src / name).write_bytes(data)
    subprocess.run(["bsdtar", "--format", "7zip", "-cf", str(out), *files], cwd=src, check=True)
    assert sorted(entry["Path"] for entry in entries(out)) == sorted(files), "bsdtar keeps the names as they are"
    return Path(out)


def sevenz(out, files, options):
    """One archive made by 7zz over `files` (relative name -> bytes) with the given method options."""
    src = Path(out).with_suffix(".src")
    for name, data in files.items():
        (src / name).parent.mkdir(parents=True, exist_ok=True)
        (src / name).write_bytes(data)
    subprocess.run([*SEVENZ, *options, str(out), *files], cwd=src, check=True)
    return Path(out)


def stored_with_flipped_byte(out, name, data):
    """A stored (Copy) archive of one file with its first data byte changed: the file's CRC no longer matches."""
    archive = sevenz(out, {name: data}, ["-m0=Copy"])
    image = bytearray(archive.read_bytes())
    assert image[32:32 + len(data)] == data, "stored data follows the 32-byte start header"
    image[32] ^= 0xFF
    archive.write_bytes(bytes(image))
    return archive


def cut(out, source, keep):
    """The first `keep` bytes of an archive."""
    Path(out).write_bytes(Path(source).read_bytes()[:keep])
    return Path(out)


def pattern_chunks(seed, size):
    """A compressible content, different per seed: a text line repeated, with the chunk's number at every 64 KiB
    (so a chunk out of place changes the digest)."""
    line = f"PymInstaller large block {seed}: the quick brown fox jumps over the lazy dog {seed * 7919}\n".encode()
    filler = (line * (CHUNK // len(line) + 1))
    for offset in range(0, size, CHUNK):
        head = f"[{seed}:{offset // CHUNK}]".encode()
        yield (head + filler)[:min(CHUNK, size - offset)]


def digest(chunks):
    h = hashlib.sha256()
    for chunk in chunks:
        h.update(chunk)
    return h.hexdigest()


def solid_block(out, count, size):
    """`count` files of `size` bytes packed by 7zz as one solid LZMA2 block; returns name -> (size, sha256).
    The sources are removed once packed."""
    src = Path(out).with_suffix(".src")
    src.mkdir(parents=True)
    expected = {}
    for i in range(count):
        name = f"part{i}.txt"
        with open(src / name, "wb") as f:
            for chunk in pattern_chunks(i, size):
                f.write(chunk)
        expected[name] = (size, digest(pattern_chunks(i, size)))
    try:
        subprocess.run([*SEVENZ, "-m0=LZMA2", "-mx=1", "-ms=4g", str(out), *expected], cwd=src,
                       check=True)
    finally:
        for name in expected:
            (src / name).unlink()
        src.rmdir()
    blocks = {entry.get("Block") for entry in entries(out)}
    assert blocks == {"0"}, f"one solid block expected, 7zz made {blocks}"
    return expected


def single_file(out, name, size):
    """One file of `size` bytes packed by 7zz from its standard input (no source on disk); name -> (size, sha256)."""
    packer = subprocess.Popen([*SEVENZ, "-m0=LZMA2", "-mx=1", f"-si{name}", str(out)], stdin=subprocess.PIPE)
    for chunk in pattern_chunks(99, size):
        packer.stdin.write(chunk)
    packer.stdin.close()
    assert packer.wait() == 0
    return {name: (size, digest(pattern_chunks(99, size)))}
