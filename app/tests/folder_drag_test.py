#!/usr/bin/python3
"""Rows dragged out of a folder comparison and folders dropped on it, with another program at the other end
of each drag (app/tests/support/drag_window.py, a small GTK window), on a private X server with a window
manager and a private session bus, at device scale 1 and 2 (app/CMakeLists.txt).

folder_drag_test.py KONFA: on two trees made here, with every row selected, Alt and a drag from the first
side's names hands the other program the first side's files as a URI list, names with spaces and letters
outside ASCII whole, and a row missing on the side left out; from the second side's names, the second
side's files; a program that takes only text gets the paths a line each. Two folders dropped on the list
become the sides; one folder dropped on the second side's names takes that side's place; a file dropped
alone changes nothing. Two or three folders dropped on the frame outside the list open a folder comparison
of them beside the comparisons already open."""

import os
import subprocess
import sys
import tempfile
from urllib.parse import unquote, urlparse

from konfa_desktop import check, failures, fill_screen, point_at, private_settings, wait_until, window_box
from konfa_desktop import windows_named, xdotool
from konfa_desktop import screenshot as screenshot_to

KONFA = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))
DRAG_WINDOW = os.path.join(HERE, "support", "drag_window.py")
SCALE = int(os.environ.get("GDK_SCALE", "1"))

work = tempfile.mkdtemp(prefix="konfa-folder-drag-")
print("trees and pictures in " + work, flush=True)
private_settings(work)
trees = os.path.join(work, "trees")


