#!/usr/bin/env python3
"""Signature version 1 of the AWS Query APIs, as AWS describes it publicly.

Reads a list of {"secret": "...", "params": [[name, value], ...]} on stdin
and prints a list of {"string_to_sign": "...", "signature": "..."}, one per
request: every parameter but
Signature, sorted by name without regard to case, each name followed by its
value (not URL-encoded), concatenated; HMAC-SHA1 of that under the secret
key; the digest in Base64. Written apart from the library, so that its tests
compare against an independent computation.
"""

import base64
import hashlib
import hmac
import json
import sys


def case_folded(name):
    # Only the ASCII capitals fold; the rest compares byte by byte.
    return bytes(b + 32 if 65 <= b <= 90 else b for b in name.encode("utf-8"))


def sign(request):
    pairs = [pair for pair in request["params"] if pair[0] != "Signature"]
    pairs.sort(key=lambda pair: case_folded(pair[0]))
    text = "".join(name + value for name, value in pairs)
    digest = hmac.new(request["secret"].encode("utf-8"), text.encode("utf-8"), hashlib.sha1)
    return {"string_to_sign": text,
            "signature": base64.b64encode(digest.digest()).decode("ascii")}


def main():
    json.dump([sign(request) for request in json.load(sys.stdin)], sys.stdout)


if __name__ == "__main__":
    main()
