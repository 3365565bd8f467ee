#!/usr/bin/python3
"""The file comparison below a folder comparison, as a user meets it, on a private X server with a window
manager, at device scale 1 and 2 (app/CMakeLists.txt).

folder_accessory_test.py KONFA: View > Folders with a File Comparison puts a comparison of the focus row's
files below the list, in the same window; moving the focus to a text file's row shows that text comparison,
to a picture's row a picture comparison in its place (the red pictures fill it), and a folder's row leaves
the last one there. View > Three Way takes it away again. The choice outlives the window: konfa started
again shows the comparison below the list at once. Pictures of the window land in the work folder (and in
KONFA_SCREENSHOT_DIR when it is set)."""

import os
import subprocess
import sys
import tempfile

from PIL import Image

from konfa_desktop import popups
from konfa_desktop import check, failures, fill_screen, point_at, private_settings, wait_until, window_box
from konfa_desktop import windows_named, xdotool
from konfa_desktop import screenshot as screenshot_to

KONFA = sys.argv[1]
SCALE = int(os.environ.get("GDK_SCALE", "1"))

work = tempfile.mkdtemp(prefix="konfa-folder-accessory-")
print("trees and pictures in " + work, flush=True)
private_settings(work)
trees = os.path.join(work, "trees")
A, B = (os.path.join(trees, side) for side in "AB")
shots = os.environ.get("KONFA_SCREENSHOT_DIR")
variant = os.environ.get("KONFA_SCREENSHOT_VARIANT", "scale" + os.environ.get("GDK_SCALE", "1"))


