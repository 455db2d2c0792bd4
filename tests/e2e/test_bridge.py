"""The call bridge's fatal errors end the process through the report box; ANSI text under an English locale."""
import shutil
from pathlib import Path

import pytest

from conftest import PYMSCRIPT, answer_box

CAPTION = ":-( 杯具，脚本执行时发生错误"
LUA_TESTS = Path(__file__).resolve().parents[1] / "lua"

FATAL = {
    # A buffer access outside the buffer.
    "offset": ("local b = RawBuffer.New(4)\nb:OffsetSetAsUInt32(2, 1)\n", "offset out of range"),
    # A table argument: refused before the export runs, so the folder is never made.
    "argument": ("local make = GLibTab.kernel32:Get('CreateDirectoryW', 'bool')\n"
                 "make(WString.New(nil, 'C:\\\\bridge-made'), {})\n", "unknow argument type"),
}


@pytest.mark.parametrize("case", sorted(FATAL))
def test_fatal_bridge_error_shows_the_report_and_ends_with_its_code(prefix, case):
    body, message = FATAL[case]
    script = prefix.path / "drive_c" / "fatal.lua"
    script.write_text(body + "print('after the error')\n", encoding="utf-8")
    process = prefix.popen([PYMSCRIPT, prefix.win_path(script)])
    box = answer_box(prefix)
    result = process.finish(60)
    assert box["found"] and box["caption"] == CAPTION
    assert box["text"].split("\n")[0] == message
    assert result.returncode == 3  # the exit code of a script error (README)
    assert b"after the error" not in result.stdout
    assert not (prefix.path / "drive_c" / "bridge-made").exists()


@pytest.fixture
def english(machine):
    p = machine.fresh("bridge_english", locale="en_US.UTF-8")
    yield p
    p.stop()
    shutil.rmtree(p.path, ignore_errors=True)


def test_ansi_text_follows_an_english_code_page(english):
    script = LUA_TESTS / "types_codepage_test.lua"
    result = english.wine([PYMSCRIPT, "--report=stderr", english.win_path(script)])
    assert result.returncode == 0, result.stderr.decode("utf-8", "replace")
    assert result.stdout.decode().split() == ["acp", "1252", "types", "codepage", "ok"]
