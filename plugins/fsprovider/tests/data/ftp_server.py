#!/usr/bin/python3
# A real FTP server for the tests: pyftpdlib on loopback, on a free port, serving one folder to one user.
# Prints "PORT <n>" once it listens. With --plain-listing it offers no MLSD/MLST, so clients must read
# LIST lines. Each --hostile-name NAME is added to every listing, as a server that lies would list it
# ("../x", "a/b"), and stands for that folder's file "decoy". Names travel as the bytes they are on disk,
# not as UTF-8 with replacement characters. With --throttle N the data connections move at most N bytes
# a second each way. With --log FILE the server's log (logins, commands) goes to that file. With --threaded
# every session has a thread of its own: the single-loop server sometimes never answers PORT or EPRT
# while several sessions work in active mode at once (its connection to the client stands, the reply
# never comes), so tests of concurrent active sessions use the threaded one.
import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer, ThreadedFTPServer


def lying_file_system(names):
    """A file system whose listings hold the names too, each standing for the listed folder's decoy."""

    class LyingFS(AbstractedFS):
        def listdir(self, path):
            return super().listdir(path) + list(names)

        def _decoy(self, path):
            for name in names:
                if path.endswith(name):
                    head = path[: len(path) - len(name)]
                    return os.path.join(head if head.endswith(os.sep) else os.path.dirname(head), "decoy")
            return path

        def lstat(self, path):
            return super().lstat(self._decoy(path))

        def stat(self, path):
            return super().stat(self._decoy(path))

    return LyingFS


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--plain-listing", action="store_true")
    parser.add_argument("--hostile-name", action="append", default=[])
    parser.add_argument("--throttle", type=int, default=0)
    parser.add_argument("--log")
    parser.add_argument("--threaded", action="store_true")
    args = parser.parse_args()
    if args.log:
        logging.basicConfig(filename=args.log, level=logging.INFO)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.banner = "konfa test server"
    if args.hostile_name:
        Handler.abstracted_fs = lying_file_system(args.hostile_name)
    Handler.unicode_errors = "surrogateescape"
    if args.throttle:

        class Throttled(ThrottledDTPHandler):
            read_limit = args.throttle
            write_limit = args.throttle

        Handler.dtp_handler = Throttled
    if args.plain_listing:
        Handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in ("MLSD", "MLST")}

    server = (ThreadedFTPServer if args.threaded else FTPServer)(("127.0.0.1", 0), Handler)
    server.max_cons = 64
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
