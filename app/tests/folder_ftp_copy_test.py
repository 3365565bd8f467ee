#!/usr/bin/python3
"""Copying a folder comparison's rows to a folder on an FTP server, as a user meets it, on a private X server
with a window manager and a private session bus (app/CMakeLists.txt).

folder_ftp_copy_test.py KONFA FTP_SERVER: `konfa A ftp://user:password@127.0.0.1:port/B/` compares a local
folder with the folder B an FTP server on loopback serves (FTP_SERVER, pyftpdlib). The local files are named
as no server should take for something else: a leading dash, bytes that are no UTF-8, a space, and a line
break. Ctrl+A and Alt+Right copy them to the server through the copy dialog: each arrives in B by its name as
it is, with its bytes, except the one whose name the protocol cannot carry, which is refused (the progress
window stays open for its error line and no file named after a part of it appears); nothing is written
elsewhere on the server."""

import os
import subprocess
import sys
import tempfile

from konfa_desktop import check, failures, fill_screen, point_at, private_settings, screenshot, state_rows
from konfa_desktop import wait_until, window_box, windows_named, xdotool

KONFA = sys.argv[1]
FTP_SERVER = sys.argv[2]

work = tempfile.mkdtemp(prefix="konfa-folder-ftp-copy-")
print("trees in " + work, flush=True)
private_settings(work)
A = os.path.join(work, "A").encode()
SERVED = os.path.join(work, "served").encode()
NAMES = [b"-rf.txt", b"\xff\xfe.txt", b"sp ace.txt", b"new\nline.txt"]
for name in NAMES:
    os.makedirs(A, exist_ok=True)
    with open(os.path.join(A, name), "wb") as f:
        f.write(b"bytes of " + name + b"\n")
os.makedirs(os.path.join(SERVED, b"B"))
with open(os.path.join(SERVED, b"outside.txt"), "wb") as f:
    f.write(b"untouched\n")


def served_files():
    found = set()
    for folder, _, files in os.walk(SERVED):
        for name in files:
            found.add(os.path.relpath(os.path.join(folder, name), SERVED))
    return found


server = subprocess.Popen(["/usr/bin/python3", FTP_SERVER, "--root", SERVED.decode(), "--user", "konfa",
                           "--password", "secret"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
port = server.stdout.readline().split()[-1]
window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
url = "ftp://konfa:secret@127.0.0.1:%s/B/" % port
program = subprocess.Popen([KONFA, A.decode(), url], cwd=work, stderr=open(os.path.join(work, "konfa.log"), "w"))
found = wait_until(lambda: windows_named(" - konfa", program.pid), 120)
check(bool(found), "konfa A ftp://.../B/ opens its folder comparison")
if found:
    window = found[0]
    fill_screen(window)
    rows = []

    def shown():
        x0, y0, x1, y1 = window_box(window)
        rows[:] = state_rows(screenshot(os.path.join(work, "rows.png")), x0 + int((x1 - x0) * 0.22), y0, y1)
        return len(rows) > 0

    # The rows found only on the left make one run of their colour.
    check(wait_until(shown, 120) is True, "the local files show as rows found only on the left")
    if rows:
        x0, y0, x1, y1 = window_box(window)
        point_at(window)
        xdotool("mousemove", str(x0 + int((x1 - x0) * 0.1)), str((rows[0][0] + rows[0][1]) // 2), "click", "1")
        xdotool("key", "ctrl+a", "alt+Right")
        box = wait_until(lambda: windows_named("Copy Files", program.pid), 60)
        check(bool(box), "Alt+Right opens the copy dialog")
        if box:
            xdotool("windowactivate", "--sync", box[0])
            xdotool("key", "Return")
        expected = {os.path.join(b"B", name) for name in NAMES if b"\n" not in name}
        arrived = wait_until(lambda: served_files() == expected | {b"outside.txt"}, 120)
        check(arrived is True, "the files arrive in B by their names as they are (%r)" % sorted(served_files()))
        for name in NAMES:
            path = os.path.join(SERVED, b"B", name)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    check(f.read() == b"bytes of " + name + b"\n", "%r arrives with its bytes" % name)
        # The refused name leaves its line: the progress window stays until it is closed.
        progress = wait_until(lambda: windows_named("File Operations", program.pid), 60)
        check(bool(progress), "the progress window stays open with the refusal's line")
        check(not os.path.exists(os.path.join(SERVED, b"B", b"new")) and
              not os.path.exists(os.path.join(SERVED, b"B", b"line.txt")),
              "no file is named after a part of the name with the line break")
        with open(os.path.join(SERVED, b"outside.txt"), "rb") as f:
            check(f.read() == b"untouched\n", "nothing is written outside B")
        if progress:
            xdotool("windowactivate", "--sync", progress[0])
            xdotool("key", "Escape")
            check(wait_until(lambda: not windows_named("File Operations", program.pid), 30) is True,
                  "Close ends the progress window")

program.terminate()
try:
    program.wait(timeout=60)
except subprocess.TimeoutExpired:
    program.kill()
server.kill()
window_manager.terminate()
if failures:
    print("%d check(s) failed; see %s" % (len(failures), work))
    sys.exit(1)
subprocess.run(["rm", "-rf", work])
