#!/usr/bin/python3
"""Sorting a folder comparison by each column of its list header, on a private X server with a window
manager and a private session bus, at device scale 1 and 2 (app/CMakeLists.txt).

folder_sort_test.py KONFA: the user's konfa, asked over the bus to compare two trees made here (the window
shows in the user's own main window), shows the stamps column beside the names and the changes. A click on
each header cell (first side's name, size and date, changes; second side's name, size and date) sorts the
rows ascending by that column, a second click descending, a third brings the unsorted order back: folders
first, then by name without regard to case. Then the same for three trees in a tab of the same window,
over each of its nine cells (each side's name, size and date, and its pair's changes). The order is read
back row by row through the comparison's automation object, and what it should be comes from the files
themselves: their names, their modification times as the file system gives them, and the number of
changes GNU diff reports for each pair (a side without the file sorts as an empty name and as time 0;
ties go by the column's side's name). The test's folder is removed when every check passed."""

import os
import shutil
import subprocess
import sys
import tempfile

import gi

gi.require_version("GLib", "2.0")
from gi.repository import GLib  # noqa: E402

from konfa_bus import call, name_owned  # noqa: E402
from konfa_desktop import check, end_program, failures, fill_screen, point_at, private_settings, wait_until, window_box
from konfa_desktop import windows_named, xdotool
from konfa_desktop import screenshot as screenshot_to
from konfa_desktop import folder_rows

KONFA = sys.argv[1]
SCALE = int(os.environ.get("GDK_SCALE", "1"))
ROOT = "/com/ondrix/konfa/Konfa70"

work = tempfile.mkdtemp(prefix="konfa-folder-sort-")
print("trees and pictures in " + work, flush=True)
private_settings(work)
with open(os.path.join(work, "config", "ondrix", "konfa", "user.reg"), "a") as f:
    f.write('value "ShowFileStamps" dword 1\n')
trees = os.path.join(work, "trees")
SIDES = [os.path.join(trees, side) for side in "ABC"]
BASE = 1600000000


