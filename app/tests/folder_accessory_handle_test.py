#!/usr/bin/python3
"""The handle between a folder comparison and the file comparison below it, dragged with the mouse, on a
private X server with a window manager, at device scale 1 and 2 (app/CMakeLists.txt).

folder_accessory_handle_test.py KONFA: with View > Folders with a File Comparison and a text row chosen, the
handle (a band across the window, 4 pixels high at scale 1) lies a third of the window's height down. Dragged
with the mouse, its middle follows the pointer; dragged to the screen's top, the folder comparison keeps
100 pixels (at scale 1) all the same; dragged to the screen's bottom, the comparison below goes and the
folder comparison takes the whole height, the handle on its bottom edge; dragged up from there, the
comparison below comes back once it can have 100 pixels, and goes again when a drag leaves it fewer.

The window's height and top are worked out from where the handle lies at the start (a third down), at the
top (the folder comparison's least height) and at the bottom (the whole height): two of these give the
height and the least height, and every later position is checked against them."""

import os
import shutil
import subprocess
import sys
import tempfile

from konfa_desktop import check, end_program, failures, fill_screen, menu_keys, point_at, private_settings
from konfa_desktop import screenshot as screenshot_to
from konfa_desktop import state_rows, stop_window_manager, wait_until, window_box, window_manager_running
from konfa_desktop import windows_named, xdotool

KONFA = sys.argv[1]
SCALE = int(os.environ.get("GDK_SCALE", "1"))
# The share of the height the folder comparison takes at first, as the program holds it (a 32-bit float).
RATIO = 0.33300000429153442

work = tempfile.mkdtemp(prefix="konfa-folder-handle-")
print("trees and pictures in " + work, flush=True)
private_settings(work)
trees = os.path.join(work, "trees")
A, B = (os.path.join(trees, side) for side in "AB")
for side, text in ((A, "one\ntwo\nthree\n"), (B, "one\nTWO\nthree\n")):
    os.makedirs(side)
    with open(os.path.join(side, "alpha.txt"), "w") as f:
        f.write(text)

shots = [0]


def screenshot():
    shots[0] += 1
    return screenshot_to(os.path.join(work, "screen-%03d.png" % shots[0]))


def folder_bottom(image, box, below):
    """The screen row where the folder comparison ends, found below the screen row `below` (inside its
    list): the end of the first band of exactly 8 rows (at scale 1) of one colour across the window, the
    margin below the list, with rows of other colours (the list's border, and the handle or whatever lies
    below the window's comparison area) on both sides. None when there is none."""
    left, top, right, bottom = box
    pixels = image.load()
    xs = range(left + 12 * SCALE, min(right, image.width) - 30 * SCALE, 3)

    def uniform(y):
        first = pixels[xs[0], y]
        return first if all(pixels[x, y] == first for x in xs) else None

    end = min(bottom, image.height)
    y = max(below, 0)
    while y < end:
        colour = uniform(y)
        run = y
        while run < end and colour is not None and uniform(run) == colour:
            run += 1
        # The list's white inside is no margin, however few of its rows show.
        if colour not in (None, (255, 255, 255)) and run - y == 8 * SCALE and uniform(y - 1) != colour:
            return run
        y = max(run, y + 1)
    return None


def drag(x, start, end):
    """Presses the left button on the screen row start, moves the pointer to row end and lets go."""
    xdotool("mousemove", str(x), str(start))
    xdotool("mousedown", "1")
    # One move: the handle goes straight to where the drag ends, with no stop on the way to be seen.
    xdotool("mousemove", str(x), str(end))
    xdotool("mouseup", "1")


def rows_of(box):
    x0, y0, x1, y1 = box
    return state_rows(screenshot(), x0 + int((x1 - x0) * 0.22), y0, y1)


