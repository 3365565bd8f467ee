#!/usr/bin/python3
"""konfa's binary comparison window as a user meets it: run on a private X server with a window manager and
a private session bus, at device scale 1 and 2 (app/CMakeLists.txt).

binary_window_test.py KONFA: `konfa a.bin b.bin` opens a binary window whose panels show the changed
bytes in the changed colour and the connectors between them; the running instance takes
`konfa a.bin b.bin c.bin` into a three-way tab and the sender ends with success; Ctrl+G asks for an
offset and "1F" is taken; New Binary Comparison from the File menu opens an empty binary tab."""

import os
import random
import subprocess
import sys
import tempfile

from konfa_desktop import check, failures, point_at, private_settings, visible, wait_until, window_box, windows_named
from konfa_desktop import xdotool
from konfa_desktop import screenshot as screenshot_to

KONFA = sys.argv[1]
# The default background of changed bytes (the ChangedBgnd setting, 0xE6CDDA as blue-green-red).
CHANGED = (0xDA, 0xCD, 0xE6)


def screenshot(name):
    return screenshot_to(os.path.join(work, name))


def panels_box(window):
    x0, y0, x1, y1 = window_box(window)
    return (x0 + 20, y0 + 150, x1 - 30, y1 - 80)


def count_colour(image, box, colour, step=2):
    pixels = image.load()
    left, top, right, bottom = box
    right, bottom = min(right, image.width), min(bottom, image.height)
    return sum(1 for y in range(top, bottom, step) for x in range(left, right, step)
               if all(abs(a - b) <= 6 for a, b in zip(pixels[x, y][:3], colour)))


def changed_columns(image, box):
    """The x positions (in steps of 4) where the changed colour shows: one band per panel that shows a
    change."""
    pixels = image.load()
    left, top, right, bottom = box
    right, bottom = min(right, image.width), min(bottom, image.height)
    xs = set()
    for y in range(top, bottom, 2):
        for x in range(left, right, 4):
            if all(abs(a - b) <= 6 for a, b in zip(pixels[x, y][:3], CHANGED)):
                xs.add(x)
    return xs


def dark_pixels(image, box):
    pixels = image.load()
    left, top, right, bottom = box
    right, bottom = min(right, image.width), min(bottom, image.height)
    return sum(1 for y in range(top, bottom, 3) for x in range(left, right, 3) if max(pixels[x, y][:3]) < 90)


work = tempfile.mkdtemp(prefix="konfa-binary-")
print("files and pictures in " + work, flush=True)
private_settings(work)
files = os.path.join(work, "files")
os.makedirs(files)

# A pair of random bytes with a few substitutions near the start, and a third file with others.
rnd = random.Random(30)
first_bytes = bytes(rnd.randrange(256) for _ in range(4096))
second_bytes = bytearray(first_bytes)
for at in (0x25, 0x26, 0x61, 0x1F0):
    second_bytes[at] ^= 0x5A
third_bytes = bytearray(first_bytes)
third_bytes[0x80:0x80] = b"inserted"
for name, data in (("a.bin", first_bytes), ("b.bin", bytes(second_bytes)), ("c.bin", bytes(third_bytes))):
    with open(os.path.join(files, name), "wb") as f:
        f.write(data)

window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
first = subprocess.Popen([KONFA, "a.bin", "b.bin"], cwd=files, stderr=subprocess.PIPE, text=True)
frame = wait_until(lambda: (windows_named("b.bin", first.pid) or [None])[0], 120)
check(frame is not None, "konfa a.bin b.bin opens a window")
if frame is None:
    first.kill()
    window_manager.kill()
    sys.exit(1)
xdotool("windowsize", frame, "1400", "900")
xdotool("windowmove", frame, "0", "0")


def changed_on_both_sides():
    """The changed columns when both halves of the panels' box show some, measured on the window's box as
    it is now (the window manager may still be applying the new size)."""
    box = panels_box(frame)
    columns = sorted(changed_columns(screenshot("two.png"), box))
    middle = (box[0] + box[2]) // 2
    if any(x < middle for x in columns) and any(x > middle for x in columns):
        return columns
    return None


columns = wait_until(changed_on_both_sides, 60)
check(columns is not None, "both panels show changed bytes in the changed colour (%d columns)" % len(columns or []))
box = panels_box(frame)
image = screenshot("two.png")
check(dark_pixels(image, box) > 500, "the panels show their rows of numbers and characters")
check("cannot be shown" not in xdotool("getwindowname", frame), "no refusal in the title")

# The running instance takes a three-way comparison.
sender = subprocess.run([KONFA, "a.bin", "b.bin", "c.bin"], cwd=files, timeout=120, capture_output=True,
                        text=True)
check(sender.returncode == 0, "the hand-over of a.bin b.bin c.bin ends with success (%d %r)"
      % (sender.returncode, sender.stderr[-300:]))
three = wait_until(lambda: (windows_named("c.bin", first.pid) or [None])[0], 120)
check(three is not None, "the running instance shows the three-way binary comparison")
if three is not None:
    image = wait_until(lambda: (lambda i: i if dark_pixels(i, panels_box(three)) > 500 else None)(
        screenshot("three.png")), 60)
    check(image is not None, "the three panels show their rows")
    if image is not None:
        left, top, right, bottom = panels_box(three)
        thirds = [(left + k * (right - left) // 3, top, left + (k + 1) * (right - left) // 3, bottom)
                  for k in range(3)]
        check(all(dark_pixels(image, part) > 100 for part in thirds), "each of the three panels shows rows")

# Ctrl+G asks for an offset; 1F is taken and the dialog closes.
point_at(three or frame)
before = visible(first.pid)
xdotool("key", "ctrl+g")
dialog = wait_until(lambda: (list(visible(first.pid) - before) or [None])[0], 60)
check(dialog is not None, "Ctrl+G opens the go-to dialog")
if dialog is not None:
    point_at(dialog)
    xdotool("type", "--delay", "30", "1F")
    xdotool("key", "Return")
    check(wait_until(lambda: dialog not in visible(first.pid), 60), "the go-to dialog takes 1F and closes")

# New Binary Comparison from the File menu: an empty binary tab.
main = three or frame
tabs_before = xdotool("getwindowname", main)
for _ in range(3):
    point_at(main)
    menus_before = visible(first.pid)
    xdotool("key", "alt+f")
    if not wait_until(lambda: visible(first.pid) - menus_before, 60):
        continue
    xdotool("key", "b")
    if wait_until(lambda: xdotool("getwindowname", main) != tabs_before, 60):
        break
    xdotool("key", "Escape")
title = xdotool("getwindowname", main)
check(title != tabs_before and "c.bin" not in title, "New Binary Comparison opens a new tab (%r)" % title)
image = screenshot("new.png")
check(count_colour(image, panels_box(main), CHANGED) == 0, "the new binary comparison shows no changes")

errors = ""
first.terminate()
try:
    first.wait(30)
    errors = first.stderr.read()
except subprocess.TimeoutExpired:
    first.kill()
window_manager.kill()
check("Gtk-WARNING" not in errors and "Gtk-CRITICAL" not in errors,
      "no toolkit complaint on standard error (%r)" % errors[-500:])

if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("all checks passed")
