#!/usr/bin/python3
"""The main window's ribbon as a user meets it: run on a private X server with a window manager and a private
session bus, at device scale 1 and 2 (app/CMakeLists.txt).

ribbon_test.py KONFA: with DisableRibbon off for the user, `konfa a.txt b.txt` shows the ribbon below the menus;
a click on its Options tab shows that page, its Folder Filters gallery opens a menu of the stored schemes in
two groups, and choosing the scheme not in use puts it in use in the settings; the toggle at the ribbon's
right folds its panels. At the end the settings hold the ribbon's page and folding and no toolbar layouts.
Started again, the ribbon is folded on the Options page; unfolded, it shows the same picture as before.
With DisableRibbon on, the window has the toolbars again: their layouts are stored at the end.

With KONFA_SCREENSHOT_DIR set, the ribbon and the gallery's menu are written there as
ribbon-VARIANT.png and ribbon-gallery-VARIANT.png (VARIANT from KONFA_SCREENSHOT_VARIANT)."""

import os
import subprocess
import sys

from konfa_desktop import check, client_box, largest, failures, fresh_settings, point_at, popups, quit_with_ctrl_q
from konfa_desktop import screenshot, start_text_pair, steady, text_pair_workspace, visible, wait_until, window_or_exit
from konfa_desktop import xdotool

KONFA = sys.argv[1]
# Geometry is given at device scale 1 and grows with it.
SCALE = int(os.environ.get("GDK_SCALE", "1"))
SHOTS = os.environ.get("KONFA_SCREENSHOT_DIR")
VARIANT = os.environ.get("KONFA_SCREENSHOT_VARIANT", "scale%d" % SCALE)
TEXT_SCALE = float(os.environ.get("GDK_DPI_SCALE", "1"))

# Below the window manager's title, at scale 1: the row of the ribbon's tabs, the Options tab (the third
# shown: a text comparison's ribbon has no Folders page), the Folder Filters gallery on that page, and the
# fold toggle's distance from the window's right edge.
TAB_ROW = 38
OPTIONS_TAB = 208
FILTER_GALLERY = (135, 110)
TOGGLE_FROM_RIGHT = 12
# The ribbon's strip (tabs and panels) below the menus.
STRIP = (28, 150)

# Two folder filter schemes, the first in use (the stored text form: version, count, then each scheme's
# version, name and pattern count).
SCHEMES = "0%0a2%0a0%0aSources%0a0%0a0%0aPictures%0a0%0a"




def strip(frame, keep=None):
    """The pixels of the ribbon's strip."""
    left, top, right, _ = client_box(frame)
    image = screenshot(os.path.join(work, "screen.png"))
    part = image.crop((left, top + STRIP[0] * SCALE, min(right, left + 900 * SCALE), top + STRIP[1] * SCALE))
    if keep:
        part.save(keep)
    return part.tobytes()


def steady_strip(frame):
    """The strip once two pictures running agree (the pointer kept away from it)."""
    point_at(frame)
    return steady(lambda: strip(frame))


def click(frame, x, y, from_right=False):
    left, top, right, _ = client_box(frame)
    xdotool("mousemove", str((right - x * SCALE) if from_right else (left + x * SCALE)), str(top + y * SCALE))
    xdotool("click", "1")


def value_line(settings, name):
    for line in open(settings, errors="replace"):
        if line.startswith('value "%s" ' % name):
            return line.strip()
    return None


def start(setting_lines, log):
    with open(settings, "a") as f:
        f.write("".join(line + "\n" for line in setting_lines))
    return start_text_pair(KONFA, files, log, SCALE)


work, settings, files, log = text_pair_workspace("konfa-ribbon-")
window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

# ---- The ribbon on: its Options page, a gallery, the fold ----

konfa, frame = start(['value "DisableRibbon" dword 0', 'value "PatternFilterSchemes" sz "%s"' % SCHEMES], log)
window_or_exit(konfa, frame, window_manager)
pid = konfa.pid

home = steady_strip(frame)
if SHOTS:
    left, top, right, _ = client_box(frame)
    screenshot(os.path.join(work, "screen.png")).crop(
        (left, top, right, top + int((STRIP[1] + 40) * SCALE * TEXT_SCALE))).save(
            os.path.join(SHOTS, "ribbon-%s.png" % VARIANT))
if SHOTS and TEXT_SCALE != 1:
    # The places clicked below are those of the plain text scale: at a larger one only the picture is taken.
    check(quit_with_ctrl_q(konfa, frame), "Ctrl+Q ends konfa")
    window_manager.kill()
    sys.exit(1 if failures else 0)
