"""Pieces shared by the test peers: lifetime, readiness, request logs, control servers."""

import base64
import hashlib
import json
import os
import signal
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

LOOPBACK = "127.0.0.1"

# Bodies up to this size are kept verbatim in request logs.
VERBATIM_BODY_LIMIT = 64 * 1024


def announce_ready(info):
    """Tells the starting process (the test fixture) the ports and files of this peer."""
    sys.stdout.write("READY " + json.dumps(info, sort_keys=True) + "\n")
    sys.stdout.flush()


def run_until_stopped(on_stop=None):
    """Blocks until SIGTERM/SIGINT arrives or stdin reaches end of file, then exits.

    A peer whose test process dies sees its stdin pipe close, so no peer
    outlives the test that started it.
    """
    stop = threading.Event()

    def request_stop(*_):
        stop.set()

    signal.signal(signal.SIGTERM, request_stop)
    signal.signal(signal.SIGINT, request_stop)

    def watch_stdin():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        except (OSError, ValueError):
            pass
        stop.set()

    threading.Thread(target=watch_stdin, daemon=True).start()
    while not stop.wait(0.5):
        pass
    if on_stop is not None:
        on_stop()
    sys.stdout.flush()
    sys.stderr.flush()
    # Handler threads may sit in a scripted stall; do not wait for them.
    os._exit(0)


def describe_body(body, complete=True):
    """The log fields of a request body: length, SHA-256 and, when small, the body itself
    ("body" when it is UTF-8 text, else "body_base64")."""
    fields = {
        "body_length": len(body),
        "body_sha256": hashlib.sha256(body).hexdigest(),
        "body_complete": complete,
    }
    if len(body) <= VERBATIM_BODY_LIMIT:
        try:
            fields["body"] = body.decode("utf-8")
        except UnicodeDecodeError:
            fields["body_base64"] = base64.b64encode(body).decode("ascii")
    return fields


class RequestLog:
    """An ordered, thread-safe list of request records that readers can wait on."""

    def __init__(self):
        self._entries = []
        self._changed = threading.Condition()

    def append(self, entry):
        with self._changed:
            entry["seq"] = len(self._entries)
            self._entries.append(entry)
            self._changed.notify_all()

    def snapshot(self, count=0, timeout=0.0):
        """Returns a copy of the log once it holds `count` entries or `timeout` has passed."""
        with self._changed:
            self._changed.wait_for(lambda: len(self._entries) >= count, timeout)
            return list(self._entries)

    def clear(self):
        with self._changed:
            self._entries.clear()
            self._changed.notify_all()


def log_query(query):
    """Reads the `count` and `timeout` parameters of a log request."""
    params = parse_qs(query)
    count = int(params.get("count", ["0"])[0])
    timeout = float(params.get("timeout", ["0"])[0])
    return count, timeout


class ControlError(Exception):
    """A control request the peer refuses; the text goes back to the caller."""


def serve_control(routes):
    """Starts a plain HTTP control server on a free loopback port.

    `routes` maps (method, path) to a function(query, json_body) that returns a
    JSON-serialisable object. Answers are JSON; a ControlError becomes a 400.
    Returns the server; its port is server.server_address[1].
    """

    class ControlHandler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def handle_one(self):
            url = urlsplit(self.path)
            handler = routes.get((self.command, url.path))
            length = int(self.headers.get("Content-Length") or 0)
            raw = self.rfile.read(length) if length else b""
            if handler is None:
                return self.answer(404, {"error": f"no control endpoint {self.command} {url.path}"})
            try:
                document = json.loads(raw) if raw else {}
                return self.answer(200, handler(url.query, document))
            except (ControlError, ValueError, KeyError, TypeError) as error:
                return self.answer(400, {"error": str(error)})

        do_GET = do_PUT = do_POST = handle_one

        def answer(self, status, document):
            data = json.dumps(document).encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, *_):
            pass

    server = ThreadingHTTPServer((LOOPBACK, 0), ControlHandler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server
