# loopback_https: the https server of a test on 127.0.0.1. serve(folder, handler) makes a self-signed
# certificate for 127.0.0.1 with openssl in the folder (cert.pem, the file the client trusts), prints
# "port N" and answers with the handler class until the process is ended.
import http.server
import os
import ssl
import subprocess

port = 0


def serve(folder, handler):
    global port
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    port = server.server_address[1]
    print("port %d" % port, flush=True)
    server.serve_forever()
