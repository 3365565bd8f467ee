#!/usr/bin/python3
"""Opening file comparisons from the rows of a folder comparison, run on a private X server with a window
manager and a private session bus, at device scale 1 and 2 (app/CMakeLists.txt).

folder_launch_test.py KONFA: in a folder comparison of two trees made here, Return on a changed row opens
the comparison of its two files, a double click on another row opens that pair, a file found only on the
left selected together with one found only on the right opens one comparison of those two files. Delete
asks first: No leaves every file, Yes moves the selected rows' files on every side to the trash (checked on
the disk) and the rows go from the list. Return on a row of two zip archives opens a folder comparison of
their contents."""

import os
import shutil
import subprocess
import sys
import tempfile

from konfa_desktop import check, failures, fill_screen, point_at, private_settings, visible, wait_until, window_box
from konfa_desktop import windows_named
from konfa_desktop import xdotool
from konfa_desktop import screenshot as screenshot_to
from konfa_desktop import state_rows

# The list's state backgrounds: changed, inserted, removed.
STATE_COLOURS = [(0xDA, 0xCD, 0xE6), (0xD1, 0xE8, 0xCF), (0xF3, 0xE6, 0xD8)]

KONFA = sys.argv[1]

work = tempfile.mkdtemp(prefix="konfa-launch-")
print("trees and pictures in " + work, flush=True)
private_settings(work)
# The trash of the files deleted here stays inside the work folder.
os.environ["XDG_DATA_HOME"] = os.path.join(work, "data")
trees = os.path.join(work, "trees")


