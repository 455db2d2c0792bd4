"""One native call (a chunk of Lua) in pymscript under the trace harness: its results and its trace lines."""
from pathlib import Path

from conftest import PYMSCRIPT, TOOLS
from winemachine import read_trace

CALL = Path(__file__).parent / "scripts" / "call.lua"


def call(prefix, code, *args, env=None, timeout=120):
    """Results as "type:text" strings, and the debug trace lines of the run."""
    trace = prefix.path / "trace.txt"
    trace.unlink(missing_ok=True)
    result = prefix.wine([TOOLS / "tracecap.exe", prefix.win_path(trace), "--", prefix.win_path(PYMSCRIPT),
                          "--report=stderr", prefix.win_path(CALL), code, *args], env=env, timeout=timeout)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    return result.stdout.decode("utf-8").splitlines(), read_trace(trace)
