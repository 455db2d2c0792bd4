"""Payload extraction through the script natives on a Wine machine: round trips of every method, create-failure
decisions with a file another process holds, argument forms, resource mode and resource copies."""
import subprocess
from pathlib import Path

import pytest

from conftest import BUILD, PYMSCRIPT, TOOLS, Holder, installer, run, start
from helpers import ARCHIVES, SCRIPTS, extract
from make_archives import METHODS  # every method the build packs: a missing archive fails its case
from peresources import read_resources
import uiwindow
from winemachine import read_trace

TREE = ARCHIVES / "tree"


def tree_state(root):
    """Relative path -> (content or None for folders, mtime in ns, read-only) of a tree."""
    state = {}
    for path in sorted(Path(root).rglob("*")):
        rel = path.relative_to(root).as_posix()
        if path.is_dir():
            state[rel] = None
        else:
            st = path.stat()
            state[rel] = (path.read_bytes(), st.st_mtime_ns, not st.st_mode & 0o222)
    return state


@pytest.mark.parametrize("method", METHODS)
def test_round_trip_gives_the_source_tree(prefix, method):
    dest = prefix.path / "drive_c" / "out"
    dest.mkdir()
    assert (ARCHIVES / f"{method}.7z").is_file(), "the build packs every round-trip archive"
    ok, calls = extract(prefix, ARCHIVES / f"{method}.7z", dest)
    assert ok
    expected = tree_state(TREE)
    assert tree_state(dest) == expected
    files = [rel for rel, value in expected.items() if value is not None]
    assert sorted(calls) == sorted("file=C:\\out\\" + rel.replace("/", "\\") for rel in files)
    assert expected["readonly.txt"][2] and not expected["readme.txt"][2]


@pytest.mark.parametrize("decision, ok, fail_calls", [("nil", False, 1), ("0", False, 1), ("1", True, 1),
                                                      ("2", False, 1)])
def test_create_failure_decision_for_a_file_another_process_holds(prefix, decision, ok, fail_calls):
    dest = prefix.path / "drive_c" / "out"
    dest.mkdir()
    archive = ARCHIVES / "lzma2-nonsolid.7z"
    assert extract(prefix, archive, dest)[0]
    held = dest / "readme.txt"
    before = held.read_bytes()
    (dest / "zero.bin").unlink()
    holder = Holder(prefix, held)
    try:
        result, calls = extract(prefix, archive, dest, decision)
    finally:
        holder.release()
    fails = [c for c in calls if c.startswith("fail=")]
    assert fails == ["fail=C:\\out\\readme.txt|32"] * fail_calls  # ERROR_SHARING_VIOLATION, once: no loop
    assert result is ok
    assert held.read_bytes() == before
    assert "file=C:\\out\\readme.txt" not in calls
    if decision == "1":
        assert (dest / "zero.bin").exists(), "the entries after a skipped one are written"


def test_argument_forms_and_messages(prefix):
    dest = prefix.path / "drive_c" / "out"
    dest.mkdir()
    archive = ARCHIVES / "lzma2-solid.7z"
    corrupt = Path(__file__).parents[1] / "un7z" / "corpus" / "bad-crc-mismatch.7z"
    trace = prefix.path / "trace.txt"
    result = prefix.wine([TOOLS / "tracecap.exe", prefix.win_path(trace), "--", prefix.win_path(PYMSCRIPT),
                          "--report=stderr", prefix.win_path(SCRIPTS / "unc_args.lua"), prefix.win_path(archive),
                          prefix.win_path(corrupt), "C:\\out"], env={"PYM_ARCHIVE": prefix.win_path(archive)})
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    assert result.stdout.decode().strip() == "ok"
    lines = read_trace(trace)
    win_archive = prefix.win_path(archive)
    assert f"xm UnCompress {win_archive} to C:\\out .\r\n" in lines
    assert "xm UnCompress successful.\r\n" in lines
    assert "xm Fun:Lua_UnCompress7z, Description:C:\\out\\missing it's not exists!\r\n" in lines
    assert f"xm Fun:Lua_UnCompress7z, Description:{win_archive}.none it's not exists!\r\n" in lines
    assert "xm Fun:Lua_UnCompress7z ,LoadResource failed!\r\n" in lines
    assert "xm Fun:Lua_UnCompress7z, Description: UnCompress failed.!\r\n" in lines
    assert not (dest / "missing").exists(), "a missing destination is not created"


def test_resource_mode_and_resource_copies(prefix):
    out = prefix.path / "drive_c" / "out"
    for name in ("byname", "again", "bynumber", "bystring"):
        (out / name).mkdir(parents=True)
    (out / "existing.bin").write_bytes(b"old content that is longer than nothing" * 100)
    holder = Holder(prefix, out / "held.bin")
    try:
        # The script does its work in the first hook; then the install window opens and is closed.
        finish = start(prefix, installer("e2e_payload"))
        assert uiwindow.query(prefix, "CDlgInstall", "window"), "no install window"
        prefix.wine([TOOLS / "wintool.exe", "close", "--class", "CDlgInstall"])
        result = finish()
    finally:
        holder.release()
    assert result.code == 0
    results = dict(line.split("|") for line in (out / "results.txt").read_text().splitlines())
    payload = tree_state(Path(__file__).parent / "payload")
    # The builder puts the edition's uninstaller into every payload.
    files = sum(v is not None for v in payload.values()) + 1
    assert results == {
        "by-name": "true", "by-name-files": str(files),
        "by-name-again": "true",  # the resource is never changed in memory, so it unpacks again
        "by-number": "true", "by-numeric-string": "true", "missing-resource": "false", "missing-dest": "false",
        "lua-copy": "true", "payload-copy": "true", "payload-copy-by-number": "true", "overwrite": "true",
        "held": "false", "missing-type": "false",
    }
    for name in ("byname", "again", "bynumber", "bystring"):
        extracted = {rel: v and v[0] for rel, v in tree_state(out / name).items()}
        assert extracted.pop("Uninstall.exe")[:2] == b"MZ", name
        assert extracted == {rel: v and v[0] for rel, v in payload.items()}, name
    resources = read_resources(installer("e2e_payload"))
    assert (out / "Uninst.dar0").read_bytes() == resources[("LUA", "GLOBAL_VAR.LUAC")]
    assert (out / "existing.bin").read_bytes() == resources[("LUA", "INSTSCRIPT.LUAC")]
    stored = bytearray(resources[("_7Z", "APP.7Z")])
    stored[0], stored[1] = stored[1], stored[0]
    for copy in ("app.7z", "app249.7z"):
        assert (out / copy).read_bytes() == bytes(stored)
        assert subprocess.run(["7zz", "t", str(out / copy)], capture_output=True).returncode == 0
    assert "xm Fun:Lua_ExtractResource ,CreateFileW C:\\out\\held.bin failed!\r\n" in result.trace
    assert "xm Fun:Lua_ExtractResource ,LoadResource failed!\r\n" in result.trace
    assert "xm UnCompress APP.7Z to C:\\out\\byname .\r\n" in result.trace
