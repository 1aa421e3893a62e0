#!/usr/bin/python3
"""The update FTP server on loopback: pyftpdlib on 127.0.0.1, for the demo, the end-to-end
tests, the FTP fetch tests and the download benchmark.

usage: ftp_server.py --root ROOT --settings FILE [--port PORT] [--log FILE] [--max-cons N]
                     [--max-clients N] [--cut-at N,N,...] [--rate BYTES-PER-SECOND] [--log-times]
                     [--endless-patches SIZE] [--hold COMMAND --hold-release FILE]

Serves ROOT read-only to the user "corvane" with the password of the "password=" line of
FILE (the launcher's own settings file, so the password is on no command line). Listens on
PORT, or on a free port when PORT is 0 or not given, and prints "ready PORT" on one line of
stdout once it listens; runs until terminated. With --log, appends one line per event:
"CONNECT" when a client connects, then each command as received ("USER corvane",
"PASS ****" with the password masked, "RETR corvane.exe", ...). With --max-cons, pyftpdlib's
limit on open sockets (its own listener and every client's included): a client past it gets
"421 Too many connections" as its greeting, as from a busy server, logged as "BUSY"; a PASV
past it gets "425 Too many connections", logged as "BUSY DATA". With --max-clients, at most
that many client sessions at once, their data connections not counted (as a server with a
client limit such as vsftpd's max_clients has it): a client past it gets the same "421"
greeting, logged as "BUSY". With --cut-at, the data
connection of the first transfer is closed after the first count of bytes, that of the second
after the second, and so on, as a line that drops would (later transfers run whole); with
--log, each transfer's data bytes are also logged, as "SENT n" when its data connection closes.
With --rate, every transfer is held to that many bytes a second, as on a slow line (pyftpdlib's
throttled data handler). With --log-times, each log line begins with the server's monotonic
clock in seconds and a blank, and a line "SENT-FILE name" follows each transfer that ended well.
With --endless-patches, every published file whose name ends in ".zst" (a delta patch) is a
broken one: SIZE answers SIZE whatever the file holds, and its data never ends, as fast as the
client reads it.
With --hold, the first command line that is COMMAND exactly ("SIZE libmySQL.dll", say) is held
before it is answered: the server makes FILE.reached, then waits (at most a minute) until FILE
exists, then answers it. A test changes the client's world meanwhile, with no race.
"""
import argparse
import logging
import os
import signal
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

USER = "corvane"


