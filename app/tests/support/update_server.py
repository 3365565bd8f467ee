#!/usr/bin/python3
# update_server.py FOLDER: an https server on loopback for the update check's tests. It makes a self-signed
# certificate for 127.0.0.1 with openssl in FOLDER (cert.pem, the file the client trusts), prints its port
# and answers by path: /newer, /older, /http-page, /two-tokens, /commas, /big (6,000 bytes), /error (500),
# /to-http (302 to an http: address), /to-https (302 to /newer), /stall (headers, then nothing).
# Each request's path is also printed, so a test can wait for it.
import http.server
import os
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import loopback_https  # noqa: E402


DOCUMENTS = {
    "/newer": b"4989\nhttps://konfa.example/builds/4989\n2024-03-14\n",
    "/older": b"4988\nhttps://konfa.example/builds/4988\n2024-03-14\n",
    "/http-page": b"5000\nhttp://konfa.example/builds/5000\n2024-03-14\n",
    "/two-tokens": b"5000\nhttps://konfa.example/builds/5000\n",
    "/commas": b"5001,https://konfa.example/builds/5001,2024-04-01",
    "/big": b"5002\nhttps://konfa.example/builds/5002\n2024-04-02\n" + b"#" * 6000,
}
stalled = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        print(self.path, flush=True)
        if self.path in DOCUMENTS:
            body = DOCUMENTS[self.path]
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif self.path == "/error":
            body = DOCUMENTS["/newer"]
            self.send_response(500)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif self.path == "/to-http":
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d/newer" % loopback_https.port)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif self.path == "/to-https":
            self.send_response(302)
            self.send_header("Location", "/newer")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif self.path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.flush()
            stalled.wait()
        else:
            self.send_error(404)


loopback_https.serve(sys.argv[1], Handler)
