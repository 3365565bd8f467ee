#!/usr/bin/python3
"""The preferences as a user meets them: run on a private X server and session bus (see app/CMakeLists.txt),
at the device scale the caller chose.

preferences_test.py KONFA: opens the preferences from the Options menu, applies a changed box and cancels a
later change (the applied value stays), is refused a tab size of 0 and a column list "1-x" (the dialog stays
open, the caret on the fault), and finds the values in the stored settings once konfa ended. Then, with a
first instance running, "konfa -Options" shows only the dialog in a process of its own that does not stand
in for the first instance; OK stores the change and the first instance takes it over, Cancel stores
nothing."""

import os
import subprocess
import sys
import tempfile

from konfa_desktop import check, failures, point_at, wait_until, xdotool
from preferences_desktop import (StoredSettings, answer_box, click_first_page, closed, end, from_menu, keys,
                                 names, preferences, primary_selection, to_dialog, type_text, user_hive, visible,
                                 titled)

KONFA = sys.argv[1]

work = tempfile.mkdtemp(prefix="konfa-preferences-")
os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "config")
os.makedirs(os.environ["XDG_CONFIG_HOME"])
settings = StoredSettings(user_hive())
files = os.path.join(work, "files")
os.makedirs(files)
for name, text in (("a.txt", "one\ntwo\n"), ("b.txt", "one\nthree\n"), ("c.txt", "x\n"), ("d.txt", "y\n")):
    with open(os.path.join(files, name), "w") as f:
        f.write(text)


def screenshot(path, window):
    subprocess.run(["import", "-window", window, path], check=True, timeout=30)


def typed(pid, text):
    """Text typed into the preferences dialog."""
    to_dialog(pid)
    type_text(text)


def start_first():
    process = subprocess.Popen([KONFA, "a.txt", "b.txt"], cwd=files)
    check(wait_until(lambda: titled(process.pid, "b.txt"), 120), "konfa a b opens its window")
    return process


first = start_first()
# The tutorials of a fresh machine show once; Escape closes them.
if wait_until(lambda: len(visible(first.pid)) >= 2, 30):
    point_at(sorted(visible(first.pid) - set(titled(first.pid, "b.txt")))[0])
    xdotool("key", "Escape")
    wait_until(lambda: len(visible(first.pid)) == 1, 30)
frame = wait_until(lambda: titled(first.pid, "b.txt"))[0]

# Apply, then Cancel: a click on the tree's first row shows the first page; Editing is the sixth. Alt+E ticks
# "Expand tabs" off, Alt+A applies; ticked on again and cancelled, the applied value stays.
dialog = from_menu(first.pid, frame, "p")
check(dialog is not None, "Options, Preferences... opens the preferences (%s)" % names(first.pid))
click_first_page(first.pid)
keys(first.pid, "Down", "Down", "Down", "Down", "Down", "alt+e", "alt+a", "alt+e", "Escape")
check(closed(first.pid), "Escape closes the preferences")

# A tab size of 0 is refused on OK with a message, and the dialog stays on its page; 7 is taken. The
# dialog opens again on the page shown last.
check(from_menu(first.pid, frame, "p") is not None, "the preferences open a second time")
before = visible(first.pid)
keys(first.pid, "alt+s")
typed(first.pid, "0")
keys(first.pid, "Return")
check(answer_box(first.pid, before), "OK with a tab size of 0 shows why it is refused (%s)" % names(first.pid))
check(preferences(first.pid) is not None, "the preferences stay open after the refused tab size")
keys(first.pid, "alt+s")
typed(first.pid, "7")
keys(first.pid, "Return")
check(closed(first.pid), "OK with a tab size of 7 closes the preferences")

# The column list "1-x" is refused without a message, with the x selected: typing 5 replaces it, and
# "1-5" is taken. The first page again; Alt+O ticks "Leave columns out" and Tab reaches the list.
check(from_menu(first.pid, frame, "p") is not None, "the preferences open a third time")
click_first_page(first.pid)
keys(first.pid, "alt+o", "Tab", "ctrl+a")
typed(first.pid, "1-x")
keys(first.pid, "Return")
# OK acts a moment after the key: the 5 is typed once the x is selected (the selection the toolkit offers
# other programs as the primary one).
check(wait_until(lambda: primary_selection() == "x", 60),
      "OK with the column list 1-x selects the x (%r)" % primary_selection())
