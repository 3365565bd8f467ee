#!/usr/bin/python3
"""The ribbon's Show or Hide drop-down beside the View menu, as a user meets them: run on a private X server
with a window manager and a private session bus, at device scale 1 and 2 (app/CMakeLists.txt).

ribbon_show_hide_test.py KONFA: with the ribbon on, `konfa d1 d2` compares two folders. On the ribbon's
Folders page the Show or Hide button opens a menu whose four settings (Show Hidden, Show Unchanged, Show
Inserted and Removed, Show File Stamps) show a check mark exactly where the View menu shows one, read from
the pictures of both menus. A setting turned on or off with its key in either menu shows so in the other.
With the folder window's file comparison below the rows (View > Folders with a File Comparison) and the
keys in that text comparison, both menus still agree, and a setting turned in the drop-down shows in the
View menu."""

import os
import subprocess
import sys

from konfa_desktop import check, client_box, largest, failures, menu_check_marks, menu_keys, point_at, popups
from konfa_desktop import quit_with_ctrl_q, steady, text_pair_workspace, visible, wait_until, window_text
from konfa_desktop import window_text_showing
from konfa_desktop import xdotool

KONFA = sys.argv[1]
# Geometry is given at device scale 1 and grows with it.
SCALE = int(os.environ.get("GDK_SCALE", "1"))

# Below the window manager's title, at scale 1: the row of the ribbon's tabs and the Folders tab (the third:
# Home, Merge, Folders, Options), the Show or Hide button on that page, the second row of the folder list
# and a place in the left text panel of the file comparison below the rows.
TAB_ROW = 38
FOLDERS_TAB = 204
SHOW_OR_HIDE = (79, 105)
SECOND_ROW = (60, 281)
LOWER_TEXT = (250, 500)

# The drop-down's check items top to bottom, as menu_check_marks reads their labels, with their keys there
# and in the View menu.
ENTRIES = ["showhidden", "showunchanged", "showinsertedandremoved", "showfilestamps"]
DROP_DOWN_KEYS = {"showhidden": "s", "showunchanged": "u", "showinsertedandremoved": "i", "showfilestamps": "t"}
VIEW_KEYS = {"showhidden": "n", "showunchanged": "g", "showinsertedandremoved": "v"}


def click(frame, x, y):
    left, top, _, _ = client_box(frame)
    xdotool("mousemove", str(left + x * SCALE), str(top + y * SCALE))
    xdotool("click", "1")



def marks(menu, name):
    """The settings' check marks in the menu once its picture has settled: {label: checked} of ENTRIES."""
    path = os.path.join(work, name + ".png")

    def read():
        items = [item for item in menu_check_marks(menu, path, SCALE) if item[0] in ENTRIES]
        return tuple(items) if len(items) == len(ENTRIES) else None

    items = steady(read, 60)
    return dict(items) if items else None


def close(menu):
    xdotool("key", "Escape")
    return bool(wait_until(lambda: menu not in visible(pid), 30))


def open_drop_down():
    """Clicks Show or Hide on the Folders page; the menu once it is on the screen, else None."""
    for _ in range(3):
        click(frame, FOLDERS_TAB, TAB_ROW)
        before = set(popups(pid))
        click(frame, *SHOW_OR_HIDE)
        menu = wait_until(lambda: largest(set(popups(pid)) - before), 30)
        if menu is not None:
            return menu
    return None


def open_view_menu():
    """Alt+V; the View menu once it is on the screen (the pointer kept off its items), else None."""
    for _ in range(3):
        point_at(frame)
        before = set(popups(pid))
        xdotool("key", "alt+v")
        menu = wait_until(lambda: largest(set(popups(pid)) - before), 30)
        if menu is not None:
            left, top, right, bottom = client_box(frame)
            xdotool("mousemove", str(right - 10 * SCALE), str(bottom - 10 * SCALE))
            return menu
        xdotool("key", "Escape")
    return None


def drop_down_marks(what):
    menu = open_drop_down()
    check(menu is not None, "Show or Hide opens its menu (%s)" % what)
    if menu is None:
        return None
    shown = marks(menu, "drop-down")
    check(close(menu), "Escape closes the drop-down (%s)" % what)
    return shown


def view_marks(what):
    menu = open_view_menu()
    check(menu is not None, "Alt+V opens the View menu (%s)" % what)
    if menu is None:
        return None
    shown = marks(menu, "view")
    check(close(menu), "Escape closes the View menu (%s)" % what)
    return shown


