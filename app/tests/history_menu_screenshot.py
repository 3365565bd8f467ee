#!/usr/bin/python3
"""history_menu_screenshot.py KONFA OUTPUT_FOLDER SUFFIX: a text window's path field history, opened from the
field's history button after two comparisons, with its tip box above the entries, written as
history-menu-SUFFIX.png (the menu) and history-menu-window-SUFFIX.png (the menu over its window). Runs on the
display and session bus it is given (scripts/screenshots starts both) under a window manager it starts
itself."""

import os
import subprocess
import sys
import tempfile

from konfa_desktop import first_path_field, open_in_running_instance, open_text_comparison, popups
from konfa_desktop import private_settings, screenshot, wait_until, window_box, xdotool

konfa, out, suffix = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
work = tempfile.mkdtemp(prefix="konfa-history-shot-")
private_settings(work)
# The history leaves out files in the temporary folder: the program's is another one.
os.environ["TMPDIR"] = os.path.join(work, "tmp")
os.makedirs(os.environ["TMPDIR"])
scale = int(os.environ.get("GDK_SCALE", "1"))
width, height = (1100, 700) if scale == 1 else (1900, 1150)
for name, text in (("notes.txt", "".join("note %d\n" % i for i in range(40))),
                   ("notes-reviewed.txt", "".join(("note %d\n" % i) if i % 5 else ("reviewed %d\n" % i)
                                                  for i in range(40))),
                   ("ours.txt", "".join("line %d\n" % i for i in range(40))),
                   ("theirs.txt", "".join(("line %d\n" % i) if i % 6 else ("theirs %d\n" % i) for i in range(40)))):
    with open(os.path.join(work, name), "w") as f:
        f.write(text)

def area(window):
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=30).stdout
    values = dict(line.strip().split(": ", 1) for line in info.splitlines() if ": " in line)
    return int(values.get("Width", "0")) * int(values.get("Height", "0"))


manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
program, frame = open_text_comparison(konfa, ["notes.txt", "notes-reviewed.txt"], work,
                                      os.path.join(work, "konfa.log"), (width, height))
status = 1
if frame is not None:
    # A second comparison in the same window list, so the history holds both.
    frame = open_in_running_instance(konfa, ["ours.txt", "theirs.txt"], work, program.pid, "theirs.txt") or frame
    xdotool("windowsize", frame, str(width), str(height))
    xdotool("windowmove", frame, "0", "0")
    wait_until(lambda: window_box(frame)[2] - window_box(frame)[0] >= width - 100, 30)
    seen = []

    def same_field_twice():
        seen.append(first_path_field(screenshot(os.path.join(work, "screen.png")), frame, scale))
        return seen[-1] if seen[-1] is not None and seen[-2:-1] == seen[-1:] else None

    field = wait_until(same_field_twice, 60)
    if field is not None:
        row, end = field
        button = 18 * scale
        before = set(popups(program.pid))
        xdotool("mousemove", str(end - 2 * scale - button - button // 2), str(row))
        xdotool("click", "1")
        # The menu, not the button's tooltip: the largest popup that came.
        def largest():
            found = [w for w in set(popups(program.pid)) - before if area(w) > 2500]
            return max(found, key=area) if found else None

        menu = wait_until(largest, 60)
        if menu is not None:
            # The menu is shown once its picture stops changing (it slides open on some themes).
            pictures = []

            def same_picture_twice():
                path = os.path.join(work, "menu.png")
                subprocess.run(["import", "-window", menu, path], timeout=30)
                pictures.append(open(path, "rb").read() if os.path.exists(path) else None)
                return pictures[-1] is not None and pictures[-2:-1] == pictures[-1:]

            if wait_until(same_picture_twice, 30):
                status = 0
            subprocess.run(["import", "-window", menu, os.path.join(out, "history-menu-%s.png" % suffix)],
                           timeout=30)
            left, top, right, bottom = window_box(frame)
            subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (right - left, (bottom - top) // 2,
                                                                                 left, top),
                            os.path.join(out, "history-menu-window-%s.png" % suffix)], timeout=30)
            xdotool("key", "Escape")
program.terminate()
program.wait(60)
manager.terminate()
sys.exit(status)
