#!/usr/bin/python3
"""konfa's binary comparison window as a user meets it: run on a private X server with a window manager and
a private session bus, at device scale 1 and 2 (app/CMakeLists.txt).

binary_window_test.py KONFA: `konfa a.bin b.bin` opens a binary window whose panels show the changed
bytes in the changed colour and the connectors between them; the running instance takes
`konfa a.bin b.bin c.bin` into a three-way tab and the sender ends with success; Ctrl+G asks for an
offset and "1F" is taken; a bookmark toggled from the Edit menu shows its marker, Ctrl+Z takes it away and
Ctrl+Y brings it back, before and after Apply compares again; a right click on the rows opens the side's context menu; typing a row width into
the options bar lays the rows out again at once, and a new comparison limit waits for Apply; the comparison
saved through Save Comparison As reopens in a binary window; a pair that differs only in its last byte shows
the change as bytes and, as double words, on its short last element; Ctrl+F4 in the options bar closes the
comparison; View as Binary turns a text comparison into a binary one; New Binary Comparison from the File
menu opens an empty binary tab."""

import os
import random
import subprocess
import sys
import tempfile

from konfa_desktop import check, failures, point_at, private_settings, visible, wait_until, window_box, windows_named
from konfa_desktop import take_keyboard, xdotool
from konfa_desktop import screenshot as screenshot_to

KONFA = sys.argv[1]
# The default background of changed bytes (the ChangedBgnd setting, 0xE6CDDA as blue-green-red).
CHANGED = (0xDA, 0xCD, 0xE6)
# The marker of a bookmarked row.
MARKER = (0x2D, 0x7D, 0xD2)


def screenshot(name):
    return screenshot_to(os.path.join(work, name))


# The device scale: the toolbars, the path bar and the options bar take twice the pixels at 2.
SCALE = int(os.environ.get("GDK_SCALE", "1"))


def panels_box(window):
    """Inside the panels: below the toolbars and the path bar, above the options bar and the status bar."""
    x0, y0, x1, y1 = window_box(window)
    return (x0 + 20, y0 + 175 * SCALE, x1 - 30, y1 - 110 * SCALE)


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

def menu_command(window, menu_key, letter, shows):
    """A menu by its key, then the entry's letter once the menu is open, until what the entry shows is
    there."""
    for _ in range(3):
        point_at(window)
        before = visible(first.pid)
        xdotool("key", menu_key)
        if not wait_until(lambda: visible(first.pid) - before, 60):
            continue
        xdotool("key", letter)
        if wait_until(shows, 60):
            return True
        xdotool("key", "Escape")
        wait_until(lambda: not (visible(first.pid) - before), 30)
    return False


def click_rows(window, fraction=0.25, row=2):
    """A click on the rows of a panel: a quarter across the panels is in the left one, three quarters in the
    right one."""
    left, top, right, bottom = panels_box(window)
    x = left + int((right - left) * fraction)
    xdotool("mousemove", str(x), str(top + (10 + 20 * row) * SCALE))
    xdotool("click", "1")


def markers(window):
    return count_colour(screenshot("marks.png"), panels_box(window), MARKER, step=1)


# A bookmark from the Edit menu on the row clicked in the left panel; Ctrl+Z and Ctrl+Y take it and bring it
# back.
point_at(frame)
click_rows(frame)
check(markers(frame) == 0, "no row shows a marker before")
check(menu_command(frame, "alt+e", "b", lambda: markers(frame) > 20), "Toggle Bookmark marks the caret's row")
click_rows(frame)
xdotool("key", "ctrl+z")
check(wait_until(lambda: markers(frame) == 0, 60), "Ctrl+Z takes the bookmark away")
xdotool("key", "ctrl+y")
check(wait_until(lambda: markers(frame) > 20, 60), "Ctrl+Y brings it back")

