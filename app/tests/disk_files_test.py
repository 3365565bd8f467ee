#!/usr/bin/python3
"""konfa and the files it compares, as a user meets them: run on a private X server with a window manager
and a private session bus (app/CMakeLists.txt).

disk_files_test.py KONFA: saves over a file another program changed (konfa asks, and the other program's
line stays unless the user chooses to write over it), comes back to the window after a file changed
(konfa asks and reads it again), compares two files that are not there (the status bar says so), reads a
Windows-1252 file while UTF-8 is the default (its accented letters and copyright sign read as they were
written, and a save keeps its bytes), and is handed a pair of shared libraries (compared as binary files). The
status bar is read back with tesseract."""

import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

from konfa_desktop import check, coloured_rows, failures, private_settings, visible, wait_until, window_box, xdotool
from konfa_desktop import screenshot as screenshot_to

KONFA = sys.argv[1]


def titled(part, pid):
    for window in visible(pid):
        if part in xdotool("getwindowname", window):
            return window
    return None


def screenshot(name):
    return screenshot_to(os.path.join(work, name))


def status_text(window, name):
    """The status bar's text: the bottom row of the main window, enlarged and read by tesseract."""
    x0, y0, x1, y1 = window_box(window)
    image = screenshot(name + ".png")
    bottom = min(y1, image.height)  # the window may reach below the screen
    image = image.crop((x0, bottom - 30, min(x1, image.width), bottom))
    image = image.resize((image.width * 3, image.height * 3), Image.LANCZOS)
    crop = os.path.join(work, name + "-status.png")
    image.save(crop)
    result = subprocess.run(["tesseract", crop, "-", "--psm", "7"], capture_output=True, text=True, timeout=300,
                            env=dict(os.environ, OMP_THREAD_LIMIT="1"))
    return result.stdout.strip()


def text_drawn(window):
    """True once the panels show text: some dark pixels in their area."""
    image = screenshot("drawn.png")
    left, top, right, bottom = panels_box(window)
    pixels = image.load()
    return any(max(pixels[x, y]) < 90 for y in range(top, bottom, 2) for x in range(left, right, 2))


def panels_box(window):
    """The panels' area: below the bars and path fields, above the status bar, left of the overview."""
    x0, y0, x1, y1 = window_box(window)
    return (x0 + 30, y0 + 160, x1 - 40, y1 - 60)


def read(name):
    with open(os.path.join(files, name), "rb") as f:
        return f.read()


def write(name, data):
    with open(os.path.join(files, name), "wb") as f:
        f.write(data)


def dialog_of(pid, main_windows):
    """A window of konfa's that is not one of its main windows: the question it asks, titled "konfa"."""
    for window in visible(pid) - main_windows:
        if xdotool("getwindowname", window) == "konfa":
            return window
    return None


def answer(pid, main_windows, key, what):
    dialog = wait_until(lambda: dialog_of(pid, main_windows))
    check(dialog is not None, what)
    if dialog is None:
        return False
    xdotool("windowactivate", "--sync", dialog)
    xdotool("key", key)
    closed = wait_until(lambda: dialog_of(pid, main_windows) is None, 20)
    check(closed, "the question closes on " + key)
    if not closed:
        screenshot("stuck-%d.png" % len(failures))
        print("     windows: %r" % [xdotool("getwindowname", w) for w in visible(pid)], flush=True)
    return True


