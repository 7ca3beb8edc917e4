#!/usr/bin/env python3
"""A scriptable raw HTTP/HTTPS peer for the transport's edge cases.

Usage: raw_peer.py [--listen http|https|https-untrusted|https-wrong-host]...

Every listener binds a free loopback port. Answers are scripted and the
request log is read through the plain HTTP control port; see README.md.
"""

import argparse
import random
import shutil
import socket
import socketserver
import ssl
import sys
import tempfile
import threading
import time

import peer_common
import test_ca
from raw_script import Script, unscripted_answer

# Listener name -> server certificate mode (None: plain HTTP).
LISTENER_CERTS = {
    "http": None,
    "https": "trusted",
    "https-untrusted": "untrusted",
    "https-wrong-host": "wrong-host",
}
MAX_HEAD_LINE = 64 * 1024


class PeerState:
    def __init__(self):
        self.script = Script()
        self.log = peer_common.RequestLog()
        self._connections = 0
        self._lock = threading.Lock()

    def next_connection(self):
        with self._lock:
            self._connections += 1
            return self._connections


def read_head(rfile):
    """Reads a request line and header lines; returns the raw lines or None at end of stream."""
    lines = []
    while True:
        line = rfile.readline(MAX_HEAD_LINE)
        if not line:
            return None
        text = line.decode("utf-8", "replace").rstrip("\r\n")
        if not text:
            if lines:
                return lines
            continue  # stray empty lines before a request are allowed
        lines.append(text)


def header_value(headers, name):
    for key, value in headers:
        if key.lower() == name:
            return value
    return None


def read_chunked(rfile):
    body = b""
    while True:
        size_line = rfile.readline(MAX_HEAD_LINE)
        if not size_line:
            return body, False
        size = int(size_line.split(b";", 1)[0].strip() or b"0", 16)
        if size == 0:
            while rfile.readline(MAX_HEAD_LINE) not in (b"\r\n", b"\n", b""):
                pass  # trailers
            return body, True
        chunk = rfile.read(size)
        body += chunk
        if len(chunk) < size:
            return body, False
        rfile.readline(MAX_HEAD_LINE)


def read_body(rfile, headers):
    """Returns (body, complete, chunked)."""
    if (header_value(headers, "transfer-encoding") or "").lower() == "chunked":
        body, complete = read_chunked(rfile)
        return body, complete, True
    length = int(header_value(headers, "content-length") or 0)
    body = rfile.read(length) if length else b""
    return body, len(body) == length, False


class Writer:
    """Writes an answer to the connection, in tiny pieces when the script asks for it."""

    def __init__(self, connection, answer, gate_of):
        self.connection = connection
        self.answer = answer
        self.gate_of = gate_of
        self.random = random.Random(0)

    def stall(self):
        stall = self.answer["stall"]
        if "gate" in stall:
            self.gate_of(stall["gate"]).wait()
        else:
            time.sleep(float(stall["seconds"]))

    def send(self, data):
        pieces = self.answer["pieces"]
        if not pieces:
            self.connection.sendall(data)
            return
        offset = 0
        while offset < len(data):
            size = self.random.randint(pieces[0], pieces[1])
            self.connection.sendall(data[offset:offset + size])
            offset += size
            time.sleep(self.answer["piece_pause"])

    def write(self, head_only):
        answer = self.answer
        body = b"" if head_only else answer["body"]
        stall_at = answer["stall"].get("at", -1) if answer["stall"] else None
        if stall_at is not None and stall_at < 0:
            self.stall()
        self.connection.sendall(self.head())
        if stall_at is not None and stall_at >= 0:
            self.send(body[:stall_at])
            self.stall()
            self.send(body[stall_at:])
        else:
            self.send(body)

    def head(self):
        answer = self.answer
        lines = [f"HTTP/1.1 {answer['status']} {answer['reason']}"]
        lines += [f"{name}: {value}" for name, value in answer["headers"]]
        if header_value(answer["headers"], "content-length") is None:
            declared = answer["content_length"]
            if declared is None:
                lines.append(f"Content-Length: {len(answer['body'])}")
            elif declared is not False:
                lines.append(f"Content-Length: {int(declared)}")
        return ("\r\n".join(lines) + "\r\n\r\n").encode("utf-8")

    def keeps_connection(self, head_only):
        """False when the answer's end is only visible as a closed connection."""
        answer = self.answer
        declared = header_value(answer["headers"], "content-length")
        if declared is None:
            declared = answer["content_length"]
        if answer["close"] or declared is False:
            return False
        return head_only or declared is None or int(declared) == len(answer["body"])


