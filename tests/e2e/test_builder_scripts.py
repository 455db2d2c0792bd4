"""The builder compiles scripts to the very bytes the engine's i686 luac writes: every chunk of the cross build,
and a few sources that probe number folding, first-line handling, the text mode's end of file and the combining of
several files."""

import os
import shlex
import subprocess
from pathlib import Path

import pytest

from conftest import BUILD

NATIVE = Path(os.environ.get("PYM_NATIVE_DIR", BUILD.parent / "native"))
PYMBUILD_LUAC = NATIVE / "pymbuild_luac"
FIXTURES = Path(__file__).resolve().parent / "fixtures"
SCRIPTS = Path(__file__).resolve().parent / "scripts"


def build_compiles():
    """(chunk, sources) of every luac run of the cross build, as its build files have them."""
    commands = subprocess.run(["ninja", "-C", str(BUILD), "-t", "commands"], capture_output=True, text=True,
                              check=True).stdout
    runs = set()
    for line in commands.splitlines():
        for command in line.split(" && "):
            words = shlex.split(command)
            if any(Path(w).name == "luac.exe" for w in words) and "-o" in words:
                at = words.index("-o")
                runs.add((words[at + 1], tuple(words[at + 2:])))
    return sorted(runs)


def builder_compile(tmp_path, sources):
    chunk, digest = tmp_path / "chunk.luac", tmp_path / "chunk.sha256"
    result = subprocess.run([str(PYMBUILD_LUAC), "-o", str(chunk), "-d", str(digest), *map(str, sources)],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    return chunk.read_bytes(), digest.read_bytes()


def engine_compile(prefix, sources):
    """The engine's own i686 luac under Wine, as the cross build runs it."""
    luac = next(line.split("=", 1)[1] for line in (BUILD / "CMakeCache.txt").read_text().splitlines()
                if line.startswith("PYM_LUAC:"))
    expected = prefix.path / "drive_c" / "expected.luac"
    expected.unlink(missing_ok=True)
    # A persistent server: a run that starts while the last one's server is going away loses its connection.
    prefix.server("-p")
    result = prefix.wine([luac, "-s", "-o", prefix.win_path(expected), *map(prefix.win_path, sources)])
    assert result.returncode == 0 and expected.exists(), result
    return expected.read_bytes()


BUILD_COMPILES = build_compiles()


def test_the_build_compiles_every_kind_of_script():
    combined = [sources for _, sources in BUILD_COMPILES if len(sources) > 1]
    assert len(BUILD_COMPILES) >= 10 and combined, BUILD_COMPILES


@pytest.mark.parametrize("chunk,sources", BUILD_COMPILES, ids=[Path(c).stem for c, _ in BUILD_COMPILES])
def test_builder_chunk_and_digest_equal_the_cross_build(tmp_path, chunk, sources):
    data, digest = builder_compile(tmp_path, sources)
    assert data == Path(chunk).read_bytes()
    assert digest == Path(chunk).with_suffix(".sha256").read_bytes()


@pytest.mark.parametrize("sources", [
    ["luac_numbers.lua"],
    ["luac_prefix.lua"],
    ["luac_ctrlz.lua"],
    ["luac_prefix.lua", "luac_numbers.lua", SCRIPTS / "record_instscript.lua"],
], ids=["numbers", "prefix", "ctrlz", "combined"])
def test_builder_chunk_equals_the_engine_luac(prefix, tmp_path, sources):
    sources = [FIXTURES / s for s in sources]
    assert builder_compile(tmp_path, sources)[0] == engine_compile(prefix, sources)


def test_every_lua_file_of_the_tree_compiles_as_the_engine_luac_does(prefix, tmp_path):
    """Each Lua file alone, the test scripts too (the build compiles only some of them)."""
    top = Path(__file__).resolve().parents[2]
    files = sorted(f for folder in ("tests/e2e/scripts", "tests/lua", "setup/pymsetup/scripts", "examples")
                   for f in (top / folder).rglob("*.lua"))
    assert len(files) > 40
    differ = [f for f in files if builder_compile(tmp_path, [f])[0] != engine_compile(prefix, [f])]
    assert differ == []
