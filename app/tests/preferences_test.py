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
import re
import subprocess
import sys
import tempfile

from konfa_desktop import check, failures, point_at, wait_until, window_box, xdotool

KONFA = sys.argv[1]

work = tempfile.mkdtemp(prefix="konfa-preferences-")
os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "config")
os.makedirs(os.environ["XDG_CONFIG_HOME"])
hive = os.path.join(os.environ["XDG_CONFIG_HOME"], "ondrix", "konfa", "user.reg")
files = os.path.join(work, "files")
os.makedirs(files)
for name, text in (("a.txt", "one\ntwo\n"), ("b.txt", "one\nthree\n"), ("c.txt", "x\n"), ("d.txt", "y\n")):
    with open(os.path.join(files, name), "w") as f:
        f.write(text)


def screenshot(path, window):
    from PIL import Image

    subprocess.run(["import", "-window", window, path], check=True, timeout=30)
    return Image.open(path).convert("RGB")


def visible(pid):
    """The windows on the screen of that process alone (xdotool's criteria must all hold)."""
    return set(xdotool("search", "--all", "--onlyvisible", "--pid", str(pid), "--name", ".").split())


def windows_named(part, pid):
    return [window for window in visible(pid) if part in xdotool("getwindowname", window)]


def names(pid):
    return [xdotool("getwindowname", window) for window in visible(pid)]


def stored():
    """The stored user settings as text, or "" before the first save."""
    if not os.path.exists(hive):
        return ""
    with open(hive) as f:
        return f.read()


def stored_dword(name):
    found = re.search(r'value "%s" dword (-?\d+)' % re.escape(name), stored())
    return int(found.group(1)) if found else None


def stored_text(name):
    found = re.search(r'value "%s" sz "([^"]*)"' % re.escape(name), stored())
    return found.group(1).replace("%00", "") if found else None


def preferences(pid):
    found = windows_named("Preferences", pid)
    return found[0] if found else None


def to_dialog(pid):
    """The pointer over the preferences, which get the keyboard: a window another process raised (the
    first instance taking a command line) keeps the keys without a window manager until told otherwise."""
    dialog = preferences(pid)
    if dialog is not None:
        point_at(dialog)
        xdotool("windowfocus", "--sync", dialog)


def keys(pid, *sequence):
    """Keys to the preferences dialog."""
    to_dialog(pid)
    for key in sequence:
        xdotool("key", key)


def type_text(pid, text):
    to_dialog(pid)
    xdotool("type", "--delay", "30", text)


def primary_selection():
    result = subprocess.run(["xclip", "-o", "-selection", "primary"], capture_output=True, text=True, timeout=30)
    return result.stdout if result.returncode == 0 else None


def open_from_menu(pid, frame):
    """Options, then Preferences..., until the dialog shows."""
    for _ in range(3):
        point_at(frame)
        before = visible(pid)
        xdotool("key", "alt+o")
        if not wait_until(lambda: visible(pid) - before, 60):
            continue
        xdotool("key", "p")
        if wait_until(lambda: preferences(pid), 60):
            return preferences(pid)
        xdotool("key", "Escape")
        wait_until(lambda: not (visible(pid) - before), 30)
    return None


