"""The answer script of the raw peer: scripted answers, routes and stall gates."""

import base64
import threading
from http import HTTPStatus

from peer_common import ControlError

ANSWER_KEYS = {
    "status", "reason", "headers", "body", "body_base64", "body_file", "content_length",
    "pieces", "piece_pause", "stall", "drop", "continue", "read_body", "close",
}
STALL_KEYS = {"at", "seconds", "gate"}


def _reason(status):
    try:
        return HTTPStatus(status).phrase
    except ValueError:
        return "Status"


def _body_of(spec):
    if "body_base64" in spec:
        return base64.b64decode(spec["body_base64"])
    if "body_file" in spec:
        with open(spec["body_file"], "rb") as source:
            return source.read()
    return spec.get("body", "").encode("utf-8")


def make_answer(spec):
    """Checks one scripted answer and fills in its defaults."""
    unknown = set(spec) - ANSWER_KEYS
    if unknown:
        raise ControlError(f"unknown answer keys: {sorted(unknown)}")
    stall = spec.get("stall")
    if stall is not None:
        if set(stall) - STALL_KEYS or ("seconds" in stall) == ("gate" in stall):
            raise ControlError("a stall takes an optional 'at' and exactly one of "
                               "'seconds' or 'gate'")
    pieces = spec.get("pieces")
    if pieces is not None and not (len(pieces) == 2 and 1 <= pieces[0] <= pieces[1]):
        raise ControlError("pieces must be [smallest, largest] with 1 <= smallest <= largest")
    status = int(spec.get("status", 200))
    return {
        "status": status,
        "reason": spec.get("reason") or _reason(status),
        "headers": [(str(name), str(value)) for name, value in spec.get("headers", [])],
        "body": _body_of(spec),
        # None: Content-Length of the body; False: no Content-Length, the connection's end
        # ends the body.
        "content_length": spec.get("content_length"),
        "pieces": pieces,
        "piece_pause": float(spec.get("piece_pause", 0.001)),
        "stall": stall,
        "drop": bool(spec.get("drop", False)),
        "continue": bool(spec.get("continue", True)),
        "read_body": bool(spec.get("read_body", True)),
        "close": bool(spec.get("close", False)),
    }


def unscripted_answer(method, target):
    text = f"raw peer: no scripted answer for {method} {target}\n"
    return make_answer({"status": 500, "body": text,
                        "headers": [["Content-Type", "text/plain"]]})


class AnswerQueue:
    """Answers served in order; the last one repeats when `repeat_last` is set."""

    def __init__(self, specs, repeat_last):
        self.answers = [make_answer(spec) for spec in specs]
        self.repeat_last = repeat_last

    def take(self):
        if not self.answers:
            return None
        if len(self.answers) == 1 and self.repeat_last:
            return self.answers[0]
        return self.answers.pop(0)


class Script:
    """What the raw peer answers: routes by method and path first, then the default queue."""

    def __init__(self):
        self._lock = threading.Lock()
        self._default = AnswerQueue([], False)
        self._routes = {}
        self._gates = {}

    def set_answers(self, specs, repeat_last=False):
        queue = AnswerQueue(specs, repeat_last)
        with self._lock:
            self._default = queue

    def set_route(self, method, path, specs, repeat_last=False):
        queue = AnswerQueue(specs, repeat_last)
        with self._lock:
            self._routes[(method.upper() if method else None, path)] = queue

    def take(self, method, target):
        """The next answer for a request, or None when nothing is scripted for it.

        A route's path matches the target without its query, or the whole
        target when the route path itself holds a '?'.
        """
        path = target.split("?", 1)[0]
        with self._lock:
            for key in ((method, target), (None, target), (method, path), (None, path)):
                queue = self._routes.get(key)
                if queue is not None:
                    return queue.take(), f"route {key[0] or '*'} {key[1]}"
            return self._default.take(), "answers"

    def gate(self, name):
        with self._lock:
            return self._gates.setdefault(name, threading.Event())

    def release(self, name):
        self.gate(name).set()

    def reset(self):
        with self._lock:
            self._default = AnswerQueue([], False)
            self._routes.clear()
            gates, self._gates = self._gates, {}
        for gate in gates.values():
            gate.set()
