#!/usr/bin/python3
"""crashpost as konfa starts it, against the report server of platform/crash/tests/upload_server.py.

crashpost_test.py CRASHPOST SERVER: on a private X server, crashpost refuses a file outside the private
crash folder (and deletes nothing), sends a report when Enter presses Send (files deleted, parts as sent),
keeps the files after a server error however the upload dialog is closed (Escape), and deletes them when
the user declines (Escape on the crash dialog)."""

import os
import subprocess
import sys
import tempfile
import time

CRASHPOST, SERVER = sys.argv[1], sys.argv[2]
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30).stdout.strip()


def wait_until(condition, seconds=120):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return condition()


def window(pid, name):
    found = xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", name).split()
    return found[0] if found else None


def key_to(win, key):
    # No window manager: the keys go to the window under the pointer.
    xdotool("windowraise", win)
    geometry = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", win).splitlines()
                    if "=" in line)
    xdotool("mousemove", str(int(geometry["X"]) + 20), str(int(geometry["Y"]) + 20))
    xdotool("windowfocus", win)
    xdotool("key", key)


work = tempfile.mkdtemp(prefix="konfa-crashpost-")
server_folder = os.path.join(work, "server")
os.makedirs(server_folder)
server = subprocess.Popen(["/usr/bin/python3", SERVER, server_folder], stdout=subprocess.PIPE, text=True)
port = int(server.stdout.readline().split()[1])
lines = []
import threading
threading.Thread(target=lambda: [lines.append(l.strip()) for l in server.stdout], daemon=True).start()

cache = os.path.join(work, "cache")
folder = os.path.join(cache, "ondrix", "konfa", "crash")
os.makedirs(folder, mode=0o700)
os.chmod(folder, 0o700)
config = os.path.join(work, "config")
os.makedirs(os.path.join(config, "ondrix", "konfa"))


def configure(path):
    with open(os.path.join(config, "ondrix", "konfa", "user.reg"), "w") as f:
        f.write('#konfa-hive 1\nkey "Software"\nkey "Software\\Ondrix"\nkey "Software\\Ondrix\\Konfa"\n'
                'key "Software\\Ondrix\\Konfa\\7.0"\n'
                'value "CrashReportAddress" sz "https://127.0.0.1:%d%s%%00"\n'
                'value "CrashReportCertificates" sz "%s%%00"\n' % (port, path, os.path.join(server_folder, "cert.pem")))


def crash_files(tag):
    data = os.path.join(folder, "dat%s.tmp" % tag)
    dump = os.path.join(folder, "dmp%s.tmp" % tag)
    with open(data, "wb") as f:
        f.write(b"QK_DMP\0\0" + bytes(12))
    with open(dump, "wb") as f:
        f.write(b"konfa crash dump 1\n" * 50)
    return data, dump


def start(*args):
    env = dict(os.environ, XDG_CACHE_HOME=cache, XDG_CONFIG_HOME=config)
    return subprocess.Popen([CRASHPOST, *args], env=env)


def ended(process):
    try:
        return process.wait(120)
    except subprocess.TimeoutExpired:
        process.kill()
        return None


# A file outside the private folder is refused; nothing is deleted.
outside = os.path.join(work, "outside.txt")
with open(outside, "w") as f:
    f.write("keep me")
data, dump = crash_files("Refuse")
post = start(data, outside)
box = wait_until(lambda: window(post.pid, "Ondrix Konfa"))
check(box is not None, "a file outside the crash folder is refused with a message")
if box:
    key_to(box, "Return")
check(ended(post) == 2, "crashpost ends after the refusal with code 2")
check(os.path.exists(outside) and os.path.exists(data) and os.path.exists(dump), "nothing was deleted")
os.remove(data)
os.remove(dump)

# Sent: Enter presses Send; the files go.
configure("/locate")
data, dump = crash_files("Sent")
post = start(data, dump)
dialog = wait_until(lambda: window(post.pid, "Ondrix Konfa"))
check(dialog is not None, "the crash dialog shows")
if dialog:
    key_to(dialog, "Return")
check(ended(post) == 0, "crashpost ends after sending")
check(wait_until(lambda: "end" in lines, 60), "the server received the report")
check(any(l.startswith("part Attachment1 datSent.tmp") for l in lines), "the data file is the first attachment")
check(not os.path.exists(data) and not os.path.exists(dump), "the sent files are deleted")

# A server error: Escape closes the upload dialog and the files stay.
configure("/locate-error")
data, dump = crash_files("Failed")
post = start(data, dump)
dialog = wait_until(lambda: window(post.pid, "Ondrix Konfa"))
if dialog:
    key_to(dialog, "Return")
upload = wait_until(lambda: window(post.pid, "Sending the Crash Report"))
check(upload is not None, "the upload dialog shows")
if upload:
    # Escape while the upload still runs would cancel it instead, so the key goes once the server has
    # refused the report.
    wait_until(lambda: any(l == "error" for l in lines), 60)
    key_to(upload, "Escape")
check(ended(post) == 0, "crashpost ends after the failed upload")
check(os.path.exists(data) and os.path.exists(dump), "after a failed upload the files stay")
check(not [n for n in os.listdir(folder) if n.startswith("body")], "no body file is left behind")
os.remove(data)
os.remove(dump)

# Declined: Escape on the crash dialog; the files go.
data, dump = crash_files("Declined")
post = start(data, dump)
dialog = wait_until(lambda: window(post.pid, "Ondrix Konfa"))
if dialog:
    key_to(dialog, "Escape")
check(ended(post) == 0, "crashpost ends when the user declines")
check(not os.path.exists(data) and not os.path.exists(dump), "declined files are deleted")

server.terminate()
server.wait()
if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
