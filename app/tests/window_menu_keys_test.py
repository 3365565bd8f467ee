#!/usr/bin/python3
"""The window list's numbers as access keys, through the program under a window manager at device scale 1
and 2 (see app/CMakeLists.txt).

window_menu_keys_test.py KONFA: under openbox, three comparisons in one window. Alt+W opens the Window menu,
whose entries "1 …", "2 …", "3 …" name the comparisons, the most recently used first, each number
underlined as its access key (read from the menu's picture); pressing a number activates that comparison:
the window's title names it and the main window is the active one on the screen. The same list behind the
tab bar's button at its right end, opened with the mouse, takes the numbers too."""

import os
import subprocess
import sys
import tempfile

from konfa_desktop import check, client_box, largest, failures, menu_boxes, menu_check_marks, popups, private_settings
from konfa_desktop import steady, stop_window_manager, visible, wait_until, window_manager_running, xdotool

KONFA = sys.argv[1]
SCALE = int(os.environ.get("GDK_SCALE", "1"))
# The tab bar's window-list button at scale 1: its distance from the window's right edge and its row below
# the window manager's title (under the menus and the two toolbars).
LIST_BUTTON = (13, 93)


def title():
    return xdotool("getwindowname", frame)


def active_window():
    """The window the window manager has made the active one."""
    line = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], capture_output=True, text=True,
                          timeout=30).stdout
    try:
        return int(line.split()[-1], 16)
    except (IndexError, ValueError):
        return None


def number_underlined(image, box):
    """Whether the first glyph right of the check box (the entry's number) has the access key's mark, a thin
    light line just below it."""
    pixels = image.load()
    width, height = image.size
    dark = lambda x, y: pixels[x, y] < 110
    ink = lambda x, y: pixels[x, y] < 235
    _, top, right, bottom, _ = box
    rows = range(max(0, top - 2 * SCALE), min(height, bottom + 5 * SCALE))
    column_dark = lambda x: any(dark(x, y) for y in rows)
    # Past the box's rounded right edge, the first columns with ink up to the space after the number.
    x = right + 3 * SCALE
    while x < width and not column_dark(x):
        x += 1
    first, gap = x, 0
    while x < width and gap < 2 * SCALE:
        gap = 0 if column_dark(x) else gap + 1
        x += 1
    last = x - gap - 1
    lines = [y for y in rows if any(dark(c, y) for c in range(first, last + 1))]
    if not lines:
        return False
    span = last - first + 1
    return any(sum(ink(c, y) for c in range(first - SCALE, last + SCALE + 1)) >= span * 0.7
               for y in range(max(lines) + 1, min(height, max(lines) + 1 + 3 * SCALE)))


def entries(menu):
    """The menu's window entries once its picture has settled: (label, number underlined) top to bottom."""
    from PIL import Image

    path = os.path.join(work, "menu.png")

    def read():
        items = menu_check_marks(menu, path, SCALE)
        if len(items) < len(PAIRS):
            return None
        image = Image.open(path).convert("L")
        boxes = menu_boxes(image, SCALE)
        if len(boxes) != len(items):
            return None
        return tuple((label, number_underlined(image, box)) for (label, _), box in zip(items, boxes))

    return steady(read, 60) or ()


def named(label, pair):
    """Whether the entry's label names the pair and no other (the title's middle may be left out, and the
    letters read may miss one of the names)."""
    names = lambda p: ("%stxt" % p[0]) in label or ("%stxt" % p[1]) in label
    return names(pair) and not any(names(other) for other in PAIRS if other != pair)



def new_menu(action):
    """Does the action until a menu of the program comes up (a first key may only bring the window
    forward); the menu, or None."""
    for _ in range(3):
        subprocess.run(["xdotool", "windowactivate", "--sync", frame], capture_output=True, timeout=30)
        before = set(popups(konfa.pid))
        action()
        menu = wait_until(lambda: largest(set(popups(konfa.pid)) - before), 30)
        if menu is not None:
            return menu
        xdotool("key", "Escape")
    return None


