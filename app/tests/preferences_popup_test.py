#!/usr/bin/python3
"""Escape in a pop-up inside the preferences: run on a private X server with a window manager and a private
session bus, at device scale 1 and 2 (app/CMakeLists.txt).

preferences_popup_test.py KONFA: on the file comparisons' Fonts and Colours page the merged text's
percentage is changed, then a line state's colour button opens its palette; Escape closes the palette alone
(the preferences stay open), Escape in a list's editor (the line pairing page's rule editor) closes that
editor alone, and OK then stores the changed percentage."""

import os
import sys

from konfa_desktop import (check, failures, popups, stop_window_manager, text_pair_workspace, wait_until,
                           window_box, window_manager_running, xdotool)
from preferences_desktop import (PAGES, StoredSettings, closed, end, from_menu, go_to_page, keys, preferences, start,
                                 titled, to_dialog, to_window, type_text, user_hive)

KONFA = sys.argv[1]

work, settings_file, files, log = text_pair_workspace("konfa-preferences-popup-")
settings = StoredSettings(user_hive())
wait_until(lambda: window_manager_running(os.path.join(work, "openbox.log")), 60)
konfa, frame = start(KONFA, files)


def click(fx, fy):
    """A click at the fraction of the preferences dialog's width and height."""
    left, top, right, bottom = window_box(preferences(konfa.pid))
    to_dialog(konfa.pid)
    xdotool("mousemove", str(left + int((right - left) * fx)), str(top + int((bottom - top) * fy)), "click", "1")


check(from_menu(konfa.pid, frame, "p") is not None, "Options, Preferences... opens the preferences")
check(go_to_page(konfa.pid, PAGES.index("Fonts and Colours")), "the file comparisons' Fonts and Colours page shows")
# The percentage field sits right of the middle, at 58 % of the height; the first state's colour button at
# the right, at 15 %.
click(0.84, 0.585)
xdotool("key", "ctrl+a")
type_text("65")
before = popups(konfa.pid)
click(0.905, 0.153)
palette = wait_until(lambda: popups(konfa.pid) - before, 60)
check(bool(palette), "a click on the colour button opens its palette")
xdotool("key", "Escape")
check(wait_until(lambda: not (popups(konfa.pid) - before), 60) is True, "Escape closes the palette")
check(preferences(konfa.pid) is not None, "the preferences stay open after Escape in the palette")

check(go_to_page(konfa.pid, PAGES.index("Line Pairing")), "the line pairing page shows")
# The Add... button, right of the rules' list.
click(0.906, 0.428)
editor = wait_until(lambda: titled(konfa.pid, "Edit Line Pairing Expression"), 60)
check(bool(editor), "Add... opens the rule's editor")
if editor:
    to_window(editor[0])
    xdotool("key", "Escape")
    check(wait_until(lambda: not titled(konfa.pid, "Edit Line Pairing Expression"), 60) is True,
          "Escape closes the rule's editor")
check(preferences(konfa.pid) is not None, "the preferences stay open after Escape in the rule's editor")

if preferences(konfa.pid) is not None:
    go_to_page(konfa.pid, 0)
    keys(konfa.pid, "Return")
    check(closed(konfa.pid), "OK closes the preferences")
end(konfa, "konfa")
# The setting keeps the old text's share in 255ths: 65 % of the new text's colour is 89 (the default 50 %
# is 128).
check(settings.dword("MergedBlendFactor") == 89,
      "the percentage changed before the palette opened is stored (%s)" % settings.dword("MergedBlendFactor"))
stop_window_manager()
print("%d failures" % len(failures), flush=True)
sys.exit(1 if failures else 0)