def write(path, text):
    path = os.path.join(trees, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


# Every row differs, so that every row stands out; no folders, so that every row is a top-level row.
NAMES = ["Gr\u00fc\u00dfe.txt", "plain.txt", "with space.txt"]
for name in NAMES:
    write("A/" + name, "left " + name + "\n")
    write("B/" + name, "right " + name + "\n")
write("A/onlyA.txt", "only in A\n")
write("B/onlyB.txt", "only in B\n")
for side in "CDE":
    write(side + "/x.txt", side + "\n")
A, B, C, D, E = (os.path.join(trees, side) for side in "ABCDE")
ROWS = len(NAMES) + 2


def screenshot(name):
    return screenshot_to(os.path.join(work, name))


def text_runs(image, box):
    """The middle lines of the runs of pixel lines holding dark pixels (names, the path fields, the header)."""
    left, top, right, bottom = box
    pixels = image.load()
    runs = []
    for y in range(top, min(bottom, image.height)):
        if any(max(pixels[x, y]) < 110 for x in range(left, min(right, image.width), 2)):
            if runs and y - runs[-1][1] <= 3 * SCALE:
                runs[-1][1] = y
            else:
                runs.append([y, y])
    return [(a + b) // 2 for a, b in runs]


# Alt with the left button belongs to the program: the window manager's own Alt-drag (move the window) is
# left out of its settings, as desktops that move windows with the Super key have it. A click focuses a
# window without raising it, so that the other program's window stays over the full-screen comparison.
openbox_config = os.path.join(work, "openbox.xml")
with open(openbox_config, "w") as f:
    f.write('<?xml version="1.0"?>\n<openbox_config xmlns="http://openbox.org/3.4/rc">\n<mouse><context '
            'name="Client"><mousebind button="Left" action="Press"><action name="Focus"/>'
            '</mousebind></context></mouse>\n</openbox_config>\n')
window_manager = subprocess.Popen(["openbox", "--config-file", openbox_config], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
screen = [int(v) for v in xdotool("getdisplaygeometry").split()]


def start_drag_window(name, *args):
    """The other program's window, moved to the middle of the screen's lower right."""
    folder = os.path.join(work, name)
    os.makedirs(folder)
    helper = subprocess.Popen(["/usr/bin/python3", DRAG_WINDOW, args[0], folder, *args[1:]])
    ready = wait_until(lambda: os.path.exists(os.path.join(folder, "ready")), 60)
    found = wait_until(lambda: windows_named("konfa test " + args[0], helper.pid), 30)
    check(bool(ready and found), "the %s window is on the screen" % name)
    if not found:
        return helper, folder, None
    window = found[0]
    xdotool("windowmove", "--sync", window, str(screen[0] * 55 // 100), str(screen[1] * 50 // 100))
    wait_until(lambda: window_box(window)[0] >= screen[0] * 50 // 100, 30)
    xdotool("windowraise", window)
    return helper, folder, window


def centre(window):
    x0, y0, x1, y1 = window_box(window)
    return (x0 + x1) // 2, (y0 + y1) // 2


def glide(start, end, steps=12):
    for step in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * step // steps
        y = start[1] + (end[1] - start[1]) * step // steps
        xdotool("mousemove", str(x), str(y))


def drag_out(at, target_window, target_folder):
    """Alt and a press on a row, then a drag onto the target window, let go once the target has seen the
    drag pass over it; the bytes dropped, or None."""
    motion = os.path.join(target_folder, "motion")
    xdotool("mousemove", str(at[0]), str(at[1]))
    xdotool("keydown", "alt")
    xdotool("mousedown", "1")
    xdotool("keyup", "alt")
    goal = centre(target_window)
    glide(at, goal)
    # The target answers each position it is told of; the pointer keeps moving over it until it has.
    jiggle = [0]

    def answered():
        jiggle[0] ^= 1
        xdotool("mousemove", str(goal[0] + jiggle[0]), str(goal[1]))
        return os.path.exists(motion)

    wait_until(answered, 30)
    xdotool("mousemove", str(goal[0]), str(goal[1]))
    xdotool("mouseup", "1")
    dropped = os.path.join(target_folder, "dropped")
    if not wait_until(lambda: os.path.exists(dropped), 30):
        return None
    with open(dropped, "rb") as f:
        return f.read()


def as_paths(uri_list):
    lines = uri_list.decode("utf-8").split("\r\n")
    check(lines[-1] == "", "the URI list ends each line with CR LF")
    return [unquote(urlparse(line).path) for line in lines if line]


def drop_folders(window, at, paths, name):
    """Drags the paths from the source window onto the point of the konfa window: the drag starts in the
    source, glides to the point, and is let go there."""
    helper, folder, source = start_drag_window(name, "source", *paths)
    if source is None:
        return helper
    start = centre(source)
    xdotool("mousemove", str(start[0]), str(start[1]))
    xdotool("mousedown", "1")
    glide(start, (start[0] - 20, start[1] - 20), 4)
    wait_until(lambda: os.path.exists(os.path.join(folder, "begun")), 30)
    glide((start[0] - 20, start[1] - 20), at)
    # Let go only after the list has been told of the pointer over it a few times.
    for step in range(6):
        xdotool("mousemove", str(at[0] + step % 2), str(at[1]))
    xdotool("mouseup", "1")
    wait_until(lambda: os.path.exists(os.path.join(folder, "ended")), 30)
    return helper


def end(process):
    process.terminate()
    try:
        process.wait(20)
    except subprocess.TimeoutExpired:
        process.kill()


def title_has(window, *ends):
    return all(e in xdotool("getwindowname", window) for e in ends)


program = subprocess.Popen([KONFA, A, B], cwd=trees)
windows = wait_until(lambda: [w for w in windows_named(" - konfa", program.pid)
                              if title_has(w, os.path.join("trees", "A"), os.path.join("trees", "B"))])
check(bool(windows), "konfa A B opens a folder comparison")
if windows:
    window = windows[0]
    check(fill_screen(window), "the window takes the whole screen")
    # The rows have come once the text lines stop changing with every row on the screen (the window
    # manager may still move the window meanwhile: its place is read each time).
    seen = []

    def steady():
        x0, y0, x1, y1 = window_box(window)
        box = (x0 + 10, y0 + (y1 - y0) * 9 // 100, x1 - 40, y0 + (y1 - y0) * 75 // 100)
        runs = text_runs(screenshot("rows.png"), box)
        before = list(seen)
        seen[:] = runs
        return len(runs) >= ROWS + 1 and runs == before

    check(wait_until(steady, 180) is True, "the rows are on the screen")
    x0, y0, x1, y1 = window_box(window)
    last_row = seen[-1] if seen else (y0 + y1) // 2
    left_name = x0 + (x1 - x0) * 3 // 20
    right_name = x0 + (x1 - x0) * 12 // 20
    # The click that gives the list the keys goes to another row than the drag's press, which would
    # otherwise make a double click opening the row when the drag starts soon after.
    click_row = seen[-2] if len(seen) >= 2 else last_row
    point_at(window)
    xdotool("mousemove", str(left_name), str(click_row), "click", "1")
    xdotool("key", "ctrl+a")

    helper, folder, target = start_drag_window("left-target", "target", "uris")
    if target:
        dropped = drag_out((left_name, last_row), target, folder)
        check(dropped is not None, "Alt and a drag from the first side's names drops on the other program")
        if dropped is not None:
            with open(os.path.join(folder, "dropped-type")) as f:
                check(f.read() == "text/uri-list", "the drop is a URI list")
            paths = as_paths(dropped)
            wanted = sorted(os.path.join(A, n) for n in NAMES + ["onlyA.txt"])
            check(sorted(paths) == wanted and len(paths) == len(set(paths)),
                  "it holds each first-side file once, the row missing there left out (%s)" % paths)
            check(all(line.startswith(b"file:///") for line in dropped.split(b"\r\n") if line)
                  and b" " not in dropped, "as percent-encoded file URIs")
    end(helper)

    helper, folder, target = start_drag_window("right-target", "target", "uris")
    if target:
        dropped = drag_out((right_name, last_row), target, folder)
        check(dropped is not None, "a drag from the second side's names drops too")
        if dropped is not None:
            paths = as_paths(dropped)
            wanted = sorted(os.path.join(B, n) for n in NAMES + ["onlyB.txt"])
            check(sorted(paths) == wanted, "with the second side's files (%s)" % paths)
    end(helper)

    helper, folder, target = start_drag_window("text-target", "target", "text")
    if target:
        dropped = drag_out((left_name, last_row), target, folder)
        check(dropped is not None, "a program that takes only text gets the drop")
        if dropped is not None:
            lines = dropped.decode("utf-8").splitlines()
            check(sorted(lines) == sorted(os.path.join(A, n) for n in NAMES + ["onlyA.txt"]),
                  "as the paths, a line each (%s)" % lines)
    end(helper)
    check(title_has(window, os.path.join("trees", "A"), os.path.join("trees", "B")),
          "the drags leave the compared folders as they were")

    # Folders dropped on the list.
    middle_row = (left_name, seen[len(seen) // 2] if seen else last_row)
    for attempt in range(3):
        end(drop_folders(window, middle_row, [C, D], "two-folders-%d" % attempt))
        if wait_until(lambda: title_has(window, os.path.join("trees", "C"), os.path.join("trees", "D")), 30):
            break
    check(title_has(window, os.path.join("trees", "C"), os.path.join("trees", "D")),
          "two folders dropped on the list become the sides (%s)" % xdotool("getwindowname", window))
    for attempt in range(3):
        end(drop_folders(window, (right_name, middle_row[1]), [E], "one-folder-%d" % attempt))
        if wait_until(lambda: title_has(window, os.path.join("trees", "C"), os.path.join("trees", "E")), 30):
            break
    check(title_has(window, os.path.join("trees", "C"), os.path.join("trees", "E")),
          "one folder dropped on the second side's names takes that side's place (%s)"
          % xdotool("getwindowname", window))
    helper = drop_folders(window, (right_name, middle_row[1]), [os.path.join(C, "x.txt")], "one-file")
    end(helper)
    check(title_has(window, os.path.join("trees", "C"), os.path.join("trees", "E")),
          "a file dropped alone changes nothing, once its drag has ended")

    # Folders dropped on the frame outside the comparison (the toolbars' band, right of their buttons)
    # open a new folder comparison of two or three sides beside the one shown.
    x0, y0, x1, y1 = window_box(window)
    band = (x0 + (x1 - x0) * 85 // 100, y0 + 37 * SCALE)
    for folders, ends, what in (([A, B], ("A", "B"), "two"), ([C, D, E], ("C", "D", "E"), "three")):
        ends = [os.path.join("trees", e) for e in ends]
        for attempt in range(3):
            end(drop_folders(window, band, folders, "frame-%s-%d" % (what, attempt)))
            if wait_until(lambda: title_has(window, *ends), 30):
                break
        check(title_has(window, *ends), "%s folders dropped on the frame open a folder comparison of them (%s)"
              % (what, xdotool("getwindowname", window)))
    # Closing the dropped comparisons one by one shows the ones before them again.
    for ends, what in ((("A", "B"), "the first dropped comparison"), (("C", "E"), "the list's comparison")):
        xdotool("windowactivate", "--sync", window)
        xdotool("key", "ctrl+F4")
        ends = [os.path.join("trees", e) for e in ends]
        check(wait_until(lambda: title_has(window, *ends) and os.path.join("trees", "D") not in
                         xdotool("getwindowname", window), 30) is True,
              "closing the comparison shown brings back %s (%s)" % (what, xdotool("getwindowname", window)))
    end(program)

end(window_manager)
if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("all checks passed")