def choose(menu, number, pair, what):
    xdotool("key", str(number))
    check(bool(wait_until(lambda: menu not in visible(konfa.pid), 30)), "%s closes its menu" % what)
    check(bool(wait_until(lambda: "%s.txt - konfa" % pair[1] in title(), 30)),
          "%s activates %s %s (%s)" % (what, pair[0], pair[1], title()))
    check(wait_until(lambda: active_window() == int(frame), 30),
          "the main window is the active window after %s" % what)
    order.remove(pair)
    order.insert(0, pair)


def check_window_menu(what):
    """Alt+W: the entries name the comparisons in the order of their use, each number underlined."""
    menu = new_menu(lambda: xdotool("key", "alt+w"))
    check(menu is not None, "Alt+W opens the Window menu (%s)" % what)
    if menu is None:
        return None
    shown = entries(menu)
    check(len(shown) == len(order) and all(named(label, pair) for (label, _), pair in zip(shown, order)),
          "the entries name %s in this order (%s): %s" % (order, what, shown))
    check(len(shown) == len(order) and all(underlined for _, underlined in shown),
          "each entry's number is underlined as its access key (%s)" % what)
    return menu


work = tempfile.mkdtemp(prefix="konfa-window-menu-keys-")
private_settings(work)
with open(os.path.join(work, "config", "ondrix", "konfa", "user.reg"), "a") as f:
    f.write('value "DisableRibbon" dword 1\n')
PAIRS = [("x%d" % i, "y%d" % i) for i in (1, 2, 3)]
for pair in PAIRS:
    for name in pair:
        with open(os.path.join(work, name + ".txt"), "w") as f:
            f.write("text of %s\n" % name)

check(bool(wait_until(window_manager_running, 120)), "openbox manages the screen")
env = dict(os.environ, GDK_BACKEND="x11", NO_AT_BRIDGE="1")
konfa = subprocess.Popen([KONFA, "x1.txt", "y1.txt"], cwd=work, env=env)
frame = wait_until(lambda: next((w for w in visible(konfa.pid) if "y1.txt" in xdotool("getwindowname", w)), None),
                   120)
check(frame is not None, "konfa x1 y1 opens its window")
if frame is None:
    konfa.kill()
    stop_window_manager()
    sys.exit(1)
xdotool("windowmove", "--sync", frame, "0", "0")
for pair in PAIRS[1:]:
    subprocess.run([KONFA, pair[0] + ".txt", pair[1] + ".txt"], cwd=work, env=env, timeout=120, capture_output=True)
    check(bool(wait_until(lambda: pair[1] + ".txt - konfa" in title(), 60)), "%s %s opens as another tab" % pair)
# The most recently used first.
order = list(reversed(PAIRS))

menu = check_window_menu("three comparisons")
if menu is not None:
    choose(menu, 2, order[1], "Alt+W, 2")
menu = check_window_menu("after 2 was chosen")
if menu is not None:
    choose(menu, 3, order[2], "Alt+W, 3")


def click_list_button():
    left, top, right, _ = client_box(frame)
    xdotool("mousemove", str(right - LIST_BUTTON[0] * SCALE), str(top + LIST_BUTTON[1] * SCALE))
    xdotool("click", "1")


menu = new_menu(click_list_button)
check(menu is not None, "the tab bar's button opens the window list")
if menu is None:
    subprocess.run(["import", "-window", "root", os.path.join(work, "no-list.png")], check=False, timeout=30)
if menu is not None:
    # The pointer leaves the list, so that no entry is lit under it.
    left, top, _, bottom = client_box(frame)
    xdotool("mousemove", str(left + 20 * SCALE), str(bottom - 20 * SCALE))
    shown = entries(menu)
    check(len(shown) == len(order) and all(named(label, pair) for (label, _), pair in zip(shown, order)),
          "the tab bar's list names %s in this order: %s" % (order, shown))
    choose(menu, 3, order[2], "3 in the tab bar's list")

konfa.terminate()
try:
    konfa.wait(30)
except subprocess.TimeoutExpired:
    konfa.kill()
stop_window_manager()
if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("all passed")
