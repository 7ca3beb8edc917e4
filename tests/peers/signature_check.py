"""Checks request signatures the way the real services do, ahead of the service mock.

S3 requests carry "Authorization: AWS id:signature" (or AWSAccessKeyId,
Expires and Signature in the query); the string to sign is built by
botocore's HmacV1Auth. Query requests (EC2, SimpleDB) use signature
version 1: all parameters but Signature, sorted case-insensitively by name,
names and unescaped values concatenated, HMAC-SHA1 with the secret, Base64.
"""

import base64
import hashlib
import hmac
import time
from urllib.parse import parse_qsl, urlsplit

from botocore.auth import HmacV1Auth
from botocore.awsrequest import HTTPHeaders
from botocore.credentials import Credentials


class Verdict:
    """The outcome of a check.

    state: "ok", "missing" (no signature at all) or "failed"; error and
    message: the service's error code and text when the state is not "ok".
    """

    def __init__(self, state, access_key=None, string_to_sign=None, error=None, message=None):
        self.state = state
        self.access_key = access_key
        self.string_to_sign = string_to_sign
        self.error = error
        self.message = message


def _failed(access_key, string_to_sign, error, message):
    return Verdict("failed", access_key, string_to_sign, error, message)


def request_headers(environ):
    """The request's headers as (lowercase name, value) pairs."""
    headers = []
    for key, value in environ.items():
        if key.startswith("HTTP_"):
            name = key[5:].replace("_", "-").lower()
        elif key in ("CONTENT_TYPE", "CONTENT_LENGTH") and value:
            name = key.replace("_", "-").lower()
        else:
            continue
        # WSGI hands header bytes over as latin-1 text; signatures cover the UTF-8 bytes.
        headers.append((name, value.encode("latin-1").decode("utf-8", "replace")))
    return headers


def request_uri(environ):
    """The request target as sent: path and query, escapes kept."""
    uri = environ.get("RAW_URI") or environ.get("PATH_INFO", "/")
    return uri.encode("latin-1").decode("utf-8", "replace")


class _ReceivedDateAuth(HmacV1Auth):
    """HmacV1Auth puts the current time in the Date line; a check needs the one received."""

    def __init__(self, credentials, date):
        super().__init__(credentials)
        self._date = date

    def _get_date(self):
        return self._date


def _split_host(host):
    name, _, port = host.rpartition(":")
    return (name, port) if name and port.isdigit() else (host, "")


class S3Check:
    """Signature check of the storage service's REST requests."""

    def __init__(self, keys, endpoint_host):
        self.keys = keys
        self.endpoint_host = endpoint_host.lower()

    def bucket_from_host(self, host):
        name = _split_host(host)[0].lower()
        suffix = "." + self.endpoint_host
        return name[:-len(suffix)] if name.endswith(suffix) else None

    def check(self, environ, headers):
        split = urlsplit(request_uri(environ))
        query = dict(parse_qsl(split.query, keep_blank_values=True))
        authorization = dict(headers).get("authorization", "")
        if authorization.startswith("AWS "):
            access_key, _, provided = authorization[4:].partition(":")
            date = "" if "x-amz-date" in dict(headers) else dict(headers).get("date", "")
        elif "Signature" in query and "AWSAccessKeyId" in query:
            access_key, provided = query["AWSAccessKeyId"], query["Signature"]
            date = query.get("Expires", "")
            if not date.isdigit() or int(date) < time.time():
                return _failed(access_key, None, "AccessDenied", "Request has expired")
        else:
            return Verdict("missing", error="AccessDenied", message="Access Denied")

        secret = self.keys.get(access_key)
        if secret is None:
            return _failed(access_key, None, "InvalidAccessKeyId",
                           "The AWS Access Key Id you provided does not exist in our records.")
        signer = _ReceivedDateAuth(Credentials(access_key, secret), date)
        http_headers = HTTPHeaders()
        for name, value in headers:
            if name != "authorization":
                http_headers[name] = value
        bucket = self.bucket_from_host(dict(headers).get("host", ""))
        auth_path = f"/{bucket}{split.path}" if bucket else None
        string_to_sign = signer.canonical_string(environ["REQUEST_METHOD"], split, http_headers,
                                                 auth_path=auth_path)
        expected = signer.sign_string(string_to_sign)
        if not hmac.compare_digest(expected.encode(), provided.encode()):
            return _failed(access_key, string_to_sign, "SignatureDoesNotMatch",
                           "The request signature we calculated does not match the signature "
                           "you provided. Check your key and signing method.")
        return Verdict("ok", access_key, string_to_sign)


def query_parameters(environ, body):
    """The parameters of a Query request: the URL's query, plus a form body of a POST."""
    pairs = parse_qsl(environ.get("QUERY_STRING", ""), keep_blank_values=True)
    if environ.get("CONTENT_TYPE", "").startswith("application/x-www-form-urlencoded"):
        pairs += parse_qsl(body.decode("utf-8"), keep_blank_values=True)
    return pairs


def signature_v1_string(pairs):
    """The bytes that signature version 1 signs."""
    signed = sorted((pair for pair in pairs if pair[0] != "Signature"),
                    key=lambda pair: pair[0].lower())
    return "".join(name + value for name, value in signed)


class QueryCheck:
    """Signature version 1 check of the compute and database services' Query requests."""

    def __init__(self, keys, missing_code):
        self.keys = keys
        self.missing_code = missing_code

    def check(self, environ, body):
        pairs = query_parameters(environ, body)
        params = dict(pairs)
        access_key, provided = params.get("AWSAccessKeyId"), params.get("Signature")
        if access_key is None or provided is None:
            return Verdict("missing", access_key, None, self.missing_code,
                           "AWS was not able to authenticate the request: "
                           "access credentials are missing.")
        if params.get("SignatureVersion") != "1":
            return _failed(access_key, None, "AuthFailure",
                           "Only SignatureVersion 1 is accepted here.")
        if "Timestamp" not in params and "Expires" not in params:
            return _failed(access_key, None, "MissingParameter",
                           "The request must contain the parameter Timestamp or Expires.")
        secret = self.keys.get(access_key)
        string_to_sign = signature_v1_string(pairs)
        if secret is None:
            return _failed(access_key, string_to_sign, "AuthFailure",
                           "AWS was not able to validate the provided access credentials.")
        digest = hmac.new(secret.encode("utf-8"), string_to_sign.encode("utf-8"),
                          hashlib.sha1).digest()
        expected = base64.b64encode(digest).decode("ascii")
        if not hmac.compare_digest(expected.encode(), provided.encode()):
            return _failed(access_key, string_to_sign, "AuthFailure",
                           "AWS was not able to validate the provided access credentials.")
        return Verdict("ok", access_key, string_to_sign)