def both_show(expected, what):
    dropped = drop_down_marks(what)
    check(dropped == expected, "the drop-down shows the check marks %s (%s): %s" % (expected, what, dropped))
    viewed = view_marks(what)
    check(viewed == expected, "the View menu shows the same check marks (%s): %s" % (what, viewed))


def toggle_in_drop_down(entry):
    menu = open_drop_down()
    check(menu is not None, "Show or Hide opens its menu to turn %s" % entry)
    if menu is not None:
        marks(menu, "drop-down")
        xdotool("key", DROP_DOWN_KEYS[entry])
        check(bool(wait_until(lambda: menu not in visible(pid), 30)), "its key turns %s and closes the menu" % entry)
    state[entry] = not state[entry]


def toggle_in_view_menu(entry):
    check(menu_keys(pid, frame, "alt+v", VIEW_KEYS[entry]), "Alt+V, %s turns %s" % (VIEW_KEYS[entry], entry))
    state[entry] = not state[entry]


work, settings, files, log = text_pair_workspace("konfa-ribbon-show-hide-")
with open(settings, "a") as f:
    f.write('value "DisableRibbon" dword 0\n')
# Two folders: a folder on both sides whose contents differ, a file that differs, one the same on both
# sides and one on the left alone; the rows, sorted, start with the folder and a.txt whatever is hidden.
for side, text in (("d1", "one\n"), ("d2", "two\n")):
    os.makedirs(os.path.join(work, side, "sub"))
    for name, content in (("a.txt", text), ("same.txt", "same\n")):
        with open(os.path.join(work, side, name), "w") as f:
            f.write(content)
for name in ("d1/only.txt", "d2/sub/inner.txt"):
    with open(os.path.join(work, name), "w") as f:
        f.write("only\n")

window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
konfa = subprocess.Popen([KONFA, "d1", "d2"], cwd=work, stderr=open(log, "a"))
pid = konfa.pid
frame = wait_until(lambda: next((w for w in visible(pid) if "d2" in xdotool("getwindowname", w)), None), 120)
check(frame is not None, "konfa d1 d2 opens its window")
if frame is None:
    konfa.kill()
    window_manager.kill()
    sys.exit(1)
xdotool("windowmove", "--sync", frame, "0", "0")
wait_until(lambda: client_box(frame)[1] < 60 * SCALE and client_box(frame)[0] < 20 * SCALE, 30)

# ---- The folder comparison: the settings as they start, then turned in one menu and read in the other ----

state = {"showhidden": False, "showunchanged": True, "showinsertedandremoved": True, "showfilestamps": False}
both_show(dict(state), "as the settings start")
toggle_in_drop_down("showunchanged")
check(view_marks("Show Unchanged turned off in the drop-down") == state,
      "the View menu shows Show Unchanged off after the drop-down turned it")
toggle_in_view_menu("showhidden")
check(drop_down_marks("Show Hidden turned on in the View menu") == state,
      "the drop-down shows Show Hidden on after the View menu turned it")
toggle_in_drop_down("showfilestamps")
check(view_marks("Show File Stamps turned on in the drop-down") == state,
      "the View menu shows Show File Stamps on after the drop-down turned it")
toggle_in_view_menu("showinsertedandremoved")
both_show(dict(state), "after four settings were turned")

# ---- A text comparison with the keys: the file comparison below the folder rows ----

toggle_in_view_menu("showinsertedandremoved")
check(menu_keys(pid, frame, "alt+v", "d"), "Alt+V, D shows the folder rows with a file comparison below")
# A click on the second row (a.txt, which differs) compares it below: the file comparison's invitation to
# give it files goes from the window's picture.
picture = os.path.join(work, "frame.png")
check("readytocompare" in "".join(window_text_showing(frame, picture, "Ready to compare").split()).lower(),
      "the file comparison below the rows waits for files")
click(frame, *SECOND_ROW)
compared = wait_until(lambda: "readytocompare" not in "".join(window_text(frame, picture).split()).lower(), 60)
check(bool(compared), "a click on a.txt compares it below the rows")
click(frame, *LOWER_TEXT)
both_show(dict(state), "with the keys in the file comparison below")
toggle_in_drop_down("showunchanged")
check(view_marks("Show Unchanged turned on from the file comparison below") == state,
      "the View menu shows Show Unchanged on after the drop-down turned it with the keys below")

check(quit_with_ctrl_q(konfa, frame), "Ctrl+Q ends konfa")
window_manager.kill()
if failures:
    print("log: " + open(log, errors="replace").read()[-3000:])
    print("%d failed" % len(failures))
    sys.exit(1)
print("all passed")
