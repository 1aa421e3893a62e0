#!/usr/bin/python3
"""An HTTP reverse proxy on 127.0.0.1 in front of the update web service, standing for whoever
sits on the line between the launcher and the service: it forwards each request as received
(its target byte for byte) and answers with the service's status, headers and body, changing
what its mode says. It prints "ready" once it listens and runs until it is stopped.

usage: tampering_proxy.py --port N --upstream PORT [--mode MODE] [--days N] [--date-format F]
                          [--body TEXT] [--secret-key FILE]

Modes:
  pass    everything as the service sent it
  clock   the clock reply's date moved by --days (default 3) days, read and written in
          --date-format (strftime, default %d/%m/%Y, the service's default d/m/Y); the
          service's X-Corvane-Signature header kept as it came
  update  the update reply's body replaced by --body, the header kept as it came
  sign    every reply's X-Corvane-Signature headers replaced by one signature made here with
          python3-nacl from --secret-key (a minisign -G -W secret key file) over the target
          and the body as they pass: a signer apart from the reference service's
"""
import argparse
import datetime
import http.client
import http.server
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

CLOCK_PATH = "/external/relogio.php"
UPDATE_PATH = "/external/update.php"
SIGNATURE_HEADER = "X-Corvane-Signature"  # as service_signer.HEADER, which the sign mode loads
# Not passed on: the proxy frames each answer itself, with a length of its own and no reuse.
HOP_HEADERS = {"connection", "content-length", "transfer-encoding", "keep-alive", "date", "server"}


def moved_clock_body(body, days, date_format):
    """The clock reply "#,<date>,<time>" with its date moved by days; any other body as it is."""
    items = body.decode("latin-1").split(",", 2)
    if len(items) < 2:
        return body
    try:
        date = datetime.datetime.strptime(items[1], date_format)
    except ValueError:
        return body
    items[1] = (date + datetime.timedelta(days=days)).strftime(date_format)
    return ",".join(items).encode("latin-1")


def make_handler(options):
    signer = None
    if options.mode == "sign":
        import service_signer
        signer = service_signer

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            upstream = http.client.HTTPConnection("127.0.0.1", options.upstream, timeout=10)
            try:
                upstream.request("GET", self.path, headers={"Host": self.headers.get("Host", "127.0.0.1")})
                reply = upstream.getresponse()
                status, headers, body = reply.status, reply.getheaders(), reply.read()
            finally:
                upstream.close()
            path = self.path.split("?", 1)[0]
            if options.mode == "clock" and path == CLOCK_PATH:
                body = moved_clock_body(body, options.days, options.date_format)
            elif options.mode == "update" and path == UPDATE_PATH:
                body = options.body.encode("latin-1")
            elif signer is not None:
                headers = [(name, value) for name, value in headers if name.lower() != SIGNATURE_HEADER.lower()]
                headers.append((SIGNATURE_HEADER, signer.signature_value(options.secret_key, self.path, body)))
            self.send_response(status)
            for name, value in headers:
                if name.lower() not in HOP_HEADERS:
                    self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.close_connection = True

        def log_message(self, *_):
            pass

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--upstream", type=int, required=True)
    parser.add_argument("--mode", choices=("pass", "clock", "update", "sign"), default="pass")
    parser.add_argument("--days", type=int, default=3)
    parser.add_argument("--date-format", default="%d/%m/%Y")
    parser.add_argument("--body")
    parser.add_argument("--secret-key")
    options = parser.parse_args()
    if options.mode == "update" and options.body is None:
        parser.error("--mode update needs --body")
    if options.mode == "sign" and not options.secret_key:
        parser.error("--mode sign needs --secret-key")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", options.port), make_handler(options))
    print("ready", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
