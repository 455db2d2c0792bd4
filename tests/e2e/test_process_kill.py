"""Ending windowed programs of ours: asked politely first, ended by force when they ignore it, the window step by
class with its default and given message, and the end of a Windows session in a throwaway machine."""
import shutil

import pytest

from conftest import TOOLS, wait_until_shown
from luacall import call

POLITE_EXIT = 7  # proctool's code after its window was closed; a forced end gives 0
SC_CLOSE = 0xF060


class Program:
    """proctool's window under its own executable name."""

    def __init__(self, prefix, name, cls, ignore_close=False):
        shutil.copy(TOOLS / "proctool.exe", prefix.path / "drive_c" / f"{name}.exe")
        self.log = prefix.path / "drive_c" / f"{name}.txt"
        args = [f"C:\\{name}.exe", "window", "--class", cls, "--log", prefix.win_path(self.log), "--timeout", "60"]
        if ignore_close:
            args.append("--ignore-close")
        self.process = prefix.popen(args)
        wait_until_shown(self.lines, "program")
        self.pid = int(self.lines()[0].split()[1])

    def lines(self):
        return self.log.read_text().splitlines() if self.log.exists() else []

    def events(self):
        lines = self.lines()
        return lines[lines.index("shown") + 1:]

    def exit_code(self):
        return self.process.finish(60).returncode


@pytest.mark.parametrize("ignore_close, exit_code", [(False, POLITE_EXIT), (True, 0)])
def test_task_kill_by_id_asks_the_windows_of_the_process_first(prefix, ignore_close, exit_code):
    target = Program(prefix, "pymtarget", "PymTargetWnd", ignore_close)
    bystander = Program(prefix, "pymbystander", "PymBystanderWnd")
    results, _ = call(prefix, "return Lua_TaskKill(tonumber(...), nil)", str(target.pid))
    assert results == ["boolean:true"]
    assert target.exit_code() == exit_code
    assert target.events() == [f"syscommand {SC_CLOSE}", "close"]
    # (id, nil) touches no window by class; the bystander runs on untouched.
    assert bystander.events() == []
    call(prefix, "return Lua_TaskKill(tonumber(...), nil)", str(bystander.pid))
    assert bystander.exit_code() == POLITE_EXIT


@pytest.mark.parametrize("arguments, events", [
    ("'PymClassWnd', nil", [f"syscommand {SC_CLOSE}", "close"]),  # nil message: WM_SYSCOMMAND with SC_CLOSE
    ("'PymClassWnd', 0x10, 0, 0", ["close"]),                       # a given message: WM_CLOSE
    ("'PymClassWnd'", None),  # an absent message is not nil: message 0 (WM_NULL), which closes nothing
])
def test_task_kill_window_step_by_class(prefix, arguments, events):
    program = Program(prefix, "pymclass", "PymClassWnd")
    # No process has the name, so only the window step acts; that still counts as success.
    results, _ = call(prefix, f"return Lua_TaskKill('pym-none.exe', {arguments})")
    assert results == ["boolean:true"]
    if events is None:
        call(prefix, "return Lua_TaskKill(tonumber(...), nil)", str(program.pid))
        events = [f"syscommand {SC_CLOSE}", "close"]  # only what the termination procedure asked
    assert program.exit_code() == POLITE_EXIT
    assert program.events() == events


def test_kill_all_task_by_name_ends_the_first_of_two_windowed_copies(prefix):
    first = Program(prefix, "pymtwin", "PymTwinWnd")
    second_log = prefix.path / "drive_c" / "pymtwin-second.txt"
    second = prefix.popen(["C:\\pymtwin.exe", "window", "--class", "PymTwinWnd2", "--log",
                           prefix.win_path(second_log), "--timeout", "60"])
    wait_until_shown(lambda: second_log.read_text().splitlines() if second_log.exists() else [], "second copy")
    results, _ = call(prefix, "local ok = Lua_KillAllTaskByName('PYMTWIN.EXE') "
                              "return ok, select('#', Lua_GetProcessId('pymtwin.exe'))")
    assert results == ["boolean:true", "number:1"]
    results, _ = call(prefix, "return Lua_KillAllTaskByName('pymtwin.exe'), Lua_GetProcessId('pymtwin.exe')")
    assert results == ["boolean:true", "number:-1"]
    assert first.exit_code() == POLITE_EXIT and second.finish(60).returncode == POLITE_EXIT


def test_exit_windows_in_a_throwaway_machine(prefix):
    # This prefix is a fresh copy made for this test alone; ending its session ends nothing else.
    program = Program(prefix, "pymsession", "PymSessionWnd")
    results, _ = call(prefix, "return Lua_ExitWindows(0, 0)")
    assert results == ["boolean:true"]
    # Logging off ends the session's programs (Wine ends them without a WM_CLOSE).
    program.process.finish(60)
    results, _ = call(prefix, "return Lua_GetProcessId('pymsession.exe')")
    assert results == ["number:-1"]
