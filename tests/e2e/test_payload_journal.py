"""Lua_UnCompress7z killed while it unpacks over earlier files: the next run into the folder puts back what the
killed one had set aside, and whether that run fails or not, no earlier file is lost and no side file is left."""

import pytest

from conftest import PYMSCRIPT, wait_for
from helpers import SCRIPTS, extract

from make_corpus import failing
from sevenz import archive

ORIGINAL = {"keep.txt": b"original", "docs/other.txt": b"other original"}
KILLED = [("keep.txt", b"the killed run's"), ("docs/other.txt", b"the killed run's other"), ("later.txt", b"later")]


def kill_after(prefix, archive_path, dest, hang_after):
    """Runs extract.lua until the callback of hang_after, then kills it."""
    mark = prefix.path / "drive_c" / "hung.txt"
    process = prefix.popen([PYMSCRIPT, "--report=stderr", SCRIPTS / "extract.lua", prefix.win_path(archive_path),
                            prefix.win_path(dest)],
                           env={"PYM_HANG_AFTER": prefix.win_path(dest) + "\\" + hang_after, "PYM_HANG_MARK": "C:\\hung.txt"})
    try:
        wait_for(mark.exists, "the extraction up to " + hang_after)
    finally:
        process.process.kill()
        process.finish(30)


def files(root):
    return {p.relative_to(root).as_posix(): p.read_bytes() for p in sorted(root.rglob("*")) if p.is_file()}


# name: (the next run's entries, whether it fails, what the folder holds after it)
NEXT = {
    "fails": (failing([("keep.txt", b"the next run's")]), False, ORIGINAL),
    "succeeds": (archive([("keep.txt", b"the next run's")]), True,
                 {"keep.txt": b"the next run's", "docs/other.txt": b"other original"}),
}


@pytest.mark.parametrize("case", NEXT)
def test_the_run_after_a_killed_one_puts_back_what_it_had_set_aside(prefix, case):
    scratch = prefix.path / "archives"
    scratch.mkdir()
    dest = prefix.path / "drive_c" / "out"
    for name, content in ORIGINAL.items():
        (dest / name).parent.mkdir(parents=True, exist_ok=True)
        (dest / name).write_bytes(content)
    killed = scratch / "killed.7z"
    killed.write_bytes(archive(KILLED))
    kill_after(prefix, killed, dest, "docs\\other.txt")
    assert files(dest)["docs/other.txt"] == b"the killed run's other", "killed after replacing both files"

    data, ok, expected = NEXT[case]
    (scratch / "next.7z").write_bytes(data)
    result, _ = extract(prefix, scratch / "next.7z", dest)
    assert result is ok
    assert files(dest) == expected, "the originals are back, nothing is left beside them"
