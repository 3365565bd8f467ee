#!/usr/bin/python3
"""The toolbars of the main window as a user customises them: run on a private X server with a window
manager and a private session bus, at device scale 1 and 2 (app/CMakeLists.txt).

toolbar_test.py KONFA: `konfa a.txt b.txt` opens a window whose toolbar buttons take clicks (the gear opens
the preferences); a right click on the first toolbar opens its menu, whose Customise entry opens the dialog;
there the first button is removed, the toolbar reset, the first button removed again and the next one moved
down; the layout stored at the end holds exactly that. konfa started again shows the customised toolbar (its
stored layout is the same after a second run) and reaches the dialog from Options > Customise Toolbars."""

import os
import subprocess
import sys

from konfa_desktop import check, client_box, failures, new_dialog, point_at, popups, quit_with_ctrl_q, screenshot
from konfa_desktop import start_text_pair, steady, text_pair_workspace, title_of, visible, wait_until, window_box
from konfa_desktop import window_or_exit, xdotool

KONFA = sys.argv[1]
# Geometry is given at device scale 1 and grows with it.
SCALE = int(os.environ.get("GDK_SCALE", "1"))

# The buttons of the first toolbar as the program first shows them, by their stored names.
PRIMARY = ["ID_FILE_DIFFFILE", "ID_FILE_DIFFDIR", "ID_TOOLBAR_SEPARATOR", "ID_VIEW_REFRESH", "ID_StopComparison",
           "ID_TOOLBAR_SEPARATOR", "ID_VIEW_COMPARISONSTATISTICS", "ID_REPORT", "ID_Preferences"]



def stored_layouts(settings):
    """The toolbar layouts stored in the settings file: (name, [button names]) per toolbar."""
    for line in open(settings, errors="replace"):
        if line.startswith('value "Content" binary hex:'):
            data = bytes.fromhex(line.split("hex:", 1)[1].strip())
            break
    else:
        return None
    at = 0

    def number(size):
        nonlocal at
        value = int.from_bytes(data[at:at + size], "little")
        at += size
        return value

    def text():
        nonlocal at
        length = number(4)
        value = data[at:at + 2 * length].decode("utf-16-le")
        at += 2 * length
        return value

    if number(2) != 2:
        return None
    layouts = []
    for _ in range(number(4)):
        name = text()
        layouts.append((name, [text() for _ in range(number(4))]))
    return layouts


def toolbar_point(frame, x):
    """A point on the first toolbar, below the menu bar, x pixels (at scale 1) from the window's left."""
    left, top = client_box(frame)[:2]
    return (left + x * SCALE, top + 38 * SCALE)


def toolbar_strip(frame, keep=None):
    """The pixels of the first toolbar's buttons."""
    left, top = client_box(frame)[:2]
    image = screenshot(os.path.join(work, "toolbar.png"))
    strip = image.crop((left, top + 30 * SCALE, left + 560 * SCALE, top + 46 * SCALE))
    if keep:
        strip.save(os.path.join(work, keep))
    return strip.tobytes()


work, settings, files, log = text_pair_workspace("konfa-toolbar-")

window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
konfa, frame = start_text_pair(KONFA, files, log, SCALE)
window_or_exit(konfa, frame, window_manager)
pid = konfa.pid

# ---- A toolbar button takes a click: the gear opens the preferences ----

gear = None
for _ in range(3):
    before = visible(pid)
    # The gear is the ninth button: two, a separator, two, a separator, three.
    point_at(frame)
    xdotool("mousemove", *map(str, toolbar_point(frame, 200)))
    xdotool("click", "1")
    gear = new_dialog(pid, before)
    if gear is not None:
        break
check(gear is not None, "the gear of the first toolbar opens a window (%s)" % (title_of(gear) if gear else ""))
if gear is not None:
    point_at(gear)
    xdotool("key", "Escape")
    check(wait_until(lambda: gear not in visible(pid), 60), "the preferences close again")

# ---- The toolbar's menu and the Customise dialog ----