def click_panel(window, side):
    x0, y0, x1, y1 = panels_box(window)
    x = x0 + (x1 - x0) * (1 if side == 0 else 3) // 4
    xdotool("windowactivate", "--sync", window)
    xdotool("mousemove", str(x), str((y0 + y1) // 2), "click", "1")


work = tempfile.mkdtemp(prefix="konfa-disk-")
print("files and pictures in " + work, flush=True)
private_settings(work)
files = os.path.join(work, "files")
os.makedirs(files)
# UTF-8 is the default encoding; the language is English, whose files of old are Windows-1252.
os.environ["LANG"] = "C.UTF-8"
os.environ.pop("LC_ALL", None)
os.environ.pop("LC_CTYPE", None)

window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

# Saving over a file another program changed.
write("a.txt", b"one\ntwo\nthree\n")
write("b.txt", b"one\nTWO\nthree\n")
first = subprocess.Popen([KONFA, "a.txt", "b.txt"], cwd=files)
window = wait_until(lambda: titled("b.txt", first.pid))
check(window is not None, "konfa a.txt b.txt opens its window")
if window is None:
    first.kill()
    window_manager.kill()
    sys.exit(1)
# The window comes up small and then takes its stored size: the panels are clicked once it has.
check(wait_until(lambda: window_box(window)[2] - window_box(window)[0] >= 800 and text_drawn(window)),
      "the window takes its full size and shows the files")
mains = visible(first.pid)
click_panel(window, 1)
xdotool("key", "ctrl+Home")
xdotool("type", "X")
with open(os.path.join(files, "b.txt"), "ab") as f:
    f.write(b"appended by another program\n")
xdotool("key", "ctrl+s")
answer(first.pid, mains, "Escape", "saving over b.txt changed on disk asks first")
check(read("b.txt") == b"one\nTWO\nthree\nappended by another program\n",
      "a cancelled save keeps the other program's line (%r)" % read("b.txt"))
xdotool("windowactivate", "--sync", window)
xdotool("key", "ctrl+s")
answer(first.pid, mains, "Return", "saving again asks again; Yes is the default")
check(wait_until(lambda: read("b.txt") == b"Xone\nTWO\nthree\n", 10),
      "choosing to write over it saves the text shown (%r)" % read("b.txt"))
xdotool("windowactivate", "--sync", window)
xdotool("key", "ctrl+w")
wait_until(lambda: titled("b.txt", first.pid) is None, 10)

# Coming back to the window after another program changed a file: konfa asks and reads it again.
write("p.txt", b"same\nsame\n")
write("q.txt", b"same\nsame\n")
subprocess.run([KONFA, "p.txt", "q.txt"], cwd=files, timeout=60)
window = wait_until(lambda: titled("q.txt", first.pid))
check(window is not None, "a second konfa p.txt q.txt opens a tab in the running one")
mains = visible(first.pid)
wait_until(lambda: text_drawn(window))
check(coloured_rows(screenshot("same.png"), panels_box(window)) == 0, "two equal files show no change")
# Another program's window takes the activation while that program changes q.txt.
other = subprocess.Popen(["xmessage", "-name", "other", "another program"])
other_window = wait_until(lambda: xdotool("search", "--onlyvisible", "--name", "^other$").split())
check(bool(other_window), "another program's window shows")
if other_window:
    xdotool("windowactivate", "--sync", other_window[0])
check(wait_until(lambda: xdotool("getactivewindow") != window, 10), "konfa's window is not the active one")
mains = visible(first.pid)
write("q.txt", b"same\nchanged by another program\n")
xdotool("windowactivate", "--sync", window)
answer(first.pid, mains, "Return", "activating the window after q.txt changed asks whether to read it again")
check(wait_until(lambda: coloured_rows(screenshot("reloaded.png"), panels_box(window)) > 0, 10),
      "the changed file was read again: the window shows the change")
other.kill()
xdotool("windowactivate", "--sync", window)
xdotool("key", "ctrl+w")
wait_until(lambda: titled("q.txt", first.pid) is None, 10)

# Two files that are not there: the status bar names the error, not a finished comparison.
subprocess.run([KONFA, "nowhere.txt", "absent.txt"], cwd=files, timeout=60)
window = wait_until(lambda: titled("absent.txt", first.pid))
check(window is not None, "konfa nowhere.txt absent.txt opens a tab")
if window is not None:
    status = ""
    for attempt in range(5):
        status = status_text(window, "missing%d" % attempt)
        if "nowhere" in status and "comparison failed" in status:
            break
    check("Failed to open" in status and "nowhere.txt" in status,
          "the status bar names the file that could not be opened (%r)" % status)
    check("comparison failed" in status, "the summary says the comparison failed (%r)" % status)
    check("finished" not in status and "No differences" not in status,
          "the status bar does not call the comparison finished (%r)" % status)
    xdotool("windowactivate", "--sync", window)
    xdotool("key", "ctrl+w")
    wait_until(lambda: titled("absent.txt", first.pid) is None, 10)

# A Windows-1252 file beside its UTF-8 twin: read right, they are the same text; a save keeps its bytes.
text = "\u00a9 2024 Caf\u00e9 cr\u00e8me\nna\u00efve\n"
write("western.txt", text.encode("cp1252"))
write("twin.txt", text.encode("utf-8"))
subprocess.run([KONFA, "western.txt", "twin.txt"], cwd=files, timeout=60)
window = wait_until(lambda: titled("twin.txt", first.pid))
check(window is not None, "konfa western.txt twin.txt opens a tab")
if window is not None:
    wait_until(lambda: text_drawn(window))
    x0, y0, x1, y1 = panels_box(window)
    # The right panel: the left one carries the note that the file was read as Windows-1252.
    check(coloured_rows(screenshot("western.png"), ((x0 + x1) // 2 + 20, y0, x1, y1)) == 0,
          "the 1252 file reads as its UTF-8 twin: \u00a9 and \u00e9 are shown as themselves")
    click_panel(window, 0)
    xdotool("key", "ctrl+End")
    xdotool("type", "ok")
    xdotool("key", "ctrl+s")
    expected = text[:-1].encode("cp1252") + b"ok\n"
    check(wait_until(lambda: read("western.txt") == expected, 10),
          "the saved 1252 file keeps every byte it was read with (%r)" % read("western.txt"))
    xdotool("key", "ctrl+w")
    wait_until(lambda: titled("twin.txt", first.pid) is None, 10)

# Two shared libraries are not text: the pair goes to the binary comparison window.
shutil.copyfile("/bin/true", os.path.join(files, "liba.so"))
shutil.copyfile("/bin/false", os.path.join(files, "libb.so"))
mains = visible(first.pid)
libraries = subprocess.Popen([KONFA, "liba.so", "libb.so"], cwd=files, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
status = libraries.wait(60)
check(status == 0, "the library pair is handed over with success (%s %r)" % (status, libraries.stderr.read()))
check(wait_until(lambda: titled("libb.so", first.pid), 60) is not None,
      "the two libraries are compared in a window of the running instance")
check(dialog_of(first.pid, mains) is None, "no refusal is shown")

first.terminate()
try:
    first.wait(20)
except subprocess.TimeoutExpired:
    first.kill()
window_manager.kill()

if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("all checks passed")
