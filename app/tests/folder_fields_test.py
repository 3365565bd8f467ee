#!/usr/bin/python3
"""An empty folder comparison filled and worked as a new user does, on a private X server with a window
manager and a private session bus (app/CMakeLists.txt).

folder_fields_test.py KONFA: with "open an empty folder comparison" on the Application page and the empty
text comparison off, `konfa` without paths opens one folder comparison. The browse button at the right end of
each path field opens a folder chooser; the folder chosen there becomes the field's text (the comparison's
title names both), and Return then compares the two folders: their four rows show. Show File Stamps from a
row's menu shows each file's size and time beside its name (dark text where there was none). A click
selects the second row; Delete, answered Yes, moves its files to the trash and leaves the row after it
selected, as its band in the selection colour shows."""

import os
import subprocess
import sys
import tempfile
import time

from konfa_desktop import answer_dialog, check, failures, fill_screen
from konfa_desktop import new_dialog, point_at, private_settings, screenshot, visible, wait_until
from konfa_desktop import title_of, window_box, window_manager_running, windows_named, stop_window_manager
from konfa_desktop import menus, take_keyboard, xdotool

KONFA = sys.argv[1]
SCALE = int(os.environ.get("GDK_SCALE", "1"))
HIGHLIGHT = (53, 132, 228)

work = tempfile.mkdtemp(prefix="konfa-folder-fields-")
print("trees and pictures in " + work, flush=True)
private_settings(work)
settings = os.path.join(os.environ["XDG_CONFIG_HOME"], "ondrix", "konfa", "user.reg")
with open(settings, "a") as f:
    f.write('value "OpenInitialComparisonWindow" dword 0\nvalue "OpenInitialFolderWindow" dword 1\n'
            'value "SimpleFilesystemIcons" dword 1\nvalue "ShowFileStamps" dword 0\n')
