#!/usr/bin/python3
"""kinds_screenshot.py KONFA OUTPUT_FOLDER SUFFIX: an XML comparison, its files' elements one to a line, and
the second page of a long pair's print preview, as a user opens them, written as xml-comparison-SUFFIX.png
and print-preview-page2-SUFFIX.png. Runs on the display and session bus it is given (scripts/screenshots
starts both) under a window manager it starts itself."""

import os
import subprocess
import sys
import tempfile

from konfa_desktop import client_box, fill_screen, point_at, popup, private_settings, steady, visible
from konfa_desktop import wait_until, xdotool
from konfa_desktop import screenshot as screenshot_to

konfa, out, suffix = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
work = tempfile.mkdtemp(prefix="konfa-kinds-shot-")
private_settings(work)
scale = int(os.environ.get("GDK_SCALE", "1"))
lines = ["line %d\n" % i for i in range(1, 301)]
texts = {
    "catalogue-a.xml": '<?xml version="1.0"?><catalogue><book id="b1"><title>Tides</title><year>1998</year>'
                       '</book><book id="b2"><title>Harbours</title><year>2004</year></book></catalogue>\n',
    "catalogue-b.xml": '<?xml version="1.0"?><catalogue><book id="b1"><title>Tides</title><year>1999</year>'
                       '</book><book id="b2" lent="yes"><title>Harbours</title><year>2004</year></book>'
                       '</catalogue>\n',
    "long-a.txt": "".join(lines),
    "long-b.txt": "".join(line if i != 149 else "line 150 x\n" for i, line in enumerate(lines)),
}
for name, text in texts.items():
    with open(os.path.join(work, name), "w") as f:
        f.write(text)


def capture(window, name):
    subprocess.run(["import", "-window", window, os.path.join(out, "%s-%s.png" % (name, suffix))], timeout=30)


def picture(window):
    left, top, right, bottom = client_box(window)
    return screenshot_to(os.path.join(work, "screen.png")).crop((left, top, right, bottom)).tobytes()


manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
program = subprocess.Popen([konfa, "catalogue-a.xml", "catalogue-b.xml"], cwd=work)
frame = wait_until(lambda: next((w for w in visible(program.pid) if "catalogue-b.xml" in
                                 xdotool("getwindowname", w)), None), 120)
status = 1
if frame is not None:
    status = 0
    # 1100 by 700 pixels at scale 1; no larger than the screen at scale 2, so the picture shows the window whole.
    screen = [int(v) for v in xdotool("getdisplaygeometry").split()]
    width, height = min(1100 * scale, screen[0]), min(700 * scale, screen[1] - 40 * scale)
    xdotool("windowsize", frame, str(width), str(height))
    xdotool("windowmove", frame, "0", "0")
    wait_until(lambda: client_box(frame)[2] - client_box(frame)[0] >= width - 100 * scale, 30)
    # Once the comparison has settled: two pictures running agree.
    steady(lambda: picture(frame))
    capture(frame, "xml-comparison")

    # The long pair's print preview, turned to its second page.
    subprocess.run([konfa, "long-a.txt", "long-b.txt"], cwd=work, timeout=120, capture_output=True)
    wait_until(lambda: "long-b.txt" in xdotool("getwindowname", frame), 120)
    before = visible(program.pid)
    point_at(frame)
    xdotool("key", "alt+f")
    if wait_until(lambda: any(popup(w) for w in visible(program.pid)), 30):
        xdotool("key", "v")
    preview = wait_until(lambda: next((w for w in visible(program.pid) - before if not popup(w)), None), 60)
    if preview is None:
        status = 1
    else:
        fill_screen(preview)
        first = steady(lambda: picture(preview))
        left, top, right, bottom = client_box(preview)
        xdotool("mousemove", str(left + 20 * scale), str((top + bottom) // 2))
        xdotool("click", "1")
        xdotool("key", "ctrl+Next")
        wait_until(lambda: picture(preview) != first, 30)
        if scale > 1:
            # Zoomed out a step (Ctrl and the wheel over the canvas), so the whole sheet fits the small screen.
            shown = steady(lambda: picture(preview))
            xdotool("keydown", "ctrl")
            xdotool("click", "5")
            xdotool("keyup", "ctrl")
            wait_until(lambda: picture(preview) != shown, 30)
        steady(lambda: picture(preview))
        capture(preview, "print-preview-page2")
        point_at(preview)
        xdotool("key", "Escape")
        wait_until(lambda: preview not in visible(program.pid), 30)
    point_at(frame)
    xdotool("key", "ctrl+q")
    wait_until(lambda: program.poll() is not None, 60)
if program.poll() is None:
    program.kill()
manager.kill()
sys.exit(status)
