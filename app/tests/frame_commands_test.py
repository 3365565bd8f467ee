#!/usr/bin/python3
"""The main window's window commands through the program under a window manager (see app/CMakeLists.txt).

frame_commands_test.py KONFA: with the online documentation named by a plain-http address, F1 and the Help
menu's reference hand xdg-open (a recording one on PATH) the https form of the page and nothing over http.
Five comparisons open in one window; the window list (Windows... on a tab's menu) with three rows chosen and
OK activates all three, one after the other, so closing the current comparison three times brings them back in the order they were
chosen. Move to New Window on a tab's menu takes that comparison to a new main window and leaves the other
one where it was. Started again on two folders with a picture comparison below the list (View > Folders
with a File Comparison), the folder window moved to a new main window takes the comparison below it along:
the new window shows the pictures and the old one is left without comparisons."""

import os
import subprocess
import sys
import tempfile

from PIL import Image

from konfa_desktop import end_program, stop_window_manager, window_manager_running
from konfa_desktop import (check, failures, fill_screen, first_path_field, point_at, popups, private_settings,
                           screenshot, title_of, visible, wait_until, window_box, windows_named, xdotool)

KONFA = sys.argv[1]
SCALE = int(os.environ.get("GDK_SCALE", "1"))


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=30).stdout


work = tempfile.mkdtemp(prefix="konfa-frame-commands-")
private_settings(work)
PAIRS = [("x%d.txt" % i, "y%d.txt" % i) for i in range(5)]
for i, (left, right) in enumerate(PAIRS):
    for name, text in ((left, "one\ntwo %d\n" % i), (right, "one\nthree %d\n" % i)):
        with open(os.path.join(work, name), "w") as f:
            f.write(text)
trees = os.path.join(work, "trees")
for side in "AB":
    os.makedirs(os.path.join(trees, side))
# Pure red pictures, which nothing else on the screen shows; the right one has a blue corner.
Image.new("RGB", (320, 240), (255, 0, 0)).save(os.path.join(trees, "A", "paint.png"))
picture = Image.new("RGB", (320, 240), (255, 0, 0))
picture.paste((0, 0, 255), (0, 0, 40, 40))
picture.save(os.path.join(trees, "B", "paint.png"))

check(bool(wait_until(window_manager_running, 120)), "openbox manages the screen")
opened = os.path.join(work, "opened.txt")
tools = os.path.join(work, "bin")
os.makedirs(tools)
with open(os.path.join(tools, "xdg-open"), "w") as f:
    f.write('#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a" >> "%s"; done\n' % opened)
os.chmod(os.path.join(tools, "xdg-open"), 0o755)
# No documentation installed: the pages are online, at the address the variable names over plain http.
env = dict(os.environ, GDK_BACKEND="x11", NO_AT_BRIDGE="1", PATH=tools + os.pathsep + os.environ["PATH"],
           XDG_DATA_DIRS=os.path.join(work, "share"), OXN_DOCUMENTATION_PATH="http://docs.konfa.example/manual/")


def opened_lines():
    if not os.path.exists(opened):
        return []
    with open(opened) as f:
        return f.read().splitlines()


def frames(pid):
    """The program's main windows on the screen."""
    return [w for w in visible(pid) if title_of(w).strip() == "konfa" or title_of(w).endswith(" - konfa")]


def red_rows(box):
    """Pixel rows of the box on the screen holding pure red: the pictures of the comparison below a list."""
    image = screenshot(os.path.join(work, "red.png"))
    left, top, right, bottom = box
    pixels = image.load()
    return [y for y in range(top, min(bottom, image.height), 2)
            if sum(1 for x in range(left, min(right, image.width), 4) if pixels[x, y] == (255, 0, 0)) > 10]


def menu_keys(pid, window, *keys):
    """The menu bar's menu of the first key, then its entry; true once the menu opened."""
    for _ in range(3):
        point_at(window)
        menus = set(popups(pid))
        xdotool("key", keys[0])
        if wait_until(lambda: set(popups(pid)) - menus, 30):
            xdotool("key", *keys[1:])
            wait_until(lambda: not (set(popups(pid)) - menus), 30)
            return True
        xdotool("key", "Escape")
    return False


def leftmost_tab_menu(pid, window, tab_row, key):
    """A right click on the leftmost tab (which makes it current), then the key in its menu; true once the
    menu opened."""
    for _ in range(3):
        point_at(window)
        left, top, _, _ = window_box(window)
        menus = set(popups(pid))
        xdotool("mousemove", str(left + 60 * SCALE), str(top + tab_row), "click", "3")
        if wait_until(lambda: set(popups(pid)) - menus, 30):
            xdotool("key", key)
            return True
        xdotool("key", "Escape")
    return False


def move_leftmost_tab(pid, window, tab_row):
    """Move to New Window from the leftmost tab's menu; the new main window."""
    before = set(frames(pid))
    if not leftmost_tab_menu(pid, window, tab_row, "m"):
        return None
    made = wait_until(lambda: [w for w in frames(pid) if w not in before], 60)
    return made[0] if made else None


