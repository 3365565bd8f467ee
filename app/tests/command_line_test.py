#!/usr/bin/python3
"""konfa's command lines and its open dialog as a user meets them: run on a private X server and session bus
(see app/CMakeLists.txt).

command_line_test.py KONFA: Ctrl+O opens a file into the focused side through the open dialog; two or three
folders handed to the running instance open a folder comparison there (a file among them makes the scan
ask); archive locations, also relative ones, open; more than three paths and a start without a display are
refused with messages that name what was wrong."""

import os
import subprocess
import sys
import tempfile
import time

from konfa_desktop import (answer_file_chooser, check, failures, point_at, screenshot, visible, wait_until,
                           window_box, windows_named, xdotool)
from konfa_desktop import coloured_rows as changed_rows

KONFA = sys.argv[1]


def names(pid):
    return [xdotool("getwindowname", window) for window in visible(pid)]


work = tempfile.mkdtemp(prefix="konfa-command-line-")
os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "config")
os.makedirs(os.environ["XDG_CONFIG_HOME"])
files = os.path.join(work, "files")
os.makedirs(os.path.join(files, "src"))
for folder in ("one", "two", "three"):
    os.makedirs(os.path.join(work, folder))


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


write(os.path.join(files, "a.txt"), "alpha\nsame\n")
write(os.path.join(files, "b.txt"), "beta\nsame\n")
write(os.path.join(files, "c.txt"), "gamma\nsame\n")
write(os.path.join(files, "src", "m.txt"), "in x\n")
subprocess.run(["zip", "-q", "../x.zip", "m.txt"], cwd=os.path.join(files, "src"), check=True, timeout=30)
write(os.path.join(files, "src", "m.txt"), "in y\n")
subprocess.run(["zip", "-q", "../y.zip", "m.txt"], cwd=os.path.join(files, "src"), check=True, timeout=30)

first = subprocess.Popen([KONFA, "a.txt", "b.txt"], cwd=files)
check(wait_until(lambda: windows_named("b.txt", first.pid), 120), "konfa a b opens its window")
# The tutorials of a fresh machine show once; Escape closes them.
check(wait_until(lambda: len(visible(first.pid)) >= 2), "the first start shows the tutorials")
xdotool("key", "Escape")
check(wait_until(lambda: len(visible(first.pid)) == 1, 20), "Escape closes the tutorials")
# The window list may miss a window while another one goes away: the frame is looked up until it is found.
frame = wait_until(lambda: windows_named("b.txt", first.pid))[0]

# Ctrl+O in the left side: the open dialog of the first file, in the folder of that file; the file typed
# there replaces the left side.
x0, y0, x1, y1 = window_box(frame)


def c_is_compared():
    return [n for n in names(first.pid) if "c.txt" in n and "b.txt" in n]


