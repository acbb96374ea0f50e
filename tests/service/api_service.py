#!/usr/bin/python3
"""Local HTTPS stand-in for the service's REST API, for unit and end-to-end tests.

Connections are kept open between requests, as HTTP/1.1 servers do, unless
the script says otherwise. Every TCP connection accepted is appended to
STATE_DIR/connections.jsonl as one JSON object: connection (its number,
counted from 1 by the service's start), client (address and port) and the
time it was accepted.

Every request is appended to STATE_DIR/requests.jsonl before it is answered,
as one JSON object: method, path (with its query), headers, body (text, or
null when there is none), the time it arrived and the connection it came on.

Answers come from the script file when it names the request, otherwise from
a small demo account (see the options). The script is a JSON object:

    {"GET /v1/server/user": [{"status": 503}, {"body": {"secured": true}}],
     "POST /v1/auth/login": [{"drop": true}]}

Keys are "METHOD path", matched first with the query and then without it.
The responses of a key are used in order, the last one repeating. Each may
hold: status (200), body (JSON value, or text sent as it is), body_file (its
bytes), headers (extra header lines), delay_s (wait before answering),
truncate (announce a longer Content-Length, send part of the body, then
close; hold_s waits before the close), stream (a body sent without a
Content-Length and ended by the close: a list of [text, count] pieces, each
text sent count times, a count of null sending it until the client goes
away) and drop (close without any answer). The last three end the
connection; any other answer keeps it open.
The script file is read on every request; any change of its bytes restarts
every key from its first response (a writer that wants a restart without a
change adds a key such as "_generation"); a missing file is an empty script.

The script's "tls" entry, read at every connection, sets the server's TLS:

    {"tls": {"cert": "other.crt", "key": "other.key", "maximum_version": "TLSv1_2", "ticket_keys": 2}}

cert and key replace the certificate and key of the options, maximum_version
(a name of ssl.TLSVersion) caps the protocol, and ticket_keys only tells one
entry from another. Any change of the entry (its removal included) starts a
new TLS context, as a server reload does: session tickets issued before are
refused, and the next handshake of every client is a full one.

The script's "close_after_answer" entry, read at every answer, ends every
connection after its first answer: "announced" says so in a "Connection:
close" header, "silent" closes a connection the answer let the client
believe was kept.

Every completed TLS handshake is appended to STATE_DIR/handshakes.jsonl, as
one JSON object: server_name (the name the client asked for, or null),
resumed (whether it took up a session of an earlier handshake) and the
connection it was made on.

Readiness: once listening, the service writes STATE_DIR/port (the port
number, written atomically) and prints "ready HOST PORT" on standard output.
"""

import argparse
import io
import itertools
import json
import os
import ssl
import subprocess
import sys
import threading
import time
import zipfile
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

LOGIN = "/v1/auth/login"
ACTIVATE = "/v1/auth/activate"
RENEW = "/v1/auth/renew"
ME = "/v1/account/users/me"
CLUSTERS = "/v1/server/clusters/"
SUGGEST = "/v1/server/suggest"
CONFIGURATIONS = "/v1/server/configurations/"
CONNECTION_STATUS = "/v1/server/user"
# No connection thread waits longer than this on a silent client.
IDLE_TIMEOUT_S = 30


def cluster(ident, country, code, location, region, region_code, kind, **extra):
    record = {
        "connectionName": ident,
        "country": country,
        "countryCode": code,
        "flagUrl": "https://flags.example/" + code.lower() + ".png",
        "id": ident,
        "location": location,
        "region": region,
        "regionCode": region_code,
        "type": kind,
    }
    record.update(extra)
    return record


GENERIC = [
    cluster("de-fra", "Germany", "DE", "Frankfurt", "Europe", "eu", "generic", unrestricted=True),
    cluster("nl-ams", "Netherlands", "NL", "Amsterdam", "Europe", "eu", "generic", unrestricted=False),
    cluster("us-nyc", "United States", "US", "New York", "America", "am", "generic"),
    cluster("jp-tyo", "Japan", "JP", "Tokyo", "Asia", "as", "generic", unrestricted=None),
]
DOUBLE = [
    cluster("ch-de", "Germany", "DE", "Frankfurt via Zurich", "Europe", "eu", "double",
            transitCluster=cluster("ch-zrh-de", "Switzerland", "CH", "Zurich", "Europe", "eu", "transit")),
]
CLUSTER_LISTS = {"generic": GENERIC, "double": DOUBLE}


