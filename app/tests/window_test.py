#!/usr/bin/python3
"""konfa as a user starts it: run on a private X server and session bus (see app/CMakeLists.txt).

window_test.py KONFA: starts konfa on files in a private folder, looks at the window's pixels and title,
hands a second command line over the session bus from another folder, and edits, merges and saves with
keys."""

import os
import subprocess
import sys
import tempfile
import time

from PIL import Image

KONFA = sys.argv[1]
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30).stdout.strip()


def wait_for_title(part, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        for window in xdotool("search", "--onlyvisible", "--name", "konfa").split():
            name = xdotool("getwindowname", window)
            if part in name:
                return window
        time.sleep(0.2)
    return None


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], check=True, timeout=30)
    return Image.open(path).convert("RGB")


def coloured_rows(image, box):
    """Rows of the box holding a run of clearly coloured (not grey) pixels: the change highlights."""
    rows = 0
    left, top, right, bottom = box
    pixels = image.load()
    for y in range(top, bottom):
        run = 0
        for x in range(left, right):
            r, g, b = pixels[x, y]
            if max(r, g, b) - min(r, g, b) >= 20 and max(r, g, b) > 150:
                run += 1
                if run > 12:
                    rows += 1
                    break
            else:
                run = 0
    return rows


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


def window_box(window):
    geometry = xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=") for line in geometry.splitlines() if "=" in line)
    x, y, w, h = (int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
    return (max(x, 0), max(y, 0), x + w, y + h)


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
window = wait_for_title("b.txt")
check(window is not None, "konfa a b opens a window titled with the files")
time.sleep(1.5)
visible_before = len(xdotool("search", "--onlyvisible", "--pid", str(first.pid), "--name", ".").split())
xdotool("key", "Escape")
time.sleep(1.0)
visible_after = len(xdotool("search", "--onlyvisible", "--pid", str(first.pid), "--name", ".").split())
check(visible_after < visible_before, "the first start shows the tutorials window (%d then %d windows)" %
      (visible_before, visible_after))
image = screenshot(os.path.join(work, "two.png"))
check(coloured_rows(image, (0, 150) + image.size) >= 10, "the two-way window shows its changed lines in colour")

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
subprocess.run(["gdbus", "emit", "--session", "--object-path", "/com/ondrix/konfa", "--signal",
                "com.ondrix.konfa.Instance.SettingsChanged", "uint32 4294967295"], check=True, timeout=30)
time.sleep(1.5)
check(green_pixels(screenshot(os.path.join(work, "after.png"))) > 200, "the broadcast settings are applied")

# -SetEditFieldsOnly puts the paths into a new window's path fields without comparing; Refresh (F5) then
# compares what the fields name.
write(other, "p.txt", "one\ntwo\n")
write(other, "q.txt", "one\nthree\n")
fields = subprocess.run([KONFA, "-SetEditFieldsOnly", "p.txt", "q.txt"], cwd=other, timeout=60,
                        capture_output=True, text=True)
check(fields.returncode == 0, "-SetEditFieldsOnly is carried out (%d %s)" % (fields.returncode, fields.stderr))
time.sleep(1.5)
check(wait_for_title("q.txt", 2) is None, "-SetEditFieldsOnly compares nothing yet")
window = wait_for_title("konfa", 2)
if window is not None:
    x0, y0, x1, y1 = window_box(window)
    field_y = None
    for attempt in range(10):
        field_y = path_field_row(screenshot(os.path.join(work, "fields.png")), (x0, y0, x1, y1))
        if field_y is not None:
            break
        time.sleep(0.5)
    check(field_y is not None, "the new window shows its path fields")
    if field_y is not None:
        xdotool("windowactivate", "--sync", window)
        xdotool("mousemove", str(x0 + (x1 - x0) * 2 // 5), str(field_y), "click", "1")
        time.sleep(0.3)
        xdotool("key", "F5")
        check(wait_for_title("q.txt", 10) is not None and wait_for_title("p.txt", 2) is not None,
              "F5 compares the two paths the switch put into the fields")
    time.sleep(1.0)
    xdotool("key", "ctrl+w")
    time.sleep(1.0)
    check(wait_for_title("q.txt", 1) is None, "Ctrl+W closes that comparison")

# A second instance from another folder hands its paths over and ends; "--" lets a path begin with "-".
second = subprocess.run([KONFA, "x.txt", "--", "-y.txt"], cwd=other, timeout=60, capture_output=True, text=True)
check(second.returncode == 0, "the second konfa ends with success (%d %s)" % (second.returncode, second.stderr))
check(wait_for_title("-y.txt") is not None and wait_for_title("x.txt") is not None,
      "the first instance opened a tab of the second command line's files")
check(first.poll() is None, "the first instance keeps running")

# A folder cannot be shown yet: the running instance says so and the sender ends with failure.
refused = subprocess.run([KONFA, files, files], cwd=other, timeout=60, capture_output=True, text=True)
check(refused.returncode != 0, "a folder comparison is refused with a failure status")
box_shown = False
for attempt in range(100):
    box_shown = len(xdotool("search", "--onlyvisible", "--pid", str(first.pid), "--name", ".").split()) > 1
    if box_shown:
        break
    time.sleep(0.2)
check(box_shown, "the running instance shows the refusal in a message box")
xdotool("key", "Return")
time.sleep(0.5)

# A damaged saved comparison handed over is refused, after the user was told.
write(other, "broken.cmp7", "not a saved comparison\n")
refused = subprocess.Popen([KONFA, "broken.cmp7"], cwd=other)
time.sleep(2.0)
xdotool("key", "Return")
check(refused.wait(60) != 0, "a damaged saved comparison is refused with a failure status")
time.sleep(0.5)

# Three files: a three-way comparison in a new tab.
subprocess.run([KONFA, "a.txt", "b.txt", "c.txt"], cwd=files, timeout=60)
window = wait_for_title("c.txt")
check(window is not None, "konfa a b c opens a three-way comparison")

# Closing with unsaved edits asks: type into the comparison, close it, and the question keeps it open.
time.sleep(1.0)
xdotool("windowactivate", "--sync", window)
x0, y0, x1, y1 = window_box(window)
xdotool("mousemove", str(x0 + (x1 - x0) // 6), str(y0 + 200), "click", "1")
xdotool("type", "zz")
time.sleep(0.5)
screenshot(os.path.join(work, "edited.png"))
xdotool("key", "ctrl+w")
time.sleep(1.5)
screenshot(os.path.join(work, "closing.png"))
check(wait_for_title("c.txt", 3) is not None, "closing a changed comparison asks first (the window stays)")
xdotool("key", "Escape")
time.sleep(0.5)

# Keys merge and save: in the x/y comparison the first change is copied to the right and saved.
xdotool("key", "ctrl+w")  # the three-way window, now that its question was cancelled, asks again
time.sleep(1.0)
xdotool("key", "alt+n")  # do not save
time.sleep(1.0)
window = wait_for_title("-y.txt", 5)
check(window is not None, "the x/y comparison is current after the three-way one closed")
if window is not None:
    x0, y0, x1, y1 = window_box(window)
    xdotool("mousemove", str(x0 + (x1 - x0) // 4), str(y0 + 165), "click", "1")
    time.sleep(0.3)
    xdotool("key", "alt+Right")
    time.sleep(0.5)
    xdotool("key", "ctrl+shift+s")
    time.sleep(1.5)
    with open(os.path.join(other, "-y.txt")) as f:
        saved = f.read()
    check(saved == "first\nsame\n", "Alt+Right copies the change to the right and Save All writes it (%r)" % saved)

    # The text view's dialogs: Ctrl+F finds and closes on a match, Ctrl+G asks for a line.
    def shown_names():
        ids = xdotool("search", "--onlyvisible", "--pid", str(first.pid), "--name", ".").split()
        return [xdotool("getwindowname", i) for i in ids]

    xdotool("mousemove", str(x0 + (x1 - x0) // 4), str(y0 + 165), "click", "1")
    time.sleep(0.3)
    xdotool("key", "ctrl+f")
    time.sleep(1.0)
    check("Find" in shown_names(), "Ctrl+F opens the find dialog (%s)" % shown_names())
    xdotool("type", "same")
    xdotool("key", "Return")
    time.sleep(1.0)
    check("Find" not in shown_names(), "finding a text that is there closes the find dialog")
    xdotool("key", "ctrl+g")
    time.sleep(1.0)
    check("Go to Line" in shown_names(), "Ctrl+G opens the go-to-line dialog (%s)" % shown_names())
    xdotool("key", "Escape")
    time.sleep(0.5)

    # The menus' entries of the view are on: an entry's access key runs it only when it is on.
    for key, title in (("g", "Go to Line"), ("f", "Find")):
        xdotool("key", "alt+e")
        time.sleep(0.8)
        xdotool("key", key)
        time.sleep(1.0)
        check(title in shown_names(), "Edit, then %s opens the %s dialog (%s)" % (key, title, shown_names()))
        xdotool("key", "Escape")
        time.sleep(0.5)
    xdotool("mousemove", str(x0 + (x1 - x0) // 4), str(y0 + 165), "click", "1")
    time.sleep(0.3)
    xdotool("key", "ctrl+Home")
    xdotool("type", "Z")
    time.sleep(0.5)
    xdotool("key", "alt+f")
    time.sleep(0.8)
    xdotool("key", "s")
    time.sleep(1.5)
    with open(os.path.join(other, "x.txt")) as f:
        saved = f.read()
    check(saved == "Zfirst\nsame\n", "File, then Save writes the edited side (%r)" % saved)

# Options-only and automation starts are refused with a message and a failure status.
for switch in ("-Options", "-Embedding"):
    result = subprocess.run([KONFA, switch], timeout=30, capture_output=True, text=True)
    check(result.returncode != 0 and result.stderr != "", "%s is refused with a message" % switch)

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
