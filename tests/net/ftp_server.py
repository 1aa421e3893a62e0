#!/usr/bin/python3
"""FTP server for the fetch tests and the download benchmark: pyftpdlib on 127.0.0.1.

Usage: ftp_server.py ROOT USER SETTINGS_FILE
Serves ROOT read-only to USER, with the password of the "password=" line of SETTINGS_FILE
(the launcher's own settings file, so the password never appears on a command line).
Listens on a free port and prints it on one line of stdout; runs until killed.
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    root, user, settings_file = sys.argv[1:4]
    password = None
    with open(settings_file) as f:
        for line in f:
            if line.startswith("password="):
                password = line[len("password="):].rstrip("\r\n")
                break
    if password is None:
        sys.exit("no password= line in " + settings_file)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elr")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.masquerade_address = None
    logging.basicConfig(level=logging.WARNING)
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
