#!/usr/bin/python3
# upload_server.py FOLDER: an https report server on loopback for the crash upload's tests. It makes a
# self-signed certificate for 127.0.0.1 with openssl (FOLDER/cert.pem, which the client trusts) and prints
# "port N". GET /locate redirects to /report, /locate-http to an http: address, /locate-error to /error,
# /locate-drop to /drop, /locate-stall to /stall. POST /report reads the body with Python's email parser
# and prints one line per part: "part NAME FILENAME CHARSET HEX", HEX being the EmailAddress part's bytes
# or the decompressed bytes of an attachment, then answers 200; POST /error answers 500; POST /drop
# closes the connection unanswered; POST /stall prints "stalled" and never answers.
import email.parser
import email.policy
import http.server
import os
import sys
import threading
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import loopback_https  # noqa: E402

forever = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, location=None):
        self.send_response(status)
        if location:
            self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        targets = {"/locate": "/report", "/locate-error": "/error", "/locate-drop": "/drop",
                   "/locate-stall": "/stall", "/locate-http": "http://127.0.0.1:%d/report" % loopback_https.port}
        if self.path in targets:
            self.answer(302, targets[self.path])
        else:
            self.answer(200)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if self.path == "/drop":
            self.close_connection = True
            self.connection.shutdown(2)
            return
        if self.path == "/stall":
            print("stalled", flush=True)
            forever.wait()
            return
        if self.path == "/error":
            self.answer(500)
            print("error", flush=True)
            return
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + self.headers["Content-Type"].encode() + b"\r\n\r\n" + body)
        for part in message.iter_parts():
            name = part.get_param("name", header="content-disposition")
            filename = part.get_filename() or "-"
            charset = part.get_content_charset() or "-"
            payload = part.get_payload(decode=True)
            if name.startswith("Attachment"):
                payload = zlib.decompress(payload)
            print("part %s %s %s %s" % (name, filename, charset, payload.hex()), flush=True)
        print("end", flush=True)
        self.answer(200)


loopback_https.serve(sys.argv[1], Handler)
