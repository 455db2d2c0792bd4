"""HttpClient under Wine against a server on 127.0.0.1: text bodies, URL escaping, redirects, handle reuse and
renewal, the defaults the server sees, cancelling a stalled transfer, and the user's proxy settings."""
import struct
import threading

import pytest

from conftest import TOOLS
from statservers import HttpServer, free_port

HTTPGET = TOOLS / "httpget.exe"
USER_AGENT = ("Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/58.0.3029.96 Safari/537.36")


@pytest.fixture
def server():
    s = HttpServer({
        "/text": lambda h, r: HttpServer.reply(h, "Vela 壁纸 ünïcode"),
        "/moved": lambda h, r: HttpServer.reply(h, "", 302, [("Location", "/text")]),
    })
    yield s
    s.close()


def httpget(prefix, *args, timeout=60):
    result = prefix.wine([HTTPGET, *args], timeout=timeout)
    assert result.returncode == 0, result.stderr
    return [tuple(line.split("|", 1)) for line in result.stdout.decode("utf-8").splitlines()]


def test_body_comes_back_as_text_and_the_defaults_reach_the_server(prefix, server):
    assert httpget(prefix, "--header", "X-Pym-Test: yes", server.url("/text")) == [("0", "Vela 壁纸 ünïcode")]
    (request,) = server.requests
    assert request.method == "GET"
    assert request.headers["user-agent"] == USER_AGENT
    assert request.headers["x-pym-test"] == "yes"
    assert "proxy-connection" not in request.headers


@pytest.mark.parametrize("path, sent", [
    ("/text?a=b&c=/d%41", "/text?a=b&c=/d%41"),                   # ASCII, escapes included, unchanged
    ("/壁纸?q=ü", "/%E5%A3%81%E7%BA%B8?q=%C3%BC"),                # every UTF-8 byte from 0x80 up
    ("/\u0440", "/%D1%80"),                                        # a trail byte of 0x80
], ids=["ascii", "chinese", "byte-0x80"])
def test_url_is_sent_percent_encoded_from_utf8(prefix, server, path, sent):
    httpget(prefix, server.url(path))
    assert [r.path for r in server.requests] == [sent]


def test_redirect_is_followed(prefix, server):
    assert httpget(prefix, server.url("/moved")) == [("0", "Vela 壁纸 ünïcode")]
    assert [r.path for r in server.requests] == ["/moved", "/text"]


def test_handle_is_reused_and_renewed_after_a_refused_connection(prefix, server):
    refused = f"http://127.0.0.1:{free_port()}/nobody"
    results = httpget(prefix, server.url("/text"), server.url("/text"), refused, server.url("/text"))
    assert [code for code, _ in results] == ["0", "0", "7", "0"]  # 7: CURLE_COULDNT_CONNECT
    first, second, after = server.requests
    # The kept handle keeps its connection; the handle made after the failure opens a new one with the
    # same defaults.
    assert first.client_port == second.client_port
    assert after.client_port != first.client_port
    assert after.headers["user-agent"] == USER_AGENT


def test_cancel_aborts_a_stalled_transfer(prefix, server):
    signal = prefix.path / "drive_c" / "stalled.txt"
    release = threading.Event()

    def stall(handler, request):
        handler.send_response(200)
        handler.send_header("Content-Length", "1000000")
        handler.end_headers()
        handler.wfile.write(b"partial")
        handler.wfile.flush()
        signal.write_text("stalled")
        release.wait(120)

    server.routes["/stall"] = stall
    try:
        results = httpget(prefix, "--cancel-when", prefix.win_path(signal), server.url("/stall"))
        # The server still holds the transfer: only the cancel can have ended it.
        assert not release.is_set()
        assert results[0][0] in ("42", "23")  # aborted by the progress or the write callback
    finally:
        release.set()


INTERNET_SETTINGS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"


def connection_settings(proxy, bypass):
    """The Internet options' connection blob with a manual proxy switched on."""
    blob = struct.pack("<III", 0x46, 0, 0x3)  # version, counter, direct | proxy
    for text in (proxy, bypass, ""):
        blob += struct.pack("<I", len(text)) + text.encode("ascii")
    return blob + bytes(32)


@pytest.mark.parametrize("values, via_proxy", [
    ({"ProxyEnable": 1, "ProxyServer": "127.0.0.1:{proxy}"}, True),
    ({"ProxyEnable": 1, "ProxyServer": "https=127.0.0.1:9;http=127.0.0.1:{proxy}"}, True),
    ({"ProxyEnable": 1, "ProxyServer": "127.0.0.1:{proxy}", "ProxyOverride": "<local>;127.0.0.1"}, False),
    ({"ProxyEnable": 0, "ProxyServer": "127.0.0.1:{proxy}"}, False),
    ({r"Connections\DefaultConnectionSettings": "127.0.0.1:{proxy}"}, True),
], ids=["one-proxy", "per-scheme", "bypassed", "switched-off", "connection-settings"])
def test_the_users_proxy_settings_are_honoured(prefix, server, values, via_proxy):
    proxy = HttpServer({})  # answers every request itself with "ok"
    try:
        for name, value in values.items():
            key, _, name = (INTERNET_SETTINGS + "\\" + name).rpartition("\\")
            if isinstance(value, int):
                kind, data = "REG_DWORD", str(value)
            elif name == "DefaultConnectionSettings":
                kind, data = "REG_BINARY", connection_settings(value.format(proxy=proxy.port), "").hex()
            else:
                kind, data = "REG_SZ", value.format(proxy=proxy.port)
            added = prefix.wine(["reg", "add", key, "/v", name, "/t", kind, "/d", data, "/f"])
            assert added.returncode == 0, added.stderr
        results = httpget(prefix, server.url("/text"))
        if via_proxy:
            assert results == [("0", "ok")]
            assert [r.path for r in proxy.requests] == [server.url("/text")]
            assert server.requests == []
        else:
            assert results == [("0", "Vela 壁纸 ünïcode")]
            assert proxy.requests == []
    finally:
        proxy.close()
