#!/usr/bin/python3
# A fake FTP server that lists hostile names: names with "/", "..", control bytes, NUL, huge lines and
# malformed dates. It accepts every login and every DELE, RMD and MKD, takes the bytes of every STOR
# and then refuses to have stored them, and logs each command it receives to the file given as its
# argument. Prints "PORT <n>" once it listens.
import socket
import sys
import threading

LOG = open(sys.argv[1], "a", buffering=1)

HOSTILE = [
    b"type=file;size=2;modify=20200102030405; ok.txt",
    b"type=file;size=2;modify=20200102030405; ../escape.txt",
    b"type=file;size=2;modify=20200102030405; sub/../../etc.txt",
    b"type=dir;modify=20200102030405; ..",
    b"type=dir;modify=20200102030405; .",
    b"type=dir;modify=2020XX02030405; /abs",
    b"type=file;size=2;modify=99999999999999; bad\x01\x7fdate",
    b"type=file;size=2; nul\x00byte",
    b"type=file;size=2; " + b"h" * 200000,
    b"type=file;size=2;modify=20200102030405; last.txt",
]


def serve(control):
    control.sendall(b"220 hostile\r\n")
    data_listener = None
    cwd = "/"
    reader = control.makefile("rb")
    while True:
        line = reader.readline(100000)
        if not line:
            return
        command = line.decode("utf-8", "replace").rstrip("\r\n")
        LOG.write(command + "\n")
        verb = command.split(" ", 1)[0].upper()
        if verb == "USER":
            control.sendall(b"331 password please\r\n")
        elif verb == "PASS":
            control.sendall(b"230 in\r\n")
        elif verb == "PWD":
            control.sendall(b'257 "/" is the current folder\r\n')
        elif verb == "FEAT":
            control.sendall(b"211-Features:\r\n MLST type*;size*;modify*;\r\n211 End\r\n")
        elif verb == "CWD":
            target = command[4:]
            cwd = target if target.startswith("/") else cwd.rstrip("/") + "/" + target
            control.sendall(b"250 fine\r\n")
        elif verb in ("TYPE", "DELE", "RMD", "MKD", "OPTS"):
            control.sendall(b"250 fine\r\n")
        elif verb == "EPSV":
            data_listener = socket.socket()
            data_listener.bind(("127.0.0.1", 0))
            data_listener.listen(1)
            port = data_listener.getsockname()[1]
            control.sendall(("229 Entering Extended Passive Mode (|||%d|)\r\n" % port).encode())
        elif verb in ("MLSD", "LIST", "NLST"):
            control.sendall(b"150 here it comes\r\n")
            data, _ = data_listener.accept()
            listing = HOSTILE + ([b"type=dir;modify=20200102030405; victim"] if cwd == "/" else [])
            data.sendall(b"\r\n".join(listing) + b"\r\n")
            data.close()
            data_listener.close()
            control.sendall(b"226 done\r\n")
        elif verb == "STOR":
            control.sendall(b"150 send it\r\n")
            data, _ = data_listener.accept()
            while data.recv(65536):
                pass
            data.close()
            data_listener.close()
            control.sendall(b"451 Requested action aborted: disk full\r\n")
        elif verb == "QUIT":
            control.sendall(b"221 bye\r\n")
            return
        else:
            control.sendall(b"502 not here\r\n")


def main():
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    sys.stdout.close()
    while True:
        control, _ = listener.accept()
        threading.Thread(target=serve, args=(control,), daemon=True).start()


if __name__ == "__main__":
    main()
