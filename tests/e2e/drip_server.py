#!/usr/bin/python3
"""A server on 127.0.0.1 that keeps the launcher waiting, or floods it: it answers a little at
a time, or not at all, and never ends an answer on its own; or it sends, as fast as the
launcher reads, an answer built to make the launcher hold too much or work too long. It prints
"ready" once it listens and runs until it is stopped.

usage: drip_server.py --port N --mode MODE

Modes, each named after where the drip or the flood is:
  http-head       the update request's reply head, one byte at a time
  http-body       the update request's reply body, one byte at a time, with no end given
  ftp-greeting    the greeting, one continuation line at a time
  ftp-reply       the reply to CWD, one continuation line at a time
  ftp-data-stall  the data connection, which opens and then sends nothing
  ftp-data-crawl  the data connection, one byte at a time
  ftp-slow-steps  every FTP reply, each given just inside the test build's reply bound; the
                  file is served whole if the client gets that far
  ftp-data-at-floor  every file a little above the test build's floor rate: a patch (a name
                  ending in .zst) sends 6000 bytes in about 4 s and then fails with 451; a
                  transfer after REST comes whole up to the file's end, in about 4 s; a whole
                  file never ends, and lasts as long as the launcher lets it
  http-header-flood        a reply head of short header lines without end
  http-continuation-flood  one header value continued without end
  http-cookie-flood        120000 distinct Set-Cookie headers, then a whole reply "#"
  http-commas              a 1 MiB reply body: "#" and commas
  http-huge-chunk          a chunked body "#", then a chunk size no 32-bit size holds
The HTTP modes answer any other request with 404 at once.
"""
import argparse
import socket
import socketserver
import time

PACE = 0.2  # seconds between two drips
FILE_SIZE = 1000  # what SIZE answers
STEP_PACE = 1.5  # seconds before each reply of ftp-slow-steps: the test build waits 2 s for one
FLOOR_FILE_SIZE = 10000000  # what SIZE answers in ftp-data-at-floor for a whole file
FLOOR_PATCH_SIZE = 6000  # and for a patch
ABOVE_FLOOR = 150  # bytes every 0.1 s in ftp-data-at-floor: 1500 a second, the test build's floor 1024


def drip(connection, piece):
    while True:
        connection.sendall(piece)
        time.sleep(PACE)


