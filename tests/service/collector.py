#!/usr/bin/env python3
"""Test error-report collector: accepts envelopes over HTTPS and logs them.

Every POST to /api/<project>/envelope/ is appended to <state-dir>/events.jsonl
as one JSON object: the project, the X-Sentry-Auth header, the envelope
header, the item header and the event. Anything else is answered 404.
"""
import argparse
import json
import os
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

_log_lock = threading.Lock()


def parse_envelope(body):
    lines = body.split(b"\n")
    header = json.loads(lines[0]) if lines and lines[0] else {}
    item = json.loads(lines[1]) if len(lines) > 1 and lines[1] else {}
    event = json.loads(lines[2]) if len(lines) > 2 and lines[2] else {}
    return header, item, event


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        parts = self.path.strip("/").split("/")
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if len(parts) != 3 or parts[0] != "api" or parts[2] != "envelope":
            self._answer(404, b"{}")
            return
        try:
            header, item, event = parse_envelope(body)
        except ValueError:
            self._answer(400, b'{"detail":"bad envelope"}')
            return
        record = {"project": parts[1], "auth": self.headers.get("X-Sentry-Auth", ""),
                  "content_type": self.headers.get("Content-Type", ""),
                  "header": header, "item": item, "event": event}
        with _log_lock, open(self.server.events_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(record) + "\n")
        self._answer(200, json.dumps({"id": header.get("event_id", "")}).encode())

    def _answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=443)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--state-dir", required=True)
    args = parser.parse_args()

    os.makedirs(args.state_dir, exist_ok=True)
    server = ThreadingHTTPServer((args.host, args.port), Handler)
    server.daemon_threads = True
    server.events_path = os.path.join(args.state_dir, "events.jsonl")
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    # Tests wait for this file before they send anything.
    with open(os.path.join(args.state_dir, "collector.ready"), "w", encoding="utf-8") as ready:
        ready.write(str(server.server_address[1]))
    print("collector ready on %s:%d" % server.server_address, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