# The chooser may be slow to take keys (under the sanitizers): the name is typed once it has the keyboard,
# and again while it stays; a try whose keys went astray is made again.
dialog_shown = False
for attempt in range(3):
    xdotool("windowactivate", "--sync", frame)
    xdotool("mousemove", str(x0 + (x1 - x0) // 4), str(y0 + 200), "click", "1")
    xdotool("key", "ctrl+o")
    choosers = wait_until(lambda: windows_named("Open the First File", first.pid), 60)
    if not choosers:
        continue
    dialog_shown = True
    answer_file_chooser(first.pid, choosers[0], os.path.join(files, "c.txt"))
    if wait_until(c_is_compared, 60):
        break
    settle = 1.5 + 2 * attempt
    # The dialog's Location button, at its lower left, leads to the location dialog instead, where the
    # path is typed into a plain field.
    dialogs = windows_named("Open the First File", first.pid)
    if dialogs:
        left, top, right, bottom = window_box(dialogs[0])
        xdotool("mousemove", str(left + 154), str(bottom - 29), "click", "1")
        location = wait_until(lambda: [w for w in visible(first.pid) if w != frame and
                                       "Open the First File" not in xdotool("getwindowname", w)], 20)
        if location:
            xdotool("windowactivate", "--sync", location[0])
            time.sleep(settle)
            xdotool("key", "ctrl+a")
            xdotool("type", "--delay", "50", os.path.join(files, "c.txt"))
            time.sleep(settle)
            xdotool("key", "Return")
            if wait_until(c_is_compared, 20):
                break
    # Keys that went astray: a message about what was typed is closed, then the dialog.
    for window in visible(first.pid):
        if xdotool("getwindowname", window) == "konfa":
            xdotool("windowactivate", "--sync", window)
            xdotool("key", "Return")
            time.sleep(1.0)
    if windows_named("Open the First File", first.pid):
        xdotool("windowactivate", "--sync", windows_named("Open the First File", first.pid)[0])
        xdotool("key", "Escape")
        wait_until(lambda: not windows_named("Open the First File", first.pid), 10)
check(dialog_shown, "Ctrl+O shows the open dialog of the focused first side (%s)" % names(first.pid))
check(c_is_compared(), "the chosen file is compared with the right side (%s)" % names(first.pid))


def refused_in_window(arguments, cwd, what, mentions=()):
    """A command line the running instance refuses: the sender fails with the message, and the running
    instance shows it in a message box over its window, which Return closes."""
    before = visible(first.pid)
    result = subprocess.run([KONFA, *arguments], cwd=cwd, timeout=60, capture_output=True, text=True)
    check(result.returncode != 0, "%s is refused with a failure status (%d)" % (what, result.returncode))
    for mention in mentions:
        check(mention in result.stderr, "the refusal of %s names %s (%r)" % (what, mention, result.stderr))
    boxes = wait_until(lambda: visible(first.pid) - before)
    check(boxes, "the running instance shows the refusal of %s in a message box (%s)" % (what, names(first.pid)))
    if boxes:
        # Once: a second Return after the box closed would go to the comparison.
        point_at(sorted(boxes)[0])
        xdotool("key", "Return")
        check(wait_until(lambda: not (visible(first.pid) & boxes)), "Return closes the message box")


def boxes_of(pid, before):
    return [window for window in visible(pid) - before if xdotool("getwindowname", window) == "konfa"]


def opened_as_folders(arguments, what, asks=False):
    """Folders handed over: the running instance shows them in a folder comparison tab, titled with their
    ends (long paths are shortened from the middle); a side that is no folder makes the scan ask, and the
    questions and reports it brings are closed."""
    before = visible(first.pid)
    result = subprocess.run([KONFA, *arguments], cwd=work, timeout=60, capture_output=True, text=True)
    check(result.returncode == 0, "%s is carried out (%d %r)" % (what, result.returncode, result.stderr))
    ends = [os.sep + os.path.basename(argument) for argument in arguments]
    shown = wait_until(lambda: [w for w in visible(first.pid) if xdotool("getwindowname", w).endswith(" - konfa")
                                and all(end in xdotool("getwindowname", w) for end in ends)], 30)
    check(bool(shown), "the running instance shows %s in a folder comparison (%s)" % (what, names(first.pid)))
    if asks:
        check(bool(wait_until(lambda: boxes_of(first.pid, before), 30)),
              "the scan of %s asks about the side it cannot list" % what)
        for _ in range(3):
            boxes = wait_until(lambda: boxes_of(first.pid, before), 5)
            if not boxes:
                break
            point_at(boxes[0])
            xdotool("key", "Escape")
            # The question has no Escape button (Yes, Yes to All, No): its No stops the scan.
            if wait_until(lambda: boxes[0] not in visible(first.pid), 10) is not True:
                xdotool("key", "alt+n")
                wait_until(lambda: boxes[0] not in visible(first.pid), 10)
        check(not boxes_of(first.pid, before), "Escape and No answer the scan's questions and reports")


one, two, three = (os.path.join(work, name) for name in ("one", "two", "three"))
opened_as_folders([one, two], "a folder pair")
opened_as_folders([one, two, three], "three folders")
opened_as_folders([one, os.path.join(files, "a.txt")], "a folder and a file", asks=True)

# Archive locations handed over: the explicit form with a relative archive, and a relative path through an
# archive file; both open a comparison of the two members.
result = subprocess.run([KONFA, "archive:(x.zip)/m.txt", "y.zip/m.txt"], cwd=files, timeout=60,
                        capture_output=True, text=True)
check(result.returncode == 0, "archive locations are carried out (%d %s)" % (result.returncode, result.stderr))
# The title shortens long paths from the middle but keeps their beginning; the members were read when the
# differing line shows in colour on both sides and no side shows the warning sign of a failed read.
compared = wait_until(lambda: [w for w in visible(first.pid)
                               if xdotool("getwindowname", w).startswith("archive:(")
                               and "x.zip)/m.txt" in xdotool("getwindowname", w)
                               and "y.zip/m.txt" in xdotool("getwindowname", w)], 20)
check(compared, "the members of the two archives are compared (%s)" % names(first.pid))


def warning_signs(image, box):
    left, top, right, bottom = box
    pixels = image.load()
    return sum(1 for y in range(top, min(bottom, image.size[1])) for x in range(left, min(right, image.size[0]), 2)
               if pixels[x, y][0] > 220 and pixels[x, y][1] > 170 and pixels[x, y][2] < 100)


if compared:
    x0, y0, x1, y1 = window_box(compared[0])
    middle = (x0 + x1) // 2

    def both_sides_read():
        image = screenshot(os.path.join(work, "archives.png"))
        panes = (x0, y0 + 140, x1, y1)
        return (changed_rows(image, (x0, y0 + 140, middle - 40, y1)) > 0 and
                changed_rows(image, (middle + 40, y0 + 140, x1, y1)) > 0 and warning_signs(image, panes) == 0)

    check(wait_until(both_sides_read, 20), "both members were read: their differing line shows on both sides")

# File names that are not UTF-8 (Latin-1 here) are kept byte for byte: handed to the running instance,
# both files are read and compared, and the toolkit warns of nothing.
latin = [os.path.join(os.fsencode(files), b"caf\xe9 %s.txt" % side) for side in (b"left", b"right")]
for path, text in zip(latin, (b"caf\xe9 one\nsame\n", b"caf\xe9 two\nsame\n")):
    with open(path, "wb") as f:
        f.write(text)
result = subprocess.run([os.fsencode(KONFA)] + latin, cwd=files, timeout=60, capture_output=True)
check(result.returncode == 0 and b"Unicode" not in result.stderr,
      "names that are not UTF-8 are carried out (%d %r)" % (result.returncode, result.stderr))
latin_window = wait_until(lambda: [w for w in visible(first.pid) if "left.txt" in xdotool("getwindowname", w)
                                   and "right.txt" in xdotool("getwindowname", w)], 20)
check(latin_window, "the files with names that are not UTF-8 are compared (%s)" % names(first.pid))
if latin_window:
    x0, y0, x1, y1 = window_box(latin_window[0])
    middle = (x0 + x1) // 2

    def latin_sides_read():
        image = screenshot(os.path.join(work, "latin-names.png"))
        return (changed_rows(image, (x0, y0 + 140, middle - 40, y1)) > 0 and
                changed_rows(image, (middle + 40, y0 + 140, x1, y1)) > 0 and
                warning_signs(image, (x0, y0 + 140, x1, y1)) == 0)

    check(wait_until(latin_sides_read, 20), "both files with names that are not UTF-8 were read")

# More than three paths: refused by the sender, naming the first one too many; nothing shows.
before = len(visible(first.pid))
result = subprocess.run([KONFA, "a.txt", "b.txt", "c.txt", "fourth.txt"], cwd=files, timeout=60,
                        capture_output=True, text=True)
check(result.returncode != 0 and "fourth.txt" in result.stderr,
      "four paths are refused naming the fourth (%d %r)" % (result.returncode, result.stderr))
time.sleep(1.0)
check(len(visible(first.pid)) == before, "the running instance was not asked")

# Without a display the program says so.
environment = dict(os.environ)
environment.pop("DISPLAY", None)
environment.pop("WAYLAND_DISPLAY", None)
result = subprocess.run([KONFA, "a.txt", "b.txt"], cwd=files, env=environment, timeout=60, capture_output=True,
                        text=True)
check(result.returncode == 1 and "no display could be opened" in result.stderr,
      "a start without a display says so (%d %r)" % (result.returncode, result.stderr))
# The usage needs no display: printed on standard output, and nothing starts.
result = subprocess.run([KONFA, "--help"], cwd=files, env=environment, timeout=60, capture_output=True,
                        text=True)
check(result.returncode == 0 and result.stdout.startswith("usage: konfa ") and "-Options" in result.stdout
      and result.stderr == "", "konfa --help prints the usage (%d %r %r)" % (result.returncode, result.stdout,
                                                                          result.stderr))
result = subprocess.run([KONFA, "-nosuch"], cwd=files, timeout=60, capture_output=True, text=True)
check(result.returncode != 0 and "konfa --help" in result.stderr,
      "an unknown switch points to the usage (%d %r)" % (result.returncode, result.stderr))

first.terminate()
try:
    status = first.wait(20)
except subprocess.TimeoutExpired:
    first.kill()
    status = None
check(status == 0, "the first instance ends cleanly on a request to end (%s)" % status)

if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("all checks passed")