class Script:
    """The scripted answers, read again on every request."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.content = None
        self.entries = {}
        self.used = {}
        self.tls_entry = None
        self.close_entry = None

    def _refresh(self):
        try:
            with open(self.path, "rb") as f:
                content = f.read()
        except OSError:
            content = None
        if content == self.content:
            return
        self.content = content
        self.used = {}
        self.entries = {}
        self.tls_entry = None
        self.close_entry = None
        if content is None:
            return
        try:
            loaded = json.loads(content)
        except ValueError as error:
            print("script %s unreadable: %s" % (self.path, error), file=sys.stderr, flush=True)
            return
        # Keys without a space ("_generation", say) are notes for the writer.
        self.entries = {key: value if isinstance(value, list) else [value]
                        for key, value in loaded.items() if " " in key}
        self.tls_entry = loaded.get("tls")
        self.close_entry = loaded.get("close_after_answer")

    def tls(self):
        """The script's "tls" entry, or None."""
        if not self.path:
            return None
        with self.lock:
            self._refresh()
            return self.tls_entry

    def close_after_answer(self):
        """The script's "close_after_answer" entry, or None."""
        if not self.path:
            return None
        with self.lock:
            self._refresh()
            return self.close_entry

    def next(self, *keys):
        if not self.path:
            return None
        with self.lock:
            self._refresh()
            for key in keys:
                responses = self.entries.get(key)
                if responses:
                    index = self.used.get(key, 0)
                    self.used[key] = index + 1
                    return responses[min(index, len(responses) - 1)]
        return None


class TlsContexts:
    """The server's TLS context: the one the script's "tls" entry asks for."""

    def __init__(self, options):
        self.options = options
        self.lock = threading.Lock()
        self.entry = None
        self.context = self.build({})

    def build(self, entry):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(entry.get("cert", self.options.cert), entry.get("key", self.options.key))
        if "maximum_version" in entry:
            context.maximum_version = ssl.TLSVersion[entry["maximum_version"]]
        context.sni_callback = remember_server_name
        return context

    def current(self, entry):
        with self.lock:
            if entry != self.entry:
                self.context = self.build(entry or {})
                self.entry = entry
            return self.context


def remember_server_name(connection, server_name, _context):
    connection.requested_server_name = server_name