typed(first.pid, "5")
keys(first.pid, "Return")
if not closed(first.pid) and preferences(first.pid):
    subprocess.run(["import", "-window", preferences(first.pid), os.path.join(work, "columns.png")], timeout=30)
    print("     the dialog as it stayed: %s" % os.path.join(work, "columns.png"), flush=True)
check(preferences(first.pid) is None, "the column list with its fault replaced is taken and OK closes the preferences")
end(first, "konfa")
check(settings.dword("ExpandTabs") == 0, "the applied box stays applied after Cancel (%s)" % settings.dword("ExpandTabs"))
check(settings.dword("TabExpandVal") == 7, "the tab size is stored (%s)" % settings.dword("TabExpandVal"))
check(settings.string("ColumnsFilteredOut") == "1-5" and settings.dword("ApplyColumnFilter") == 1,
      "the column list is stored with its filter on (%r %s)" % (settings.string("ColumnsFilteredOut"),
                                                                settings.dword("ApplyColumnFilter")))

# The preferences alone, beside a running first instance.
first = start_first()
frame = wait_until(lambda: titled(first.pid, "b.txt"))[0]
errors = open(os.path.join(work, "options-errors.txt"), "w+")
options = subprocess.Popen([KONFA, "-Options"], cwd=files, stderr=errors)
check(wait_until(lambda: preferences(options.pid), 120), "konfa -Options shows the preferences")
check(len(names(options.pid)) == 1 and names(options.pid)[0].startswith("Preferences"),
      "konfa -Options shows no main window (%s)" % names(options.pid))
# Meanwhile a command line still goes to the first instance.
handed = subprocess.run([KONFA, "c.txt", "d.txt"], cwd=files, timeout=60, capture_output=True, text=True)
check(handed.returncode == 0 and wait_until(lambda: titled(first.pid, "d.txt"), 60),
      "konfa c d opens in the first instance while the preferences run (%d %s)" % (handed.returncode,
                                                                                  handed.stderr))
click_first_page(options.pid)
keys(options.pid, "Down", "Down", "Down", "Down", "Down", "alt+s")
typed(options.pid, "9")
keys(options.pid, "Return")
try:
    status = options.wait(60)
except subprocess.TimeoutExpired:
    if preferences(options.pid):
        screenshot(os.path.join(work, "options.png"), preferences(options.pid))
        print("     the dialog as it stayed: %s" % os.path.join(work, "options.png"), flush=True)
    options.kill()
    status = None
errors.seek(0)
check(status == 0, "OK ends konfa -Options with success (%s %s)" % (status, errors.read()))
check(settings.dword("TabExpandVal") == 9, "OK stored the new tab size (%s)" % settings.dword("TabExpandVal"))

# Cancel stores nothing.
before_cancel = settings.text()
options = subprocess.Popen([KONFA, "-Options"], cwd=files)
check(wait_until(lambda: preferences(options.pid), 120), "konfa -Options shows the preferences again")
click_first_page(options.pid)
keys(options.pid, "Down", "Down", "Down", "Down", "Down", "alt+s")
typed(options.pid, "3")
keys(options.pid, "Escape")
try:
    status = options.wait(60)
except subprocess.TimeoutExpired:
    options.kill()
    status = None
check(status == 0, "Cancel ends konfa -Options (%s)" % status)
check(settings.text() == before_cancel, "Cancel stored nothing")

# The first instance took the broadcast change over: what it stores at its end keeps the 9.
end(first, "the first instance")
check(settings.dword("TabExpandVal") == 9, "the first instance took over the new tab size (%s)" %
      settings.dword("TabExpandVal"))

print("%d failures" % len(failures), flush=True)
sys.exit(1 if failures else 0)