os.environ["XDG_DATA_HOME"] = os.path.join(work, "data")
trees = os.path.join(work, "trees")
STAMP = time.mktime((2014, 6, 7, 12, 0, 0, 0, 0, -1))
for side in "AB":
    for name, text in (("a.txt", "one\n"), ("b.txt", side + "\n"), ("c.txt", "same\n"), ("d.txt", side * 2 + "\n")):
        path = os.path.join(trees, side, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        os.utime(path, (STAMP, STAMP))
A, B = (os.path.join(trees, side) for side in "AB")


def close(colour, wanted, slack=12):
    return all(abs(a - b) <= slack for a, b in zip(colour, wanted))


def highlight_bands(image, window):
    """The runs of pixel lines where the selection colour crosses much of the first side's names, below the
    toolbars: (top, bottom) of each selected row (the selection colour lies behind the name)."""
    x0, y0, x1, y1 = window_box(window)
    pixels = image.load()
    bands = []
    for y in range(y0 + (y1 - y0) * 14 // 100, min(y0 + (y1 - y0) * 80 // 100, image.height)):
        found = sum(1 for x in range(x0 + 10, x0 + (x1 - x0) * 3 // 10)
                    if close(pixels[x, y], HIGHLIGHT)) >= 12 * SCALE
        # The name's light letters cut through the band: lines a few pixels apart are one row's.
        if found and bands and y - bands[-1][1] <= 4 * SCALE:
            bands[-1][1] = y
        elif found:
            bands.append([y, y])
    return [tuple(b) for b in bands if b[1] - b[0] >= 6 * SCALE]


def ink_rows(image, window, top):
    """The middle lines of the rows of dark text in the first side's names below `top`, the column
    header's "Name" (the first of them) left out."""
    x0, y0, x1, y1 = window_box(window)
    pixels = image.load()
    runs = []
    for y in range(top, min(y0 + (y1 - y0) * 80 // 100, image.height)):
        if any(max(pixels[x, y]) < 110 for x in range(x0 + 10, x0 + (x1 - x0) * 3 // 10)):
            if runs and y - runs[-1][1] <= SCALE:
                runs[-1][1] = y
            else:
                runs.append([y, y])
    return [(a + b) // 2 for a, b in runs if b - a >= 4 * SCALE][1:]


def path_field(image, window, side=0):
    """The folder window's path field of the side (0 left, 1 right): its middle row and the last light
    column inside its right border. Down a column near the window's left edge, the first tall run of
    near-white rows below the bars is the field's row."""
    left, top, right, bottom = window_box(window)
    pixels = image.load()
    # A column the field's text and prompt do not reach while it is empty.
    x = (left if side == 0 else (left + right) // 2) + 200 * SCALE
    run, row = 0, None
    for y in range(top + 40 * SCALE, min(bottom, top + 300 * SCALE)):
        if min(pixels[x, y][:3]) >= 248:
            run += 1
        elif run >= 12 * SCALE:
            row = y - run // 2
            break
        else:
            run = 0
    if row is None:
        return None
    # From the middle (the gap between the fields) or the window's right edge leftwards: past the light gap,
    # then past the field's border, to its last light column inside.
    end = (left + right) // 2 if side == 0 else min(right, image.width) - 2
    while end > x and min(pixels[end, row][:3]) >= 248:
        end -= 1
    while end > x and min(pixels[end, row][:3]) < 248:
        end -= 1
    return (row, end) if end > x + 100 * SCALE else None


def choose_folder(pid, chooser, folder, attempts=4):
    """Opens the chooser's location field once the chooser has the keyboard, types the folder with a
    closing slash and Return, which goes into it, then takes the folder shown with Open (Alt+O); True once
    the chooser has gone."""
    for attempt in range(attempts):
        if chooser not in visible(pid):
            return True
        if not take_keyboard(chooser):
            continue
        xdotool("key", "ctrl+l")
        xdotool("key", "ctrl+a")
        xdotool("type", "--delay", "15", folder + "/")
        xdotool("key", "Return")
        for _ in range(3):
            xdotool("key", "alt+o")
            if wait_until(lambda: chooser not in visible(pid), 10):
                return True
    return False


def browse(program, window, side, folder):
    """Clicks the browse button of the side's path field and answers the folder chooser; True once the
    chooser has gone."""
    image = screenshot(os.path.join(work, "fields-%d.png" % side))
    field = path_field(image, window, side)
    if field is None:
        return False
    row, end = field
    print("field %d: row %d, right end %d" % (side + 1, row, end), flush=True)
    # The three buttons (18 pixels wide each) lie over the field's right end; the browse button is the first.
    before = visible(program.pid)
    xdotool("mousemove", str(end - 45 * SCALE), str(row), "click", "1")
    chooser = new_dialog(program.pid, before, seconds=30)
    if chooser is None:
        return False
    screenshot(os.path.join(work, "chooser-%d.png" % side))
    return choose_folder(program.pid, chooser, folder)


managed = bool(wait_until(lambda: window_manager_running(os.path.join(work, "openbox.txt")), 120))
check(managed, "openbox manages the screen")
program = subprocess.Popen([KONFA], cwd=work, stderr=open(os.path.join(work, "konfa.log"), "w"))
window = wait_until(lambda: next(iter(windows_named("konfa", program.pid)), None), 120)
check(window is not None, "konfa without paths opens its window")
if window is None:
    program.kill()
    stop_window_manager()
    sys.exit(1)
fill_screen(window)
x0, y0, x1, y1 = window_box(window)
shown = wait_until(lambda: path_field(screenshot(os.path.join(work, "empty.png")), window), 60)
check(shown is not None, "the window shows an empty comparison with path fields")
for side, folder in ((0, A), (1, B)):
    check(browse(program, window, side, folder), "the browse button of field %d opens a folder chooser, "
          "which takes the folder" % (side + 1))
# The fields now hold the folders: Return in the second one compares them.
point_at(window)
xdotool("key", "Return")
top_rows = y0 + (y1 - y0) * 10 // 100  # above the column header
rows = wait_until(lambda: (lambda r: r[:4] if len(r) >= 4 else None)(
    ink_rows(screenshot(os.path.join(work, "compared.png")), window, top_rows)), 60)
check(rows is not None, "Return compares the chosen folders: their four rows show (rows at %s)"
      % ink_rows(screenshot(os.path.join(work, "compared.png")), window, top_rows))
check("trees/A" in title_of(window) and "trees/B" in title_of(window),
      "the chosen folders name the comparison (%s)" % title_of(window))
rows = rows or [top_rows + 20 * SCALE * i for i in range(1, 5)]


def stamp_ink(image):
    """The dark pixels between the names and the change counts of the first side: where the size and time
    show."""
    pixels = image.load()
    left, right = x0 + (x1 - x0) * 38 // 100, x0 + (x1 - x0) * 46 // 100
    return sum(1 for y in range(rows[0] - 8 * SCALE, rows[-1] + 8 * SCALE) for x in range(left, right)
               if max(pixels[x, y]) < 110)


# Show File Stamps from a row's menu (its key L): each file's size and time show beside its name.
plain = stamp_ink(screenshot(os.path.join(work, "plain.png")))
point_at(window)
xdotool("mousemove", str(x0 + 80 * SCALE), str(rows[0]), "click", "3")
opened = wait_until(lambda: menus(program.pid), 30)
check(bool(opened), "a right click on a row opens its menu")
screenshot(os.path.join(work, "row-menu.png"))
xdotool("key", "l")
# The pointer rests below the rows, where no name's tip comes up over them.
xdotool("mousemove", str(x0 + 80 * SCALE), str(y0 + (y1 - y0) * 70 // 100))
stamped = wait_until(lambda: stamp_ink(screenshot(os.path.join(work, "stamps.png"))) > plain + 200 * SCALE, 60)
check(bool(stamped), "Show File Stamps shows the files' size and time beside their names (dark pixels %d, "
      "then %d)" % (plain, stamp_ink(screenshot(os.path.join(work, "stamps.png")))))

# Delete on the second row: the row after it is selected afterwards.
xdotool("mousemove", str(x0 + 80 * SCALE), str(rows[1]), "click", "1")
xdotool("mousemove", str(x0 + 80 * SCALE), str(y0 + (y1 - y0) * 70 // 100))
check(bool(wait_until(lambda: len(highlight_bands(screenshot(os.path.join(work, "chosen.png")), window)) == 1, 30)),
      "a click selects the second row")
before = visible(program.pid)
xdotool("key", "Delete")
question = new_dialog(program.pid, before, seconds=60)
check(question is not None, "Delete asks before the item goes to the trash")
if question is not None:
    check(answer_dialog(program.pid, question, "Return"), "Return answers Yes")
gone = wait_until(lambda: not os.path.exists(os.path.join(A, "b.txt")) and not os.path.exists(os.path.join(B, "b.txt")),
                  60)
check(bool(gone), "the second row's files went to the trash")


def selected_after_delete():
    image = screenshot(os.path.join(work, "deleted.png"))
    names = ink_rows(image, window, top_rows)
    bands = highlight_bands(image, window)
    # Three rows are left, and the one band lies on the second of them: the row that came after.
    if len(names) < 3 or len(bands) != 1:
        return None
    return bands[0][0] <= names[1] <= bands[0][1] and not (bands[0][0] <= names[0] <= bands[0][1])


after = wait_until(selected_after_delete, 60)
check(bool(after), "after Delete the row that followed is the one selected row")
check(len(ink_rows(screenshot(os.path.join(work, "deleted.png")), window, top_rows)) == 3,
      "the deleted row has left the list")
xdotool("key", "ctrl+q")
wait_until(lambda: program.poll() is not None, 60)
if program.poll() is None:
    program.kill()

stop_window_manager()
if failures:
    print("%d failed" % len(failures))
    sys.exit(1)
print("all passed")
