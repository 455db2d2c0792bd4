"""Lua_UnCompress7z in file mode over archives of other tools: the trace line naming a failure's cause and entry,
names with '\' as Windows tools store them, and blocks larger than one allocation of a 32-bit process."""
import hashlib
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import PYMSCRIPT, TOOLS, Holder
from helpers import ARCHIVES, SCRIPTS
from winemachine import read_trace

import make_foreign

CORPUS = Path(__file__).resolve().parents[1] / "un7z" / "corpus"
FAILED = "xm Fun:Lua_UnCompress7z, Description: UnCompress failed.!\r\n"
TEXT = "".join(f"line {i} of a small document\r\n" for i in range(300)).encode()
TOOLONG = 900  # seconds for an extraction of gigabytes under Wine


def command(prefix, archive, dest, trace):
    return [TOOLS / "tracecap.exe", prefix.win_path(trace), "--", prefix.win_path(PYMSCRIPT), "--report=stderr",
            prefix.win_path(SCRIPTS / "extract.lua"), prefix.win_path(archive), prefix.win_path(dest)]


def finished(result, trace):
    """(result of the call, callback lines, trace lines) of one extract.lua run."""
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    lines = result.stdout.decode("utf-8").splitlines()
    return lines[-1] == "result=true", lines[:-1], read_trace(trace)


def extract(prefix, archive, dest, decision="2", timeout=120):
    trace = prefix.path / "trace.txt"
    trace.unlink(missing_ok=True)
    result = prefix.wine(command(prefix, archive, dest, trace), env={"PYM_DECISION": decision}, timeout=timeout)
    return finished(result, trace)


def extract_onto_full_disk(prefix, archive, dest):
    """The same onto a small tmpfs mounted at dest in a mount namespace of this run only: the prefix's server
    starts inside it (so it sees the mount), and the mount goes when the namespace's last process ends."""
    prefix.stop()
    trace = prefix.path / "trace.txt"
    mount = 'mount -t tmpfs -o size=256k pymfull "$0" && exec "$@"'
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", mount, str(dest),
                               "wine", *map(str, command(prefix, archive, dest, trace))],
                              env=prefix.env({"PYM_DECISION": "2"}), stdin=subprocess.DEVNULL, stdout=out,
                              stderr=err, timeout=120).returncode
        out.seek(0)
        err.seek(0)
        result = subprocess.CompletedProcess([], code, out.read(), err.read())
    prefix.stop()
    return finished(result, trace)


def held(prefix, path):
    if not path.exists():
        path.write_bytes(b"held by another process\n")
    return Holder(prefix, path)


