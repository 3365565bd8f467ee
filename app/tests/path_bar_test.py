#!/usr/bin/python3
"""The text window's path bar across preferences applied: run on a private X server with a window manager
and a private session bus, at device scale 1 and 2 (app/CMakeLists.txt).

path_bar_test.py KONFA: `konfa a.txt b.txt`; the first path field's height on the screen is measured, then
Options, Preferences... and OK three times with nothing changed: after each apply the field keeps its
place and height."""

import os
import sys
import tempfile

from konfa_desktop import (check, failures, end_program, fill_screen, private_settings, screenshot, start_text_pair,
                           steady, stop_window_manager, wait_until, window_box, window_manager_running)
from preferences_desktop import SettingsChangeLog, closed, from_menu, keys

KONFA = sys.argv[1]
SCALE = int(os.environ.get("GDK_SCALE", "1"))

# Short names, so that the path's text stops short of the column the field is measured in.
work = tempfile.mkdtemp(prefix="pb-")
private_settings(work)
files = os.path.join(work, "f")
os.makedirs(files)
for name, text in (("a.txt", "one\ntwo\n"), ("b.txt", "one\nthree\n")):
    with open(os.path.join(files, name), "w") as f:
        f.write(text)
log = os.path.join(work, "konfa.log")
changes = SettingsChangeLog(os.path.join(work, "changes.log"))
wait_until(lambda: window_manager_running(os.path.join(work, "openbox.log")), 60)


def field_rows():
    """The first path field's white inside on the screen, (top, height), looked down a column just left of
    its buttons, where no text of the path reaches; None when no such run shows."""
    image = screenshot(os.path.join(work, "screen.png"))
    left, top, right, bottom = window_box(frame)
    pixels = image.load()
    middle = (left + right) // 2
    x = middle - 22 * SCALE - 3 * 18 * SCALE - 10 * SCALE
    run = 0
    for y in range(top + 40 * SCALE, min(bottom, top + 300 * SCALE)):
        if min(pixels[x, y][:3]) >= 248:
            run += 1
        elif run >= 12 * SCALE:
            return y - run, run
        else:
            run = 0
    return None


program, frame = start_text_pair(KONFA, files, log, SCALE)
check(frame is not None, "konfa a.txt b.txt opens a window")
if frame is None:
    end_program(program)
    stop_window_manager()
    sys.exit(1)
check(fill_screen(frame), "the window fills the screen")
first = steady(field_rows)
check(first is not None and first[1] >= 12 * SCALE, "the first path field shows (%s)" % (first,))
for attempt in range(3):
    check(from_menu(program.pid, frame, "p") is not None, "Options, Preferences... opens the preferences")
    keys(program.pid, "Return")
    check(closed(program.pid), "OK closes the preferences")
    check(wait_until(changes.next_applied, 60), "the settings are applied to the open window")
    now = steady(field_rows)
    check(now == first, "after OK %d the path field keeps its place and height: %s, first %s" %
          (attempt + 1, now, first))
end_program(program)
stop_window_manager()
print("%d failures" % len(failures), flush=True)
sys.exit(1 if failures else 0)