def flood(connection, piece):
    """Sends piece over and over, as fast as the peer reads, until the peer closes."""
    block = piece * max(1, 65536 // len(piece))
    while True:
        connection.sendall(block)


def read_line(stream):
    line = stream.readline()
    if not line:
        raise ConnectionError("the client closed")
    return line.decode("latin-1").strip()


class HttpDrip(socketserver.StreamRequestHandler):
    def handle(self):
        request_line = read_line(self.rfile)
        while read_line(self.rfile):
            pass
        if "update.php" not in request_line:
            self.wfile.write(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        mode = self.server.mode
        if mode == "http-head":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nX-Drip: ")
            drip(self.connection, b"x")
        if mode == "http-header-flood":
            self.wfile.write(b"HTTP/1.1 200 OK\r\n")
            flood(self.connection, b"X-Flood: a\r\n")
        if mode == "http-continuation-flood":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nX-Flood: a\r\n")
            flood(self.connection, b" continued\r\n")
        if mode == "http-cookie-flood":
            cookies = b"".join(b"Set-Cookie: c%d=1\r\n" % n for n in range(120000))
            self.wfile.write(b"HTTP/1.1 200 OK\r\n" + cookies + b"Content-Length: 1\r\n\r\n#")
            return
        if mode == "http-commas":
            body = b"#" + b"," * (1024 * 1024 - 1)
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
            return
        if mode == "http-huge-chunk":
            # Taken for the last chunk, it would end the body early: "#" alone is a valid reply.
            self.wfile.write(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n#\r\n80000000\r\n\r\n")
            return
        self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n#")
        drip(self.connection, b",")


class FtpDrip(socketserver.StreamRequestHandler):
    def reply(self, text):
        if self.server.mode == "ftp-slow-steps":
            time.sleep(STEP_PACE)
        self.wfile.write(text.encode("latin-1") + b"\r\n")

    def command(self, expected):
        line = read_line(self.rfile)
        if not line.upper().startswith(expected):
            raise ConnectionError("expected %s, got %s" % (expected, line))

    def handle(self):
        mode = self.server.mode
        if mode == "ftp-data-at-floor":
            self.serve_at_floor()
            return
        if mode == "ftp-greeting":
            self.reply("220-Welcome")
            drip(self.connection, b"220-still welcoming\r\n")
        self.reply("220 Drip server")
        self.command("USER")
        self.reply("331 Password required")
        self.command("PASS")
        self.reply("230 Logged in")
        self.command("TYPE")
        self.reply("200 Type set to I")
        self.command("SYST")
        self.reply("215 UNIX Type: L8")
        self.command("CWD")
        if mode == "ftp-reply":
            self.reply("250-Folder")
            drip(self.connection, b" changed\r\n")
        self.reply("250 Folder changed")
        self.command("SIZE")
        self.reply("213 %d" % FILE_SIZE)
        with socket.create_server(("127.0.0.1", 0)) as data_listener:
            port = data_listener.getsockname()[1]
            self.command("PASV")
            self.reply("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port // 256, port % 256))
            data, _ = data_listener.accept()
        with data:
            self.command("RETR")
            self.reply("150 Opening BINARY mode data connection")
            if mode == "ftp-data-crawl":
                drip(data, b"d")
            if mode == "ftp-slow-steps":
                data.sendall(b"d" * FILE_SIZE)
                data.close()
                self.reply("226 Transfer complete")
            while self.rfile.readline():  # stalls: the data connection stays open and silent
                pass


    def serve_at_floor(self):
        replies = {"USER": "331 Password required", "PASS": "230 Logged in", "TYPE": "200 Type set to I",
                   "SYST": "215 UNIX Type: L8", "CWD": "250 Folder changed"}
        self.reply("220 Drip server")
        data = None
        offset = 0
        while True:
            line = read_line(self.rfile)
            verb, _, argument = line.partition(" ")
            verb = verb.upper()
            size = FLOOR_PATCH_SIZE if argument.endswith(".zst") else FLOOR_FILE_SIZE
            if verb in replies:
                self.reply(replies[verb])
            elif verb == "SIZE":
                self.reply("213 %d" % size)
            elif verb == "REST":
                offset = int(argument)
                self.reply("350 Restarting at %d" % offset)
            elif verb == "PASV":
                with socket.create_server(("127.0.0.1", 0)) as data_listener:
                    port = data_listener.getsockname()[1]
                    self.reply("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port // 256, port % 256))
                    data, _ = data_listener.accept()
            elif verb == "RETR" and data is not None:
                self.reply("150 Opening BINARY mode data connection")
                # A whole file never ends; a patch, or the rest after REST, does.
                left = size - offset if size == FLOOR_PATCH_SIZE or offset else None
                with data:
                    while left is None or left > 0:
                        piece = ABOVE_FLOOR if left is None else min(ABOVE_FLOOR, left)
                        data.sendall(b"f" * piece)
                        left = None if left is None else left - piece
                        time.sleep(0.1)
                self.reply("451 Transfer aborted" if size == FLOOR_PATCH_SIZE else "226 Transfer complete")
                data = None
            else:
                self.reply("500 Not understood")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # the launcher closing its side ends a drip; nothing to report


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--mode", required=True,
                        choices=["http-head", "http-body", "ftp-greeting", "ftp-reply", "ftp-data-stall",
                                 "ftp-data-crawl", "ftp-slow-steps", "ftp-data-at-floor", "http-header-flood",
                                 "http-continuation-flood", "http-cookie-flood", "http-commas",
                                 "http-huge-chunk"])
    options = parser.parse_args()
    handler = HttpDrip if options.mode.startswith("http") else FtpDrip
    server = Server(("127.0.0.1", options.port), handler)
    server.mode = options.mode
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
