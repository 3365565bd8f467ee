#!/usr/bin/python3
"""konfa's image comparison window as a user meets it: run on a private X server and session bus at device
scale 1 and 2 (see app/CMakeLists.txt).

image_window_test.py KONFA: `konfa a.png b.png` opens an image comparison whose panels show one image
pixel per device pixel (counted on the screen: the same pixels in their colour, the differing ones tinted
darker); the d key hides the differing pixels of one panel; `konfa a.png b.png c.png` handed to the running
instance opens a three-way image comparison; New Image Comparison in the File menu opens an empty one."""

import os
import subprocess
import sys
import tempfile

from PIL import Image

from konfa_desktop import check, failures, screenshot, visible, wait_until, window_box, xdotool

KONFA = sys.argv[1]

work = tempfile.mkdtemp(prefix="konfa-image-window-")
os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "config")
os.makedirs(os.environ["XDG_CONFIG_HOME"])
files = os.path.join(work, "files")
os.makedirs(files)

GREEN = (30, 144, 80)
RED = (200, 40, 40)
YELLOW = (250, 250, 0)


def darker(colour):
    """A differing pixel tinted half way towards RGB(64, 64, 64), as the panels show it by default."""
    return tuple((c * 127 + 64 * 128) // 255 for c in colour)


def picture(name, blocks):
    image = Image.new("RGB", (120, 90), GREEN)
    for (left, top, right, bottom), colour in blocks:
        for y in range(top, bottom):
            for x in range(left, right):
                image.putpixel((x, y), colour)
    image.save(os.path.join(files, name))


BLOCK_B = (20, 20, 60, 50)  # 40 x 30 pixels
BLOCK_C = (70, 50, 100, 70)  # 30 x 20 pixels
picture("a.png", [])
picture("b.png", [(BLOCK_B, RED)])
picture("c.png", [(BLOCK_C, YELLOW)])


def titled(part, pid):
    for window in visible(pid):
        if part in xdotool("getwindowname", window):
            return window
    return None


def counts(window, colours):
    """How many device pixels of each colour the window shows."""
    image = screenshot(os.path.join(work, "screen.png"))
    left, top, right, bottom = window_box(window)
    found = dict.fromkeys(colours, 0)
    for number, colour in image.crop((left, top, right, bottom)).getcolors(1 << 24):
        if number and colour in found:
            found[colour] = found.get(colour, 0) + number
    return found


first = subprocess.Popen([KONFA, "a.png", "b.png"], cwd=files)
window = wait_until(lambda: titled("b.png", first.pid) or first.poll() is not None, 120)
window = window if isinstance(window, str) else None
check(window is not None, "konfa a.png b.png opens its window")
if window is None:
    # Without its window (no display, a crash) nothing further can be looked at.
    if first.poll() is None:
        first.kill()
    print("%d failure(s)" % len(failures))
    sys.exit(1)
# The tutorials of a fresh machine show once; Escape closes them.
if wait_until(lambda: len(visible(first.pid)) >= 2, 20):
    xdotool("key", "Escape")
wait_until(lambda: len(visible(first.pid)) == 1, 20)
window = wait_until(lambda: titled("b.png", first.pid))

if window:
    same = 120 * 90 - 40 * 30
    want = {GREEN: 2 * same, darker(GREEN): 40 * 30, darker(RED): 40 * 30}
    got = wait_until(lambda: (lambda c: c if c == want else None)(counts(window, list(want))), 30) or counts(
        window, list(want))
    check(got == want, "each panel shows its image pixel for device pixel, differing pixels darker (%s)" % got)

    # The d key in the left panel hides its differing pixels; the right panel keeps showing its own.
    left, top, right, bottom = window_box(window)
    xdotool("mousemove", str(left + (right - left) // 4), str(top + (bottom - top) // 2), "click", "1")
    xdotool("key", "d")
    want = {GREEN: 2 * same, darker(GREEN): 0, darker(RED): 40 * 30}
    got = wait_until(lambda: (lambda c: c if c == want else None)(counts(window, list(want))), 30) or counts(
        window, list(want))
    check(got == want, "d hides the differing pixels of that panel only (%s)" % got)

# Three images handed to the running instance: a three-way image comparison in a new tab.
second = subprocess.run([KONFA, "a.png", "b.png", "c.png"], cwd=files, timeout=60, capture_output=True, text=True)
check(second.returncode == 0, "the second konfa hands three images over and ends with success (%s)" % second.stderr)
window = wait_until(lambda: titled("c.png", first.pid), 60)
check(window is not None, "the running instance opens a three-way image comparison")
if window:
    # The middle image differs from both neighbours: its pair with the first in block b, with the third in
    # block b and block c.
    want = {
        GREEN: (120 * 90 - 1200) + (120 * 90 - 1200 - 600) + (120 * 90 - 1200 - 600),
        darker(GREEN): 1200 + 600 + 1200,
        darker(RED): 1200,
        darker(YELLOW): 600,
    }
    got = wait_until(lambda: (lambda c: c if c == want else None)(counts(window, list(want))), 30) or counts(
        window, list(want))
    check(got == want, "three panels show their images with the pixels of both pairs marked (%s)" % got)

    # File, then New Image Comparison: an empty image comparison in a new tab.
    before = visible(first.pid)
    xdotool("key", "alt+f")
    wait_until(lambda: len(visible(first.pid)) > len(before), 20)
    # The access key runs the entry; should another entry share it, the key only picks it and Return runs it.
    xdotool("key", "i")
    if not wait_until(lambda: titled("Image Comparison", first.pid), 5):
        xdotool("key", "Return")
    check(wait_until(lambda: titled("Image Comparison", first.pid), 30) is not None,
          "File, then New Image Comparison opens an empty image comparison")

first.terminate()
try:
    status = first.wait(20)
except subprocess.TimeoutExpired:
    first.kill()
    status = None
check(status == 0, "konfa ends cleanly on a request to end (%s)" % status)

print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
