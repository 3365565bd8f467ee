#!/usr/bin/python3
"""konfa as a user starts it: run on a private X server and session bus (see app/CMakeLists.txt).

window_test.py KONFA: starts konfa on files in a private folder, looks at the window's pixels and title,
hands a second command line over the session bus from another folder, and edits, merges and saves with
keys."""

import os
import subprocess
import sys
import tempfile

from konfa_bus import broadcast_settings_changed
from konfa_desktop import (check, coloured_rows, failures, point_at, screenshot, visible, wait_until, window_box,
                           xdotool)

KONFA = sys.argv[1]


def titled(part):
    for window in xdotool("search", "--onlyvisible", "--name", "konfa").split():
        if part in xdotool("getwindowname", window):
            return window
    return None


def wait_for_title(part, seconds=60):
    return wait_until(lambda: titled(part), seconds)


def shown_names():
    return [xdotool("getwindowname", window) for window in visible(first.pid)]


def named(name):
    """konfa's window of exactly this name, or None."""
    for window in visible(first.pid):
        if xdotool("getwindowname", window) == name:
            return window
    return None


def path_field_row(image, box):
    """The middle row of the first near-white text field below the window's top bars, or None."""
    left, top, right, bottom = box
    pixels = image.load()
    x = left + (right - left) * 2 // 5  # right of the path's text, left of the middle bar
    run = 0
    for y in range(top + 40, min(bottom, top + 300)):
        if min(pixels[x, y]) >= 248:
            run += 1
        elif run >= 12:
            return y - run // 2
        else:
            run = 0
    return None


work = tempfile.mkdtemp(prefix="konfa-window-")
os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "config")
os.makedirs(os.environ["XDG_CONFIG_HOME"])
files = os.path.join(work, "files")
other = os.path.join(work, "other place")
os.makedirs(files)
os.makedirs(other)


def write(folder, name, text):
    with open(os.path.join(folder, name), "w") as f:
        f.write(text)


write(files, "a.txt", "".join("line %d\n" % i for i in range(30)))
write(files, "b.txt", "".join(("line %d\n" % i) if i % 7 else ("changed %d\n" % i) for i in range(30)))
write(files, "c.txt", "".join(("line %d\n" % i) if i % 5 else ("base %d\n" % i) for i in range(30)))
write(other, "x.txt", "first\nsame\n")
write(other, "-y.txt", "second\nsame\n")

# A fresh machine: the first start shows the tutorials once; Escape closes them.
first = subprocess.Popen([KONFA, "a.txt", "b.txt"], cwd=files)
window = wait_for_title("b.txt", 120)
check(window is not None, "konfa a b opens a window titled with the files")
tutorials = wait_until(lambda: [w for w in visible(first.pid) if w != window])
visible_before = len(visible(first.pid))
if tutorials:
    point_at(tutorials[0])
xdotool("key", "Escape")
wait_until(lambda: len(visible(first.pid)) < visible_before)
visible_after = len(visible(first.pid))
check(bool(tutorials) and visible_after < visible_before,
      "the first start shows the tutorials window (%d then %d windows)" % (visible_before, visible_after))


def changed_lines_shown():
    image = screenshot(os.path.join(work, "two.png"))
    return coloured_rows(image, (0, 150) + image.size) >= 10


check(wait_until(changed_lines_shown), "the two-way window shows its changed lines in colour")

# A settings broadcast from elsewhere: the stored changed-line colour becomes pure green and the window
# takes it on once the signal arrives.
hive = os.path.join(os.environ["XDG_CONFIG_HOME"], "ondrix", "konfa", "user.reg")
check(os.path.exists(hive), "the first start stored the cleared tutorials setting at once")
with open(hive) as f:
    text = f.read()
check('value "ShowTutorialsAndOverviews" dword 0' in text, "the tutorials setting is stored as 0")
with open(hive, "a") as f:
    f.write('value "ChangedBgnd" dword 65280\n')


def green_pixels(image):
    return sum(1 for p in image.getdata() if p == (0, 255, 0))


check(green_pixels(screenshot(os.path.join(work, "before.png"))) == 0, "no pure green before the broadcast")
check(broadcast_settings_changed(0xFFFFFFFF).returncode == 0, "a client broadcast the settings change")
check(wait_until(lambda: green_pixels(screenshot(os.path.join(work, "after.png"))) > 200),
      "the broadcast settings are applied")

