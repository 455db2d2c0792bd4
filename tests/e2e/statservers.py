"""Local servers on 127.0.0.1 for the statistics tests: an HTTP server that records what it receives, with
routes the tests add, and a UDP receiver."""
import json
import socket
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from edition import port


class Request:
    def __init__(self, handler, body):
        self.method = handler.command
        self.path = handler.path
        self.headers = {k.lower(): v for k, v in handler.headers.items()}
        self.client_port = handler.client_address[1]
        self.body = body

    def json(self):
        return json.loads(self.body.decode("utf-8"))


class _Collector:
    """What a server received, in arrival order, with a wait for the first few."""

    def __init__(self):
        self.received = []
        self.changed = threading.Condition()

    def _add(self, item):
        with self.changed:
            self.received.append(item)
            self.changed.notify_all()

    def wait_for(self, count, timeout=30):
        """The first `count` items, waiting for them to arrive."""
        deadline = time.time() + timeout
        with self.changed:
            while len(self.received) < count:
                left = deadline - time.time()
                assert left > 0, f"{len(self.received)} of {count} arrived"
                self.changed.wait(left)
            return list(self.received[:count])


class HttpServer(_Collector):
    """Serves routes (path -> function(handler, request)) and records every request in arrival order."""

    def __init__(self, routes=None, port=0):
        super().__init__()
        self.routes = dict(routes or {})
        self.requests = self.received
        server = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def handle_any(self):
                length = int(self.headers.get("Content-Length") or 0)
                request = Request(self, self.rfile.read(length) if length else b"")
                server._add(request)
                route = server.routes.get(self.path.split("?")[0], HttpServer.ok)
                route(self, request)

            do_GET = do_POST = handle_any

        class Server(ThreadingHTTPServer):
            def handle_error(self, request, client_address):
                pass  # a client that went away before the answer (an aborted report) is expected

        self.httpd = Server(("127.0.0.1", port), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    @staticmethod
    def reply(handler, body, status=200, headers=()):
        data = body.encode("utf-8") if isinstance(body, str) else body
        handler.send_response(status)
        for name, value in headers:
            handler.send_header(name, value)
        handler.send_header("Content-Length", str(len(data)))
        handler.end_headers()
        handler.wfile.write(data)

    @staticmethod
    def ok(handler, request):
        HttpServer.reply(handler, "ok")

    def url(self, path=""):
        return f"http://127.0.0.1:{self.port}{path}"

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class UdpReceiver(_Collector):
    """Collects datagrams sent to 127.0.0.1 on its port."""

    def __init__(self, port=0):
        super().__init__()
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", port))
        self.port = self.socket.getsockname()[1]
        self.thread = threading.Thread(target=self._receive, daemon=True)
        self.thread.start()

    def _receive(self):
        while True:
            try:
                data, _ = self.socket.recvfrom(65536)
            except OSError:
                return
            self._add(data)

    def close(self):
        # A receive that blocks keeps the port bound after close(); shutdown() ends it first.
        try:
            self.socket.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.socket.close()
        self.thread.join(5)


def free_port():
    """A port on 127.0.0.1 that nobody listens on (taken and released)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class StatisticsServers:
    """The statistics services of the test edition: HTTP reports, feedback, UDP install events, the dispatch
    address."""

    def __init__(self, edition):
        self.http = HttpServer(port=port(edition, "PYM_STAT_URL"))
        self.feedback = HttpServer(port=port(edition, "PYM_FEEDBACK_URL"))
        self.udp = UdpReceiver(port=port(edition, "PYM_UDP_STAT_PORT"))
        self.dispatch = HttpServer(port=port(edition, "PYM_STAT_DISPATCH_HOST"))

    def install_events(self):
        return [json.loads(d) for d in self.udp.received]

    def close(self):
        for server in (self.http, self.feedback, self.udp, self.dispatch):
            server.close()
