"""Script errors: the report box of a run-time error, silent failure of a chunk that does not load; how os.exit
ends a run."""
import time

import pytest

from conftest import HOOKS, PYMSCRIPT, installer, run, start, answer_box

CAPTION = ":-( 杯具，脚本执行时发生错误"
FEEDBACK = "请向我们反馈以上错误信息，以便我们改善产品质量！"


def report_of(prefix, mode):
    finish = start(prefix, installer("e2e_error"), env={"PYM_TEST_ERROR": mode})
    box = answer_box(prefix)
    return box, finish()


def test_runtime_error_in_a_hook_shows_the_report_and_ends_with_its_code(prefix):
    box, result = report_of(prefix, "hook")
    assert box["found"] and box["caption"] == CAPTION
    lines = box["text"].split("\n")
    assert lines[0] == "?:0: attempt to call field 'undefined_global_call' (a nil value)"
    assert lines[1] == "      <call stack>"
    # Level 0 is the handler; Lua names it after the call that failed.
    assert lines[2] == "-> | undefined_global_call() : line -1 [=[C] : line -1]"
    # Stripped chunks: source "=?", current line 0, the defining line kept.
    assert lines[3] == "--  | fail_inside() : line 0 [=? : line 8]"
    assert lines[4] == "--  | unknown : line 0 [=? : line 15]"
    assert lines[5] == FEEDBACK
    assert result.code == 3  # the exit code of a script error (README)


def test_table_error_value_reads_null(prefix):
    box, result = report_of(prefix, "table")
    assert box["text"].split("\n")[0] == "(null)"
    assert "--  | error() : line -1 [=[C] : line -1]" in box["text"]
    assert result.code == 3  # the exit code of a script error (README)


def test_error_while_the_install_script_loads_ends_before_any_hook(prefix):
    box, result = report_of(prefix, "load")
    assert box["caption"] == CAPTION
    assert box["text"].startswith("?:0: attempt to call field 'undefined_at_load' (a nil value)\n      <call stack>\n")
    assert result.code == 3  # the exit code of a script error (README)
    assert result.hooks == []


def test_resource_that_is_no_chunk_fails_with_two_trace_lines_and_no_box(prefix):
    started = time.time()
    result = run(prefix, installer("e2e_badchunk"), timeout=60)
    assert result.code == 5  # the installer's own scripts cannot be loaded (README)
    assert time.time() - started < 30  # a box would wait for an answer
    at = result.trace.index("xm luaL_loadbuffer failed!\r\n")
    assert result.trace[at - 1] == "xm GLOBAL_VAR.LUAC: version mismatch in precompiled chunk\r\n"
    assert result.trace[at + 1] == "xm DoResLua failed, GLOBAL_VAR.LUAC"
    assert result.hooks == []


def test_pymscript_reports_to_stderr_when_asked(prefix):
    script = prefix.path / "drive_c" / "fails.lua"
    script.write_text("local function f() error('broken') end\nf()\n")
    result = prefix.wine([PYMSCRIPT, "--report=stderr", prefix.win_path(script)])
    assert result.returncode != 0
    report = result.stderr.decode("utf-8", errors="replace")
    assert "fails.lua:1: broken\n      <call stack>\n-> | unknown : line -1 [=[C] : line -1]\n" in report
    assert FEEDBACK in report


def test_pymscript_registers_what_the_installer_registers(prefix):
    dump = "local t = {} for k in pairs(_G) do t[#t + 1] = k end table.sort(t) print(table.concat(t, ' '))"
    script = prefix.path / "drive_c" / "globals.lua"
    script.write_text(dump)
    names = set(prefix.wine([PYMSCRIPT, prefix.win_path(script)]).stdout.decode().split())
    result = run(prefix, installer("e2e_record"), ["/InstallSlience", "true"],
                 env={"PYM_DUMP_GLOBALS": "C:\\installer-globals.txt"})
    assert result.hook_names == HOOKS
    installer_names = set((prefix.path / "drive_c" / "installer-globals.txt").read_text().split())
    engine_names = {n for n in installer_names if not n.startswith(("global_", "PYMSE_"))}
    assert "print" in names and "bit32" in names
    assert engine_names == names - {"arg"}


@pytest.mark.parametrize("argument, code", [("", 0), ("true", 0), ("false", 1), ("7", 7), ("4, true", 4)])
def test_os_exit_ends_at_once_with_its_code_and_flushes_what_the_script_wrote(prefix, argument, code):
    # The process ends without the C runtime's exit (a hook's thread must not run the destructors the window's
    # thread still uses); what the script wrote through a buffered file still reaches the disk.
    folder = prefix.path / "drive_c" / "t"
    folder.mkdir()
    (folder / "exit.lua").write_text(f'local f = io.open("C:\\\\t\\\\out.txt", "w")\nf:write("kept")\n'
                                     f'os.exit({argument})\nerror("not reached")\n')
    result = prefix.wine([PYMSCRIPT, "--report=stderr", "C:\\t\\exit.lua"])
    assert result.returncode == code, result.stderr
    assert (folder / "out.txt").read_text() == "kept"
