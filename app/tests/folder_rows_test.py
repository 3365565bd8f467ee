#!/usr/bin/python3
"""Choosing and hiding the rows of a folder comparison as a user does, on a private X server with a window
manager and a private session bus, at device scale 1 and 2 (app/CMakeLists.txt).

folder_rows_test.py KONFA: on two trees made here, a drag over four rows selects them, resting on a name
shows its tip; the select dialog's "Different" on the first side selects
exactly the changed files (those GNU diff -rq reports as differing); H hides them; Show Hidden brings them
back and takes them away again; the visibility filter's "Identical" hides the unchanged files; Hide Empty
Folders then hides the folders left with nothing shown; Show Inserted and Removed hides and shows the
one-sided rows. Rows are counted on the screen by their lines of text and their state colours."""

import os
import subprocess
import sys
import tempfile

from konfa_desktop import check, failures, fill_screen, point_at, private_settings, visible, wait_until, window_box
from konfa_desktop import windows_named, xdotool
from konfa_desktop import screenshot as screenshot_to

KONFA = sys.argv[1]

HIGHLIGHT = (53, 132, 228)
SCALE = int(os.environ.get("GDK_SCALE", "1"))

work = tempfile.mkdtemp(prefix="konfa-folder-rows-")
print("trees and pictures in " + work, flush=True)
private_settings(work)
# Selected rows are found by the selection colour across the names, which the desktop's folder icons share:
# the generic pictures keep out of its way.
with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "ondrix", "konfa", "user.reg"), "a") as f:
    f.write('value "SimpleFilesystemIcons" dword 1\n')
trees = os.path.join(work, "trees")