def write(path, data):
    path = os.path.join(trees, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_trees():
    """The two trees afresh. Rows in the scan's name order: alpha.txt (changed), beta.txt (changed),
    gamma.txt (only left), huge.dat (changed), zeta.txt (only right)."""
    shutil.rmtree(trees, ignore_errors=True)
    write("A/alpha.txt", b"one\ntwo\n")
    write("B/alpha.txt", b"one\nTWO\n")
    write("A/beta.txt", b"left\n")
    write("B/beta.txt", b"right\n")
    write("A/gamma.txt", b"only on the left\n")
    write("B/zeta.txt", b"only on the right\n")
    write("A/huge.dat", b"a" * 300 * 1024)
    write("B/huge.dat", b"b" * 300 * 1024)


make_trees()

window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
A, B = (os.path.join(trees, side) for side in "AB")


def screenshot(name):
    return screenshot_to(os.path.join(work, name))





def title(window):
    return xdotool("getwindowname", window)


def start():
    program = subprocess.Popen([KONFA, A, B], cwd=trees)
    window = wait_until(lambda: windows_named(" - konfa", program.pid))
    check(bool(window), "konfa A B opens its folder comparison")
    if not window:
        return program, None, []
    fill_screen(window[0])
    x0, y0, x1, y1 = window_box(window[0])
    rows = []

    def five():
        rows[:] = state_rows(screenshot("rows.png"), x0 + int((x1 - x0) * 0.22), y0, y1)
        return len(rows) == 5

    check(wait_until(five, 120) is True, "the comparison shows five coloured rows (seen %d)" % len(rows))
    return program, window[0], rows


def click_row(window, row, *keys):
    x0, y0, x1, y1 = window_box(window)
    point_at(window)
    xdotool("mousemove", str(x0 + int((x1 - x0) * 0.1)), str((row[0] + row[1]) // 2))
    if keys:
        xdotool("keydown", *keys)
    xdotool("click", "1")
    if keys:
        xdotool("keyup", *keys)


def end(program):
    program.terminate()
    try:
        program.wait(20)
    except subprocess.TimeoutExpired:
        program.kill()


def opened(window, *names):
    return wait_until(lambda: all(name in title(window) for name in names), 30) is True


# Return on the first row opens alpha.txt's comparison.
program, window, rows = start()
if window and len(rows) == 5:
    click_row(window, rows[0])
    xdotool("sleep", "0.5", "key", "Return")
    check(opened(window, "alpha.txt"), "Return on a changed row opens its files (title %r)" % title(window))
end(program)

# A double click on the second row opens beta.txt's comparison.
program, window, rows = start()
if window and len(rows) == 5:
    x0, y0, x1, y1 = window_box(window)
    point_at(window)
    xdotool("mousemove", str(x0 + int((x1 - x0) * 0.1)), str((rows[1][0] + rows[1][1]) // 2))
    xdotool("click", "--repeat", "2", "--delay", "80", "1")
    check(opened(window, "beta.txt"), "a double click on a row opens its files (title %r)" % title(window))
end(program)

# gamma.txt (left only) with zeta.txt (right only): one comparison of the two.
program, window, rows = start()
if window and len(rows) == 5:
    click_row(window, rows[2])
    xdotool("sleep", "0.5")
    click_row(window, rows[4], "ctrl")
    xdotool("sleep", "0.5", "key", "Return")
    check(opened(window, "gamma.txt", "zeta.txt"),
          "a left-only and a right-only row open one comparison (title %r)" % title(window))
end(program)



def answer(program, key):
    """Waits for the question box over the main window and answers it by its button's mnemonic."""
    box = wait_until(lambda: [w for w in visible(program.pid) if xdotool("getwindowname", w) == "konfa"], 30)
    if box:
        xdotool("windowactivate", "--sync", box[0])
        xdotool("key", key)
    return bool(box)


def files_left():
    return sorted(os.path.relpath(os.path.join(folder, name), trees)
                  for folder, _, names in os.walk(trees) for name in names)


# Delete: No keeps the files; Yes trashes alpha.txt on both sides and gamma.txt on the left.
before = files_left()
program, window, rows = start()
if window and len(rows) == 5:
    click_row(window, rows[0])
    xdotool("sleep", "0.5")
    click_row(window, rows[2], "ctrl")
    xdotool("sleep", "0.5", "key", "Delete")
    check(answer(program, "alt+n"), "Delete asks before anything goes")
    xdotool("sleep", "1")
    check(files_left() == before, "No leaves every file")
    point_at(window)
    xdotool("key", "Delete")
    check(answer(program, "alt+y"), "Delete asks again")
    gone = ["A/alpha.txt", "B/alpha.txt", "A/gamma.txt"]
    check(wait_until(lambda: files_left() == sorted(set(before) - set(gone)), 30) is True,
          "Yes moves the three files of the two rows off the disk (left %s)" % files_left())
    trashed = sorted(os.listdir(os.path.join(work, "data", "Trash", "info"))) if os.path.isdir(
        os.path.join(work, "data", "Trash", "info")) else []
    check(len(trashed) == 3 and sum(name.startswith("alpha") for name in trashed) == 2,
          "the three files wait in the trash to be restored (%s)" % trashed)
    x0, y0, x1, y1 = window_box(window)
    check(wait_until(lambda: len(state_rows(screenshot("deleted.png"), x0 + int((x1 - x0) * 0.22), y0, y1)) == 3,
                     30) is True, "the two rows leave the list")
end(program)

# A row of two zip archives opens as a folder comparison of their contents: one.txt only in the left one
# (the removed colour), two.txt only in the right one (the inserted colour).
shutil.rmtree(trees, ignore_errors=True)
write("packs/one.txt", b"one\n")
write("packs/two.txt", b"two\n")
os.makedirs(A)
os.makedirs(B)
subprocess.run(["zip", "-q", os.path.join(A, "pack.zip"), "one.txt"], cwd=os.path.join(trees, "packs"), check=True,
               timeout=60)
subprocess.run(["zip", "-q", os.path.join(B, "pack.zip"), "two.txt"], cwd=os.path.join(trees, "packs"), check=True,
               timeout=60)
program = subprocess.Popen([KONFA, A, B], cwd=trees)
found = wait_until(lambda: windows_named(" - konfa", program.pid))
check(bool(found), "konfa A B opens the folder comparison of the two archives' folders")
if found:
    window = found[0]
    fill_screen(window)
    x0, y0, x1, y1 = window_box(window)
    rows = []

    def one_row():
        rows[:] = state_rows(screenshot("pack.png"), x0 + int((x1 - x0) * 0.22), y0, y1)
        return len(rows) == 1

    check(wait_until(one_row, 120) is True, "pack.zip shows as one changed row (seen %d)" % len(rows))
    if len(rows) == 1:
        click_row(window, rows[0])
        xdotool("sleep", "0.5", "key", "Return")

        def contents():
            image = screenshot("contents.png")
            pixels = image.load()
            x = x0 + int((x1 - x0) * 0.22)
            seen = {i for y in range(y0, min(y1, image.height)) for i, colour in enumerate(STATE_COLOURS)
                    if all(abs(a - b) <= 6 for a, b in zip(pixels[x, y], colour))}
            return seen == {1, 2}

        check(wait_until(contents, 120) is True,
              "Return on it opens a folder comparison of the archives' files, one removed and one inserted (title %r)"
              % title(window))
        check(title(window).count("pack.zip") == 2, "its window names both archives (title %r)" % title(window))
    end(program)

window_manager.terminate()
if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("all checks passed")
