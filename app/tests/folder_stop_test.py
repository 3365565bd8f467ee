#!/usr/bin/python3
"""Stop and Compare while a folder comparison of 100,000 files a side runs, on a private X server with a
window manager and a private session bus, at device scale 1 and 2 (app/CMakeLists.txt).

folder_stop_test.py KONFA: on a pair of trees made by bench/gen-folder-trees, View > Stop Comparison while
the scan runs leaves it stopped (the status bar says so); Refresh compares again
to the end, whose counts of removals and insertions are the files the generator left on one side only;
Refresh pressed again while that comparison runs starts it over and ends with the same counts. The status
bar is read back with tesseract."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

from konfa_desktop import check, failures, point_at, private_settings, visible, wait_until, window_box
from konfa_desktop import windows_named, xdotool
from konfa_desktop import screenshot as screenshot_to

KONFA = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "..", "..", "bench", "gen-folder-trees")
SCALE = int(os.environ.get("GDK_SCALE", "1"))
FILES = 100000

work = tempfile.mkdtemp(prefix="konfa-folder-stop-")
print("trees and pictures in " + work, flush=True)
private_settings(work)
trees = os.path.join(work, "trees")
subprocess.run(["/usr/bin/python3", GENERATOR, trees, "--files", str(FILES), "--empty"], check=True, timeout=900)
LEFT, RIGHT = os.path.join(trees, "left"), os.path.join(trees, "right")


def files_of(root):
    return {os.path.relpath(os.path.join(d, n), root) for d, _, names in os.walk(root) for n in names}


left_files, right_files = files_of(LEFT), files_of(RIGHT)
REMOVALS = len(left_files - right_files)
INSERTIONS = len(right_files - left_files)
check(len(left_files | right_files) >= FILES * 99 // 100, "the trees hold %d files" % len(left_files | right_files))


def screenshot(name):
    return screenshot_to(os.path.join(work, name))


def status_text(window, name):
    """The status bar's text: the bottom row of the main window, enlarged and read by tesseract."""
    x0, y0, x1, y1 = window_box(window)
    image = screenshot(name + ".png")
    bottom = min(y1, image.height)
    # The window's reported height may reach past its last line: the bottom is the last line the window
    # paints, above the screen's black.
    pixels = image.load()
    while bottom > y0 + 1 and max(pixels[x0 + 3, bottom - 1]) < 16:
        bottom -= 1
    image = image.crop((x0, bottom - 24 * SCALE, min(x1, image.width), bottom))
    image = image.resize((image.width * 3 // SCALE, image.height * 3 // SCALE), Image.LANCZOS)
    crop = os.path.join(work, name + "-status.png")
    image.save(crop)
    result = subprocess.run(["tesseract", crop, "-", "--psm", "7"], capture_output=True, text=True, timeout=300,
                            env=dict(os.environ, OMP_THREAD_LIMIT="1"))
    return result.stdout.strip()


def popups(pid):
    return {w for w in visible(pid) if "Override Redirect State: yes" in
            subprocess.run(["xwininfo", "-id", w], capture_output=True, text=True, timeout=30).stdout}


def menu_command(window, menu_key, entry_key):
    """A menu entry by its access keys once the menu is on the screen."""
    point_at(window)
    for _ in range(3):
        before = popups(program.pid)
        xdotool("key", menu_key)
        if wait_until(lambda: popups(program.pid) - before, 30):
            break
    xdotool("key", entry_key)


def counts(text):
    """(removals, insertions) of a completion text, or None."""
    removals = re.search(r"(\d+) removals?", text)
    insertions = re.search(r"(\d+) insertions?", text)
    return (int(removals.group(1)), int(insertions.group(1))) if removals and insertions else None


def wait_status(window, name, words, seconds=300, wanted_counts=None):
    """The status text once it holds one of the words (and, when asked, the counts: a text read while the
    status bar is being drawn may hold the words without them)."""
    seen = [""]

    def shows():
        seen[0] = status_text(window, name)
        if wanted_counts is not None and counts(seen[0]) != wanted_counts:
            return False
        return any(word in seen[0].lower() for word in words)

    wait_until(shows, seconds)
    return seen[0]


window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
program = subprocess.Popen([KONFA, LEFT, RIGHT], cwd=trees)
windows = wait_until(lambda: windows_named(" - konfa", program.pid))
check(bool(windows), "konfa left right opens a folder comparison")
if windows:
    window = windows[0]
    # The status bar is read: the whole window, status bar included, on the screen.
    screen = [int(v) for v in xdotool("getdisplaygeometry").split()]

    def on_screen():
        xdotool("windowmove", "--sync", window, "0", "0")
        xdotool("windowsize", "--sync", window, "85%", "85%")
        return window_box(window)[3] <= screen[1] - 10

    check(wait_until(on_screen, 30) is True, "the window lies on the screen with its status bar")
    # Stop as soon as the window is there; should the scan have ended first, it is started again and
    # stopped at once, before it can end.
    stopped = ""
    for attempt in range(4):
        if attempt:
            point_at(window)
            xdotool("key", "F5")
        menu_command(window, "alt+v", "c")
        stopped = wait_status(window, "stopped-%d" % attempt, ["stopped", "complete"])
        if "stopped" in stopped.lower():
            break
    check("stopped" in stopped.lower(), "View > Stop Comparison stops the running scan (%r)" % stopped)
    point_at(window)
    xdotool("key", "F5")
    done = wait_status(window, "compared", ["complete"], wanted_counts=(REMOVALS, INSERTIONS))
    check(counts(done) == (REMOVALS, INSERTIONS),
          "Refresh compares to the end: %d removals and %d insertions (%r)" % (REMOVALS, INSERTIONS, done))

    # Refresh again during the comparison starts it over, ending with the same counts; the first
    # comparison's results never mix in.
    xdotool("key", "F5")
    wait_until(lambda: "complete" not in status_text(window, "restarted"), 60)
    xdotool("key", "F5")
    again = wait_status(window, "compared-again", ["complete"], wanted_counts=(REMOVALS, INSERTIONS))
    check(counts(again) == (REMOVALS, INSERTIONS),
          "Refresh during the comparison ends with the same counts (%r)" % again)
    program.terminate()
    try:
        program.wait(30)
    except subprocess.TimeoutExpired:
        program.kill()

window_manager.terminate()
# The pictures stay for a look; the generated trees, hundreds of thousands of files, go.
shutil.rmtree(trees, ignore_errors=True)
if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("all checks passed")