def write(path, text, when):
    path = os.path.join(trees, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.utime(path, (BASE + when, BASE + when))


def lines(*changed):
    """Nine numbered lines, those given changed."""
    return "".join(("x%d\n" if i in changed else "%d\n") % i for i in range(1, 10))


# Every order of the six files differs from every other, two-way (A B) and three-way (A B C): by each
# side's name (files missing on each side, one name in capitals), by each side's time, by the number of
# changes of each pair.
write("A/a.txt", lines(), 300)
write("B/a.txt", lines(1, 3, 5), 100)
write("C/a.txt", lines(1, 3, 5), 250)
write("A/b.txt", lines(), 100)
write("C/b.txt", lines(2), 50)
write("A/C.txt", lines(), 200)
write("B/C.txt", lines(2), 400)
write("C/C.txt", lines(2, 4, 6, 8), 150)
write("B/d.txt", lines(), 200)
write("C/d.txt", lines(1, 7), 350)
write("A/e.txt", lines(), 500)
write("B/e.txt", lines(1, 4), 600)
write("A/f.txt", lines(), 50)
write("B/f.txt", lines(9), 350)
write("C/f.txt", lines(9), 450)
# A folder, which stays first whatever the order.
for side in "ABC":
    write(side + "/sub/s.txt", side + "\n", 0)
# The sides of each pair: the first and second, the second and third, the first and third.
PAIRS = [(0, 1), (1, 2), (0, 2)]


def side_name(name, side):
    return name if os.path.exists(os.path.join(SIDES[side], name)) else ""


def side_time(name, side):
    path = os.path.join(SIDES[side], name)
    return os.stat(path).st_mtime_ns if os.path.exists(path) else 0


def changes(name, pair):
    """The number of changes GNU diff reports between the pair's files; 0 for a file one of them lacks."""
    left, right = (os.path.join(SIDES[side], name) for side in PAIRS[pair])
    if not (os.path.exists(left) and os.path.exists(right)):
        return 0
    result = subprocess.run(["diff", left, right], capture_output=True, text=True, timeout=60)
    return sum(1 for line in result.stdout.splitlines() if line[:1].isdigit())


def files_of(sides):
    return sorted(set().union(*(os.listdir(SIDES[side]) for side in range(sides))) - {"sub"})


def ascending(files, value, side):
    return ["sub"] + sorted(files, key=lambda name: (value(name), side_name(name, side).casefold()))


def descending(files, value, side):
    return ["sub"] + ascending(files, value, side)[1:][::-1]


def unsorted(files):
    return ["sub"] + sorted(files, key=str.casefold)


def columns(sides):
    """The header cells left to right, per side: its names, its size and date, its pair's changes (none for
    the second side of two)."""
    made = []
    for side, ordinal in zip(range(sides), ("first", "second", "third")):
        made.append(("the %s side's names" % ordinal, lambda name: 0, side))
        made.append(("the %s side's times" % ordinal, lambda name, side=side: side_time(name, side), side))
        if sides == 3 or side == 0:
            made.append(("pair %d's changes" % side, lambda name, side=side: changes(name, side), side))
    return made


for sides in (2, 3):
    files = files_of(sides)
    orders = [tuple(ascending(files, value, side)) for _, value, side in columns(sides)]
    check(len(set(orders + [tuple(unsorted(files))])) == len(orders) + 1,
          "the trees give every column of %d sides its own order %s" % (sides, orders))

def shown_rows(comparison):
    """The rows as the list shows them, top to bottom, each by the name of its first present side."""
    count = call(comparison, "IFolderComparison", "GetNumberOfEntries")
    return [call(comparison, "IFolderComparison", "Getfilename", "xn", i, 0) or
            call(comparison, "IFolderComparison", "Getfilename", "xn", i, 1) for i in range(count)]


def screenshot(name):
    return screenshot_to(os.path.join(work, name))


def header_bounds(image, y, left, right):
    """The x of the thin lines crossing the pixel line y between the header background's pixels: the
    list's left edge and the right edges of its header cells."""
    pixels = image.load()
    step = 3 * SCALE
    found = []
    for x in range(max(left, step), min(right, image.width - step)):
        here, before, after = pixels[x, y], pixels[x - step, y], pixels[x + step, y]
        background = all(abs(a - b) <= 3 for a, b in zip(before, after))
        if background and max(abs(a - b) for a, b in zip(here, before)) > 20:
            if found and x - found[-1][-1] <= SCALE:
                found[-1].append(x)
            else:
                found.append([x])
    return [line[0] for line in found]


def header_line(rows, first_coloured):
    """The line under the header: the rows above the first coloured one higher than it."""
    height = min(end - start for _, start, end in rows)
    return rows[0][1] - first_coloured * height - 1


def header_cells(window, line):
    """The middles of the header's cells on the screen, left to right: the cells' edges cross the header's
    middle, above the line under it by a few pixels more than they stop short of it."""
    x0, y0, x1, y1 = window_box(window)
    image = screenshot("header.png")
    seen = {}
    for dy in range(4 * SCALE, 7 * SCALE):
        bounds = tuple(header_bounds(image, line - dy, x0, x1))
        if len(bounds) >= 3:
            seen[bounds] = seen.get(bounds, 0) + 1
    bounds = max(seen, key=seen.get) if seen else ()
    return [((a + b) // 2, line - 5 * SCALE) for a, b in zip(bounds, bounds[1:])]


def sort_by_each_column(comparison, window, line, sides):
    """Three clicks on each header cell, each checked against the order the files give."""
    files = files_of(sides)
    cells = columns(sides)
    # The list's right border may follow the last cell's edge.
    found = wait_until(lambda: (lambda c: c if len(c) >= len(cells) else None)(header_cells(window, line)), 30)
    found = (found or [])[:len(cells)]
    check(len(found) == len(cells), "the header of %d sides shows %d cells (%s)" % (sides, len(cells), found))
    if len(found) != len(cells):
        return
    for (what, value, side), (x, y) in zip(cells, found):
        for step, wanted in (("one click", ascending(files, value, side)),
                             ("a second click", descending(files, value, side)),
                             ("a third click", unsorted(files))):
            xdotool("mousemove", str(x), str(y), "click", "1")
            sorted_rows = wait_until(lambda: shown_rows(comparison) == wanted, 30)
            check(sorted_rows is True, "%s sides: %s on the header over %s shows %s (seen %s)"
                  % (sides, step, what, wanted, shown_rows(comparison)))
            if sorted_rows is not True:
                return


def compare(application, sides):
    """A comparison of the first sides asked for over the bus and given to the user; its object once the
    scan has shown every row."""
    options = {"thirdItem": GLib.Variant("s", SIDES[2])} if sides == 3 else {}
    comparison = call(application, "IApplication5", "CompareItems", "vva{sv}", GLib.Variant("s", SIDES[0]),
                      GLib.Variant("s", SIDES[1]), options)
    call(comparison, "ICommonUI", "GiveUserControl")
    wanted = sorted(unsorted(files_of(sides)))
    scanned = wait_until(lambda: not call(comparison, "IFolderComparison", "GetBusy") and
                         sorted(shown_rows(comparison)) == wanted, 120)
    check(scanned is True, "the comparison of %d sides shows the folder and the files (%s)"
          % (sides, shown_rows(comparison)))
    return comparison


window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
program = subprocess.Popen([KONFA], cwd=trees)
try:
    check(wait_until(name_owned, 120), "the user's konfa owns its name on the bus")
    application = call(ROOT, "ClassObjects", "CreateApplication")
    comparison = compare(application, 2)
    windows = wait_until(lambda: [w for w in windows_named(" - konfa", program.pid)
                                  if os.path.join("trees", "B") in xdotool("getwindowname", w)], 60)
    check(bool(windows), "the comparison shows in the user's window")
    if windows:
        window = windows[0]
        check(fill_screen(window), "the window takes the whole screen")
        x0, y0, x1, y1 = window_box(window)
        # Every file row is coloured; the folder row above them is not.
        files = files_of(2)
        rows = wait_until(lambda: (lambda seen: seen if len(seen) == len(files) else None)(
            folder_rows(screenshot("rows.png"), x0 + (x1 - x0) * 22 // 100, y0, y1)), 120)
        check(bool(rows), "the file rows show in their state colours (%s)" % rows)
        if rows:
            # A click on a row gives the window the pointer's clicks; the row it selects says it has.
            point_at(window)
            xdotool("mousemove", str(x0 + (x1 - x0) * 22 // 100), str((rows[0][1] + rows[0][2]) // 2), "click",
                    "1")
            check(wait_until(lambda: call(comparison, "IFolderComparison", "GetSelected", "x", 1), 30) is True,
                  "a click on the first file row selects it")
            line = header_line(rows, 1)
            sort_by_each_column(comparison, window, line, 2)
            # Three sides in a tab of the same window: the header stands where it stood.
            three = compare(application, 3)
            check(wait_until(lambda: os.path.join("trees", "C") in xdotool("getwindowname", window), 60) is True,
                  "the comparison of three sides shows in the same window")
            sort_by_each_column(three, window, line, 3)
            call(three, "Object", "Release")
    call(comparison, "Object", "Release")
    call(application, "Object", "Release")
finally:
    end_program(program)
    window_manager.terminate()

if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
shutil.rmtree(work, ignore_errors=True)
print("all checks passed")