class Service:
    """The demo account and everything the handlers share."""

    def __init__(self, options):
        self.options = options
        self.script = Script(options.script)
        self.tls = TlsContexts(options)
        self.log_path = os.path.join(options.state_dir, "requests.jsonl")
        self.handshake_log_path = os.path.join(options.state_dir, "handshakes.jsonl")
        self.connection_log_path = os.path.join(options.state_dir, "connections.jsonl")
        self.log_lock = threading.Lock()
        self.connection_numbers = itertools.count(1)

    def tls_context(self):
        return self.tls.current(self.script.tls())

    def record(self, entry, path=None):
        line = json.dumps(entry, separators=(",", ":")) + "\n"
        with self.log_lock:
            with open(path or self.log_path, "a", encoding="utf-8") as f:
                f.write(line)

    def record_connection(self, client_address):
        """The accepted connection's number."""
        with self.log_lock:
            number = next(self.connection_numbers)
        self.record({"connection": number, "client": "%s:%d" % client_address[:2], "time": time.time()},
                    self.connection_log_path)
        return number

    def record_handshake(self, connection, number):
        self.record({"server_name": getattr(connection, "requested_server_name", None),
                     "resumed": connection.session_reused, "connection": number}, self.handshake_log_path)

    def tokens(self):
        return {"token": self.options.access_token, "renewToken": self.options.renew_token}

    def me(self):
        return {
            "allowPromotion": False,
            "email": self.options.email,
            "id": "u-1001",
            "serviceCredentials": {
                "password": self.options.service_password,
                "username": self.options.service_username,
            },
            "userServices": [{"expires": "2031-01-01T00:00:00Z", "serviceId": "vpn"}],
        }

    def secured(self):
        if self.options.secured_command:
            completed = subprocess.run(self.options.secured_command, shell=True,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return completed.returncode == 0
        return self.options.secured

    def connection_status(self):
        info = {
            "city": "Springfield",
            "country": "Freedonia",
            "countryCode": self.options.user_country_code,
            "ip": self.options.user_ip,
            "isp": "Example Telecom",
            "secured": self.secured(),
        }
        if self.options.user_restricted:
            info["restricted"] = True
        return info

    def archive(self, ident):
        if self.options.configs_dir:
            try:
                with open(os.path.join(self.options.configs_dir, os.path.basename(ident) + ".zip"), "rb") as f:
                    return f.read()
            except OSError:
                return None
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w") as archive:
            for proto in ("tcp", "udp"):
                archive.writestr("%s-%s.ovpn" % (ident, proto),
                                 "client\ndev tun\nproto %s\nremote 127.0.0.1 1194\nauth-user-pass\n" % proto)
        return buffer.getvalue()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "api-service"
    sys_version = ""
    dropped = False  # closed without an answer

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.serve()

    def do_POST(self):
        self.serve()

    def do_PUT(self):
        self.serve()

    def do_DELETE(self):
        self.serve()

    @property
    def service(self):
        return self.server.service

    def serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length > 0 else None
        self.body_text = raw.decode("utf-8", "replace") if raw is not None else None
        self.service.record({
            "method": self.command,
            "path": self.path,
            "headers": {name: value for name, value in self.headers.items()},
            "body": self.body_text,
            "time": time.time(),
            "connection": self.connection.number,
        })
        path_only = urlsplit(self.path).path
        entry = self.service.script.next("%s %s" % (self.command, self.path), "%s %s" % (self.command, path_only))
        if entry is not None:
            self.scripted(entry)
        else:
            self.default(path_only)

    # Scripted answers.

    def scripted(self, entry):
        if entry.get("delay_s"):
            time.sleep(float(entry["delay_s"]))
        if entry.get("drop"):
            self.dropped = True
            self.close_connection = True
            return
        if "stream" in entry:
            self.stream(int(entry.get("status", 200)), entry["stream"])
            return
        body = b""
        content_type = "application/json"
        if "body_file" in entry:
            with open(entry["body_file"], "rb") as f:
                body = f.read()
            content_type = "application/octet-stream"
        elif "body" in entry:
            if isinstance(entry["body"], str):
                body = entry["body"].encode("utf-8")
                content_type = "text/plain"
            else:
                body = json.dumps(entry["body"], separators=(",", ":")).encode("utf-8")
        headers = {"Content-Type": content_type}
        headers.update(entry.get("headers") or {})
        self.answer(int(entry.get("status", 200)), body, headers, bool(entry.get("truncate")),
                    float(entry.get("hold_s", 0)))

    def answer(self, status, body, headers=None, truncate=False, hold_s=0.0):
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        bodiless = status in (204, 304) or status < 200
        if not bodiless:
            announced = len(body) + (0 if len(body) >= 2 else 16) if truncate else len(body)
            self.send_header("Content-Length", str(announced))
        close = self.service.script.close_after_answer()
        if truncate or close is not None:
            self.close_connection = True
        if truncate or close == "announced":
            self.send_header("Connection", "close")
        self.end_headers()
        if bodiless:
            return
        self.wfile.write(body[:len(body) // 2] if truncate and len(body) >= 2 else body)
        self.wfile.flush()
        if truncate:
            time.sleep(hold_s)

    def stream(self, status, pieces):
        """A body of repeated texts, too long to build first; ended by the close."""
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Connection", "close")
        self.close_connection = True
        self.end_headers()
        try:
            for text, count in pieces:
                unit = text.encode("utf-8", "surrogateescape")
                if not unit:
                    continue
                # Writes of about 64 KiB: one text repeated as often as fits.
                batch = unit * max(1, 65536 // max(1, len(unit)))
                per_batch = len(batch) // len(unit) if unit else 1
                sent = 0
                while count is None or sent < count:
                    times = per_batch if count is None else min(per_batch, count - sent)
                    self.wfile.write(batch if times == per_batch else unit * times)
                    sent += times
            self.wfile.flush()
        except OSError:
            # The client stopped reading, as it should on a body without end.
            self.dropped = True

    def json_answer(self, status, value):
        self.answer(status, json.dumps(value, separators=(",", ":")).encode("utf-8"),
                    {"Content-Type": "application/json"})

    # The demo account.

    def bearer(self):
        header = self.headers.get("Authorization") or ""
        return header[len("Bearer "):] if header.startswith("Bearer ") else None

    def body_json(self):
        try:
            return json.loads(self.body_text or "null")
        except ValueError:
            return None

    def authorized(self):
        if self.bearer() == self.service.options.access_token:
            return True
        self.json_answer(401, {"message": "unauthorized"})
        return False

    def default(self, path):
        options = self.service.options
        method = self.command
        if method == "POST" and path == LOGIN:
            payload = self.body_json()
            payload = payload if isinstance(payload, dict) else {}
            if payload.get("username") != options.email or payload.get("password") != options.password:
                return self.json_answer(401, {"message": "Bad credentials"})
            return self.json_answer(423 if options.otp_enabled else 200, self.service.tokens())
        if method == "POST" and path == ACTIVATE:
            if not self.authorized():
                return None
            payload = self.body_json()
            if not isinstance(payload, dict) or payload.get("otp") != options.otp:
                return self.json_answer(403, {"message": "wrong code"})
            return self.answer(204, b"")
        if method == "POST" and path == RENEW:
            if self.bearer() != options.renew_token:
                return self.json_answer(401, {"message": "unauthorized"})
            return self.json_answer(200, self.service.tokens())
        if method == "GET" and path == CONNECTION_STATUS:
            return self.json_answer(200, self.service.connection_status())
        if method == "GET" and path == ME:
            return self.authorized() and self.json_answer(200, self.service.me())
        if method == "GET" and path == SUGGEST:
            return self.authorized() and self.json_answer(200, GENERIC[0])
        if method == "GET" and path.startswith(CLUSTERS):
            clusters = CLUSTER_LISTS.get(path[len(CLUSTERS):])
            if clusters is None:
                return self.json_answer(404, {"message": "no such list"})
            return self.authorized() and self.json_answer(200, clusters)
        if method == "GET" and path.startswith(CONFIGURATIONS):
            if not self.authorized():
                return None
            archive = self.service.archive(path[len(CONFIGURATIONS):])
            if archive is None:
                return self.json_answer(404, {"message": "no such configuration"})
            return self.answer(200, archive, {"Content-Type": "application/zip"})
        return self.json_answer(404, {"message": "not found"})


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, service):
        super().__init__(address, Handler)
        self.service = service

    def finish_request(self, request, client_address):
        # The TLS handshake runs here, in the connection's own thread, so a
        # client that refuses our certificate or stalls delays nobody else.
        number = self.service.record_connection(client_address)
        request.settimeout(IDLE_TIMEOUT_S)
        try:
            connection = self.service.tls_context().wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        connection.number = number
        self.service.record_handshake(connection, number)
        handler = None
        try:
            handler = self.RequestHandlerClass(connection, client_address, self)
        except (ssl.SSLError, OSError):
            pass
        finally:
            if handler is None or not handler.dropped:
                try:
                    connection.unwrap()  # close_notify: the client sees a clean end
                except (ssl.SSLError, OSError, ValueError):
                    pass
            connection.close()

    def shutdown_request(self, request):
        # finish_request closed the TLS connection; the raw socket is closed by then.
        try:
            request.close()
        except OSError:
            pass


def parse_options(argv):
    parser = argparse.ArgumentParser(description="Local HTTPS stand-in for the service API.")
    parser.add_argument("--host", default="127.0.0.1", help="loopback address to bind")
    parser.add_argument("--port", type=int, default=0, help="port (0: any free port)")
    parser.add_argument("--cert", required=True, help="server certificate (PEM)")
    parser.add_argument("--key", required=True, help="server key (PEM)")
    parser.add_argument("--state-dir", required=True, help="where requests.jsonl and port are written")
    parser.add_argument("--script", default="", help="JSON file of scripted answers, re-read when changed")
    parser.add_argument("--email", default="demo@example.com")
    parser.add_argument("--password", default="demo-password")
    parser.add_argument("--otp", default="123456")
    parser.add_argument("--otp-enabled", action="store_true", help="sign-in answers 423 and asks for the code")
    parser.add_argument("--access-token", default="demo-access-token")
    parser.add_argument("--renew-token", default="demo-renew-token")
    parser.add_argument("--service-username", default="svc-demo")
    parser.add_argument("--service-password", default="svc-secret")
    parser.add_argument("--configs-dir", default="", help="serves DIR/<id>.zip (default: a generated archive)")
    parser.add_argument("--secured", action="store_true", help="the connection status says secured")
    parser.add_argument("--secured-command", default="",
                        help="the connection status says secured exactly when this shell command exits 0")
    parser.add_argument("--user-ip", default="203.0.113.7")
    parser.add_argument("--user-country-code", default="FD")
    parser.add_argument("--user-restricted", action="store_true", help="the connection status says restricted")
    options = parser.parse_args(argv)
    if not options.host.startswith("127."):
        parser.error("--host must be a loopback address")
    return options


def announce_ready(options, port):
    path = os.path.join(options.state_dir, "port")
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write("%d\n" % port)
    os.replace(path + ".tmp", path)
    print("ready %s %d" % (options.host, port), flush=True)


def main(argv):
    options = parse_options(argv)
    os.makedirs(options.state_dir, exist_ok=True)
    server = Server((options.host, options.port), Service(options))
    announce_ready(options, server.server_address[1])
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