# name: (archive maker over a scratch folder, the file another process holds (relative to the scenario), decision,
# the cause the trace names)
CAUSES = {
    "bzip2": (lambda d: make_foreign.sevenz(d / "bzip2.7z", {"docs/a.txt": TEXT}, ["-m0=BZip2"]), None, "2",
              'unsupported method in "docs/a.txt"'),
    "deflate": (lambda d: make_foreign.sevenz(d / "deflate.7z", {"docs/a.txt": TEXT}, ["-m0=Deflate"]), None, "2",
                'unsupported method in "docs/a.txt"'),
    "crc": (lambda d: make_foreign.stored_with_flipped_byte(d / "crc.7z", "docs/a.txt", TEXT), None, "2",
            'CRC mismatch in "docs/a.txt"'),
    "traversal": (lambda d: CORPUS / "trav-parent.7z", None, "2",
                  'name refused by the traversal check in "../evil.txt"'),
    "device": (lambda d: CORPUS / "dev-nul-ext.7z", None, "2", 'name refused as a device name in "dev/NUL.txt"'),
    "clash": (lambda d: CORPUS / "clash-file-after-folder.7z", None, "2",
              'name refused as both a file and a folder in "same"'),
    "truncated": (lambda d: make_foreign.cut(d / "cut.7z", CORPUS / "valid.7z", (CORPUS / "valid.7z").stat().st_size
                                             // 2), None, "2", "truncated archive"),
    "create-no-callback": (lambda d: ARCHIVES / "lzma2-nonsolid.7z", "drive_c/out/readme.txt", "none",
                           'cannot create in "readme.txt" (Win32 error 32)'),  # ERROR_SHARING_VIOLATION
    "create-abort": (lambda d: ARCHIVES / "lzma2-nonsolid.7z", "drive_c/out/readme.txt", "2",
                     'cannot create in "readme.txt" (Win32 error 32)'),
    "open": (lambda d: Path(shutil.copy(ARCHIVES / "lzma2-nonsolid.7z", d / "held.7z")), "archives/held.7z", "2",
             'cannot open the archive "{archive}" (Win32 error 32)'),
}


@pytest.mark.parametrize("case", CAUSES)
def test_a_failure_traces_its_cause_before_the_outcome(prefix, case):
    make, hold, decision, cause = CAUSES[case]
    scratch = prefix.path / "archives"
    scratch.mkdir()
    dest = prefix.path / "drive_c" / "out"
    dest.mkdir()
    archive = make(scratch)
    holder = held(prefix, prefix.path / hold) if hold else None
    try:
        ok, calls, trace = extract(prefix, archive, dest, decision)
    finally:
        if holder:
            holder.release()
    assert not ok
    assert FAILED in trace
    expected = f"xm Fun:Lua_UnCompress7z, Description: {cause.format(archive=prefix.win_path(archive))}.\r\n"
    assert trace[trace.index(FAILED) - 1] == expected, trace
    assert trace.count(expected) == 1


def test_a_full_disk_traces_the_write_failure(prefix):
    archive = make_foreign.sevenz(prefix.path / "archives" / "large.7z",
                                  {"first.txt": TEXT, "large.bin": bytes(range(256)) * 4096}, ["-m0=LZMA2"])
    dest = prefix.path / "drive_c" / "full"
    dest.mkdir()
    ok, calls, trace = extract_onto_full_disk(prefix, archive, dest)
    assert not ok
    assert FAILED in trace
    expected = 'xm Fun:Lua_UnCompress7z, Description: write failed in "large.bin" (Win32 error 112).\r\n'
    assert trace[trace.index(FAILED) - 1] == expected, trace  # ERROR_DISK_FULL
    assert not any(dest.iterdir()), "the tmpfs was this run's own"


def test_names_with_backslashes_from_a_windows_tool(prefix):
    scratch = prefix.path / "archives"
    scratch.mkdir()
    png = bytes(range(256)) * 16 + b"\x89PNG\r\n\x1a\n"
    good = make_foreign.bsdtar(scratch / "pictures.7z", {"Users\\x\\Pictures\\Arrow.png": png})
    evil = make_foreign.bsdtar(scratch / "evil.7z", {"..\\evil.txt": b"escaped"})
    out = prefix.path / "drive_c" / "out"
    dest = out / "dest"
    dest.mkdir(parents=True)

    ok, calls, _ = extract(prefix, good, dest)
    assert ok
    assert (dest / "Users" / "x" / "Pictures" / "Arrow.png").read_bytes() == png
    assert calls == ["file=C:\\out\\dest\\Users\\x\\Pictures\\Arrow.png"]
    assert sorted(p.relative_to(dest).as_posix() for p in dest.rglob("*")) == [
        "Users", "Users/x", "Users/x/Pictures", "Users/x/Pictures/Arrow.png"]

    ok, calls, trace = extract(prefix, evil, dest)
    assert not ok and calls == []
    assert 'xm Fun:Lua_UnCompress7z, Description: name refused by the traversal check in "..\\evil.txt".\r\n' in trace
    assert sorted(p.name for p in out.iterdir()) == ["dest"], "nothing beside the destination"
    assert not list((prefix.path / "drive_c").rglob("*evil*"))


def file_digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            h.update(chunk)
    return h.hexdigest()


# Blocks a 32-bit process cannot hold in one allocation: four 200 MiB files in one solid block, one 1.2 GiB file.
LARGE = {
    "solid-4x200MiB": lambda out: make_foreign.solid_block(out, 4, 200 * make_foreign.MIB),
    "single-1.2GiB": lambda out: make_foreign.single_file(out, "large.bin", 1229 * make_foreign.MIB),
}


@pytest.mark.parametrize("case", LARGE)
def test_a_block_larger_than_one_allocation(prefix, case):
    scratch = prefix.path / "archives"
    scratch.mkdir()
    dest = prefix.path / "drive_c" / "out"
    dest.mkdir()
    archive = scratch / f"{case}.7z"
    try:
        expected = LARGE[case](archive)
        ok, calls, trace = extract(prefix, archive, dest, timeout=TOOLONG)
        assert ok, [line for line in trace if "Lua_UnCompress7z" in line]
        assert sorted(p.name for p in dest.iterdir()) == sorted(expected)
        for name, (size, digest) in expected.items():
            assert (dest / name).stat().st_size == size, name
            assert file_digest(dest / name) == digest, name
    finally:
        # Gigabytes: gone before the next scenario starts.
        archive.unlink(missing_ok=True)
        for path in dest.iterdir():
            path.unlink()
