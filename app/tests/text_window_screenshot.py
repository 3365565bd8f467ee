#!/usr/bin/python3
"""text_window_screenshot.py KONFA OUTPUT_FOLDER SUFFIX: the text window's own windows as a user opens them,
written as text-SUFFIX-NAME.png: the path bar with its buttons, a path field's completion list, the side's
context menu, the run-program dialog, the print preview and, in a three-way window, the linking hint's
pair dialog. Runs on the display and session bus it is given (scripts/screenshots starts both) under a
window manager it starts itself."""

import os
import subprocess
import sys
import tempfile

from konfa_desktop import point_at, private_settings, visible, wait_until, window_box, xdotool

konfa, out, suffix = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
work = tempfile.mkdtemp(prefix="konfa-text-shot-")
private_settings(work)
scale = int(os.environ.get("GDK_SCALE", "1"))
for name, text in (("ours.txt", "".join("line %d\n" % i for i in range(50))),
                   ("theirs.txt", "".join(("line %d\n" % i) if i % 6 else ("theirs %d\n" % i) for i in range(50))),
                   ("base.txt", "".join(("line %d\n" % i) if i % 4 else ("base %d\n" % i) for i in range(50)))):
    with open(os.path.join(work, name), "w") as f:
        f.write(text)


def popup(window):
    return "Override Redirect State: yes" in subprocess.run(["xwininfo", "-id", window], capture_output=True,
                                                            text=True, timeout=30).stdout


def capture(window, name):
    subprocess.run(["import", "-window", window, os.path.join(out, "text-%s-%s.png" % (name, suffix))],
                   timeout=30)


def new_window(pid, before, menus):
    return wait_until(lambda: next((w for w in visible(pid) - before if popup(w) == menus), None), 30)


manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
first = subprocess.Popen([konfa, "ours.txt", "theirs.txt"], cwd=work)
frame = wait_until(lambda: next((w for w in visible(first.pid) if "theirs.txt" in
                                 xdotool("getwindowname", w)), None), 120)
status = 1
if frame is not None:
    status = 0
    xdotool("windowsize", frame, "1100", "700")
    xdotool("windowmove", frame, "0", "0")
    wait_until(lambda: window_box(frame)[2] >= 1000, 30)
    left, top, right, bottom = window_box(frame)
    capture(frame, "window")
    # The context menu of the first side.
    before = visible(first.pid)
    xdotool("mousemove", str(left + (right - left) // 4), str(top + 300 * scale))
    xdotool("click", "3")
    menu = new_window(first.pid, before, True)
    if menu is not None:
        capture(menu, "context-menu")
        # Run a Program from it.
        before = visible(first.pid)
        xdotool("key", "r")
        dialog = new_window(first.pid, before, False)
        if dialog is not None:
            capture(dialog, "run-program")
            point_at(dialog)
            xdotool("key", "Escape")
            wait_until(lambda: dialog not in visible(first.pid), 30)
    # A path field's completion list: the field of the second side, a folder and a name's start typed.
    xdotool("mousemove", str(right - (right - left) // 4), str(top + 140 * scale))
    xdotool("click", "1")
    xdotool("key", "ctrl+a")
    before = visible(first.pid)
    xdotool("type", "--delay", "40", os.path.join(work, "t"))
    completion = new_window(first.pid, before, True)
    if completion is not None:
        capture(completion, "completion")
    xdotool("key", "Escape")
    xdotool("key", "ctrl+z")
    # The print preview from the File menu.
    point_at(frame)
    before = visible(first.pid)
    xdotool("key", "alt+f")
    if new_window(first.pid, before, True):
        xdotool("key", "v")
        preview = new_window(first.pid, before, False)
        if preview is not None:
            xdotool("windowsize", preview, "900", "700")
            wait_until(lambda: window_box(preview)[2] - window_box(preview)[0] >= 800, 30)
            capture(preview, "print-preview")
            point_at(preview)
            xdotool("key", "alt+F4")
            wait_until(lambda: preview not in visible(first.pid), 30)
    # The pair dialog of a three-way window's linking hint.
    subprocess.run([konfa, "ours.txt", "base.txt", "theirs.txt"], cwd=work, timeout=60)
    three = wait_until(lambda: next((w for w in visible(first.pid) if "base.txt" in
                                     xdotool("getwindowname", w)), None), 60)
    if three is not None:
        before = visible(first.pid)
        xdotool("mousemove", str(left + (right - left) // 6), str(top + 300 * scale))
        xdotool("click", "3")
        if new_window(first.pid, before, True):
            xdotool("key", "h")
            pair = new_window(first.pid, before, False)
            if pair is not None:
                capture(pair, "hint-pair")
                point_at(pair)
                xdotool("key", "Escape")
first.terminate()
first.wait(20)
manager.kill()
sys.exit(status)
