#!/usr/bin/python3
"""Folder comparisons as a user meets them: run on a private X server with a window manager and a private
session bus, at device scale 1 and 2 (app/CMakeLists.txt).

folder_window_test.py KONFA: `konfa A B` and `konfa A B C` on trees made here open a folder comparison tab
whose rows, read back by their state colours, are exactly the differing and one-sided entries GNU diff -rq
reports for each pair; expanding and collapsing every folder shows and hides the nested ones; sorting by
the name column reverses the rows and a third click brings the scan's order back; next change moves the
focus from change to change; Swap Files exchanges the sides and compares again."""

import os
import subprocess
import sys
import tempfile

from konfa_desktop import check, failures, fill_screen, point_at, popups, private_settings, wait_until, window_box
from konfa_desktop import windows_named, xdotool
from konfa_desktop import screenshot as screenshot_to
from konfa_desktop import longest_run
from konfa_desktop import FOLDER_STATES, folder_rows

KONFA = sys.argv[1]

HIGHLIGHT = (53, 132, 228)
SCALE = int(os.environ.get("GDK_SCALE", "1"))

work = tempfile.mkdtemp(prefix="konfa-folders-")
print("trees and pictures in " + work, flush=True)
private_settings(work)
trees = os.path.join(work, "trees")


def screenshot(name):
    return screenshot_to(os.path.join(work, name))


