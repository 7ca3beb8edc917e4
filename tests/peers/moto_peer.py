#!/usr/bin/env python3
"""A real service peer: one moto backend behind our own signature check.

Usage: moto_peer.py --service s3|ec2|sdb --access-key ID --secret-key SECRET

Binds a free loopback port and prints "READY {json}". GET /__log answers
the request log, POST /__reset clears the log and moto's state; neither
reaches moto nor needs a signature. See README.md.
"""

import argparse
import io
import json
import os
import threading
import uuid
from xml.sax.saxutils import escape

from werkzeug.serving import WSGIRequestHandler, make_server

import peer_common
from signature_check import QueryCheck, S3Check, request_headers, request_uri

S3_ENDPOINT_HOST = "s3.localhost"


def s3_error_document(verdict, request_id):
    extra = ""
    if verdict.access_key:
        extra += f"<AWSAccessKeyId>{escape(verdict.access_key)}</AWSAccessKeyId>"
    if verdict.string_to_sign is not None:
        extra += f"<StringToSign>{escape(verdict.string_to_sign)}</StringToSign>"
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f"<Error><Code>{verdict.error}</Code><Message>{escape(verdict.message)}</Message>"
            f"{extra}<RequestId>{request_id}</RequestId><HostId>korvan-test-peer</HostId></Error>")


def query_error_document(verdict, request_id, box_usage):
    usage = "<BoxUsage>0.0000219907</BoxUsage>" if box_usage else ""
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f"<Response><Errors><Error><Code>{verdict.error}</Code>"
            f"<Message>{escape(verdict.message)}</Message>{usage}</Error></Errors>"
            f"<RequestID>{request_id}</RequestID></Response>")


class SignedGateway:
    """WSGI middleware: logs every request, lets only correctly signed ones reach moto."""

    def __init__(self, service, keys, backend):
        self.service = service
        self.backend = backend
        # moto's backends are not safe for concurrent requests (a listing
        # racing a change can fail with a 500 page); the server stays
        # threaded so control requests still answer while one waits.
        self.backend_lock = threading.Lock()
        self.log = peer_common.RequestLog()
        if service == "s3":
            self.s3_check = S3Check(keys, S3_ENDPOINT_HOST)
        else:
            self.query_check = QueryCheck(keys, "AuthMissingFailure" if service == "sdb"
                                          else "AuthFailure")

    def __call__(self, environ, start_response):
        if environ.get("PATH_INFO", "").startswith("/__"):
            return self.control(environ, start_response)
        headers = request_headers(environ)
        body = self.read_body(environ)
        if self.service == "s3":
            verdict = self.s3_check.check(environ, headers)
        else:
            verdict = self.query_check.check(environ, body)

        entry = {
            "method": environ["REQUEST_METHOD"],
            "host": environ.get("HTTP_HOST", ""),
            "path": request_uri(environ),
            "headers": [list(header) for header in headers],
            "access_key": verdict.access_key,
            "signature": verdict.state,
            "string_to_sign": verdict.string_to_sign,
            "error_code": verdict.error,
        }
        entry.update(peer_common.describe_body(body))
        if verdict.state != "ok":
            return self.refuse(environ, start_response, verdict, entry)

        def logging_start_response(status, response_headers, exc_info=None):
            entry["status"] = int(status.split(" ", 1)[0])
            self.log.append(entry)
            return start_response(status, response_headers, exc_info)

        with self.backend_lock:
            return list(self.backend(environ, logging_start_response))

    @staticmethod
    def read_body(environ):
        length = environ.get("CONTENT_LENGTH")
        if length:
            body = environ["wsgi.input"].read(int(length))
        elif environ.get("wsgi.input_terminated"):
            body = environ["wsgi.input"].read()
        else:
            body = b""
        # moto reads the body again.
        environ["wsgi.input"] = io.BytesIO(body)
        environ["CONTENT_LENGTH"] = str(len(body))
        environ.pop("wsgi.input_terminated", None)
        environ.pop("HTTP_TRANSFER_ENCODING", None)
        return body

    def refuse(self, environ, start_response, verdict, entry):
        request_id = str(uuid.uuid4())
        if self.service == "s3":
            status = "403 Forbidden"
            document = s3_error_document(verdict, request_id)
        else:
            unauthorized = self.service == "ec2" and verdict.error == "AuthFailure"
            status = ("401 Unauthorized" if unauthorized else
                      "400 Bad Request" if verdict.error == "MissingParameter" else "403 Forbidden")
            document = query_error_document(verdict, request_id, self.service == "sdb")
        entry["status"] = int(status.split(" ", 1)[0])
        self.log.append(entry)
        data = b"" if environ["REQUEST_METHOD"] == "HEAD" else document.encode("utf-8")
        start_response(status, [("Content-Type", "application/xml"),
                                ("Content-Length", str(len(document.encode("utf-8")))),
                                ("x-amz-request-id", request_id)])
        return [data]

    def control(self, environ, start_response):
        path, method = environ["PATH_INFO"], environ["REQUEST_METHOD"]
        if (method, path) == ("GET", "/__log"):
            count, timeout = peer_common.log_query(environ.get("QUERY_STRING", ""))
            document = {"requests": self.log.snapshot(count, timeout)}
        elif (method, path) == ("POST", "/__reset"):
            from moto.moto_api._internal.models import moto_api_backend

            moto_api_backend.reset()
            self.log.clear()
            document = {"ok": True}
        else:
            start_response("404 Not Found", [("Content-Type", "text/plain")])
            return [f"no control endpoint {method} {path}\n".encode()]
        data = json.dumps(document).encode("utf-8")
        start_response("200 OK", [("Content-Type", "application/json"),
                                  ("Content-Length", str(len(data)))])
        return [data]


