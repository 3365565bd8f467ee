#!/usr/bin/python3
"""konfa started as a user starts it under a window manager (see app/CMakeLists.txt).

startup_test.py KONFA: on a 1600 x 1000 private X server with openbox, starts konfa on two files at device
scale 1, closes it (the window's place is stored), and starts it again at device scale 2 on the same
settings, where the stored size would be twice as large as the screen. Each time the toolkit must print no
complaint (Gtk-CRITICAL, pixman's "Invalid rectangle") on standard error during the start and the
comparison, and the window with its frame must lie on the screen."""

import os
import subprocess
import sys
import tempfile

from konfa_desktop import stop_window_manager, window_manager_running
from konfa_desktop import check, failures, wait_until, windows_named

KONFA = sys.argv[1]
SCREEN = (1600, 1000)


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=30).stdout


def window_titled(pid, part):
    found = windows_named(part, pid)
    return found[0] if found else None


def frame_of(window):
    """The window's rectangle on the screen with the window manager's border, once the border is known."""
    extents = run("xprop", "-id", window, "_NET_FRAME_EXTENTS")
    if "=" not in extents:
        return None
    left, right, top, bottom = (int(v) for v in extents.split("=")[1].split(","))
    info = run("xwininfo", "-id", window)
    values = {}
    for line in info.splitlines():
        if ":" in line:
            key, value = line.strip().split(":", 1)
            values[key] = value.strip()
    x, y = int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])
    w, h = int(values["Width"]), int(values["Height"])
    return (x - left, y - top, x + w + right, y + h + bottom)


def complaints(text):
    return [line for line in text.splitlines()
            if "Gtk-CRITICAL" in line or "Gtk-WARNING" in line or "pixman" in line or "Invalid rectangle" in line]


work = tempfile.mkdtemp(prefix="konfa-startup-")
os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "config")
os.makedirs(os.environ["XDG_CONFIG_HOME"])
with open(os.path.join(work, "a.txt"), "w") as f:
    f.write("".join("line %d\n" % i for i in range(200)))
with open(os.path.join(work, "b.txt"), "w") as f:
    f.write("".join(("line %d\n" % i) if i % 9 else ("changed %d\n" % i) for i in range(200)))

# On a loaded machine the window manager can lose its first connection to the fresh server and end; it is
# started again until it manages the screen, and what it said is shown when it never does.
wm_log = os.path.join(work, "openbox.txt")
managed = bool(wait_until(lambda: window_manager_running(wm_log), 120))
if not managed:
    with open(wm_log) as f:
        print(f.read(), flush=True)
check(managed, "openbox manages the screen")
# The first start stores the window's place here; the second start restores it.
hive = os.path.join(os.environ["XDG_CONFIG_HOME"], "ondrix", "konfa", "user.reg")

for scale in ("1", "2"):
    env = dict(os.environ, GDK_SCALE=scale, GDK_BACKEND="x11", NO_AT_BRIDGE="1")
    errors = os.path.join(work, "stderr-%s.txt" % scale)
    with open(errors, "w") as sink:
        konfa = subprocess.Popen([KONFA, "a.txt", "b.txt"], cwd=work, env=env, stderr=sink)
    window = wait_until(lambda: window_titled(konfa.pid, "b.txt"))
    check(window is not None, "scale %s: konfa a b opens its window" % scale)
    if scale == "1":
        # The first start shows the tutorials; Escape closes them.
        tutorials = wait_until(lambda: window_titled(konfa.pid, "Welcome"), 20)
        if tutorials is not None:
            run("xdotool", "windowactivate", "--sync", tutorials)
            run("xdotool", "key", "Escape")
            wait_until(lambda: window_titled(konfa.pid, "Welcome") is None, 20)
    if window is not None:
        frame = wait_until(lambda: frame_of(window))
        check(frame is not None, "scale %s: the window manager framed the window" % scale)
        if frame is not None:
            # The window is fitted once its frame is known: wait for it to be on the screen.
            on_screen = wait_until(lambda: (lambda f: f if f and f[0] >= 0 and f[1] >= 0 and f[2] <= SCREEN[0]
                                            and f[3] <= SCREEN[1] else None)(frame_of(window)), 20)
            frame = on_screen or frame_of(window) or frame
            check(frame[0] >= 0 and frame[1] >= 0 and frame[2] <= SCREEN[0] and frame[3] <= SCREEN[1],
                  "scale %s: the framed window %s lies on the %dx%d screen" % ((scale, frame) + SCREEN))
        run("xdotool", "windowactivate", "--sync", window)
        run("xdotool", "key", "ctrl+q")
    try:
        konfa.wait(60)
    except subprocess.TimeoutExpired:
        konfa.kill()
        konfa.wait()
        check(False, "scale %s: Ctrl+Q ends konfa" % scale)
    with open(errors) as f:
        found = complaints(f.read())
    check(not found, "scale %s: no toolkit complaint on standard error %s" % (scale, found[:4]))
    if scale == "1":
        with open(hive) as f:
            stored = f.read()
        check('value "MainWindowWidth" dword' in stored, "the first start stored the window's place")

stop_window_manager()
if failures:
    print("%d failed" % len(failures))
    sys.exit(1)
print("all passed")