# A right click on the rows of the right panel: the side's context menu, which Escape closes.
before = visible(first.pid)
left, top, right, bottom = panels_box(frame)
xdotool("mousemove", str(left + (right - left) * 3 // 4), str(top + 40 * SCALE))
xdotool("click", "3")
menu = wait_until(lambda: (list(visible(first.pid) - before) or [None])[0], 60)
check(menu is not None, "a right click on the rows opens the context menu")
xdotool("key", "Escape")
wait_until(lambda: not (visible(first.pid) - before), 30)


def right_half_of_left_panel(image, box):
    left, top, right, bottom = box
    middle = (left + right) // 2
    return dark_pixels(image, ((left + middle) // 2, top, middle, bottom))


# The options bar: Tab from the right panel reaches its row width; 2 elements a row leave the right half of
# the left panel empty at once, without a new comparison.
click_rows(frame, 0.75)
wide = right_half_of_left_panel(screenshot("wide.png"), panels_box(frame))
xdotool("key", "Tab")
xdotool("key", "ctrl+a")
xdotool("type", "--delay", "30", "2")
narrow = wait_until(lambda: (lambda n: n if n * 4 < wide else None)(
    right_half_of_left_panel(screenshot("narrow.png"), panels_box(frame))), 60)
check(narrow is not None, "two elements a row empty the right half of the left panel (%d dark pixels before)"
      % wide)
# Back to the automatic width; then a comparison limit, which waits for Apply (Alt+A) and compares again.
xdotool("key", "ctrl+a")
xdotool("type", "--delay", "30", "0")
check(wait_until(lambda: right_half_of_left_panel(screenshot("auto.png"), panels_box(frame)) * 2 > wide, 60),
      "the automatic width fills the panels again")
# The limit is three controls on; a limit of 0 is refused when Apply is pressed, 300 is taken.
for _ in range(3):
    xdotool("key", "Tab")
xdotool("key", "ctrl+a")
xdotool("type", "--delay", "30", "0")
before = visible(first.pid)
xdotool("key", "Tab", "Tab", "space")
refusal = wait_until(lambda: (list(visible(first.pid) - before) or [None])[0], 60)
check(refusal is not None, "Apply refuses a comparison limit of 0 with a message")
if refusal is not None:
    point_at(refusal)
    xdotool("key", "Return")
    wait_until(lambda: refusal not in visible(first.pid), 60)
# The refused field has the keys again once the window is active again.
wait_until(lambda: xdotool("getactivewindow") == frame, 30)
xdotool("key", "ctrl+a")
xdotool("type", "--delay", "30", "300")
before = visible(first.pid)
xdotool("key", "Tab", "Tab", "space")
check(wait_until(lambda: changed_on_both_sides() is not None, 60) and not (visible(first.pid) - before),
      "Apply with a limit of 300 compares again without a word and both panels show the changes")
# The bookmark set before is a step of the comparison's undo history, which the new comparison kept: Ctrl+Z
# takes it away from the new result and Ctrl+Y brings it back.
click_rows(frame)
check(markers(frame) > 20, "the bookmark outlives the new comparison")
xdotool("key", "ctrl+z")
check(wait_until(lambda: markers(frame) == 0, 60), "after Apply, Ctrl+Z takes the bookmark away")
xdotool("key", "ctrl+y")
check(wait_until(lambda: markers(frame) > 20, 60), "after Apply, Ctrl+Y brings it back")

# Save Comparison As: the dialog takes a name in konfa's working folder and writes the file.
saved = os.path.join(files, "pair.cmp7")


def selected_pixels(window):
    return count_colour(screenshot("dialog.png"), window_box(window), (0x35, 0x84, 0xE4), step=2)


click_rows(frame)
if menu_command(frame, "alt+f", "a", lambda: windows_named("Save", first.pid)):
    dialog = windows_named("Save", first.pid)[0]
    if take_keyboard(dialog):
        wait_until(lambda: selected_pixels(dialog) > 100, 60)
        xdotool("key", "ctrl+a")
        xdotool("type", "--delay", "30", os.path.basename(saved))
        xdotool("key", "Return")
check(wait_until(lambda: os.path.exists(saved) and os.path.getsize(saved) > 8192, 120),
      "Save Comparison As writes the binary comparison")
reopened = subprocess.run([KONFA, saved], cwd=files, timeout=120, capture_output=True, text=True)
check(reopened.returncode == 0, "the saved comparison is handed to the running instance (%d)" % reopened.returncode)
# It opens as a tab named by the file (the saved window's tab took that name too).
again = wait_until(lambda: windows_named("pair.cmp7", first.pid) or None, 120)
check(again is not None, "the saved comparison reopens in a tab named by its file")
if again is not None:
    check(wait_until(lambda: len(changed_columns(screenshot("reopened.png"), panels_box(again[0]))) > 0, 60),
          "the reopened binary comparison shows the changed bytes")

# View as Binary: a text pair seen as bytes.
with open(os.path.join(files, "a.txt"), "w") as f:
    f.write("".join("line %d\n" % i for i in range(40)))
with open(os.path.join(files, "b.txt"), "w") as f:
    f.write("".join(("line %d\n" % i) if i % 7 else ("other %d\n" % i) for i in range(40)))
handed = subprocess.run([KONFA, "a.txt", "b.txt"], cwd=files, timeout=120, capture_output=True, text=True)
text = wait_until(lambda: (windows_named("b.txt", first.pid) or [None])[0], 120)
check(handed.returncode == 0 and text is not None, "the running instance shows the text pair")
if text is not None:
    xdotool("windowsize", text, "1400", "900")
    point_at(text)
    wait_until(lambda: dark_pixels(screenshot("text.png"), panels_box(text)) > 200, 60)
    text_image = screenshot("text.png")
    check(windows_named("Go to Line", first.pid) == [], "no go-to dialog yet")
    check(menu_command(text, "alt+v", "b", lambda: windows_named("b.txt", first.pid)),
          "View as Binary is in the View menu")

    def offset_dialog():
        point_at(text)
        xdotool("key", "ctrl+g")
        return wait_until(lambda: windows_named("Go to Offset", first.pid) or windows_named("Go to Line",
                                                                                               first.pid), 30)

    shown = offset_dialog()
    check(bool(shown) and windows_named("Go to Offset", first.pid) != [],
          "after View as Binary, Ctrl+G asks for an offset: the pair is shown as bytes")
    if shown:
        point_at(shown[0])
        xdotool("key", "Escape")
        wait_until(lambda: not (windows_named("Go to Offset", first.pid) or windows_named("Go to Line",
                                                                                            first.pid)), 30)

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
if dialog is not None and take_keyboard(dialog):
    xdotool("type", "--delay", "30", "1F")
    xdotool("key", "Return")
    check(wait_until(lambda: dialog not in visible(first.pid), 60), "the go-to dialog takes 1F and closes")

# A pair of 35 bytes that differ only in their last byte: as double words, the last three bytes are a short
# element, which is compared and drawn, so the changed cell grows from one byte's to the whole element's.
tail_first = bytes(rnd.randrange(256) for _ in range(35))
tail_second = tail_first[:-1] + bytes([tail_first[-1] ^ 0x5A])
for name, data in (("tail1.bin", tail_first), ("tail2.bin", tail_second)):
    with open(os.path.join(files, name), "wb") as f:
        f.write(data)
handed = subprocess.run([KONFA, "tail1.bin", "tail2.bin"], cwd=files, timeout=120, capture_output=True,
                        text=True)
tail = wait_until(lambda: (windows_named("tail2.bin", first.pid) or [None])[0], 120)
check(handed.returncode == 0 and tail is not None, "the running instance shows the pair that differs in its tail")


def changed_halves(window, name):
    """The changed pixels in the left and the right half of the panels' box, from just below the path bar:
    the short file's rows are the panels' first ones."""
    image = screenshot(name)
    left, top, right, bottom = panels_box(window)
    top = window_box(window)[1] + 130 * SCALE
    middle = (left + right) // 2
    return (count_colour(image, (left, top, middle, bottom), CHANGED, step=1),
            count_colour(image, (middle, top, right, bottom), CHANGED, step=1))


if tail is not None:
    as_bytes = wait_until(lambda: (lambda c: c if min(c) > 0 else None)(changed_halves(tail, "tail-bytes.png")),
                          60)
    check(as_bytes is not None, "as bytes, both panels show the changed last byte (%r)" % (as_bytes,))
    as_bytes = as_bytes or (1, 1)
    # From the right panel, Tab reaches the options bar's row width, and the element choice is one Tab on;
    # its list opens with space.
    for _ in range(3):
        click_rows(tail, 0.75, 0)
        xdotool("key", "Tab", "Tab")
        before = visible(first.pid)
        xdotool("key", "space")
        if wait_until(lambda: visible(first.pid) - before, 30):
            break
    xdotool("key", "Down", "Down", "Return")
    wait_until(lambda: not (visible(first.pid) - before), 30)
    # Number format, limit, fine search, Apply.
    before = visible(first.pid)
    xdotool("key", "Tab", "Tab", "Tab", "Tab", "space")
    grown = wait_until(lambda: (lambda c: c if all(n > 2 * b for n, b in zip(c, as_bytes)) else None)(
        changed_halves(tail, "tail-words.png")), 60)
    check(grown is not None, "as double words, the short last element shows changed on both sides, wider than "
          "one byte's cell (%r against %r)" % (grown or changed_halves(tail, "tail-words.png"), as_bytes))
    check(not (visible(first.pid) - before), "no message says the pair is identical")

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
# Ctrl+F4 with the keyboard in the options bar (Tab from the panel) closes the comparison.
if title != tabs_before:
    click_rows(main)
    xdotool("key", "Tab")
    xdotool("key", "ctrl+F4")
    check(wait_until(lambda: xdotool("getwindowname", main) != title, 60),
          "Ctrl+F4 in the options bar closes the comparison (%r)" % xdotool("getwindowname", main))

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
