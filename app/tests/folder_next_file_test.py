#!/usr/bin/python3
"""Change navigation that runs on from one file comparison to the next of the folder comparison it was
opened from: run on a private X server with a window manager and a private session bus, at device scale 1
and 2 (app/CMakeLists.txt).

folder_next_file_test.py KONFA: a folder comparison of two trees made here with two changed files and one
on the left alone; Return on the first row opens alpha.txt's comparison. With the caret on its first line,
Ctrl+Page Down goes to its one change; Ctrl+Page Down again, past its last change, moves the folder list to
the next changed row and shows beta.txt's comparison. The same files compared from the command line stay
put past the last change."""

import os
import subprocess
import sys
import tempfile

from konfa_desktop import (check, end_program, failures, fill_screen, point_at, private_settings, state_rows,
                           stop_window_manager, take_keyboard, wait_until, window_box, window_manager_running,
                           windows_named, xdotool)
from konfa_desktop import screenshot as screenshot_to

KONFA = sys.argv[1]

work = tempfile.mkdtemp(prefix="konfa-next-file-")
print("trees and pictures in " + work, flush=True)
private_settings(work)
trees = os.path.join(work, "trees")
for name, left, right in (("alpha.txt", b"one\ntwo\nthree\n", b"one\nTWO\nthree\n"),
                          ("beta.txt", b"left\nsame\n", b"right\nsame\n")):
    for side, data in (("A", left), ("B", right)):
        os.makedirs(os.path.join(trees, side), exist_ok=True)
        with open(os.path.join(trees, side, name), "wb") as f:
            f.write(data)
# A file on the left alone after them: its row stands apart in another colour, which tells the rows' height.
with open(os.path.join(trees, "A", "gamma.txt"), "wb") as f:
    f.write(b"only on the left\n")
A, B = (os.path.join(trees, side) for side in "AB")
wait_until(lambda: window_manager_running(os.path.join(work, "openbox.log")), 60)


def screenshot(name):
    return screenshot_to(os.path.join(work, name))


def title(window):
    return xdotool("getwindowname", window)


def keys(window, *sequence):
    take_keyboard(window)
    xdotool("key", *sequence)


def click_left_panel(window):
    """A click in the middle of the left panel, which gives it the keys."""
    x0, y0, x1, y1 = window_box(window)
    point_at(window)
    xdotool("mousemove", str(x0 + (x1 - x0) // 4), str((y0 + y1) // 2), "click", "1")


def finish():
    stop_window_manager()
    print("%d failures" % len(failures), flush=True)
    sys.exit(1 if failures else 0)


program = subprocess.Popen([KONFA, A, B], cwd=trees, stderr=open(os.path.join(work, "konfa.log"), "w"))
window = wait_until(lambda: windows_named(" - konfa", program.pid), 120)
check(bool(window), "konfa A B opens its folder comparison")
if not window:
    end_program(program)
    finish()
window = window[0]
fill_screen(window)
x0, y0, x1, y1 = window_box(window)
rows = []


def three():
    rows[:] = state_rows(screenshot("rows.png"), x0 + int((x1 - x0) * 0.22), y0, y1)
    return len(rows) == 3


check(wait_until(three, 120) is True, "the folder comparison shows three coloured rows (seen %d)" % len(rows))
if len(rows) == 3:
    point_at(window)
    xdotool("mousemove", str(x0 + int((x1 - x0) * 0.1)), str((rows[0][0] + rows[0][1]) // 2), "click", "1")
    keys(window, "Return")
    check(wait_until(lambda: "alpha.txt" in title(window), 60) is True,
          "Return on the first row opens alpha.txt's comparison (title %r)" % title(window))
    # Ctrl+Home puts the caret on the first line; the first Ctrl+Page Down reaches the one change, the
    # second runs past it.
    click_left_panel(window)
    keys(window, "ctrl+Home", "ctrl+Next")
    check("beta.txt" not in title(window),
          "Ctrl+Page Down to the one change stays in alpha.txt (title %r)" % title(window))
    keys(window, "ctrl+Next")
    check(wait_until(lambda: "beta.txt" in title(window), 60) is True,
          "Ctrl+Page Down past the last change shows beta.txt's comparison (title %r)" % title(window))
end_program(program)

# The same two files from the command line: past the last change the comparison stays put.
program = subprocess.Popen([KONFA, os.path.join(A, "alpha.txt"), os.path.join(B, "alpha.txt")], cwd=trees)
window = wait_until(lambda: windows_named("alpha.txt", program.pid), 120)
check(bool(window), "konfa on the two alpha.txt opens their comparison")
if window:
    window = window[0]
    fill_screen(window)
    click_left_panel(window)
    keys(window, "ctrl+Home", "ctrl+Next", "ctrl+Next")
    check("beta.txt" not in title(window) and "alpha.txt" in title(window),
          "past its last change it stays on alpha.txt (title %r)" % title(window))
end_program(program)
finish()
