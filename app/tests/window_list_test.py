#!/usr/bin/python3
"""The window list through the program under a window manager (see app/CMakeLists.txt).

window_list_test.py KONFA: under openbox, opens twenty-one comparisons in one window (the Window menu
lists twenty and then offers More Windows), opens the window list (the windows the most recently used
first), chooses one other window with the keys and activates it; the window's title says which comparison
is current. Then it opens the list again, chooses the first three rows and closes them with Close Window
(the one in front is then the one used before them), and closes all the others the same way. With
KONFA_SCREENSHOT_DIR set, the list with its three rows chosen is written there as window-list-VARIANT.png."""

import os
import subprocess
import sys
import tempfile

from konfa_desktop import stop_window_manager, window_manager_running
from konfa_desktop import check, failures, private_settings, wait_until, windows_named, xdotool

KONFA = sys.argv[1]
shots = os.environ.get("KONFA_SCREENSHOT_DIR")
variant = os.environ.get("KONFA_SCREENSHOT_VARIANT", "scale" + os.environ.get("GDK_SCALE", "1"))


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=30).stdout


def title(window):
    return xdotool("getwindowname", window)


work = tempfile.mkdtemp(prefix="konfa-window-list-")
private_settings(work)
PAIRS = [("a.txt", "b.txt")] + [("x%d.txt" % i, "y%d.txt" % i) for i in range(20)]
for pair in PAIRS:
    for name in pair:
        with open(os.path.join(work, name), "w") as f:
            f.write("text of %s\n" % name)

check(bool(wait_until(window_manager_running, 120)), "openbox manages the screen")
env = dict(os.environ, GDK_BACKEND="x11", NO_AT_BRIDGE="1")
konfa = subprocess.Popen([KONFA, "a.txt", "b.txt"], cwd=work, env=env)
found = wait_until(lambda: windows_named("b.txt", konfa.pid), 120)
window = found[0] if found else None
check(window is not None, "konfa a b opens its window")
for pair in PAIRS[1:]:
    subprocess.run([KONFA, *pair], cwd=work, env=env, timeout=120, capture_output=True)
    check(window is not None and bool(wait_until(lambda: pair[1] + " - konfa" in title(window), 60)),
          "%s %s opens as another tab" % pair)


def open_window_list():
    """Window > More Windows once the menu is on the screen, tried again when the first key only brings
    the window forward; the dialog's id once it is on the screen."""
    for _ in range(3):
        run("xdotool", "windowactivate", "--sync", window)
        before = set(windows_named("", konfa.pid))
        xdotool("key", "alt+w")
        if not wait_until(lambda: set(windows_named("", konfa.pid)) - before, 30):
            continue
        xdotool("key", "m")
        dialogs = wait_until(lambda: [w for w in windows_named("Windows", konfa.pid) if w != window], 30)
        if dialogs:
            return dialogs[0]
        xdotool("key", "Escape")
    return None


def closed(dialog):
    return bool(wait_until(lambda: dialog not in windows_named("", konfa.pid), 30))


if window is not None:
    # The list starts at the current comparison (x19 y19, the last one opened), then the one used before.
    dialog = open_window_list()
    check(dialog is not None, "Window > More Windows opens the window list")
    if dialog:
        run("xdotool", "windowactivate", "--sync", dialog)
        # The list has the keys: Down chooses the second row alone, Return activates it.
        for key in ("Down", "Return"):
            xdotool("key", key)
        check(closed(dialog), "Return activates the chosen window and closes the list")
        check(bool(wait_until(lambda: "y18.txt - konfa" in title(window), 30)),
              "the chosen comparison x18 y18 is current (%s)" % title(window))

    # Several windows closed at once: the rows x18 (current), x19 and x17, then every other one.
    dialog = open_window_list()
    check(dialog is not None, "the window list opens again")
    if dialog:
        run("xdotool", "windowactivate", "--sync", dialog)
        for key in ("Home", "shift+Down", "shift+Down"):
            xdotool("key", key)
        if shots:
            os.makedirs(shots, exist_ok=True)
            xdotool("sleep", "0.5")
            subprocess.run(["import", "-window", dialog, os.path.join(shots, "window-list-%s.png" % variant)],
                           check=False, timeout=30)
        xdotool("key", "alt+c")
        # Had only the first chosen window closed, x18 or x19 would be in front; with all three gone the
        # most recently used of the rest is.
        check(bool(wait_until(lambda: "y16.txt - konfa" in title(window), 60)),
              "Close Window closes the three chosen windows; x16 y16 is in front (%s)" % title(window))
        check(dialog in windows_named("", konfa.pid), "the list stays open after closing windows")
        run("xdotool", "windowactivate", "--sync", dialog)
        for key in ("Home", "shift+End", "alt+c"):
            xdotool("key", key)
        check(bool(wait_until(lambda: title(window).strip() == "konfa", 60)),
              "closing every remaining row leaves the frame without comparisons (%s)" % title(window))
        xdotool("key", "Escape")
        check(closed(dialog), "Escape closes the emptied list")


konfa.terminate()
try:
    konfa.wait(30)
except subprocess.TimeoutExpired:
    konfa.kill()
stop_window_manager()
if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
