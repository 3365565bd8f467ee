#!/usr/bin/python3
# update_server.py FOLDER: an https server on loopback for the update check's tests. It makes a self-signed
# certificate for 127.0.0.1 with openssl in FOLDER (cert.pem, the file the client trusts), prints its port
# and answers by path: /newer, /older, /http-page, /two-tokens, /commas, /big (6,000 bytes), /error (500),
# /to-http (302 to an http: address), /to-https (302 to /newer), /stall (headers, then nothing).
# Each request's path is also printed, so a test can wait for it.
import http.server
import os
import ssl
import subprocess
import sys
import threading

folder = sys.argv[1]
cert = os.path.join(folder, "cert.pem")
key = os.path.join(folder, "key.pem")
subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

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
            self.send_header("Location", "http://127.0.0.1:%d/newer" % port)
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


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
port = server.server_address[1]
print("port %d" % port, flush=True)
server.serve_forever()
