#!/usr/bin/python3
"""crashpost as konfa starts it, against the report server of platform/crash/tests/upload_server.py.

crashpost_test.py CRASHPOST SERVER: on a private X server, crashpost refuses a file outside the private
crash folder (and deletes nothing), sends a report when Enter presses Send (files deleted, parts as sent),
keeps the files after a server error however the upload dialog is closed (Escape), and deletes them when
the user declines (Escape on the crash dialog). The crash dialog's link opens the reporting details, whose
link opens the technical information. The dialogs speak the user's stored language, or one of its family,
else English; with no language table at all nothing shows and nothing is deleted."""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app", "tests"))
import failed_run_files  # noqa: E402

CRASHPOST, SERVER = sys.argv[1], sys.argv[2]
RESOURCES = os.environ["KONFA_RESOURCE_DIR"]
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
    """The program's visible window whose title holds the name (both conditions: xdotool's search takes any
    one of them unless told otherwise)."""
    found = xdotool("search", "--all", "--onlyvisible", "--pid", str(pid), "--name", name).split()
    return found[0] if found else None


def key_to(win, key):
    # No window manager: the keys go to the window under the pointer, once it has the focus.
    xdotool("windowraise", win)
    geometry = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", win).splitlines()
                    if "=" in line)
    xdotool("mousemove", str(int(geometry["X"]) + 20), str(int(geometry["Y"]) + 20))
    xdotool("windowfocus", "--sync", win)
    xdotool("key", key)


def key_until(win, key, condition, tries=3, seconds=40):
    """Sends the key until what it does is seen: a key that comes while a new window is still taking the
    focus is lost, and is sent again only after a wait long enough for a slow one to have acted."""
    for _ in range(tries):
        key_to(win, key)
        value = wait_until(condition, seconds)
        if value:
            return value
    return None


def link_point(win):
    """The middle of the link's text in the window: the pixels of the desktop's link colour."""
    from PIL import Image

    shot = os.path.join(work, "screen.png")
    subprocess.run(["import", "-window", "root", shot], check=True, timeout=30)
    image = Image.open(shot).convert("RGB")
    geometry = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", win).splitlines()
                    if "=" in line)
    x0, y0 = max(int(geometry["X"]), 0), max(int(geometry["Y"]), 0)
    x1, y1 = min(x0 + int(geometry["WIDTH"]), image.width), min(y0 + int(geometry["HEIGHT"]), image.height)
    pixels = image.load()
    found = [(x, y) for y in range(y0, y1) for x in range(x0, x1, 2)
             if abs(pixels[x, y][0] - 27) < 30 and abs(pixels[x, y][1] - 106) < 30 and abs(pixels[x, y][2] - 203) < 30]
    if not found:
        return None
    return sum(x for x, _ in found) // len(found), sum(y for _, y in found) // len(found)


def click_link_until(win, condition, tries=3):
    """Clicks the window's link, once it is drawn, until what it opens shows."""
    for _ in range(tries):
        xdotool("windowraise", win)
        point = wait_until(lambda: link_point(win), 60)
        if not point:
            continue
        xdotool("mousemove", str(point[0]), str(point[1]), "click", "1")
        value = wait_until(condition, 40)
        if value:
            return value
    return None


work = tempfile.mkdtemp(prefix="konfa-crashpost-")
failed_run_files.remove_at_exit(work, lambda: bool(failures))
server_folder = os.path.join(work, "server")
os.makedirs(server_folder)
server = subprocess.Popen(["/usr/bin/python3", SERVER, server_folder], stdout=subprocess.PIPE, text=True)
import atexit
atexit.register(server.kill)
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


def configure(path, language=None):
    with open(os.path.join(config, "ondrix", "konfa", "user.reg"), "w") as f:
        f.write('#konfa-hive 1\nkey "Software"\nkey "Software\\Ondrix"\nkey "Software\\Ondrix\\Konfa"\n'
                'key "Software\\Ondrix\\Konfa\\7.0"\n'
                'value "CrashReportAddress" sz "https://127.0.0.1:%d%s%%00"\n'
                'value "CrashReportCertificates" sz "%s%%00"\n' % (port, path, os.path.join(server_folder, "cert.pem")))
        if language is not None:
            f.write('value "UILanguage" dword %d\n' % language)


def crash_files(tag):
    data = os.path.join(folder, "dat%s.tmp" % tag)
    dump = os.path.join(folder, "dmp%s.tmp" % tag)
    with open(data, "wb") as f:
        f.write(b"QK_DMP\0\0" + bytes(12))
    with open(dump, "wb") as f:
        f.write(b"konfa crash dump 1\n" * 50)
    return data, dump


def start(*args, **extra):
    env = dict(os.environ, XDG_CACHE_HOME=cache, XDG_CONFIG_HOME=config, **extra)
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
    key_until(box, "Return", lambda: post.poll() is not None)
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
    key_until(dialog, "Return", lambda: window(post.pid, "Sending the Crash Report") or post.poll() is not None)
check(ended(post) == 0, "crashpost ends after sending")
check(wait_until(lambda: "end" in lines, 60), "the server received the report")
check(any(l.startswith("part Attachment1 datSent.tmp") for l in lines), "the data file is the first attachment")
check(not os.path.exists(data) and not os.path.exists(dump), "the sent files are deleted")