def write(path, text):
    path = os.path.join(trees, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


# Same rows between the coloured ones, so that every coloured row of the scan's order stands alone or in a
# run whose length is a whole number of rows.
for side in "ABC":
    for name in ("b.txt", "d.txt", "sub/b.txt", "sub/d.txt", "sub/deep/b.txt"):
        write(side + "/" + name, "same\n")
write("A/a.txt", "one\n")
write("B/a.txt", "two\n")
write("C/a.txt", "one\n")
write("A/c.txt", "only in A\n")
write("B/e.txt", "only in B\n")
write("C/e.txt", "only in B and C\n")
write("A/sub/a.txt", "left\n")
write("B/sub/a.txt", "right\n")
write("C/sub/a.txt", "third\n")
write("B/sub/c.txt", "only in B\n")
write("A/sub/deep/a.txt", "x\n")
write("B/sub/deep/a.txt", "y\n")
write("C/sub/deep/a.txt", "y\n")
write("A/onlydir/f.txt", "in a folder only A has\n")
write("C/sub/e.txt", "only in C\n")


def diff_report(left, right):
    """Per state, the rows GNU diff -rq's report of the pair gives: its differing files, and each entry
    found on one side only with everything inside it; and of those, the ones at the top level."""
    result = subprocess.run(["diff", "-rq", left, right], capture_output=True, text=True, timeout=60)
    rows = {"changed": [], "inserted": [], "removed": []}
    for line in result.stdout.splitlines():
        if line.startswith("Files "):
            rows["changed"].append(os.path.relpath(line.split(" and ")[0][len("Files "):], left))
        elif line.startswith("Only in "):
            folder, name = line[len("Only in "):].split(": ", 1)
            state, root = ("removed", left) if folder.startswith(left) else ("inserted", right)
            entry = os.path.relpath(os.path.join(folder, name), root)
            rows[state].append(entry)
            for inner, folders, files in os.walk(os.path.join(root, entry)):
                for found in folders + files:
                    rows[state].append(os.path.relpath(os.path.join(inner, found), root))
    top = {state: [entry for entry in entries if os.sep not in entry] for state, entries in rows.items()}
    return ({state: len(entries) for state, entries in rows.items()},
            {state: len(entries) for state, entries in top.items()})


def counts(rows):
    found = {state: 0 for state in FOLDER_STATES}
    for state, _, _ in rows:
        found[state] += 1
    return found


def highlighted_row(image, box, rows):
    """The index among the coloured rows of the row whose name shows the selection colour."""
    left, top, right, bottom = box
    pixels = image.load()
    # Lines crossed by more of the selection colour than a file icon holds.
    ys = [y for y in range(top, min(bottom, image.height))
          if longest_run(pixels, y, left, min(right, image.width), HIGHLIGHT, 6) >= 20 * SCALE]
    if not ys:
        return None
    middle = (min(ys) + max(ys)) // 2
    return next((i for i, (_, start, end) in enumerate(rows) if start <= middle < end), None)


window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
A, B, C = (os.path.join(trees, side) for side in "ABC")


def open_comparison(folders, name):
    program = subprocess.Popen([KONFA, *folders], cwd=trees)
    # The title shortens long paths from the middle and keeps their ends.
    ends = [os.path.join("trees", os.path.basename(folder)) for folder in folders]
    window = wait_until(lambda: [w for w in windows_named(" - konfa", program.pid)
                                 if all(e in xdotool("getwindowname", w) for e in ends)])
    check(bool(window), "konfa %s opens a folder comparison titled with its folders" % name)
    if window:
        # The whole screen, so that every row shows at device scale 2 too.
        check(fill_screen(window[0]), "the window takes the whole screen")
    return program, (window[0] if window else None)


def read_rows(window, x_share, name, wanted):
    """Waits until the column at x_share of the window shows the wanted counts (with none wanted, until it
    shows the same rows twice running); returns the rows seen."""
    x0, y0, x1, y1 = window_box(window)
    x = x0 + int((x1 - x0) * x_share)
    seen = []

    def matches():
        image = screenshot(name + ".png")
        before = list(seen)
        seen[:] = folder_rows(image, x, y0, y1)
        if wanted is None:
            return bool(seen) and seen == before
        return counts(seen) == wanted

    wait_until(matches, 120)
    return list(seen)


def end(program):
    program.terminate()
    try:
        program.wait(20)
    except subprocess.TimeoutExpired:
        program.kill()


def focus_list(window, row, x_share):
    """A click on the row gives the list the keys; waits until its name shows the selection colour (the
    first click on a window the window manager has just placed may only bring it forward)."""
    height = row[2] - row[1]
    for _ in range(3):
        x0, y0, x1, y1 = window_box(window)
        point_at(window)
        xdotool("mousemove", str(x0 + int((x1 - x0) * x_share)), str((row[1] + row[2]) // 2))
        xdotool("click", "1")
        box = (x0, row[1] - height, x1, row[2] + height)
        if wait_until(lambda: highlighted_row(screenshot("focus.png"), box, [row]) == 0, 5) is True:
            return True
    return False


def states(rows):
    return [state for state, _, _ in rows]


# Two folders.
full, top = diff_report(A, B)
program, window = open_comparison([A, B], "A B")
if window:
    x0, y0, x1, y1 = window_box(window)
    rows = read_rows(window, 0.22, "two-collapsed", top)
    check(counts(rows) == top, "the top-level rows are diff -rq's top-level entries %s (seen %s)" % (top, counts(rows)))
    check(bool(rows) and focus_list(window, rows[0], 0.1), "a click on the first row selects it")
    xdotool("key", "ctrl+plus")
    expanded = read_rows(window, 0.22, "two-expanded", full)
    check(counts(expanded) == full, "expanded, the rows are diff -rq's report %s (seen %s)" % (full, counts(expanded)))
    xdotool("key", "ctrl+minus")
    rows = read_rows(window, 0.22, "two-collapsed-again", top)
    check(counts(rows) == top, "collapsed again, only the top-level rows show (seen %s)" % counts(rows))

    # Next change: from the first row to the next changed row, and on.
    xdotool("key", "ctrl+plus")
    read_rows(window, 0.22, "two-expanded-again", full)
    xdotool("key", "Home")
    height = expanded[0][2] - expanded[0][1] if expanded else 0
    names = (x0 + 10, expanded[0][1] - height if expanded else y0, x0 + int((x1 - x0) * 0.2), y1)
    check(wait_until(lambda: highlighted_row(screenshot("home.png"), names, expanded) == 0, 20) is True,
          "Home selects the first row")
    for step in (1, 2):
        xdotool("key", "alt+Down")
        check(wait_until(lambda: highlighted_row(screenshot("next%d.png" % step), names, expanded) == step, 20)
              is True, "next change %d moves the focus to changed row %d" % (step, step))

    # Sorting by the first side's name: ascending keeps the scan's order, descending changes it, the third
    # click brings the scan's folders-first name order back.
    xdotool("key", "ctrl+minus")
    collapsed = states(read_rows(window, 0.22, "sort-before", top))
    if rows:
        header = (x0 + int((x1 - x0) * 0.12), rows[0][1] - (rows[0][2] - rows[0][1]) // 2 - 2)
        xdotool("mousemove", str(header[0]), str(header[1]))
        xdotool("click", "1")
        xdotool("sleep", "0.8", "click", "1")
        descending = wait_until(lambda: states(read_rows(window, 0.22, "sort-descending", top)) != collapsed, 20)
        check(descending is True, "two clicks on the name header sort the rows descending (%s, was %s)"
              % (states(read_rows(window, 0.22, "sort-descending", top)), collapsed))
        xdotool("sleep", "0.8", "click", "1")
        restored = wait_until(lambda: states(read_rows(window, 0.22, "sort-restored", top)) == collapsed, 20)
        check(restored is True, "a third click brings the folders-first name order back")

    # View > Swap Files > First and Second compares again with the sides exchanged: the title names B
    # first, and what only A holds now stands on the second side (removed and inserted change places).
    swapped = dict(top, removed=top["inserted"], inserted=top["removed"])
    point_at(window)
    for keys in (("alt+v",), ("w",)):
        before = popups(program.pid)
        for _ in range(3):
            xdotool("key", *keys)
            if wait_until(lambda: set(popups(program.pid)) - set(before), 20):
                break
    xdotool("key", "f")
    titled = wait_until(lambda: xdotool("getwindowname", window).find(os.path.join("trees", "B")) <
                        xdotool("getwindowname", window).find(os.path.join("trees", "A")), 60)
    check(titled is True, "Swap Files > First and Second names B first (%s)" % xdotool("getwindowname", window))
    after = read_rows(window, 0.22, "swapped", swapped)
    check(counts(after) == swapped, "the compared-again rows have removed and inserted exchanged %s (seen %s)"
          % (swapped, counts(after)))
    end(program)

# Three folders: each pair's rows against diff -rq of that pair.
full_ab, _ = diff_report(A, B)
full_bc, _ = diff_report(B, C)
program, window = open_comparison([A, B, C], "A B C")
if window:
    rows = read_rows(window, 0.2, "three-collapsed", None)
    check(bool(rows) and focus_list(window, rows[0], 0.08), "a click on the first row selects it")
    xdotool("key", "ctrl+plus")
    left = read_rows(window, 0.2, "three-left", full_ab)
    check(counts(left) == full_ab,
          "the first column's rows are diff -rq A B's report %s (seen %s)" % (full_ab, counts(left)))
    right = read_rows(window, 0.85, "three-right", full_bc)
    check(counts(right) == full_bc,
          "the third column's rows are diff -rq B C's report %s (seen %s)" % (full_bc, counts(right)))
    end(program)

window_manager.terminate()
if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("all checks passed")