def open_customise_from_toolbar():
    for _ in range(3):
        point_at(frame)
        before = set(popups(pid))
        xdotool("mousemove", *map(str, toolbar_point(frame, 60)))
        xdotool("click", "3")
        menu = wait_until(lambda: (list(set(popups(pid)) - before) or [None])[0], 30)
        if menu is None:
            continue
        shown = visible(pid)
        xdotool("key", "c")
        dialog = new_dialog(pid, shown, "Customise Toolbar")
        if dialog is not None:
            return dialog
    return None


# The toolbar's picture with the pointer away from it, once two pictures running agree.
point_at(frame)
at_start = steady(lambda: toolbar_strip(frame))
toolbar_strip(frame, "start.png")
dialog = open_customise_from_toolbar()
check(dialog is not None, "the toolbar's context menu opens the Customise dialog")
if dialog is not None:
    subprocess.run(["import", "-window", dialog, os.path.join(work, "customise.png")], timeout=30)
    # The dialog is moved off the toolbar, whose picture tells what the keys did.
    xdotool("windowmove", dialog, "0", str(200 * SCALE))
    wait_until(lambda: window_box(dialog)[1] >= 150 * SCALE, 30)
    point_at(dialog)
    # The current list, its first button removed; Reset; the first removed again and the next moved down.
    # A button pressed from the keyboard acts a moment after its key: each step waits for the toolbar to
    # show it before the next key goes.
    xdotool("key", "alt+b", "Home", "alt+r")
    check(wait_until(lambda: toolbar_strip(frame) != at_start and toolbar_strip(frame) == toolbar_strip(frame), 60),
          "Remove takes the button off the toolbar")
    removed = toolbar_strip(frame)
    xdotool("key", "alt+e")
    check(wait_until(lambda: toolbar_strip(frame) == at_start, 60), "Reset gives the toolbar its buttons back")
    toolbar_strip(frame, "reset.png")
    xdotool("key", "alt+b", "Home", "alt+r")
    check(wait_until(lambda: toolbar_strip(frame) == removed, 60), "the first button is removed again")
    xdotool("key", "alt+d")
    check(wait_until(lambda: toolbar_strip(frame) not in (removed, at_start), 60),
          "Move Down moves the chosen button along the toolbar")
    xdotool("key", "Escape")
    check(wait_until(lambda: dialog not in visible(pid), 60), "Escape closes the dialog")

check(quit_with_ctrl_q(konfa, frame), "konfa ends with Ctrl+Q")
expected = ["ID_TOOLBAR_SEPARATOR", "ID_FILE_DIFFDIR"] + PRIMARY[3:]
layouts = stored_layouts(settings)
check(layouts is not None and len(layouts) == 2, "two toolbar layouts are stored (%r)" % (layouts,))
first = layouts[0][1] if layouts else []
check(first[:len(expected)] == expected and "ID_FILE_DIFFFILE" not in first,
      "the first toolbar is stored as customised: removed, reset, removed and moved (%r)" % first[:12])
check(layouts is not None and layouts[1][1][:2] == ["ID_SelectRowsDrop", "ID_EDIT_COMPARE_SELECTED"],
      "the second toolbar is stored as it was")

# ---- After a restart ----

konfa, frame = start_text_pair(KONFA, files, log, SCALE)
check(frame is not None, "konfa starts again")
if frame is not None:
    pid = konfa.pid
    shown = None
    for _ in range(3):
        point_at(frame)
        before = visible(pid)
        menus = set(popups(pid))
        xdotool("key", "alt+o")
        if not wait_until(lambda: set(popups(pid)) - menus, 30):
            continue
        xdotool("key", "u")
        shown = new_dialog(pid, before, "Customise Toolbar")
        if shown is not None:
            break
        xdotool("key", "Escape")
    check(shown is not None, "Options > Customise Toolbars opens the dialog")
    if shown is not None:
        point_at(shown)
        xdotool("key", "Escape")
        wait_until(lambda: shown not in visible(pid), 60)
    check(quit_with_ctrl_q(konfa, frame), "konfa ends again")
    again = stored_layouts(settings)
    check(again == layouts, "the customised toolbar came back after the restart and is stored again as it was")

window_manager.kill()
if konfa.poll() is None:
    konfa.kill()
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