# ---- Help over plain http: the pages are asked for over https ----
konfa = subprocess.Popen([KONFA, *PAIRS[0]], cwd=work, env=env)
found = wait_until(lambda: windows_named("y0.txt", konfa.pid), 120)
window = found[0] if found else None
check(window is not None, "konfa x0 y0 opens its window")
tab_row = None
if window is not None:
    check(fill_screen(window), "the window fills the screen")
    run("xdotool", "windowactivate", "--sync", window)
    xdotool("key", "F1")
    check(bool(wait_until(lambda: "https://docs.konfa.example/manual/index" in opened_lines(), 30)),
          "F1 opens the documentation's index over https (%s)" % opened_lines())
    check(menu_keys(konfa.pid, window, "alt+h", "l"), "the Help menu opens")
    check(bool(wait_until(lambda: "https://docs.konfa.example/manual/command-line.html" in opened_lines(), 30)),
          "Help > Command Line Reference opens its page over https (%s)" % opened_lines())
    check(not [line for line in opened_lines() if not line.startswith("https://")],
          "nothing but https addresses is handed to xdg-open (%s)" % opened_lines())

    # The tab bar lies above the path fields, the same height above them at any scale.
    field = wait_until(lambda: first_path_field(screenshot(os.path.join(work, "fields.png")), window, SCALE), 30)
    check(field is not None, "the first path field is found on the screen")
    if field is not None:
        tab_row = field[0] - 33 * SCALE - window_box(window)[1]

# ---- The window list: OK activates every chosen window ----
if window is not None:
    for pair in PAIRS[1:]:
        subprocess.run([KONFA, *pair], cwd=work, env=env, timeout=120, capture_output=True)
        check(bool(wait_until(lambda: pair[1] + " - konfa" in title_of(window), 60)),
              "%s %s opens as another tab" % pair)


def open_window_list():
    """Windows... on the leftmost tab's menu; the dialog once it is on the screen."""
    for _ in range(3):
        if leftmost_tab_menu(konfa.pid, window, tab_row, "w"):
            dialogs = wait_until(lambda: [w for w in windows_named("Windows", konfa.pid) if w != window], 30)
            if dialogs:
                return dialogs[0]
    return None


if window is not None and tab_row is not None:
    # The list shows the most recently used first: x4 (current), x3, x2, x1, x0. Rows two to four chosen.
    dialog = open_window_list()
    check(dialog is not None, "Windows... on the tab's menu opens the window list")
    if dialog is not None:
        run("xdotool", "windowactivate", "--sync", dialog)
        for key in ("Down", "shift+Down", "shift+Down", "Return"):
            xdotool("key", key)
        check(bool(wait_until(lambda: dialog not in visible(konfa.pid), 30)), "OK closes the window list")
        check(bool(wait_until(lambda: "y3.txt - konfa" in title_of(window), 30)),
              "the first chosen row, x3 y3, is current (%s)" % title_of(window))
        # Activated from the last chosen row up, each chosen window was current once: closing the current
        # one goes back through them. Had only the first been activated, x4 would follow x3.
        for following in ("y2.txt", "y1.txt", "y4.txt"):
            before = title_of(window)
            run("xdotool", "windowactivate", "--sync", window)
            xdotool("key", "ctrl+w")
            check(bool(wait_until(lambda: following + " - konfa" in title_of(window), 30)),
                  "closing %s makes %s current (%s)" % (before, following, title_of(window)))

# ---- Move to New Window: the tab's comparison goes to a new main window ----
if window is not None and tab_row is not None:
    # Left to right the tabs are x4 (current, opened last) and x0.
    made = move_leftmost_tab(konfa.pid, window, tab_row)
    check(made is not None, "Move to New Window on the tab's menu opens a new main window")
    if made is not None:
        check(bool(wait_until(lambda: "y4.txt - konfa" in title_of(made), 30)),
              "the new window shows the moved comparison x4 y4 (%s)" % title_of(made))
        check(bool(wait_until(lambda: "y0.txt - konfa" in title_of(window), 30)),
              "the old window keeps x0 y0 (%s)" % title_of(window))
        check(len(frames(konfa.pid)) == 2, "the program has two main windows")
end_program(konfa)

# ---- A folder window with the comparison below its list moves with it ----
konfa = subprocess.Popen([KONFA, "A", "B"], cwd=trees, env=env)
found = wait_until(lambda: windows_named(" - konfa", konfa.pid), 120)
window = found[0] if found else None
check(window is not None, "konfa A B opens its folder comparison")
if window is not None and tab_row is not None:
    fill_screen(window)
    box = window_box(window)
    check(menu_keys(konfa.pid, window, "alt+v", "d"), "View > Folders with a File Comparison")
    # The one row, paint.png, in the changed colour: a click on it shows the pictures below the list.
    STATE = (0xDA, 0xCD, 0xE6)

    def paint_row():
        image = screenshot(os.path.join(work, "rows.png"))
        pixels = image.load()
        x = box[0] + int((box[2] - box[0]) * 0.22)
        ys = [y for y in range(box[1], min(box[3], image.height))
              if all(abs(a - b) <= 6 for a, b in zip(pixels[x, y], STATE))]
        return (ys[0] + ys[-1]) // 2 if ys else None

    row = wait_until(paint_row, 120)
    check(row is not None, "the folder comparison shows paint.png's changed row")
    if row is not None:
        point_at(window)
        xdotool("mousemove", str(box[0] + int((box[2] - box[0]) * 0.1)), str(row), "click", "1")
        check(bool(wait_until(lambda: red_rows(box), 60)), "the pictures show below the list")
        made = move_leftmost_tab(konfa.pid, window, tab_row)
        check(made is not None, "Move to New Window opens a new main window for the folder window")
        if made is not None:
            check(bool(wait_until(lambda: "B - konfa" in title_of(made), 30)),
                  "the new window shows the folder comparison (%s)" % title_of(made))
            check(bool(wait_until(lambda: title_of(window).strip() == "konfa", 30)),
                  "the old window is left without comparisons (%s)" % title_of(window))
            run("xdotool", "windowactivate", "--sync", made)
            check(fill_screen(made), "the new window fills the screen")
            check(bool(wait_until(lambda: red_rows(window_box(made)), 60)),
                  "the pictures below the list came along to the new window")
end_program(konfa)

stop_window_manager()
if failures:
    print("%d failed" % len(failures))
    sys.exit(1)
print("all passed")