# -SetEditFieldsOnly puts the paths into a new window's path fields without comparing; Refresh (F5) then
# compares what the fields name.
write(other, "p.txt", "one\ntwo\n")
write(other, "q.txt", "one\nthree\n")
fields = subprocess.run([KONFA, "-SetEditFieldsOnly", "p.txt", "q.txt"], cwd=other, timeout=60,
                        capture_output=True, text=True)
check(fields.returncode == 0, "-SetEditFieldsOnly is carried out (%d %s)" % (fields.returncode, fields.stderr))
# The new comparison, not compared, is titled by its number.
window = wait_for_title("File Comparison")
check(window is not None and titled("q.txt") is None, "-SetEditFieldsOnly compares nothing yet")
if window is not None:
    x0, y0, x1, y1 = window_box(window)
    field_y = wait_until(lambda: path_field_row(screenshot(os.path.join(work, "fields.png")), (x0, y0, x1, y1)))
    check(field_y is not None, "the new window shows its path fields")
    if field_y is not None:
        xdotool("mousemove", str(x0 + (x1 - x0) * 2 // 5), str(field_y), "click", "1")
        xdotool("key", "F5")
        check(wait_for_title("q.txt") is not None and titled("p.txt") is not None,
              "F5 compares the two paths the switch put into the fields")
    xdotool("key", "ctrl+w")
    check(wait_until(lambda: titled("q.txt") is None), "Ctrl+W closes that comparison")

# A second instance from another folder hands its paths over and ends; "--" lets a path begin with "-".
second = subprocess.run([KONFA, "x.txt", "--", "-y.txt"], cwd=other, timeout=60, capture_output=True, text=True)
check(second.returncode == 0, "the second konfa ends with success (%d %s)" % (second.returncode, second.stderr))
check(wait_for_title("-y.txt") is not None and wait_for_title("x.txt") is not None,
      "the first instance opened a tab of the second command line's files")
check(first.poll() is None, "the first instance keeps running")

# Folders handed over open a folder comparison tab in the running instance, titled with both folders
# (shortened from the middle); Ctrl+W closes it again.
folder_title = os.sep + os.path.basename(files) + " - "
handed = subprocess.run([KONFA, files, files], cwd=other, timeout=60, capture_output=True, text=True)
check(handed.returncode == 0, "a folder comparison is carried out (%d %s)" % (handed.returncode, handed.stderr))
frame = wait_for_title(folder_title)
check(frame is not None and xdotool("getwindowname", frame).count(folder_title) == 2,
      "the running instance shows the two folders in a folder comparison tab (%s)" % shown_names())
check(len(visible(first.pid)) == 1, "no message box refuses the folders")
if frame is not None:
    point_at(frame)
    xdotool("key", "ctrl+w")
    check(wait_until(lambda: titled(folder_title) is None), "Ctrl+W closes the folder comparison")

# A damaged saved comparison handed over is refused, after the user was told.
write(other, "broken.cmp7", "not a saved comparison\n")
refused = subprocess.Popen([KONFA, "broken.cmp7"], cwd=other)
box = wait_until(lambda: [w for w in visible(first.pid) if w != window])
check(box, "the running instance tells about the damaged file in a message box")
if box:
    point_at(box[0])
xdotool("key", "Return")
check(refused.wait(60) != 0, "a damaged saved comparison is refused with a failure status")
wait_until(lambda: len(visible(first.pid)) == 1)

# Three files: a three-way comparison in a new tab.
subprocess.run([KONFA, "a.txt", "b.txt", "c.txt"], cwd=files, timeout=60)
window = wait_for_title("c.txt")
check(window is not None, "konfa a b c opens a three-way comparison")

# Closing with unsaved edits asks: type into the comparison, close it, and the question keeps it open.
x0, y0, x1, y1 = window_box(window)
xdotool("mousemove", str(x0 + (x1 - x0) // 6), str(y0 + 200), "click", "1")
xdotool("type", "zz")
xdotool("key", "ctrl+w")
question = wait_until(lambda: named("Save Changes"))
screenshot(os.path.join(work, "closing.png"))
check(question is not None and titled("c.txt") is not None,
      "closing a changed comparison asks first (the window stays) (%s)" % shown_names())
if question is not None:
    point_at(question)
xdotool("key", "Escape")
check(wait_until(lambda: named("Save Changes") is None), "Escape cancels the question")

# Keys merge and save: in the x/y comparison the first change is copied to the right and saved.
point_at(window)
xdotool("key", "ctrl+w")  # the three-way window, now that its question was cancelled, asks again
question = wait_until(lambda: named("Save Changes"))
if question is not None:
    point_at(question)
xdotool("key", "alt+n")  # do not save
window = wait_for_title("-y.txt")
check(window is not None, "the x/y comparison is current after the three-way one closed")
if window is not None:
    x0, y0, x1, y1 = window_box(window)

    def right_side():
        with open(os.path.join(other, "-y.txt")) as f:
            return f.read()

    xdotool("mousemove", str(x0 + (x1 - x0) // 4), str(y0 + 165), "click", "1")
    xdotool("key", "alt+Right")
    xdotool("key", "ctrl+shift+s")
    saved = wait_until(lambda: right_side() == "first\nsame\n") and right_side()
    check(saved == "first\nsame\n", "Alt+Right copies the change to the right and Save All writes it (%r)" % saved)

    def dialog_opens(title, keys, what):
        """Sends the keys (a menu's keys each once the menu before is open); true once the dialog shows, with
        the pointer over it."""
        for key in keys:
            before = visible(first.pid)
            xdotool("key", key)
            if key != keys[-1]:
                wait_until(lambda: len(visible(first.pid)) > len(before))
        dialog = wait_until(lambda: named(title))
        check(dialog is not None, "%s (%s)" % (what, shown_names()))
        if dialog is not None:
            point_at(dialog)
        return dialog is not None

    def dialog_closes(title, key, what):
        xdotool("key", key)
        check(wait_until(lambda: named(title) is None), what)
        point_at(window)

    # The text view's dialogs: Ctrl+F finds and closes on a match, Ctrl+G asks for a line.
    xdotool("mousemove", str(x0 + (x1 - x0) // 4), str(y0 + 165), "click", "1")
    if dialog_opens("Find", ["ctrl+f"], "Ctrl+F opens the find dialog"):
        xdotool("type", "same")
        dialog_closes("Find", "Return", "finding a text that is there closes the find dialog")
    if dialog_opens("Go to Line", ["ctrl+g"], "Ctrl+G opens the go-to-line dialog"):
        dialog_closes("Go to Line", "Escape", "Escape closes the go-to-line dialog")

    # The menus' entries of the view are on: an entry's access key runs it only when it is on.
    for key, title in (("g", "Go to Line"), ("f", "Find")):
        if dialog_opens(title, ["alt+e", key], "Edit, then %s opens the %s dialog" % (key, title)):
            dialog_closes(title, "Escape", "Escape closes the %s dialog" % title)

    def left_side():
        with open(os.path.join(other, "x.txt")) as f:
            return f.read()

    xdotool("mousemove", str(x0 + (x1 - x0) // 4), str(y0 + 165), "click", "1")
    xdotool("key", "ctrl+Home")
    xdotool("type", "Z")
    before = visible(first.pid)
    xdotool("key", "alt+f")
    wait_until(lambda: len(visible(first.pid)) > len(before))
    xdotool("key", "s")
    saved = wait_until(lambda: left_side() == "Zfirst\nsame\n") and left_side()
    check(saved == "Zfirst\nsame\n", "File, then Save writes the edited side (%r)" % saved)

# An automation start while this instance serves the bus ends at once with success and opens nothing here
# (automation/tests/automation_test.py drives the automation itself; the preferences alone have a test of
# their own, preferences_test.py).
for switch in ("-Embedding", "-Automation"):
    before = visible(first.pid)
    result = subprocess.run([KONFA, switch], timeout=30, capture_output=True, text=True)
    check(result.returncode == 0 and visible(first.pid) == before,
          "%s beside the running instance ends at once and opens nothing" % switch)

# A request to end closes the program cleanly: the settings are stored again.
first.terminate()
try:
    status = first.wait(20)
except subprocess.TimeoutExpired:
    first.kill()
    status = None
check(status == 0, "the first instance ends cleanly on a request to end (%s)" % status)
with open(hive) as f:
    text = f.read()
check('key "Software\\Ondrix\\Konfa\\7.0\\Bars5"' in text and 'value "MainWindowWidth" dword 0' not in text,
      "shut-down stored the toolbar layouts and the window's size")

if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("all checks passed")