def write(path, text):
    path = os.path.join(trees, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


# Rows in the list's order: the folder sub/, alpha.txt (changed), paint.png (changed), zeta.txt (changed).
write("A/alpha.txt", "one\ntwo\nthree\n")
write("B/alpha.txt", "one\nTWO\nthree\n")
write("A/zeta.txt", "left\n")
write("B/zeta.txt", "right\n")
write("A/sub/inner.txt", "same\n")
write("B/sub/inner.txt", "same\n")
# Pure red pictures, which nothing else on the screen shows; the right one has a blue corner.
Image.new("RGB", (320, 240), (255, 0, 0)).save(os.path.join(A, "paint.png"))
right = Image.new("RGB", (320, 240), (255, 0, 0))
right.paste((0, 0, 255), (0, 0, 40, 40))
right.save(os.path.join(B, "paint.png"))

# The list's state backgrounds (changed, inserted, removed) as the screen shows them.
STATES = [(0xDA, 0xCD, 0xE6), (0xD1, 0xE8, 0xCF), (0xF3, 0xE6, 0xD8)]


def screenshot(name):
    return screenshot_to(os.path.join(work, name))


def keep(name, window):
    targets = [os.path.join(work, "%s-%s.png" % (name, variant))]
    if shots:
        os.makedirs(shots, exist_ok=True)
        targets.append(os.path.join(shots, "%s-%s.png" % (name, variant)))
    for target in targets:
        subprocess.run(["import", "-window", window, target], check=False, timeout=30)




def state_rows(image, x, top, bottom):
    """The rows of the list by their state colours down the column at x: (top, bottom) of each run."""
    pixels = image.load()
    runs = []
    for y in range(top, min(bottom, image.height)):
        if any(all(abs(a - b) <= 6 for a, b in zip(pixels[x, y], c)) for c in STATES):
            if runs and runs[-1][1] == y:
                runs[-1][1] = y + 1
            else:
                runs.append([y, y + 1])
    return runs


def red_rows(image, box):
    """Pixel rows of the box holding pure red: the pictures of the comparison below the list."""
    left, top, right, bottom = box
    pixels = image.load()
    rows = []
    for y in range(top, min(bottom, image.height), 2):
        if sum(1 for x in range(left, min(right, image.width), 4) if pixels[x, y] == (255, 0, 0)) > 10:
            rows.append(y)
    return rows


def lower_change(image, box, before):
    """How many pixels of the lower half of the box differ from the picture taken before."""
    left, top, right, bottom = box
    middle = (top + bottom) // 2
    a, b = image.load(), before.load()
    return sum(1 for y in range(middle, bottom - 40 * SCALE, 3) for x in range(left, right, 3) if a[x, y] != b[x, y])


def menu_command(program, window, menu_key, entry_key):
    """The entry of a menu of the menu bar, through its access keys; true once the menu opened."""
    for _ in range(3):
        point_at(window)
        menus = popups(program.pid)
        xdotool("key", "alt+" + menu_key)
        if wait_until(lambda: popups(program.pid) - menus, 30):
            xdotool("key", entry_key)
            wait_until(lambda: not (popups(program.pid) - menus), 30)
            return True
        xdotool("key", "Escape")
    return False


window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start():
    program = subprocess.Popen([KONFA, A, B], cwd=trees, stderr=open(os.path.join(work, "konfa.log"), "a"))
    found = wait_until(lambda: windows_named(" - konfa", program.pid), 120)
    check(bool(found), "konfa A B opens its folder comparison")
    window = found[0] if found else None
    if window is not None:
        check(fill_screen(window), "the window takes the whole screen")
    return program, window


def stop(program):
    # Exit through the menu, so the settings are written as a user leaves them.
    for _ in range(3):
        if program.poll() is not None:
            break
        found = windows_named(" - konfa", program.pid)
        if not found:
            break
        menu_command(program, found[0], "f", "x")
        if wait_until(lambda: program.poll() is not None, 60):
            break
    if program.poll() is None:
        program.terminate()
    try:
        program.wait(30)
    except subprocess.TimeoutExpired:
        program.kill()


program, window = start()
rows = []
if window is not None:
    box = window_box(window)
    x0, y0, x1, y1 = box

    def shown():
        rows[:] = state_rows(screenshot("rows.png"), x0 + int((x1 - x0) * 0.22), y0, y1)
        # alpha.txt, paint.png and zeta.txt in one run of the changed colour.
        return len(rows) == 1 and rows[0][1] - rows[0][0] >= 3 * 12 * SCALE

    check(wait_until(shown, 120) is True, "the comparison shows its changed rows (%s)" % rows)
if window is not None and rows:
    height = (rows[0][1] - rows[0][0]) // 3
    alpha = (rows[0][0], rows[0][0] + height)
    paint = (alpha[1], alpha[1] + height)
    plain = screenshot("plain.png")
    check(not red_rows(plain, box), "no red before the comparison below the list shows")

    # ---- View > Folders with a File Comparison, then alpha.txt's row ----
    check(menu_command(program, window, "v", "d"), "the View menu opens")
    point_at(window)
    xdotool("mousemove", str(x0 + int((x1 - x0) * 0.1)), str((alpha[0] + alpha[1]) // 2), "click", "1")
    # The text comparison fills the lower part of the window.
    changed = wait_until(lambda: lower_change(screenshot("text.png"), box, plain) > 2000, 60)
    check(changed is True, "a comparison shows below the list once alpha.txt's row has the focus")
    check(not red_rows(screenshot("text.png"), box), "alpha.txt's comparison is a text comparison")
    # The picture without the name's tip the click left under the pointer: the pointer goes to the comparison
    # below, and the picture is taken once two in a row agree.
    xdotool("mousemove", str(x1 - 40 * SCALE), str(y1 - 80 * SCALE))
    wait_until(lambda: screenshot("settle1.png").tobytes() == screenshot("settle2.png").tobytes(), 30)
    keep("folder-with-accessory", window)
    text = screenshot("text-again.png")

    # ---- Down to paint.png: a picture comparison in its place ----
    xdotool("key", "Down")
    reds = []
    check(wait_until(lambda: reds.__setitem__(slice(None), red_rows(screenshot("picture.png"), box)) or reds, 60)
          and min(reds) > (y0 + y1) // 3,
          "the focus on paint.png shows its pictures below the list (%s)" % (reds[:1] + reds[-1:]))

    # ---- Home: the folder's row leaves the pictures there ----
    xdotool("key", "Home")
    # The update follows the focus after a moment: the folder's row is taken once the list shows the focus on
    # it, and the pictures are still there after a later focus change back and forth would have come.
    xdotool("key", "Down", "Up")
    check(wait_until(lambda: bool(red_rows(screenshot("folder.png"), box)), 30) is True,
          "the folder's row keeps the pictures' comparison below the list")

    # ---- View > Three Way takes it away ----
    check(menu_command(program, window, "v", "t"), "the View menu opens again")
    gone = wait_until(lambda: not red_rows(screenshot("hidden.png"), box), 60)
    check(gone is True, "Three Way shows the folders alone, in three columns")
    # It comes back for the next window: chosen again, then the program closed and started anew.
    check(menu_command(program, window, "v", "d"), "the View menu opens a third time")
    xdotool("mousemove", str(x0 + int((x1 - x0) * 0.1)), str((paint[0] + paint[1]) // 2), "click", "1")
    check(wait_until(lambda: bool(red_rows(screenshot("again.png"), box)), 60) is True,
          "chosen again, the comparison below shows paint.png's pictures")
stop(program)

program, window = start()
if window is not None:
    box = window_box(window)
    x0, y0, x1, y1 = box
    rows = []

    def shown_again():
        rows[:] = state_rows(screenshot("rows2.png"), x0 + int((x1 - x0) * 0.22), y0, y1)
        return len(rows) == 1 and rows[0][1] - rows[0][0] >= 3 * 12 * SCALE

    check(wait_until(shown_again, 120) is True, "started again, the comparison shows its rows")
    # A program still starting may give the window its own size again after the first: once the rows show,
    # it is made to fill the screen once more, and the rows are looked for where they are now.
    if rows and fill_screen(window):
        box = window_box(window)
        x0, y0, x1, y1 = box
        wait_until(shown_again, 60)
    if rows:
        height = (rows[0][1] - rows[0][0]) // 3
        paint = (rows[0][0] + height, rows[0][0] + 2 * height)
        point_at(window)
        xdotool("mousemove", str(x0 + int((x1 - x0) * 0.1)), str((paint[0] + paint[1]) // 2), "click", "1")
        check(wait_until(lambda: bool(red_rows(screenshot("restart.png"), box)), 60) is True,
              "the new window shows the comparison below its list without being asked")
stop(program)

window_manager.terminate()
if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("all checks passed")
