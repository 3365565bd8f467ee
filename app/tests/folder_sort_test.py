#!/usr/bin/python3
"""Sorting a folder comparison by each column of its list header, on a private X server with a window
manager and a private session bus, at device scale 1 and 2 (app/CMakeLists.txt).

folder_sort_test.py KONFA: the user's konfa, asked over the bus to compare two trees made here (the window
shows in the user's own main window), shows the stamps column beside the names and the changes. A click on
each header cell (first side's name, size and date, changes; second side's name, size and date) sorts the
rows ascending by that column, a second click descending, a third brings the unsorted order back: folders
first, then by name without regard to case. The order is read back row by row through the comparison's
automation object, and what it should be comes from the files themselves: their names, their modification
times as the file system gives them, and the number of changes GNU diff reports for each pair (a side
without the file sorts as an empty name and as time 0; ties go by the column's side's name)."""

import os
import subprocess
import sys
import tempfile

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from konfa_desktop import check, failures, fill_screen, point_at, private_settings, wait_until, window_box
from konfa_desktop import windows_named, xdotool
from konfa_desktop import screenshot as screenshot_to
from konfa_desktop import folder_rows

KONFA = sys.argv[1]
SCALE = int(os.environ.get("GDK_SCALE", "1"))
NAME = "com.ondrix.konfa"
ROOT = "/com/ondrix/konfa/Konfa70"
P = "com.ondrix.Konfa70."

work = tempfile.mkdtemp(prefix="konfa-folder-sort-")
print("trees and pictures in " + work, flush=True)
private_settings(work)
with open(os.path.join(work, "config", "ondrix", "konfa", "user.reg"), "a") as f:
    f.write('value "ShowFileStamps" dword 1\n')
trees = os.path.join(work, "trees")
A, B = os.path.join(trees, "A"), os.path.join(trees, "B")
BASE = 1600000000


def write(path, text, when):
    path = os.path.join(trees, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.utime(path, (BASE + when, BASE + when))


# Every order of the five files differs from every other: by either side's name (one file missing on
# each side, one name in capitals), by either side's time, by the number of changes.
write("A/a.txt", "1\n2\n3\n4\n5\n6\n7\n", 300)
write("B/a.txt", "x\n2\ny\n4\nz\n6\n7\n", 100)
write("A/b.txt", "only in A\n", 100)
write("A/C.txt", "1\n2\n3\n", 200)
write("B/C.txt", "1\nq\n3\n", 400)
write("B/d.txt", "only in B\n", 200)
write("A/e.txt", "1\n2\n3\n4\n", 500)
write("B/e.txt", "a\n2\n3\nb\n", 600)
# A folder, which stays first whatever the order.
write("A/sub/s.txt", "s\n", 0)
write("B/sub/s.txt", "t\n", 0)
FILES = sorted((set(os.listdir(A)) | set(os.listdir(B))) - {"sub"})


def side_name(name, side):
    return name if os.path.exists(os.path.join((A, B)[side], name)) else ""


def side_time(name, side):
    path = os.path.join((A, B)[side], name)
    return os.stat(path).st_mtime_ns if os.path.exists(path) else 0


def changes(name):
    """The number of changes GNU diff reports between the two sides' files; 0 for a one-sided file."""
    left, right = os.path.join(A, name), os.path.join(B, name)
    if not (os.path.exists(left) and os.path.exists(right)):
        return 0
    result = subprocess.run(["diff", left, right], capture_output=True, text=True, timeout=60)
    return sum(1 for line in result.stdout.splitlines() if line[:1].isdigit())


def ascending(value, side):
    return ["sub"] + sorted(FILES, key=lambda name: (value(name), side_name(name, side).casefold()))


def descending(value, side):
    return ["sub"] + ascending(value, side)[1:][::-1]


UNSORTED = ["sub"] + sorted(FILES, key=str.casefold)
# The header cells left to right: the first side's name, size and date, and changes; the second side's
# name, and size and date.
COLUMNS = [("the first side's names", lambda name: 0, 0),
           ("the first side's times", lambda name: side_time(name, 0), 0),
           ("the first pair's changes", changes, 0),
           ("the second side's names", lambda name: 0, 1),
           ("the second side's times", lambda name: side_time(name, 1), 1)]
orders = [tuple(ascending(value, side)) for _, value, side in COLUMNS]
check(len(set(orders + [tuple(UNSORTED)])) == len(COLUMNS) + 1, "the trees give every column its own order %s"
      % orders)

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(path, interface, method, signature=None, *args):
    parameters = GLib.Variant("(" + signature + ")", args) if signature else None
    reply = bus.call_sync(NAME, path, P + interface, method, parameters, None, Gio.DBusCallFlags.NONE, 120000,
                          None)
    value = reply.unpack()
    return value[0] if len(value) == 1 else (value if value else None)


def name_owned():
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "NameHasOwner", GLib.Variant("(s)", (NAME,)), None, Gio.DBusCallFlags.NONE, 10000, None)
    return reply.unpack()[0]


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


