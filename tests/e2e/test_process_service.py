"""Lua_SCM against real services of ours created in a fresh Wine machine: start, stop, states already reached,
a service that is not installed, an unknown action, and a service that stops while it should start."""
import shutil

from conftest import TOOLS
from luacall import call


def create_service(prefix, name, *options):
    shutil.copy(TOOLS / "proctool.exe", prefix.path / "drive_c" / "pymsvc.exe")
    log = prefix.path / "drive_c" / f"{name}.txt"
    command = " ".join(["C:\\pymsvc.exe", "service", "--log", prefix.win_path(log), *options])
    result = prefix.wine(["sc", "create", name, "binPath=", command])
    assert result.returncode == 0, result.stdout.decode(errors="replace")
    return log


def state(prefix, name):
    out = prefix.wine(["sc", "query", name]).stdout.decode(errors="replace")
    return next((word for word in ("RUNNING", "STOPPED", "PENDING") if word in out), out)


def scm(prefix, name, action):
    results, trace = call(prefix, "return Lua_SCM(...)", name, action)
    return results, trace


def test_start_and_stop_a_service(prefix):
    log = create_service(prefix, "pymsvc")
    # Each action as the machine sees it afterwards; an action on a service already in its state succeeds at once.
    for action, expected in [("start", "RUNNING"), ("START", "RUNNING"), ("stop", "STOPPED"), ("Stop", "STOPPED")]:
        results, _ = scm(prefix, "pymsvc", action)
        assert results == ["boolean:true"], action
        assert state(prefix, "pymsvc") == expected, action
    assert log.read_text().splitlines() == ["start", "stop"]


def test_service_not_installed_is_success(prefix):
    results, trace = scm(prefix, "pym-no-such-service", "start")
    assert results == ["boolean:true"]
    assert not any("failed" in line for line in trace)


def test_unknown_action_fails_with_its_message(prefix):
    create_service(prefix, "pymsvc")
    results, trace = scm(prefix, "pymsvc", "pause")
    assert results == ["boolean:false"]
    at = trace.index("xm Unknow Error in fun:Lua_SCM\r\n")
    assert trace[at + 1].startswith("xm xm file:") and trace[at + 2].startswith("xm xm line:")
    assert trace[at + 3].startswith("xm xm err:")
    assert state(prefix, "pymsvc") == "STOPPED"


def test_a_service_that_stops_while_starting_ends_the_wait_with_false(prefix):
    log = create_service(prefix, "pymfail", "--fail-start")
    results, trace = scm(prefix, "pymfail", "start")
    assert results == ["boolean:false"]
    assert "xm Unknow Error in fun:Lua_SCM\r\n" in trace
    assert log.read_text().splitlines() == ["failed"]
    assert state(prefix, "pymfail") == "STOPPED"
