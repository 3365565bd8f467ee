#!/usr/bin/python3
# An HTTP proxy that only tunnels (CONNECT), on loopback, for the tests. Logs "CONNECT host:port" of
# every tunnel to the file given as its argument. Prints "PORT <n>" once it listens.
import socket
import sys
import threading

LOG = open(sys.argv[1], "a", buffering=1)


def pump(source, target):
    try:
        while True:
            chunk = source.recv(65536)
            if not chunk:
                break
            target.sendall(chunk)
    except OSError:
        pass
    for s in (source, target):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(client):
    request = b""
    while b"\r\n\r\n" not in request:
        chunk = client.recv(4096)
        if not chunk:
            client.close()
            return
        request += chunk
    first = request.split(b"\r\n", 1)[0].decode()
    method, target = first.split(" ")[:2]
    LOG.write("%s %s\n" % (method, target))
    if method != "CONNECT":
        client.sendall(b"HTTP/1.1 405 Only tunnels\r\n\r\n")
        client.close()
        return
    host, port = target.rsplit(":", 1)
    upstream = socket.create_connection((host, int(port)))
    client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
    threading.Thread(target=pump, args=(client, upstream), daemon=True).start()
    pump(upstream, client)


def main():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    sys.stdout.close()
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client,), daemon=True).start()


if __name__ == "__main__":
    main()