# A server error: Escape closes the upload dialog and the files stay.
configure("/locate-error")
data, dump = crash_files("Failed")
post = start(data, dump)
dialog = wait_until(lambda: window(post.pid, "Ondrix Konfa"))
upload = None
if dialog:
    upload = key_until(dialog, "Return",
                       lambda: window(post.pid, "Sending the Crash Report") or window(post.pid, "Was Not Sent"))
check(upload is not None, "the upload dialog shows")
if upload:
    # Escape while the upload still runs would cancel it instead, so the key goes once the dialog says
    # the report was not sent.
    failed = wait_until(lambda: window(post.pid, "Was Not Sent"), 120)
    check(failed is not None, "the upload dialog's title says the report was not sent")
    if failed:
        key_until(failed, "Escape", lambda: post.poll() is not None)
check(ended(post) == 0, "crashpost ends after the failed upload")
check(os.path.exists(data) and os.path.exists(dump), "after a failed upload the files stay")
check(not [n for n in os.listdir(folder) if n.startswith("body")], "no body file is left behind")
os.remove(data)
os.remove(dump)

# Cancelled: Escape while the upload runs (the server never answers) aborts it, and the files go.
configure("/locate-stall")
data, dump = crash_files("Cancelled")
post = start(data, dump)
dialog = wait_until(lambda: window(post.pid, "Ondrix Konfa"))
upload = None
if dialog:
    upload = key_until(dialog, "Return", lambda: window(post.pid, "Sending the Crash Report"))
check(upload is not None, "the upload to a server that never answers shows its dialog")
if upload:
    # The body has reached the server, so the transfer runs when the key comes.
    wait_until(lambda: "stalled" in lines, 60)
    key_until(upload, "Escape", lambda: post.poll() is not None)
check(ended(post) == 0, "crashpost ends after the upload was cancelled")
check(not os.path.exists(data) and not os.path.exists(dump), "after a cancelled upload the files are deleted")
check(not [n for n in os.listdir(folder) if n.startswith("body")], "no body file is left behind after Cancel")

# Declined: Escape on the crash dialog; the files go.
data, dump = crash_files("Declined")
post = start(data, dump)
dialog = wait_until(lambda: window(post.pid, "Ondrix Konfa"))
if dialog:
    key_until(dialog, "Escape", lambda: post.poll() is not None)
check(ended(post) == 0, "crashpost ends when the user declines")
check(not os.path.exists(data) and not os.path.exists(dump), "declined files are deleted")

# The links: the crash dialog's opens the reporting details, theirs the technical information (the keys
# go from the e-mail field to the link, and from a dialog's start to its link).
data, dump = crash_files("Links")
post = start(data, dump)
dialog = wait_until(lambda: window(post.pid, "Ondrix Konfa"))
details = None
if dialog:
    details = click_link_until(dialog, lambda: window(post.pid, "Reporting Details"))
check(details is not None, "the crash dialog's link opens the reporting details")
technical = None
if details:
    technical = click_link_until(details, lambda: window(post.pid, "Technical Information"))
check(technical is not None, "the reporting details' link opens the technical information")
for shown, name in ((technical, "Technical Information"), (details, "Reporting Details")):
    if shown:
        key_until(shown, "Escape", lambda: window(post.pid, name) is None)
check(post.poll() is None and os.path.exists(data), "closing the details leaves the crash dialog and the files")
if dialog:
    key_until(dialog, "Escape", lambda: post.poll() is not None)
check(ended(post) == 0, "crashpost ends when the user then declines")

# Languages: a copy of the resources with a second language whose crash dialog has a caption of its own.
resources = os.path.join(work, "resources")
english = os.path.join(RESOURCES, "lang", "2057", "strings.txt")
for language, caption in ((1031, "Ondrix Konfa (1031)"), (2057, None)):
    folder_of = os.path.join(resources, "lang", "%04d" % language)
    os.makedirs(folder_of)
    with open(english, encoding="utf-8") as f:
        text = f.read()
    if caption:
        text = text.replace("1500000\tOndrix Konfa\n", "1500000\t%s\n" % caption)
    with open(os.path.join(folder_of, "strings.txt"), "w", encoding="utf-8") as f:
        f.write(text)
for stored, expected in ((1031, "Ondrix Konfa (1031)"), (3079, "Ondrix Konfa (1031)"), (1036, "Ondrix Konfa")):
    configure("/locate", stored)
    data, dump = crash_files("Language%d" % stored)
    post = start(data, dump, KONFA_RESOURCE_DIR=resources)
    shown = wait_until(lambda: window(post.pid, "Ondrix Konfa"))
    name = xdotool("getwindowname", shown) if shown else None
    check(name == expected, "with UILanguage %d the crash dialog is titled %r (%r)" % (stored, expected, name))
    if shown:
        key_until(shown, "Escape", lambda: post.poll() is not None)
    ended(post)
# No language table: nothing shows, the files stay.
empty = os.path.join(work, "no-resources")
os.makedirs(os.path.join(empty, "lang"))
data, dump = crash_files("NoLanguage")
post = start(data, dump, KONFA_RESOURCE_DIR=empty)
check(ended(post) == 2, "without a language table crashpost ends with code 2")
check(os.path.exists(data) and os.path.exists(dump), "without a language table the files stay")

server.terminate()
server.wait()
if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
