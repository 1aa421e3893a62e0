#!/usr/bin/python3
"""The update FTP server on loopback: pyftpdlib on 127.0.0.1, for the demo, the end-to-end
tests, the FTP fetch tests and the download benchmark.

usage: ftp_server.py --root ROOT --settings FILE [--port PORT] [--log FILE] [--max-cons N]

Serves ROOT read-only to the user "corvane" with the password of the "password=" line of
FILE (the launcher's own settings file, so the password is on no command line). Listens on
PORT, or on a free port when PORT is 0 or not given, and prints "ready PORT" on one line of
stdout once it listens; runs until terminated. With --log, appends one line per event:
"CONNECT" when a client connects, then each command as received ("USER corvane",
"PASS ****" with the password masked, "RETR corvane.exe", ...). With --max-cons, pyftpdlib's
limit on open sockets (its own listener and every client's included): a client past it gets
"421 Too many connections" as its greeting, as from a busy server.
"""
import argparse
import logging
import signal
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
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
    args = parser.parse_args()

    log_file = open(args.log, "a", buffering=1) if args.log else None

    class LoggingHandler(FTPHandler):
        def on_connect(self):
            if log_file:
                log_file.write("CONNECT\n")

        def pre_process_command(self, line, cmd, arg):
            if log_file:
                shown = "****" if cmd == "PASS" else arg
                log_file.write(cmd + (" " + shown if shown else "") + "\n")
            return super().pre_process_command(line, cmd, arg)

    authorizer = DummyAuthorizer()
    authorizer.add_user(USER, read_password(args.settings), args.root, perm="elr")
    LoggingHandler.authorizer = authorizer
    LoggingHandler.banner = "Corvane update server ready."
    logging.basicConfig(level=logging.ERROR)
    server = FTPServer(("127.0.0.1", args.port), LoggingHandler)
    if args.max_cons:
        server.max_cons = args.max_cons
    signal.signal(signal.SIGTERM, lambda *_: server.close_all())
    print("ready", server.socket.getsockname()[1], flush=True)
    try:
        server.serve_forever(handle_exit=True)
    finally:
        server.close_all()


if __name__ == "__main__":
    main()