def header_cells(window, rows, first_coloured):
    """The middles of the header's cells on the screen, left to right, found above the rows: the line
    under the header lies the rows above the first coloured one higher; the cells' edges cross the
    header's middle, above the line by a few pixels more than they stop short of it."""
    x0, y0, x1, y1 = window_box(window)
    height = min(end - start for _, start, end in rows)
    line = rows[0][1] - first_coloured * height - 1
    image = screenshot("header.png")
    seen = {}
    for dy in range(4 * SCALE, 7 * SCALE):
        bounds = tuple(header_bounds(image, line - dy, x0, x1))
        if len(bounds) >= 3:
            seen[bounds] = seen.get(bounds, 0) + 1
    bounds = max(seen, key=seen.get) if seen else ()
    return [((a + b) // 2, line - 5 * SCALE) for a, b in zip(bounds, bounds[1:])]


window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
program = subprocess.Popen([KONFA], cwd=trees)
try:
    check(wait_until(name_owned, 120), "the user's konfa owns its name on the bus")
    application = call(ROOT, "ClassObjects", "CreateApplication")
    comparison = call(application, "IApplication5", "CompareItems", "vva{sv}", GLib.Variant("s", A),
                      GLib.Variant("s", B), {})
    call(comparison, "ICommonUI", "GiveUserControl")
    scanned = wait_until(lambda: not call(comparison, "IFolderComparison", "GetBusy") and
                         sorted(shown_rows(comparison)) == sorted(UNSORTED), 120)
    check(scanned is True, "the comparison's rows are the folder and the files (%s)" % shown_rows(comparison))
    windows = wait_until(lambda: [w for w in windows_named(" - konfa", program.pid)
                                  if os.path.join("trees", "B") in xdotool("getwindowname", w)], 60)
    check(bool(windows), "the comparison shows in the user's window")
    if windows:
        window = windows[0]
        check(fill_screen(window), "the window takes the whole screen")
        x0, y0, x1, y1 = window_box(window)
        # Every file row is coloured; the folder row above them is not.
        rows = wait_until(lambda: (lambda seen: seen if len(seen) == len(FILES) else None)(
            folder_rows(screenshot("rows.png"), x0 + (x1 - x0) * 22 // 100, y0, y1)), 120)
        check(bool(rows), "the file rows show in their state colours (%s)" % rows)
        # The list's right border may follow the last cell's edge.
        cells = header_cells(window, rows, 1)[:len(COLUMNS)] if rows else []
        check(len(cells) == len(COLUMNS), "the header shows %d cells (%s)" % (len(COLUMNS), cells))
        if rows and len(cells) == len(COLUMNS):
            # A click on a row gives the window the pointer's clicks; the row it selects says it has.
            point_at(window)
            xdotool("mousemove", str(x0 + (x1 - x0) * 22 // 100), str((rows[0][1] + rows[0][2]) // 2), "click",
                    "1")
            check(wait_until(lambda: call(comparison, "IFolderComparison", "GetSelected", "x", 1), 30) is True,
                  "a click on the first file row selects it")
            for (what, value, side), (x, y) in zip(COLUMNS, cells):
                for step, wanted in (("one click", ascending(value, side)),
                                     ("a second click", descending(value, side)),
                                     ("a third click", UNSORTED)):
                    xdotool("mousemove", str(x), str(y), "click", "1")
                    sorted_rows = wait_until(lambda: shown_rows(comparison) == wanted, 30)
                    check(sorted_rows is True, "%s on the header over %s shows %s (seen %s)"
                          % (step, what, wanted, shown_rows(comparison)))
                    if sorted_rows is not True:
                        break
    call(comparison, "Object", "Release")
    call(application, "Object", "Release")
finally:
    program.terminate()
    try:
        program.wait(30)
    except subprocess.TimeoutExpired:
        program.kill()
    window_manager.terminate()

if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("all checks passed")
