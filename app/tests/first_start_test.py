#!/usr/bin/python3
"""A new user's first start under a window manager (see app/CMakeLists.txt).

first_start_test.py KONFA: on a private X server with openbox and a home folder that holds no settings, starts
`konfa a.txt b.txt`. The welcome dialog that the first start shows blocks the main window, so it must stay
above it: right after it shows, and after a click on the main window's title bar, the window manager's
stacking order holds it above the main window and the pointer over its middle finds the dialog. Escape then
closes it, and the main window takes the mouse and the keyboard: after a click into it, Alt+F opens the File
menu, and Ctrl+Q ends konfa with its settings stored."""

import os
import subprocess
import sys
import tempfile

from konfa_desktop import check, failures, stop_window_manager, wait_until, window_manager_running
from konfa_desktop import client_box, menus, screenshot, title_of, visible, window_box, xdotool

KONFA = sys.argv[1]

work = tempfile.mkdtemp(prefix="konfa-first-start-")
print("files and pictures in " + work, flush=True)
home = os.path.join(work, "home")
os.makedirs(home)
os.environ["HOME"] = home
os.environ["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
for name, text in (("a.txt", "one\ntwo\n"), ("b.txt", "one\nthree\n")):
    with open(os.path.join(work, name), "w") as f:
        f.write(text)


def root_property(name):
    return subprocess.run(["xprop", "-root", name], capture_output=True, text=True, timeout=30).stdout


def stacking():
    """The managed windows from the bottom up, as decimal ids."""
    text = root_property("_NET_CLIENT_LIST_STACKING")
    if "#" not in text:
        return []
    return [str(int(w.strip(), 16)) for w in text.split("#", 1)[1].split(",") if w.strip()]


def above(upper, lower):
    order = stacking()
    return upper in order and lower in order and order.index(upper) > order.index(lower)


def under_pointer(window):
    """Whether the window (with the window manager's frame around it) is the top one under the pointer."""
    values = dict(line.split("=", 1) for line in xdotool("getmouselocation", "--shell").splitlines() if "=" in line)
    top = values.get("WINDOW", "")
    if not top:
        return False
    tree = subprocess.run(["xwininfo", "-tree", "-id", top], capture_output=True, text=True, timeout=30).stdout
    return top == window or ("0x%x " % int(window)) in tree


def frame_top(window):
    """The height of the window manager's title above the window."""
    text = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], capture_output=True, text=True,
                          timeout=30).stdout
    return int(text.split("=")[1].split(",")[2]) if "=" in text else 0


def window_manager_done():
    """Waits until the window manager has dealt with every input sent before: it handles requests in order,
    so once a change of the desktop count asked for now shows, the earlier click has been handled."""
    count = int(root_property("_NET_NUMBER_OF_DESKTOPS").split("=")[1])
    xdotool("set_num_desktops", str(count + 1))
    wait_until(lambda: "= %d" % (count + 1) in root_property("_NET_NUMBER_OF_DESKTOPS"), 30)


managed = bool(wait_until(lambda: window_manager_running(os.path.join(work, "openbox.txt")), 120))
check(managed, "openbox manages the screen")
log = os.path.join(work, "konfa.log")
konfa = subprocess.Popen([KONFA, "a.txt", "b.txt"], cwd=work, stderr=open(log, "w"),
                         env=dict(os.environ, GDK_BACKEND="x11", NO_AT_BRIDGE="1"))
main = wait_until(lambda: next((w for w in visible(konfa.pid) if "b.txt" in title_of(w)), None), 120)
dialog = wait_until(lambda: next((w for w in visible(konfa.pid) if "Welcome" in title_of(w)), None), 120)
check(main is not None and dialog is not None, "the first start shows the main window and the welcome dialog")
if main is None or dialog is None:
    konfa.kill()
    stop_window_manager()
    sys.exit(1)

# Both windows managed: the dialog over the window it blocks.
wait_until(lambda: main in stacking() and dialog in stacking(), 60)
check(above(dialog, main), "the welcome dialog is stacked above the main window %s" % stacking())
screenshot(os.path.join(work, "shown.png"))

# A click on the main window's title bar, where the window manager raises what is clicked.
left, top, right, bottom = client_box(main)
xdotool("mousemove", str(left + 60), str(max(top - frame_top(main) // 2, 1)))
xdotool("click", "1")
window_manager_done()
screenshot(os.path.join(work, "clicked.png"))
check(above(dialog, main), "after a click on the main window's title bar the dialog is still above it %s"
      % stacking())
d_left, d_top, d_right, d_bottom = window_box(dialog)
xdotool("mousemove", str((d_left + d_right) // 2), str((d_top + d_bottom) // 2))
check(under_pointer(dialog), "the pointer over the dialog's middle finds the dialog")

# The keyboard reaches the dialog: Escape closes it.
xdotool("key", "Escape")
check(wait_until(lambda: dialog not in visible(konfa.pid), 60), "Escape closes the welcome dialog")

# The main window answers the mouse and the keyboard afterwards.
menu_before = menus(konfa.pid)
xdotool("mousemove", str(left + 120), str(top + 10))
xdotool("click", "1")
xdotool("key", "alt+f")
opened = wait_until(lambda: menus(konfa.pid) - menu_before, 60)
check(bool(opened), "Alt+F opens the File menu of the main window")
screenshot(os.path.join(work, "menu.png"))
xdotool("key", "Escape")
wait_until(lambda: not (menus(konfa.pid) - menu_before), 30)
xdotool("key", "ctrl+q")
ended = wait_until(lambda: konfa.poll() is not None, 120)
check(bool(ended), "Ctrl+Q ends konfa")
if konfa.poll() is None:
    konfa.kill()
    konfa.wait()
stored = os.path.join(os.environ["XDG_CONFIG_HOME"], "ondrix", "konfa", "user.reg")
text = open(stored).read() if os.path.exists(stored) else ""
check('value "ShowTutorialsAndOverviews" dword 0' in text, "the settings say the welcome dialog was seen")

stop_window_manager()
if failures:
    print("%d failed" % len(failures))
    sys.exit(1)
print("all passed")
