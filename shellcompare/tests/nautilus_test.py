#!/usr/bin/python3
"""konfa's items in a real Nautilus: the extension loaded from a private profile shows compare and queue for
a selection, queues one file, shows " (+ 1 in queue)" for the next and opens the comparison of both in the
real konfa. The items are found on the screen by their text (tesseract) and clicked like a user would.

nautilus_test.py KONFA BINDIR EXTENSION SCREENSHOTS SCALE"""

import os
import subprocess
import sys
import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "app", "tests"))
from konfa_bus import monitor_members, run_on_private_bus  # noqa: E402
from konfa_desktop import check, failures, wait_until, xdotool  # noqa: E402

KONFA, BIN, EXTENSION, SHOTS, SCALE = (os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]),
                                       os.path.abspath(sys.argv[3]), sys.argv[4], sys.argv[5])


def prepare(work):
    """A private profile: home, data, cache and runtime folders, with the extension to load."""
    home = os.path.join(work, "home")
    for variable, folder in (("HOME", ""), ("XDG_DATA_HOME", ".local/share"), ("XDG_CACHE_HOME", ".cache"),
                             ("XDG_RUNTIME_DIR", "run")):
        os.environ[variable] = os.path.join(home, folder)
        os.makedirs(os.environ[variable], mode=0o700, exist_ok=True)
    extensions = os.path.join(os.environ["XDG_DATA_HOME"], "nautilus-python", "extensions")
    os.makedirs(extensions)
    with open(EXTENSION) as f:
        text = f.read().replace("@PROGRAM_FOLDER@", BIN)
    with open(os.path.join(extensions, os.path.basename(EXTENSION)), "w") as f:
        f.write(text)


work = run_on_private_bus(KONFA, "konfa-nautilus-", prepare)
files = os.path.join(work, "files")
os.makedirs(files)
for name in ("a.txt", "b.txt"):
    with open(os.path.join(files, name), "w") as f:
        f.write(name + "\n")

asked = []
lock = threading.Lock()


def on_seen(member, arguments):
    with lock:
        asked.append(arguments)


monitor = monitor_members(["CompareItemsAsync"], on_seen)

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
nautilus = subprocess.Popen(["nautilus", "--new-window", files], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
check(wait_until(lambda: xdotool("search", "--onlyvisible", "--name", "files"), 120), "Nautilus shows the folder")


def words(path):
    """The words on the screenshot with their boxes in screen pixels. The text is read from the part of the
    screen that is not the black background, at the size of twice scale 1, where tesseract reads menu text
    reliably."""
    from PIL import Image

    image = Image.open(path).convert("RGB")
    box = image.getbbox() or (0, 0, image.width, image.height)
    part = image.crop(box)
    factor = 2 if SCALE == "1" else 1
    part = part.resize((part.width * factor, part.height * factor), Image.LANCZOS)
    enlarged = path + ".ocr.png"
    part.save(enlarged)
    # One thread: tesseract's own threads spin and crawl on a loaded machine.
    tsv = subprocess.run(["tesseract", enlarged, "-", "tsv"], capture_output=True, text=True, timeout=300,
                         env=dict(os.environ, OMP_THREAD_LIMIT="1")).stdout
    found = []
    for row in tsv.splitlines()[1:]:
        fields = row.split("\t")
        if len(fields) == 12 and fields[11].strip():
            left, top, width, height = (int(v) // factor for v in fields[6:10])
            found.append((fields[11].strip(), box[0] + left, box[1] + top, width, height,
                          (fields[2], fields[3], fields[4])))
    return found


def line_text(found, word):
    return " ".join(w[0] for w in found if w[5] == word[5])


def menu_for(name, shot):
    """Selects the file, opens its context menu and returns the words on the screen once konfa's item shows."""
    bus.call_sync("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                  "ShowItems", GLib.Variant("(ass)", (["file://" + os.path.join(files, name)], "")), None,
                  Gio.DBusCallFlags.NONE, 30000, None)
    time.sleep(0.5)

    def konfa_box(found):
        return next(((w[1], w[2]) for w in found if w[0].startswith("Konfa")), None)

    def shown():
        # The menu slides in: its words count once two looks in a row find them at the same place.
        xdotool("key", "Escape")
        xdotool("key", "shift+F10")
        last = None
        for attempt in range(6):
            time.sleep(0.3)
            subprocess.run(["import", "-window", "root", shot], check=True, timeout=30)
            found = words(shot)
            box = konfa_box(found)
            if box is not None and box == last:
                return found
            last = box
        return None

    return wait_until(shown, 120) or []


def click(found, first, line_holds):
    for word in found:
        if word[0] == first and line_holds in line_text(found, word):
            xdotool("mousemove", str(word[1] + word[3] // 2), str(word[2] + word[4] // 2))
            xdotool("click", "1")
            return True
    return False


queue_file = os.path.join(os.environ["XDG_RUNTIME_DIR"], "konfa", "comparison-queue")
found = menu_for("a.txt", os.path.join(work, "menu1.png"))
texts = [line_text(found, w) for w in found]
check(any("Compare with Ondrix Konfa" in t for t in texts) and any("Queue for Comparison" in t for t in texts),
      "the menu of one file holds compare and queue")
check(click(found, "Queue", "Comparison"), "the queue item is clicked")
check(wait_until(lambda: os.path.exists(queue_file) and open(queue_file, "rb").read() == os.path.join(files, "a.txt").encode() + b"\0", 30),
      "the file is queued")

shot = os.path.join(SHOTS, "shellcompare-menu-scale%s.png" % SCALE) if SHOTS else os.path.join(work, "menu2.png")
if SHOTS:
    os.makedirs(SHOTS, exist_ok=True)
found = menu_for("b.txt", shot)
texts = [line_text(found, w) for w in found]
check(any("(+ 1 in queue)" in t for t in texts) and any("Clear Comparison Queue" in t for t in texts),
      "with one file queued the menu says (+ 1 in queue) and offers to clear (%s)" % [t for t in texts if "Konfa" in t or "Queue" in t])
check(click(found, "Compare", "Konfa"), "the compare item is clicked")


def compared():
    with lock:
        return list(asked)


calls = wait_until(compared, 60)
check(calls and [calls[0][0], calls[0][1]] == [os.path.join(files, "a.txt"), os.path.join(files, "b.txt")],
      "konfa compares the queued file with the selected one (%s)" % calls)
check(wait_until(lambda: os.path.exists(queue_file) and open(queue_file, "rb").read() == b"", 30), "the queue is empty again")

nautilus.terminate()
window_manager.terminate()
print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