def first_page(pid):
    """Clicks the tree's first row (the first page), which gives the tree the keys."""
    dialog = preferences(pid)
    if dialog is None:
        return
    to_dialog(pid)
    left, top, right, bottom = window_box(dialog)
    # The tree fills the left quarter below the margin; its first row is the first 5 % of the height.
    xdotool("mousemove", str(left + (right - left) // 8), str(top + (bottom - top) * 4 // 100), "click", "1")


def closed(pid):
    return wait_until(lambda: preferences(pid) is None, 60)


def start_first():
    process = subprocess.Popen([KONFA, "a.txt", "b.txt"], cwd=files)
    check(wait_until(lambda: windows_named("b.txt", process.pid), 120), "konfa a b opens its window")
    return process


def end(process, what):
    process.terminate()
    try:
        status = process.wait(60)
    except subprocess.TimeoutExpired:
        process.kill()
        status = None
    check(status == 0, "%s ends cleanly on a request to end (%s)" % (what, status))


first = start_first()
# The tutorials of a fresh machine show once; Escape closes them.
if wait_until(lambda: len(visible(first.pid)) >= 2, 30):
    point_at(sorted(visible(first.pid) - set(windows_named("b.txt", first.pid)))[0])
    xdotool("key", "Escape")
    wait_until(lambda: len(visible(first.pid)) == 1, 30)
frame = wait_until(lambda: windows_named("b.txt", first.pid))[0]

# Apply, then Cancel: a click on the tree's first row shows the first page; Editing is the sixth. Alt+E ticks
# "Expand tabs" off, Alt+A applies; ticked on again and cancelled, the applied value stays.
dialog = open_from_menu(first.pid, frame)
check(dialog is not None, "Options, Preferences... opens the preferences (%s)" % names(first.pid))
first_page(first.pid)
keys(first.pid, "Down", "Down", "Down", "Down", "Down", "alt+e", "alt+a", "alt+e", "Escape")
check(closed(first.pid), "Escape closes the preferences")

# A tab size of 0 is refused on OK with a message, and the dialog stays on its page; 7 is taken. The
# dialog opens again on the page shown last.
check(open_from_menu(first.pid, frame) is not None, "the preferences open a second time")
before = visible(first.pid)
keys(first.pid, "alt+s")
type_text(first.pid, "0")
keys(first.pid, "Return")
box = wait_until(lambda: [w for w in visible(first.pid) - before if w != preferences(first.pid)], 60)
check(box, "OK with a tab size of 0 shows why it is refused (%s)" % names(first.pid))
if box:
    point_at(box[0])
    xdotool("key", "Return")
    wait_until(lambda: not (visible(first.pid) & set(box)), 60)
check(preferences(first.pid) is not None, "the preferences stay open after the refused tab size")
keys(first.pid, "alt+s")
type_text(first.pid, "7")
keys(first.pid, "Return")
check(closed(first.pid), "OK with a tab size of 7 closes the preferences")

# The column list "1-x" is refused without a message, with the x selected: typing 5 replaces it, and
# "1-5" is taken. The first page again; Alt+O ticks "Leave columns out" and Tab reaches the list.
check(open_from_menu(first.pid, frame) is not None, "the preferences open a third time")
first_page(first.pid)
keys(first.pid, "alt+o", "Tab", "ctrl+a")
type_text(first.pid, "1-x")
keys(first.pid, "Return")
# OK acts a moment after the key: the 5 is typed once the x is selected (the selection the toolkit offers
# other programs as the primary one).
check(wait_until(lambda: primary_selection() == "x", 60),
      "OK with the column list 1-x selects the x (%r)" % primary_selection())
type_text(first.pid, "5")
keys(first.pid, "Return")
if not closed(first.pid) and preferences(first.pid):
    subprocess.run(["import", "-window", preferences(first.pid), os.path.join(work, "columns.png")], timeout=30)
    print("     the dialog as it stayed: %s" % os.path.join(work, "columns.png"), flush=True)
check(preferences(first.pid) is None, "the column list with its fault replaced is taken and OK closes the preferences")
end(first, "konfa")
check(stored_dword("ExpandTabs") == 0, "the applied box stays applied after Cancel (%s)" % stored_dword("ExpandTabs"))
check(stored_dword("TabExpandVal") == 7, "the tab size is stored (%s)" % stored_dword("TabExpandVal"))
check(stored_text("ColumnsFilteredOut") == "1-5" and stored_dword("ApplyColumnFilter") == 1,
      "the column list is stored with its filter on (%r %s)" % (stored_text("ColumnsFilteredOut"),
                                                                stored_dword("ApplyColumnFilter")))

# The preferences alone, beside a running first instance.
first = start_first()
frame = wait_until(lambda: windows_named("b.txt", first.pid))[0]
errors = open(os.path.join(work, "options-errors.txt"), "w+")
options = subprocess.Popen([KONFA, "-Options"], cwd=files, stderr=errors)
check(wait_until(lambda: preferences(options.pid), 120), "konfa -Options shows the preferences")
check(len(names(options.pid)) == 1 and names(options.pid)[0].startswith("Preferences"),
      "konfa -Options shows no main window (%s)" % names(options.pid))
# Meanwhile a command line still goes to the first instance.
handed = subprocess.run([KONFA, "c.txt", "d.txt"], cwd=files, timeout=60, capture_output=True, text=True)
check(handed.returncode == 0 and wait_until(lambda: windows_named("d.txt", first.pid), 60),
      "konfa c d opens in the first instance while the preferences run (%d %s)" % (handed.returncode,
                                                                                  handed.stderr))
first_page(options.pid)
keys(options.pid, "Down", "Down", "Down", "Down", "Down", "alt+s")
type_text(options.pid, "9")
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
check(stored_dword("TabExpandVal") == 9, "OK stored the new tab size (%s)" % stored_dword("TabExpandVal"))

# Cancel stores nothing.
before_cancel = stored()
options = subprocess.Popen([KONFA, "-Options"], cwd=files)
check(wait_until(lambda: preferences(options.pid), 120), "konfa -Options shows the preferences again")
first_page(options.pid)
keys(options.pid, "Down", "Down", "Down", "Down", "Down", "alt+s")
type_text(options.pid, "3")
keys(options.pid, "Escape")
try:
    status = options.wait(60)
except subprocess.TimeoutExpired:
    options.kill()
    status = None
check(status == 0, "Cancel ends konfa -Options (%s)" % status)
check(stored() == before_cancel, "Cancel stored nothing")

# The first instance took the broadcast change over: what it stores at its end keeps the 9.
end(first, "the first instance")
check(stored_dword("TabExpandVal") == 9, "the first instance took over the new tab size (%s)" %
      stored_dword("TabExpandVal"))

print("%d failures" % len(failures), flush=True)
sys.exit(1 if failures else 0)