class RawHandler(socketserver.BaseRequestHandler):
    """Serves the requests of one connection, one after the other."""

    def setup(self):
        self.sni = None
        self.rfile = None
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        context = self.server.ssl_context
        if context is not None:
            try:
                self.request.settimeout(30)
                self.request = context.wrap_socket(self.request, server_side=True)
                self.request.settimeout(None)
            except (OSError, ssl.SSLError):
                return  # e.g. the client refused the certificate
            self.sni = getattr(self.request, "sni", None)
        self.rfile = self.request.makefile("rb")

    def handle(self):
        if self.rfile is None:
            return
        state = self.server.state
        connection = state.next_connection()
        try:
            while self.serve_one(state, connection):
                pass
        except (OSError, ssl.SSLError):
            pass  # the client went away

    def finish(self):
        # socketserver closes the plain socket it accepted, not the TLS socket wrapped around it.
        if self.rfile is not None:
            self.rfile.close()
        if self.server.ssl_context is not None:
            self.request.close()

    def serve_one(self, state, connection):
        lines = read_head(self.rfile)
        if lines is None:
            return False
        request_line = lines[0]
        parts = request_line.split(" ")
        method, target = (parts + ["", ""])[:2]
        headers = [tuple(part.strip() for part in line.split(":", 1)) if ":" in line
                   else (line, "") for line in lines[1:]]
        answer, source = state.script.take(method, target)
        if answer is None:
            answer, source = unscripted_answer(method, target), "unscripted"

        sent_continue = False
        expects_continue = (header_value(headers, "expect") or "").lower() == "100-continue"
        if expects_continue and answer["continue"]:
            self.request.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
            sent_continue = True
        body, complete, chunked = b"", False, False
        if answer["read_body"]:
            body, complete, chunked = read_body(self.rfile, headers)

        entry = {
            "connection": connection,
            "listener": self.server.listener,
            "port": self.server.server_address[1],
            "tls": self.server.ssl_context is not None,
            "sni": self.sni,
            "request_line": request_line,
            "method": method,
            "target": target,
            "version": parts[2] if len(parts) > 2 else "",
            "headers": [list(header) for header in headers],
            "chunked": chunked,
            "sent_continue": sent_continue,
            "answered_by": source,
        }
        entry.update(peer_common.describe_body(body, complete))
        state.log.append(entry)

        if answer["drop"] or (answer["read_body"] and not complete):
            return False
        writer = Writer(self.request, answer, state.script.gate)
        head_only = method == "HEAD"
        writer.write(head_only)
        wants_close = (header_value(headers, "connection") or "").lower() == "close"
        return (answer["read_body"] and not wants_close
                and writer.keeps_connection(head_only))


class RawServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, listener, ssl_context, state):
        self.listener = listener
        self.ssl_context = ssl_context
        self.state = state
        super().__init__((peer_common.LOOPBACK, 0), RawHandler)

    def handle_error(self, request, client_address):
        # Broken connections are part of the tests; anything else is a fault of the peer.
        if not isinstance(sys.exc_info()[1], OSError):
            super().handle_error(request, client_address)


def server_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)

    def remember_name(ssl_socket, server_name, _context):
        ssl_socket.sni = server_name

    context.sni_callback = remember_name
    return context


def control_routes(state):
    script, log = state.script, state.log

    def get_log(query, _document):
        count, timeout = peer_common.log_query(query)
        return {"requests": log.snapshot(count, timeout)}

    def put_answers(_query, document):
        script.set_answers(document.get("answers", []), document.get("repeat_last", False))
        return {"ok": True}

    def put_route(_query, document):
        script.set_route(document.get("method"), document["path"],
                         document.get("answers", []), document.get("repeat_last", False))
        return {"ok": True}

    def release(_query, document):
        script.release(document["gate"])
        return {"ok": True}

    def reset(_query, _document):
        script.reset()
        log.clear()
        return {"ok": True}

    return {
        ("GET", "/log"): get_log,
        ("PUT", "/answers"): put_answers,
        ("PUT", "/route"): put_route,
        ("POST", "/release"): release,
        ("POST", "/reset"): reset,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--listen", action="append", choices=sorted(LISTENER_CERTS),
                        help="a listener to open (repeatable; default: http)")
    args = parser.parse_args()
    listeners = list(dict.fromkeys(args.listen or ["http"]))

    state = PeerState()
    info = {"ports": {}}
    cert_dir = None
    if any(LISTENER_CERTS[name] for name in listeners):
        cert_dir = tempfile.mkdtemp(prefix="korvan-raw-peer-")
        certificates = test_ca.make_certificates(cert_dir)
        info["ca_file"] = certificates["ca_file"]
        info["untrusted_ca_file"] = certificates["untrusted_ca_file"]

    servers = []
    for name in listeners:
        mode = LISTENER_CERTS[name]
        context = server_context(*certificates["servers"][mode]) if mode else None
        server = RawServer(name, context, state)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        servers.append(server)
        info["ports"][name] = server.server_address[1]

    control = peer_common.serve_control(control_routes(state))
    info["control_port"] = control.server_address[1]
    peer_common.announce_ready(info)

    def stop():
        for server in servers + [control]:
            server.server_close()
        if cert_dir:
            shutil.rmtree(cert_dir, ignore_errors=True)

    peer_common.run_until_stopped(stop)


if __name__ == "__main__":
    main()