def s3_policies_as_sent():
    """moto's S3 stores an object's policy body as its bucket's policy (it
    reads only the canned-policy header), and a policy with an empty grant
    list as no policy at all, which then fails every read of it. S3 stores
    both as sent; so does the peer."""
    from moto.s3.models import FakeAcl
    from moto.s3.responses import S3Response

    parse = S3Response._acl_from_body
    put_object_acl = S3Response.put_object_acl

    def acl_from_body(self):
        acl = parse(self)
        return FakeAcl(grants=[]) if acl is None else acl

    def put_object_acl_as_sent(self):
        if self._acl_from_headers(self.headers) is not None or not self.body:
            return put_object_acl(self)
        self.backend.put_object_acl(self.bucket_name, self.parse_key_name(), self._acl_from_body())
        return 200, {}, ""

    S3Response._acl_from_body = acl_from_body
    S3Response.put_object_acl = put_object_acl_as_sent


def ec2_source_group_rules():
    """A grant or revocation that names only a source group (the request
    form of API version 2008-05-05) covers every port of tcp and udp and
    every icmp type, as EC2 takes it; moto takes it as no rule at all. moto
    also forgets the source group's name, which that API version reports."""
    from moto.ec2.models.security_groups import SecurityGroupBackend
    from moto.ec2.responses.security_groups import SecurityGroups

    rules_from_query = SecurityGroups._process_rules_from_querystring
    add_source_group = SecurityGroupBackend._add_source_group

    def rules(self):
        params = self._get_params()
        if ("IpPermissions" in params or params.get("IpProtocol")
                or not params.get("SourceSecurityGroupName")):
            yield from rules_from_query(self)
            return
        pair = {"GroupName": params["SourceSecurityGroupName"]}
        if params.get("SourceSecurityGroupOwnerId"):
            pair["UserId"] = params["SourceSecurityGroupOwnerId"]
        for protocol, first, last in (("tcp", 0, 65535), ("udp", 0, 65535), ("icmp", -1, -1)):
            yield {"group_name_or_id": params.get("GroupName") or params.get("GroupId"),
                   "ip_protocol": protocol, "from_port": first, "to_port": last,
                   "ip_ranges": [], "sgrule_tags": {}, "source_groups": [dict(pair)],
                   "prefix_list_ids": [], "security_rule_ids": []}

    def source_group_with_name(self, source_groups, vpc_id):
        names = [item.get("GroupName") for item in source_groups or []]
        result = add_source_group(self, source_groups, vpc_id)
        for item, name in zip(result, names):
            if name:
                item["GroupName"] = name
        return result

    SecurityGroups._process_rules_from_querystring = rules
    SecurityGroupBackend._add_source_group = source_group_with_name


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--service", required=True, choices=["s3", "ec2", "sdb"])
    parser.add_argument("--access-key", required=True)
    parser.add_argument("--secret-key", required=True)
    args = parser.parse_args()

    class QuietHandler(WSGIRequestHandler):
        def log_request(self, *_):
            pass

    # The port is chosen first: moto reads its S3 endpoint from the environment.
    server = make_server(peer_common.LOOPBACK, 0, None, threaded=True,
                         request_handler=QuietHandler)
    port = server.server_port
    if args.service == "s3":
        endpoint = f"{S3_ENDPOINT_HOST}:{port}"
        os.environ["MOTO_S3_CUSTOM_ENDPOINTS"] = f"http://{endpoint}"
    else:
        endpoint = f"{peer_common.LOOPBACK}:{port}"
    # Only our gateway checks credentials.
    os.environ.pop("INITIAL_NO_AUTH_ACTION_COUNT", None)

    from moto.moto_server.werkzeug_app import create_backend_app

    backend = create_backend_app(args.service)
    if args.service == "s3":
        s3_policies_as_sent()
    if args.service == "ec2":
        ec2_source_group_rules()
    server.app = SignedGateway(args.service, {args.access_key: args.secret_key}, backend)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    peer_common.announce_ready({"service": args.service, "port": port, "endpoint": endpoint})
    peer_common.run_until_stopped(server.server_close)


if __name__ == "__main__":
    main()