def read_password(settings_file):
    with open(settings_file, encoding="latin-1") as f:
        for line in f:
            if line.startswith("password="):
                return line[len("password="):].rstrip("\r\n")
    sys.exit("ftp_server: no password= line in " + settings_file)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--settings", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log")
    parser.add_argument("--max-cons", type=int, default=0)
    parser.add_argument("--max-clients", type=int, default=0)
    parser.add_argument("--cut-at", default="")
    parser.add_argument("--rate", type=int, default=0)
    parser.add_argument("--log-times", action="store_true")
    parser.add_argument("--endless-patches", type=int)
    parser.add_argument("--hold", default="")
    parser.add_argument("--hold-release", default="")
    args = parser.parse_args()

    log_file = open(args.log, "a", buffering=1) if args.log else None
    if log_file and args.log_times:
        class TimedLog:
            def __init__(self, file):
                self.file = file

            def write(self, line):
                self.file.write("%.3f %s" % (time.monotonic(), line))

        log_file = TimedLog(log_file)

    sessions = {"open": 0}
    holds = {"done": False}

    class LoggingHandler(FTPHandler):
        counted = False

        def handle(self):
            if args.max_clients and sessions["open"] >= args.max_clients:
                self.handle_max_cons()
                return
            self.counted = True
            sessions["open"] += 1
            super().handle()

        def close(self):
            if self.counted:
                self.counted = False
                sessions["open"] -= 1
            super().close()

        def on_connect(self):
            if log_file:
                log_file.write("CONNECT\n")

        def on_file_sent(self, file):
            if log_file and args.log_times:
                log_file.write("SENT-FILE %s\n" % os.path.basename(file))

        def handle_max_cons(self):
            if log_file:
                log_file.write("BUSY\n")
            super().handle_max_cons()

        def respond_w_warning(self, resp):
            # pyftpdlib counts data connections against --max-cons too: past it, PASV is
            # answered "425 Too many connections. Can't open data channel."
            if log_file and resp.startswith("425 Too many connections"):
                log_file.write("BUSY DATA\n")
            super().respond_w_warning(resp)

        def pre_process_command(self, line, cmd, arg):
            if log_file:
                shown = "****" if cmd == "PASS" else arg
                log_file.write(cmd + (" " + shown if shown else "") + "\n")
            if args.hold and line == args.hold and not holds["done"]:
                holds["done"] = True
                open(args.hold_release + ".reached", "w").close()
                deadline = time.monotonic() + 60
                while not os.path.exists(args.hold_release) and time.monotonic() < deadline:
                    time.sleep(0.02)
            return super().pre_process_command(line, cmd, arg)

    cuts = [int(count) for count in args.cut_at.split(",") if count]

    class CuttingDTPHandler(DTPHandler):
        def __init__(self, *arguments, **keywords):
            super().__init__(*arguments, **keywords)
            self.cut_limit = cuts.pop(0) if cuts else None

        def send(self, data):
            if self.cut_limit is None:
                return super().send(data)
            data = data[:max(0, self.cut_limit - self.tot_bytes_sent)]
            sent = super().send(data) if data else 0
            if self.tot_bytes_sent >= self.cut_limit and not self._closed:
                self.cut_limit = None
                self._resp = ("426 Connection cut; transfer aborted.", lambda *_, **__: None)
                self.ioloop.call_later(0, self.close)
            return sent

        def close(self):
            if not self._closed and not self.receive and log_file:
                log_file.write("SENT %d\n" % self.tot_bytes_sent)
            super().close()

    authorizer = DummyAuthorizer()
    authorizer.add_user(USER, read_password(args.settings), args.root, perm="elr")
    LoggingHandler.authorizer = authorizer
    LoggingHandler.banner = "Corvane update server ready."
    if cuts:
        LoggingHandler.dtp_handler = CuttingDTPHandler
        LoggingHandler.use_sendfile = False  # every data byte goes through CuttingDTPHandler.send
    elif args.rate:
        class SlowLineDTPHandler(ThrottledDTPHandler):
            write_limit = args.rate

        LoggingHandler.dtp_handler = SlowLineDTPHandler
        LoggingHandler.use_sendfile = False  # the throttled handler paces each send
    if args.endless_patches is not None:
        class EndlessData:
            def __init__(self, name):
                self.name = name
                self.closed = False

            def read(self, count):
                return b"\x28" * count

            def seek(self, offset, whence=0):
                pass

            def close(self):
                self.closed = True

        class BrokenPatches(AbstractedFS):
            def getsize(self, path):
                return args.endless_patches if path.endswith(".zst") else super().getsize(path)

            def open(self, filename, mode):
                return EndlessData(filename) if filename.endswith(".zst") else super().open(filename, mode)

        LoggingHandler.abstracted_fs = BrokenPatches
        LoggingHandler.use_sendfile = False  # the endless data has no descriptor to send from
    logging.basicConfig(level=logging.ERROR)
    server = FTPServer(("127.0.0.1", args.port), LoggingHandler)
    if args.max_cons:
        server.max_cons = args.max_cons
    # Ends the loop from within, as an interrupt would: closing the sockets under a running poll
    # leaves it waiting on a closed descriptor.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("ready", server.socket.getsockname()[1], flush=True)
    try:
        server.serve_forever(handle_exit=True)
    finally:
        server.close_all()


if __name__ == "__main__":
    main()