def write(path, text):
    path = os.path.join(trees, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


# quiet/ holds only an unchanged file, sub/ an unchanged and a changed one.
for side in "AB":
    for name in ("quiet/s.txt", "sub/same.txt", "same.txt"):
        write(side + "/" + name, "same\n")
write("A/sub/x.txt", "left\n")
write("B/sub/x.txt", "right\n")
write("A/a.txt", "one\n")
write("B/a.txt", "two\n")
write("A/onlyA.txt", "only in A\n")
write("B/onlyB.txt", "only in B\n")
A, B = (os.path.join(trees, side) for side in "AB")

report = subprocess.run(["diff", "-rq", A, B], capture_output=True, text=True, timeout=60).stdout.splitlines()
DIFFERING = sum(1 for line in report if line.startswith("Files "))
ONE_SIDED = sum(1 for line in report if line.startswith("Only in "))
# Every entry of either tree once: the rows of the expanded list.
ALL_ROWS = len({os.path.relpath(os.path.join(d, n), root) for root in (A, B) for d, ds, fs in os.walk(root)
                for n in ds + fs})
TOP_ROWS = len(set(os.listdir(A)) | set(os.listdir(B)))
UNCHANGED_FILES = 3


def screenshot(name):
    return screenshot_to(os.path.join(work, name))


def close(colour, wanted, slack=6):
    return all(abs(a - b) <= slack for a, b in zip(colour, wanted))


def list_box(window):
    """The window below its toolbars and above its status bar: the path fields, the column header and the
    rows (the lines above the rows are counted once, on the collapsed list, and taken off)."""
    x0, y0, x1, y1 = window_box(window)
    return (x0 + 10, y0 + (y1 - y0) * 9 // 100, x1 - 40, y0 + (y1 - y0) * 75 // 100)


above_rows = 0


def text_rows(image, box):
    """The rows of the list: runs of pixel lines that hold dark pixels (names and icons); lines a few pixels
    apart belong to one row's text, whose rows stand apart by their own margins."""
    left, top, right, bottom = box
    pixels = image.load()
    gap = 3 * SCALE
    runs = 0
    last_ink = None
    for y in range(top, min(bottom, image.height)):
        if any(max(pixels[x, y]) < 110 for x in range(left, min(right, image.width))):
            if last_ink is None or y - last_ink > gap:
                runs += 1
            last_ink = y
    return runs


def row_centres(image, box):
    """The middle line of each row's text, top to bottom, the lines above the rows left out."""
    left, top, right, bottom = box
    pixels = image.load()
    gap = 3 * SCALE
    runs = []
    for y in range(top, min(bottom, image.height)):
        if any(max(pixels[x, y]) < 110 for x in range(left, min(right, image.width))):
            if runs and y - runs[-1][1] <= gap:
                runs[-1][1] = y
            else:
                runs.append([y, y])
    return [(a + b) // 2 for a, b in runs][above_rows:]


def highlighted_rows(image, window):
    """Runs of pixel lines crossed by much of the selection colour in the first side's names, below the
    toolbars, whose pictures share the accent colour: the selected rows (a selected name's highlight stops
    a little short of the next row's)."""
    x0, y0, x1, y1 = window_box(window)
    pixels = image.load()
    wide = 6 * SCALE
    runs = 0
    inside = False
    for y in range(y0 + (y1 - y0) * 14 // 100, min(y0 + (y1 - y0) * 75 // 100, image.height)):
        found = sum(1 for x in range(x0 + 10, x0 + (x1 - x0) * 3 // 10) if close(pixels[x, y], HIGHLIGHT, 12)) >= wide
        if found and not inside:
            runs += 1
        inside = found
    return runs


def wait_rows(window, wanted, name):
    seen = []

    def matches():
        seen[:] = [text_rows(screenshot(name + ".png"), list_box(window)) - above_rows]
        return seen[0] == wanted

    wait_until(matches, 30)
    return seen[0] if seen else None


def popups(pid):
    """The program's override-redirect windows on the screen: its open menus."""
    return {w for w in visible(pid) if "Override Redirect State: yes" in
            subprocess.run(["xwininfo", "-id", w], capture_output=True, text=True, timeout=30).stdout}


def menu_command(window, menu_key, entry_key):
    """A menu entry by its mnemonics once the menu is on the screen, tried again when the first key only
    raises the window. The pointer then rests below the rows: resting on a row would bring up its tip,
    whose dark plate over the rows would be counted as text (on a slow machine it comes up before the rows
    are counted)."""
    point_at(window)
    x0, y0, x1, y1 = window_box(window)
    xdotool("mousemove", str(x0 + (x1 - x0) // 3), str(y0 + (y1 - y0) * 85 // 100))
    for _ in range(3):
        before = popups(program.pid)
        xdotool("key", menu_key)
        if wait_until(lambda: popups(program.pid) - before, 30):
            break
    xdotool("key", entry_key)


def dialog(program, title):
    found = wait_until(lambda: windows_named(title, program.pid), 30)
    return found[0] if found else None


def check_row(window, row, name):
    """Checks the box of a row of the dialog's first list. The list opens with its first row selected: that
    row's band in the selection colour gives the rows' height and the box's place at its left."""
    x0, y0, x1, y1 = window_box(window)
    image = screenshot(name + ".png")
    pixels = image.load()
    band = [(x, y) for y in range(max(y0 - 40, 0), min(y1, image.height)) for x in range(x0, (x0 + x1) // 2)
            if close(pixels[x, y], HIGHLIGHT, 12)]
    if not band:
        return False
    left = min(x for x, _ in band)
    top = min(y for x, y in band if x == left)
    bottom = max(y for x, y in band if x == left)
    middle = (top + bottom) // 2
    # The box: the first light pixels inside the selected row.
    box = next((x for x in range(left, (x0 + x1) // 2) if min(pixels[x, middle]) > 235), None)
    if box is None:
        return False
    xdotool("mousemove", str(box + 3 * SCALE), str(middle + (bottom - top + 1) * row), "click", "1")
    xdotool("sleep", "0.4")
    return True


def press_ok():
    """From the first list, which has the keys after its box was clicked, back past Help to OK."""
    xdotool("key", "shift+Tab")
    xdotool("sleep", "0.3", "key", "shift+Tab")
    xdotool("sleep", "0.3", "key", "Return")


window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
program = subprocess.Popen([KONFA, A, B], cwd=trees)
windows = wait_until(lambda: [w for w in windows_named(" - konfa", program.pid)
                              if os.path.join("trees", "A") in xdotool("getwindowname", w)])
check(bool(windows), "konfa A B opens a folder comparison")
if windows:
    window = windows[0]
    # The whole screen, so that every row shows at device scale 2 too.
    check(fill_screen(window), "the window takes the whole screen")
    box = list_box(window)
    # The collapsed list: its top-level rows, once the scan has shown them, tell how many lines of text lie
    # above the rows (path fields, header).
    wait_until(lambda: text_rows(screenshot("collapsed.png"), list_box(window)) > TOP_ROWS, 60)
    above_rows = text_rows(screenshot("collapsed.png"), list_box(window)) - TOP_ROWS
    check(1 <= above_rows <= 5, "the path fields and the header stand above the rows (%d lines)" % above_rows)
    point_at(window)
    x0, y0, x1, y1 = window_box(window)
    # A click below the rows gives the list the keys.
    xdotool("mousemove", str(x0 + (x1 - x0) // 3), str(y0 + (y1 - y0) * 85 // 100), "click", "1")
    xdotool("key", "ctrl+plus")
    check(wait_rows(window, ALL_ROWS, "expanded") == ALL_ROWS, "expanded, the list shows every entry (%d)" % ALL_ROWS)

    # A drag from the first row to the fourth selects the four; a pause over a name shows its full path.
    centres = row_centres(screenshot("before-drag.png"), box)
    if len(centres) >= 4:
        name_x = x0 + (x1 - x0) // 20
        xdotool("mousemove", str(name_x), str(centres[0]), "mousedown", "1")
        for step in range(1, 7):
            xdotool("mousemove", str(name_x), str(centres[0] + (centres[3] - centres[0]) * step // 6))
        xdotool("mouseup", "1")
    dragged = wait_until(lambda: highlighted_rows(screenshot("dragged.png"), window) == 4, 20)
    check(dragged is True, "a drag over four rows selects them (seen %d)" % highlighted_rows(screenshot("dragged.png"), window))
    tip_box = None
    if len(centres) >= 7:
        tip_x = x0 + (x1 - x0) // 25
        xdotool("mousemove", str(tip_x), str(centres[6]))
        xdotool("sleep", "0.3", "mousemove", str(tip_x + 4), str(centres[6]))
        tip_box = (tip_x - 60 * SCALE, centres[6] - 60 * SCALE, tip_x + 300 * SCALE, centres[6] + 60 * SCALE)

    def tip_shows():
        # The tip: a dark plate the list itself never paints.
        image = screenshot("tip.png")
        pixels = image.load()
        left, top, right, bottom = tip_box
        return sum(1 for y in range(max(top, 0), min(bottom, image.height), 2)
                   for x in range(max(left, 0), min(right, image.width), 2) if max(pixels[x, y]) < 40) > 400

    tip = tip_box is not None and wait_until(tip_shows, 15)
    check(bool(tip), "resting on a name shows its tip")

    # Select by category: Different on the first side.
    menu_command(window, "alt+e", "y")
    select = dialog(program, "Select")
    check(select is not None, "Edit > Select by Category opens the select dialog")
    if select:
        check(check_row(select, 3, "select-dialog"), "the select dialog's first list shows its rows")
        screenshot("select-dialog-checked.png")
        press_ok()
        check(wait_until(lambda: not windows_named("Select", program.pid), 20) is True, "OK closes it")
    selected = wait_until(lambda: highlighted_rows(screenshot("selected.png"), window) == DIFFERING, 20)
    check(selected is True, "\"Different\" selects the %d files diff -rq reports as differing (seen %d)"
          % (DIFFERING, highlighted_rows(screenshot("selected.png"), window)))

    # Hide them, show hidden rows, hide them again.
    point_at(window)
    xdotool("key", "h")
    hidden = ALL_ROWS - DIFFERING
    check(wait_rows(window, hidden, "hidden") == hidden, "H hides the selected rows (%d rows left)" % hidden)
    menu_command(window, "alt+v", "n")
    shown = wait_rows(window, ALL_ROWS, "show-hidden")
    check(shown == ALL_ROWS, "Show Hidden shows the hidden rows again (%s rows)" % shown)
    menu_command(window, "alt+v", "n")
    check(wait_rows(window, hidden, "hidden-again") == hidden, "Show Hidden again leaves them out")

    # The visibility filter: Identical on the first side hides the unchanged files.
    menu_command(window, "alt+v", "f")
    rows = dialog(program, "Hide Rows")
    check(rows is not None, "View > Visibility Filters opens the visibility filter")
    if rows:
        check(check_row(rows, 0, "visibility-dialog"), "the visibility filter's first list shows its rows")
        screenshot("visibility-dialog-checked.png")
        press_ok()
        check(wait_until(lambda: not windows_named("Hide Rows", program.pid), 20) is True, "OK closes it")
    filtered = hidden - UNCHANGED_FILES
    check(wait_rows(window, filtered, "filtered") == filtered,
          "\"Identical\" hides the %d unchanged files (%d rows left)" % (UNCHANGED_FILES, filtered))

    # Both folders are left with nothing shown.
    menu_command(window, "alt+v", "l")
    check(wait_rows(window, ONE_SIDED, "no-empty-folders") == ONE_SIDED,
          "Hide Empty Folders leaves the %d one-sided files diff -rq reports" % ONE_SIDED)
    menu_command(window, "alt+v", "v")
    check(wait_rows(window, 0, "no-one-sided") == 0, "Show Inserted and Removed hides the one-sided rows")
    menu_command(window, "alt+v", "v")
    check(wait_rows(window, ONE_SIDED, "one-sided-again") == ONE_SIDED, "and shows them again")
    program.terminate()
    try:
        program.wait(20)
    except subprocess.TimeoutExpired:
        program.kill()

window_manager.terminate()
if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("all checks passed")
