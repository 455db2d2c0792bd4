"""Fixtures of the end-to-end suites: the Wine machine, a fresh prefix per scenario, and installer runs."""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path

import pytest

import edition
import winemachine
from statservers import HttpServer, StatisticsServers

BUILD = Path(os.environ.get("PYM_BUILD_DIR", Path(__file__).resolve().parents[2] / "build" / "release")).resolve()
E2E = BUILD / "tests" / "e2e"
TOOLS = BUILD / "tests"
PYMSCRIPT = BUILD / "setup" / "pymsetup" / "pymscript.exe"
NETNS = Path(__file__).resolve().parents[1] / "netns.py"
SCENARIOS = BUILD / "wine" / "scenarios"  # where each worker's machine keeps its prefixes
EDITION = edition.load(BUILD)
NUMBER_PORT = edition.port(EDITION, "PYM_INSTALL_NUMBER_URL")  # the test editions' install-number service
DEFAULT_MUTEX = EDITION["PYM_INSTANCE_NAME"]
HOOKS = ["BeforeInit", "BeforeInstall", "OnInstall", "BeforeComplete", "AfterComplete"]


@pytest.hookimpl(optionalhook=True)
def pytest_xdist_setupnodes(config, specs):
    """Each worker of a parallel run lives in a network namespace of its own: the test edition's fixed ports on
    127.0.0.1 are that worker's alone, and whatever it leaves running, prefixes included, is ended and removed when
    it stops, however it stops."""
    for spec in specs:
        if spec.popen and not spec.python:
            spec.python = shlex.join([sys.executable, str(NETNS), "--scratch-in", str(SCENARIOS), sys.executable])


@pytest.fixture(scope="session")
def machine():
    m = winemachine.Machine(BUILD / "wine")
    yield m
    m.close()


@pytest.fixture
def servers():
    """The statistics servers the test edition reports to on 127.0.0.1, for one scenario."""
    s = StatisticsServers(EDITION)
    yield s
    s.close()


STALL = "stall"  # the service takes the request and never answers


@pytest.fixture
def number_service():
    """The install-number service; its route answers what the test puts in `answer` (body, status), or with
    STALL holds the request unanswered until the test ends."""
    answer = {"reply": ("12345", 200)}
    release = threading.Event()

    def route(handler, request):
        if answer["reply"] == STALL:
            release.wait(300)
        else:
            HttpServer.reply(handler, *answer["reply"])

    server = HttpServer({"/api/veladesktop.php": route}, port=NUMBER_PORT)
    server.answer = answer
    yield server
    release.set()
    if server.answer["reply"] is not None:
        server.close()


@pytest.fixture
def arch():
    """The Windows a scenario runs on: 64-bit, unless the scenario is parametrized over `BOTH_ARCHES`."""
    return "win64"


# For the scenarios that also run on a 32-bit Windows (its own golden prefix, made when first needed).
BOTH_ARCHES = pytest.mark.parametrize("arch", winemachine.ARCHES)


@pytest.fixture
def prefix(machine, request, arch):
    p = machine.fresh(re.sub(r"[^A-Za-z0-9_.-]", "_", request.node.name)[:80], arch=arch)
    # The worker's display outlives a scenario: the pointer starts in the corner, over no window, every time.
    subprocess.run(["xdotool", "mousemove", "0", "0"], env=p.env(), check=False, timeout=30,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    yield p
    p.stop()
    shutil.rmtree(p.path, ignore_errors=True)


@dataclass
class Hook:
    name: str
    install_path: str
    option_path: str
    silent: str
    start_with_windows: str


@dataclass
class Run:
    code: int
    hooks: list = field(default_factory=list)
    trace: list = field(default_factory=list)

    @property
    def hook_names(self):
        return [h.name for h in self.hooks]

    def hook(self, name):
        return next(h for h in self.hooks if h.name == name)


def installer(name):
    return E2E / f"{name}.exe"


def start(prefix, exe, args=(), env=None):
    """Starts an installer under the trace harness; finish() collects the result."""
    trace = prefix.path / "trace.txt"
    hooks = prefix.path / "drive_c" / "hooks.txt"
    env = dict(env or {}, PYM_HOOK_LOG="C:\\hooks.txt")
    process = prefix.popen([TOOLS / "tracecap.exe", prefix.win_path(trace), "--", prefix.win_path(exe), *args], env)

    def finish(timeout=60):
        result = process.finish(timeout)
        lines = hooks.read_text(encoding="utf-8").splitlines() if hooks.exists() else []
        return Run(result.returncode, [Hook(*line.split("|")) for line in lines], winemachine.read_trace(trace))
    return finish


def run(prefix, exe, args=(), env=None, timeout=60):
    return start(prefix, exe, args, env)(timeout)


def wait_for(condition, what, seconds=30):
    """Waits until condition() is true; fails naming `what` after the time."""
    deadline = time.time() + seconds
    while not condition():
        assert time.time() < deadline, f"{what} did not start"
        time.sleep(0.1)


def wait_until_shown(lines, what, seconds=30):
    """Waits for a test program's log (read by lines()) to say "shown"."""
    wait_for(lambda: "shown" in lines(), what, seconds)


class Helper:
    """wintool's helper window: holds a mutex, logs what its window receives (`probe`: wintool's fake toolkit
    window, answering the query hook; `color`: "RRGGBB" of its client area)."""

    def __init__(self, prefix, cls, mutex=None, minimized=False, hang=False, probe=False, color=None):
        self.log = prefix.path / "drive_c" / f"helper-{cls}.txt"
        args = [TOOLS / "wintool.exe", "fakeprobe" if probe else "window", "--class", cls,
                "--log", prefix.win_path(self.log), "--timeout", "90"]
        if color:
            args += ["--color", color]
        if mutex:
            args += ["--mutex", mutex]
        if minimized:
            args.append("--minimized")
        if hang:
            args.append("--hang")
        self.prefix, self.cls = prefix, cls
        self.process = prefix.popen(args)
        wait_until_shown(self.lines, "helper window")
        self.hwnd = int(self.lines()[0].split()[1])

    def events(self):
        """What the window received after it was shown."""
        lines = self.lines()
        return lines[lines.index("shown") + 1:]

    def lines(self):
        return self.log.read_text().splitlines() if self.log.exists() else []

    def close(self):
        self.prefix.wine([TOOLS / "wintool.exe", "close", "--class", self.cls])
        self.process.finish(30)
        return self.events()


class Holder:
    """Another process that holds a file open without sharing (or, with share_delete, as a running program's
    image is held: renamable, not writable)."""

    def __init__(self, prefix, path, seconds=60, share_delete=False):
        self.log = prefix.path / "drive_c" / "holder.txt"
        self.process = prefix.popen([TOOLS / "wintool.exe", "hold", "--file", prefix.win_path(path), "--log",
                                     prefix.win_path(self.log), "--timeout", str(seconds)]
                                    + (["--share-delete"] if share_delete else []))
        deadline = time.time() + 30
        while not (self.log.exists() and self.log.read_text().strip()):
            assert time.time() < deadline, "holder did not start"
            time.sleep(0.1)
        assert self.log.read_text().strip() == "held"

    def release(self):
        self.process.process.kill()
        self.process.finish(30)


def answer_box(prefix, timeout=30):
    """Waits for a message box, returns its caption and text, and presses OK."""
    result = prefix.wine([TOOLS / "wintool.exe", "box", "--timeout", str(timeout)], timeout=timeout + 30)
    return json.loads(result.stdout.decode("utf-8"))
