"""The demo application the installer carries: its life log, saving its state on the installer's message 3023
and on a polite close, the single instance, the version the installer reads from it and its unelevated manifest."""
import time

import pytest

from conftest import BUILD, TOOLS
from luacall import call

APP = BUILD / "payload" / "product" / "VelaWallPaper.exe"
WINDOW_CLASS = "VelaWallpaper"
SAVE_AND_EXIT = 3023


class App:
    """VelaWallPaper.exe running in a prefix, with its state folder under the user's local application data."""

    def __init__(self, prefix, *args):
        self.prefix = prefix
        local = prefix.path / "drive_c" / "users" / prefix.user / "AppData" / "Local"
        self.folder = local / "Quorvex" / "VelaWallPaper"
        self.process = prefix.popen([APP, *args])
        self.wait_for("started" + "".join(" " + a for a in args))

    def lines(self):
        log = self.folder / "app.log"
        return log.read_text(encoding="utf-8").splitlines() if log.exists() else []

    def wait_for(self, line, seconds=30):
        deadline = time.time() + seconds
        while line not in self.lines():
            assert time.time() < deadline, f"no {line!r} in {self.lines()}"
            time.sleep(0.1)

    def wintool(self, *args):
        return self.prefix.wine([TOOLS / "wintool.exe", *args, "--class", WINDOW_CLASS]).returncode


def read_state(app):
    text = (app.folder / "state.ini").read_text(encoding="utf-8")
    return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)


def test_message_3023_saves_the_state_and_ends_the_application(prefix):
    app = App(prefix, "/menu")
    # A second start hands over to the running copy and ends at once.
    second = prefix.wine([APP, "/startup", "system", "/s"], timeout=60)
    assert second.returncode == 0
    app.wait_for("activated")
    assert app.wintool("post", "--message", str(SAVE_AND_EXIT)) == 0
    assert app.process.finish(30).returncode == 0
    assert app.lines() == ["started /menu", "activated", "saved 3023"]
    state = read_state(app)
    assert state["last_args"] == "/menu"
    assert time.strptime(state["saved"], "%Y-%m-%dT%H:%M:%SZ")
    assert app.wintool("post", "--message", str(SAVE_AND_EXIT)) == 1, "the window is gone"


@pytest.mark.parametrize("args", [("/startup", "system", "/s"), ("/menu",), ("--unknown", "x")])
def test_close_saves_the_state_and_ends_the_application(prefix, args):
    """A polite close, as an installer or uninstaller ends a running copy, loses nothing either."""
    app = App(prefix, *args)
    assert app.wintool("close") == 0
    assert app.process.finish(30).returncode == 0
    assert app.lines() == ["started " + " ".join(args), "closed"]
    assert read_state(app)["last_args"] == " ".join(args)


def test_the_installer_reads_the_application_version(prefix):
    results, _ = call(prefix, "return Lua_GetFileVersion(...)", prefix.win_path(APP))
    assert results == ["string:5.0.1.28"]


def test_the_application_asks_for_no_elevation():
    # It starts from the Run key at log-on and from the user's shell, where an elevation request would stop it.
    image = APP.read_bytes()
    assert b'level="asInvoker"' in image and b"requireAdministrator" not in image