options = None
for _ in range(3):
    click(frame, OPTIONS_TAB, TAB_ROW)
    options = wait_until(lambda: (lambda now: now if now != home else None)(steady_strip(frame)), 30)
    if options is not None:
        break
check(options is not None, "a click on the Options tab shows another page")
strip(frame, os.path.join(work, "options.png"))

menu = None
for _ in range(3):
    before = set(popups(pid))
    click(frame, *FILTER_GALLERY)
    menu = wait_until(lambda: largest(set(popups(pid)) - before), 30)
    if menu is not None:
        break
check(menu is not None, "the Folder Filters gallery opens its menu")
if menu is not None:
    if SHOTS:
        picture = os.path.join(SHOTS, "ribbon-gallery-%s.png" % VARIANT)
        wait_until(lambda: subprocess.run(["import", "-window", menu, picture], capture_output=True,
                                          timeout=30).returncode == 0, 30)
    # The headings take no keys, nor does the scheme in use (choosing it again would change nothing): the
    # first key reaches the scheme under the other group's heading.
    xdotool("key", "Down", "Return")
    check(wait_until(lambda: menu not in visible(pid), 30), "choosing an entry closes the gallery's menu")

folded = None
for _ in range(3):
    before = steady_strip(frame)
    click(frame, TOGGLE_FROM_RIGHT, TAB_ROW, from_right=True)
    folded = wait_until(lambda: (lambda now: now if now != before else None)(steady_strip(frame)), 30)
    if folded is not None:
        break
check(folded is not None, "the toggle at the ribbon's right folds its panels")
check(quit_with_ctrl_q(konfa, frame), "Ctrl+Q ends konfa")

check(value_line(settings, "Ribbon") == 'value "Ribbon" binary hex:01000300000000',
      "the settings hold the ribbon's page (Options, the fourth) and its folding: %s" % value_line(settings, "Ribbon"))
check(value_line(settings, "Content") is None, "with the ribbon no toolbar layouts are stored")
schemes = value_line(settings, "PatternFilterSchemes") or ""
check("Pictures" in schemes and schemes.find("Pictures") < schemes.find("Sources"),
      "the scheme chosen in the gallery is the one in use: %s" % schemes)

# ---- Started again: folded on the Options page ----

konfa, frame = start([], log)
check(frame is not None, "konfa starts again")
if frame is not None:
    again = steady_strip(frame)
    check(again != options, "the ribbon starts folded")
    unfolded = None
    for _ in range(3):
        click(frame, TOGGLE_FROM_RIGHT, TAB_ROW, from_right=True)
        unfolded = wait_until(lambda: (lambda now: now if now != again else None)(steady_strip(frame)), 30)
        if unfolded is not None:
            break
    if unfolded is not None and unfolded != options:
        # The toggle just clicked can stay lit as if the pointer were still on it when the panels, unfolding
        # under the pointer, took its leaving: the pointer goes over the empty end of the tab row first, as a
        # user's would on the way, before the strip is looked at again.
        left, top, right, _ = client_box(frame)
        xdotool("mousemove", str((left + right) // 2), str(top + TAB_ROW * SCALE))
        unfolded = wait_until(lambda: (lambda now: now if now == options else None)(steady_strip(frame)), 30)
    strip(frame, os.path.join(work, "unfolded.png"))
    check(unfolded == options, "unfolded, it shows the Options page as it was left")
    check(quit_with_ctrl_q(konfa, frame), "Ctrl+Q ends konfa again")
check(value_line(settings, "Ribbon") == 'value "Ribbon" binary hex:01000300000001',
      "the page is kept, the panels shown: %s" % value_line(settings, "Ribbon"))

# ---- The ribbon off: the toolbars are back ----

fresh_settings(settings, ['value "DisableRibbon" dword 1'])
konfa, frame = start([], log)
check(frame is not None, "konfa starts with the ribbon off")
if frame is not None:
    check(steady_strip(frame) not in (home, options), "the window shows no ribbon")
    check(quit_with_ctrl_q(konfa, frame), "Ctrl+Q ends konfa with the toolbars")
check(value_line(settings, "Content") is not None, "without the ribbon the toolbar layouts are stored")
check(value_line(settings, "Ribbon") is None, "and no ribbon state")

window_manager.kill()
if failures:
    print("log: " + open(log, errors="replace").read()[-3000:])
    print("%d failed" % len(failures))
    sys.exit(1)
print("all passed")
