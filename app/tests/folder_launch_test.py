#!/usr/bin/python3
"""Opening file comparisons from the rows of a folder comparison, run on a private X server with a window
manager and a private session bus, at device scale 1 and 2 (app/CMakeLists.txt).

folder_launch_test.py KONFA: in a folder comparison of two trees made here, Return on a changed row opens
the comparison of its two files, a double click on another row opens that pair, a file found only on the
left selected together with one found only on the right opens one comparison of those two files."""

import os
import subprocess
import sys
import tempfile

from konfa_desktop import check, failures, point_at, private_settings, wait_until, window_box, windows_named, xdotool
from konfa_desktop import screenshot as screenshot_to

KONFA = sys.argv[1]

work = tempfile.mkdtemp(prefix="konfa-launch-")
print("trees and pictures in " + work, flush=True)
private_settings(work)
trees = os.path.join(work, "trees")


def write(path, data):
    path = os.path.join(trees, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


# Rows in the scan's name order: alpha.txt (changed), beta.txt (changed), gamma.txt (only left),
# huge.dat (changed), zeta.txt (only right).
write("A/alpha.txt", b"one\ntwo\n")
write("B/alpha.txt", b"one\nTWO\n")
write("A/beta.txt", b"left\n")
write("B/beta.txt", b"right\n")
write("A/gamma.txt", b"only on the left\n")
write("B/zeta.txt", b"only on the right\n")
write("A/huge.dat", b"a" * 300 * 1024)
write("B/huge.dat", b"b" * 300 * 1024)

window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
A, B = (os.path.join(trees, side) for side in "AB")


def screenshot(name):
    return screenshot_to(os.path.join(work, name))


# The default state backgrounds (changed, inserted, removed) as the screen shows them.
STATES = [(0xDA, 0xCD, 0xE6), (0xD1, 0xE8, 0xCF), (0xF3, 0xE6, 0xD8)]


def state_rows(image, x, top, bottom):
    """The rows of state colour down one pixel column, each as (first y, end y): a run is as many rows as
    the shortest run is tall."""
    pixels = image.load()
    runs = []
    for y in range(top, min(bottom, image.height)):
        state = next((i for i, c in enumerate(STATES) if all(abs(a - b) <= 6 for a, b in zip(pixels[x, y], c))),
                     None)
        if state is not None and runs and runs[-1][0] == state and runs[-1][2] == y:
            runs[-1][2] = y + 1
        elif state is not None:
            runs.append([state, y, y + 1])
    if not runs:
        return []
    height = min(end - start for _, start, end in runs)
    rows = []
    for _, start, end in runs:
        for i in range(max(1, round((end - start) / height))):
            rows.append((start + i * height, start + (i + 1) * height))
    return rows


def title(window):
    return xdotool("getwindowname", window)


def start():
    program = subprocess.Popen([KONFA, A, B], cwd=trees)
    window = wait_until(lambda: windows_named(" - konfa", program.pid))
    check(bool(window), "konfa A B opens its folder comparison")
    if not window:
        return program, None, []
    xdotool("windowmove", "--sync", window[0], "0", "0")
    xdotool("windowsize", "--sync", window[0], "100%", "100%")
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

window_manager.terminate()
if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("all checks passed")
