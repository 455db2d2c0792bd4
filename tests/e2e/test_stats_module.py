"""The statistics library and module under Wine, with report servers on 127.0.0.1: identity, channel ids,
install datagrams, posts, actions from a window thread while the server is slow, and the close."""
import json
import shutil
import threading
import time

import pytest

from conftest import TOOLS
from statservers import HttpServer, UdpReceiver
from helpers import install_library

STATTOOL = TOOLS / "stattool.exe"
KEY = "SOFTWARE\\PymStatTest"
ACTIONS = [25103, 25104, 25105, 25106]


def stattool(prefix, *args, exe=STATTOOL, timeout=60):
    result = prefix.wine([exe, *args], timeout=timeout)
    assert result.returncode == 0, result.stderr
    return result.stdout.decode("utf-8").splitlines()


def events(requests):
    return [r.json()["event"] for r in requests]


@pytest.fixture
def server():
    s = HttpServer()
    yield s
    s.close()


CLOSED = "closed library=0 entries=0 rederi=0 udp_qn=0 stopped=1"


@pytest.mark.parametrize("stored, reported", [(None, 4603), (99, 4603), (100, 100), (4700, 4700)],
                         ids=["missing", "below-100", "100", "stored"])
def test_init_reports_the_identity_and_close_unloads(prefix, server, stored, reported):
    if stored is not None:
        prefix.wine(["reg", "add", "HKCU\\" + KEY, "/v", "UnionId", "/t", "REG_DWORD", "/d", str(stored), "/f"])
    library = install_library(prefix)
    dispatch = f"127.0.0.1:{server.port}"
    out = stattool(prefix, "module", "--key", KEY, "--host", dispatch, "--lib", library, "--close")
    assert out == ["init true", CLOSED]
    init, offline = server.wait_for(2)
    assert init.path == "/stat/v1/report"
    assert init.headers["content-type"] == "application/json"
    report = init.json()
    assert report["event"] == "init"
    assert (report["appid"], report["unionid"], report["dispatch"]) == (125, reported, dispatch)
    assert report["version"] == "3.4.5.6"  # the program's product version, not its file version
    assert offline.json()["event"] == "offline"


def test_without_the_library_init_is_false_and_actions_still_queue(prefix, server):
    out = stattool(prefix, "module", "--key", KEY, "--host", f"127.0.0.1:{server.port}",
                   "--lib", "C:\\nowhere\\rederi.dll", "--post", "25103,25105", "--close")
    assert out == ["init false", "posted true true", CLOSED]
    assert server.requests == []


@pytest.mark.parametrize("lib", ["rederi.dll", ""], ids=["bare-name", "empty"])
def test_library_beside_the_program_is_never_loaded(prefix, server, lib):
    # The installer's own folder is where the user downloaded it: only a full path into the install folder counts.
    install_library(prefix, "Downloads")
    exe = prefix.path / "drive_c" / "Downloads" / "setup.exe"
    shutil.copy(STATTOOL, exe)
    out = stattool(prefix, "module", "--key", KEY, "--host", f"127.0.0.1:{server.port}", "--lib", lib, "--close",
                   exe=exe)
    assert out == ["init false", CLOSED]
    assert server.requests == []


def wait_for_file(path, timeout=60):
    deadline = time.time() + timeout
    while not path.exists():
        assert time.time() < deadline, f"{path.name} was not written"
        time.sleep(0.05)


def test_actions_from_a_window_thread_arrive_in_order_without_blocking_the_poster(prefix, server):
    release = threading.Event()

    def slow(handler, request):
        release.wait(60)
        HttpServer.reply(handler, "ok")

    server.routes["/stat/v1/report"] = slow
    posted, go = prefix.path / "drive_c" / "posted.txt", prefix.path / "drive_c" / "go.txt"
    process = prefix.popen([STATTOOL, "module", "--key", KEY, "--host", f"127.0.0.1:{server.port}",
                            "--lib", install_library(prefix), "--post", ",".join(map(str, ACTIONS)),
                            "--posted", prefix.win_path(posted), "--wait", prefix.win_path(go), "--close"])
    try:
        wait_for_file(posted)
        # Every post returned while the server still holds the first report.
        assert not release.is_set()
        server.wait_for(1)
        release.set()
        requests = server.wait_for(5)
        assert events(requests) == ["init"] + ["action"] * 4
        assert [r.json()["ids"] for r in requests[1:]] == [[a] for a in ACTIONS]
        assert all(r.json()["flag"] == 0 for r in requests[1:])
        go.write_text("go")
        result = process.finish(60)
    finally:
        release.set()
    assert result.stdout.decode().splitlines() == ["init true", "posted true true true true", CLOSED]


def test_close_with_a_stalled_server_drops_the_rest_and_unloads(prefix, server):
    release = threading.Event()
    server.routes["/stat/v1/report"] = lambda h, r: (release.wait(60), HttpServer.reply(h, "ok"))
    try:
        out = stattool(prefix, "module", "--key", KEY, "--host", f"127.0.0.1:{server.port}",
                       "--lib", install_library(prefix), "--post", ",".join(map(str, ACTIONS)), "--close")
        # Close came back within its budget while the server still held the first report; the library is gone,
        # so nothing of it can send later.
        assert not release.is_set()
        assert out == ["init true", "posted true true true true", CLOSED]
        assert events(server.requests) == ["init"]
    finally:
        release.set()


def test_library_entry_points_install_datagrams_posts_and_threads(prefix, server):
    server.routes["/fail"] = lambda h, r: HttpServer.reply(h, "no", 500)
    udp = UdpReceiver()
    try:
        out = stattool(prefix, "library", "--lib", install_library(prefix), "--udp", str(udp.port),
                       "--url", server.url("/api/InstallStat"), "--bad-url", server.url("/fail"),
                       "--threads", "4", "--each", "5", "--dispatch", f"127.0.0.1:{server.port}")
        datagrams = udp.wait_for(3)
    finally:
        udp.close()
    assert out == ["post-null 1", "post-body 1", "post-bad 0", "post-https 0", "closed"]

    sent = [json.loads(d.decode("utf-8")) for d in datagrams]
    assert [(d["event"], d["kind"]) for d in sent] == [("install", 1), ("reinstall", 3), ("uninstall", 2)]
    assert all((d["appid"], d["unionid"], d["version"]) == (125, 4700, "5.0.1.28") for d in sent)

    null_post, body_post, bad = server.requests[:3]
    assert (null_post.method, null_post.path) == ("POST", "/api/InstallStat")
    assert null_post.json()["event"] == "http_post" and null_post.json()["unionid"] == 4700
    assert body_post.body == '{"reason":"引号\\""}'.encode("utf-8")
    assert bad.path == "/fail"

    # Four threads at once: every action arrives once, each thread's in the order it sent them.
    actions = [r.json() for r in server.wait_for(3 + 20)[3:]]
    ids = [a["ids"][0] for a in actions]
    assert sorted(ids) == sorted(1000 * t + i for t in range(1, 5) for i in range(5))
    for t in range(1, 5):
        mine = [i for i in ids if i // 1000 == t]
        assert mine == sorted(mine)
    assert len({a["seq"] for a in actions}) == 20