wait_until(window_manager_running, 60)
program = subprocess.Popen([KONFA, A, B], cwd=trees, stderr=open(os.path.join(work, "konfa.log"), "w"))
found = wait_until(lambda: windows_named(" - konfa", program.pid), 120)
check(bool(found), "konfa A B opens its folder comparison")
window = found[0] if found else None
if window is not None:
    check(fill_screen(window), "the window takes the whole screen")
    box = window_box(window)
    x0, y0, x1, y1 = box
    rows = wait_until(lambda: rows_of(box), 120)
    check(bool(rows), "the comparison shows alpha.txt's changed row (%s)" % rows)
    start = None
    if rows:
        # A program still starting may give the window its own size again after the first: once the rows
        # show, it is made to fill the screen once more, and the row is looked for where it is now.
        check(fill_screen(window), "the window still takes the whole screen once the rows show")
        box = window_box(window)
        x0, y0, x1, y1 = box
        rows = wait_until(lambda: rows_of(box), 60)
    if rows:
        below = rows[0][0]
        whole = wait_until(lambda: folder_bottom(screenshot(), box, below), 60)
        check(menu_keys(program.pid, window, "alt+v", "d"), "View > Folders with a File Comparison")
        point_at(window)
        xdotool("mousemove", str(x0 + int((x1 - x0) * 0.1)), str((rows[0][0] + rows[0][1]) // 2), "click", "1")
        # Where the folder comparison ends once the comparison below has been laid out: the same row on
        # two pictures running.
        seen = [None]

        def laid_out():
            y = folder_bottom(screenshot(), box, below)
            if y is None or whole is None or y >= whole:
                seen[0] = None
                return None
            earlier, seen[0] = seen[0], y
            return y if earlier == y else None

        start = wait_until(laid_out, 60)
    check(start is not None, "a comparison shows below the folder comparison, which ends higher (at %s)" % start)
    if start is not None:
        x = (x0 + x1) // 2
        half = 2 * SCALE

        def settles(test):
            """Where the folder comparison ends once it meets the test."""
            return wait_until(lambda: (lambda y: y if y is not None and test(y) else None)(
                folder_bottom(screenshot(), box, below)), 60)

        # The handle lies right below the folder comparison: pressed in its middle and dragged to the
        # screen's top, the folder comparison keeps its least height.
        drag(x, start + half, 0)
        top = settles(lambda y: y < start)
        check(top is not None, "dragged to the screen's top, the folder comparison gets lower (%s to %s)"
              % (start, top))
        # To the screen's bottom: the comparison below goes, the folder comparison takes the whole height.
        bottom = None
        if top is not None:
            drag(x, top + half, int(xdotool("getdisplaygeometry").split()[1]) - 1)
            bottom = settles(lambda y: y > start)
        check(bottom is not None and bottom == whole,
              "dragged to the screen's bottom, the folder comparison takes the whole height again (%s, %s)"
              % (bottom, whole))
        if top is not None and bottom is not None:
            # In the window's own pixels (the screen's divided by the scale), with T the comparison area's
            # top, H its height and M the least height: start = T + int(H * RATIO) - 2 (the handle, 4 high,
            # is centred on the split), top = T + M - 2, bottom = T + H.
            unit = SCALE
            heights = [h for h in range(1, 10000) if h - int(h * RATIO) == (bottom - start) // unit - 2]
            least = {h: h + 2 - (bottom - top) // unit for h in heights}
            print("folder comparison ends at %d, %d and %d: heights %s, least heights %s"
                  % (start, top, bottom, heights, least), flush=True)
            check(any(least[h] == 100 and int(h * RATIO) > 100 for h in heights),
                  "at first the folder comparison takes a third of the height, and dragged to the top it keeps "
                  "%d pixels (least heights %s)" % (int(100 * SCALE), least))
            height = next((h for h in heights if least[h] == 100), heights[0] if heights else 0) * unit
            origin = bottom - height
            check(y0 <= origin < start, "the comparison area begins within the window (%d)" % origin)
            check(bottom <= y1, "and ends within it (%d)" % bottom)

            # The handle lies on the bottom edge now (4 high). Dragged up to where the comparison below gets
            # 10 pixels more than the least height, that comparison comes back and the split is at the pointer.
            least_px = int(100 * SCALE)
            pointer = origin + height - least_px - 10 * unit
            drag(x, bottom - half, pointer)
            seen = settles(lambda y: abs(y - (pointer - half)) <= unit)
            check(seen is not None, "dragged up from the bottom edge, the comparison below comes back, the split at "
                  "the pointer (%d)" % pointer)
            # A drag by 120 pixels up: the split moves by as much.
            if seen is not None:
                drag(x, seen + half, seen + half - 120 * unit)
                moved = settles(lambda y: abs(y - (seen - 120 * unit)) <= unit)
                check(moved is not None, "a drag 120 pixels up moves the split as far (from %d)" % seen)
                # Down to where the comparison below would get 10 pixels less than the least height: it goes,
                # and the folder comparison takes the whole height.
                if moved is not None:
                    drag(x, moved + half, origin + height - least_px + 10 * unit)
                    check(settles(lambda y: y == bottom) is not None,
                          "a drag leaving the comparison below fewer than %d pixels takes it away" % least_px)
end_program(program)
stop_window_manager()
if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
shutil.rmtree(work, ignore_errors=True)
print("all checks passed")
