#!/usr/bin/python3
"""konfa's own files as a user meets them: run on a private X server and session bus (app/CMakeLists.txt).

files_test.py KONFA: saves the main window's comparisons as one comparison file through the File menu and
its save dialog, checks that the file took the old one's place whole (a new file renamed over it, so a
second name of the old file keeps the old bytes), opens it again from a second command line, and opens
copies whose settings were changed: a program setting is never taken, another setting is asked about."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

from konfa_desktop import popup
from konfa_desktop import (accent_pixels, check, failures, point_at, replace_long_setting, replace_string_setting,
                           visible, wait_until, window_box, windows_named, xdotool)
from konfa_desktop import screenshot as screenshot_to

KONFA = sys.argv[1]


def screenshot(name):
    return screenshot_to(os.path.join(work, name))


def selected_pixels(window):
    """Pixels in the selection colour in the top strip of a dialog: the name field once it has the keys
    shows its name's stem selected."""
    return accent_pixels(screenshot("dialog.png"), window_box(window), 60)



def frames(pid):
    """The main windows with their titles: a menu that is open carries the program's name too, but is far
    narrower."""
    found = {}
    for window in xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", "konfa").split():
        geometry = xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=") for line in geometry.splitlines() if "=" in line)
        if int(values.get("WIDTH", "0")) >= 600:
            found[window] = xdotool("getwindowname", window)
    return found


def frame_count(pid):
    return len(frames(pid))


def menu_command(pid, frame, letter, shows):
    """File menu, then the entry's letter (or keys) once the menu is open, until what the entry shows is
    there."""
    for _ in range(3):
        point_at(frame)
        before = visible(pid)
        xdotool("key", "alt+f")
        # The open menu is a window of its own and holds the keyboard.
        if not wait_until(lambda: visible(pid) - before, 60):
            continue
        xdotool("key", *([letter] if isinstance(letter, str) else letter))
        if wait_until(shows, 60):
            return True
        xdotool("key", "Escape")
        wait_until(lambda: not (visible(pid) - before), 30)
    return False


def save_through_dialog(pid, path, written):
    """Types the file's name into the open save dialog and saves (Replace when it asks first); true once
    the file is written. The dialog starts in konfa's working folder, the folder of the file; only the name
    is typed, as the chooser's completion of typed folders may take keys. Each key waits for the state it
    is meant for: the chooser takes Alt+R for its list of recent files, so a Replace sent before the
    question shows leaves the dialog where no name can be saved."""
    dialogs = windows_named("Save", pid)
    if not dialogs:
        return written()
    dialog = dialogs[0]
    point_at(dialog)
    # The name field has the keys once it shows the proposed name's stem selected.
    if not wait_until(lambda: selected_pixels(dialog) > 100, 120):
        print("     the save dialog's name field never showed its selection", flush=True)
        return written()
    before = visible(pid)
    xdotool("key", "ctrl+a")
    xdotool("type", "--delay", "30", os.path.basename(path))
    xdotool("key", "Return")
    # Either the file is written, or the chooser asks before replacing it: a dialog over it, not a list
    # of completions.
    questions = wait_until(lambda: written() or [w for w in visible(pid) - before if not popup(w)], 120)
    if not written() and questions:
        point_at(questions[0])
        xdotool("key", "alt+r")
    return wait_until(written, 120)


work = tempfile.mkdtemp(prefix="konfa-files-")
os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "config")
os.makedirs(os.environ["XDG_CONFIG_HOME"])
files = os.path.join(work, "files")
os.makedirs(files)
with open(os.path.join(files, "a.txt"), "w") as f:
    f.write("".join("line %d\n" % i for i in range(20)))
with open(os.path.join(files, "b.txt"), "w") as f:
    f.write("".join(("line %d\n" % i) if i % 4 else ("other %d\n" % i) for i in range(20)))

first = subprocess.Popen([KONFA, "a.txt", "b.txt"], cwd=files)
check(wait_until(lambda: windows_named("b.txt", first.pid), 120), "konfa a b opens its window")
# The tutorials of a fresh machine show once; Escape closes them.
check(wait_until(lambda: len(visible(first.pid)) >= 2, 60), "the first start shows the tutorials")
for tutorials in visible(first.pid) - set(windows_named("b.txt", first.pid)):
    point_at(tutorials)
xdotool("key", "Escape")
wait_until(lambda: len(visible(first.pid)) == 1, 60)
frame = windows_named("b.txt", first.pid)[0]

# An older saved file with a second name: renaming a new file over it leaves the second name's bytes.
target = os.path.join(files, "set.cmp7")
with open(target, "wb") as f:
    f.write(b"old contents")
os.link(target, os.path.join(files, "second-name"))
old_inode = os.stat(target).st_ino

# Save All Windows as Compa&rison...
check(menu_command(first.pid, frame, "r", lambda: windows_named("Save", first.pid)),
      "the command shows a save dialog")
# The file exists: the dialog asks before replacing it.
save_through_dialog(first.pid, target, lambda: os.stat(target).st_ino != old_inode)

with open(target, "rb") as f:
    saved = f.read()
with open(os.path.join(files, "second-name"), "rb") as f:
    check(f.read() == b"old contents", "the old file's other name still holds the old bytes (a new file was renamed)")
check(os.stat(target).st_ino != old_inode, "the saved file is a new file in the old one's place")
magic, header_version, flags = struct.unpack_from("<QQQ", saved, 0) if len(saved) >= 24 else (0, 0, 0)
check(magic & 0xFFFFFFFF == 0x4B373030 and flags & 8 == 8 and flags & 3 == 0,
      "the file is a window set archive (flags %#x)" % flags)
check("Konfa.FileComparison".encode("utf-16-le") in saved and "a.txt".encode("utf-16-le") in saved,
      "the file holds the text comparison of a.txt")


def open_in_running(path):
    result = subprocess.run([KONFA, path], cwd=work, timeout=120, capture_output=True, text=True)
    return result.returncode


# Opening the file again from a second command line: the frame holds a window, so a new main window opens
# with the saved comparison, without a question (the settings are the same).
status = open_in_running(target)
check(status == 0, "the second konfa hands the saved file over and ends with success (%d)" % status)
check(wait_until(lambda: len(windows_named("b.txt", first.pid)) == 2, 60),
      "the window set opens in a second main window with its comparison")

# A copy that would run another program: the program setting stays the user's own and nothing is asked.
evil = os.path.join(work, "evil.cmp7")
with open(evil, "wb") as f:
    f.write(replace_string_setting(saved, "RunProgram0", "/tmp/konfa-evil-program"))
check(open_in_running(evil) == 0, "a window set naming another program opens")
check(wait_until(lambda: len(windows_named("b.txt", first.pid)) == 3, 60),
      "it opened in a third main window without asking about settings")

# A copy with another ordinary setting asks whether to take the file's settings; No keeps the user's.
other = os.path.join(work, "other.cmp7")
with open(other, "wb") as f:
    f.write(replace_long_setting(saved, "HideCRLF", 7))
shown = visible(first.pid)
asker = subprocess.Popen([KONFA, other], cwd=work)
# The question comes before the new main window: any window that appears meanwhile is the question.
question = wait_until(lambda: [w for w in visible(first.pid) - shown if not popup(w)], 60) or []
check(len(question) >= 1 and len(windows_named("b.txt", first.pid)) == 3,
      "a window set with other settings asks first (%s)" % [xdotool("getwindowname", w) for w in question])
if question:
    point_at(question[0])
xdotool("key", "alt+n")
check(asker.wait(120) == 0, "after the answer the window set opens")
check(wait_until(lambda: len(windows_named("b.txt", first.pid)) == 4, 60), "its comparison is shown")

# Options: saved through the File menu, changed, and loaded again by name. An ordinary setting is taken;
# a program setting is not.
options = os.path.join(files, "mine.kop7")
frame = windows_named("b.txt", first.pid)[0]
# Save Optio&ns...
check(menu_command(first.pid, frame, "n", lambda: windows_named("Save", first.pid)),
      "Save Options shows a save dialog")
check(save_through_dialog(first.pid, options, lambda: os.path.exists(options)), "the options file is written")
with open(options, "rb") as f:
    written = f.read()
check(len(written) > 24 and struct.unpack_from("<Q", written, 16)[0] & 1 == 1, "it is an options archive")
changed = replace_string_setting(replace_long_setting(replace_long_setting(written, "ShowLineNums", 0),
                                                      "MultipleTopLevelWindows", 1),
                                 "RunProgram1", "/tmp/konfa-evil-options-program")
with open(options, "wb") as f:
    f.write(changed)
check(open_in_running(options) == 0, "an options file handed over by name is loaded")

# A comparison list opens its entries as comparisons in the current main window.
with open(os.path.join(files, "c.txt"), "w") as f:
    f.write("one\ntwo\n")
with open(os.path.join(files, "d.txt"), "w") as f:
    f.write("one\nthree\n")
listing = os.path.join(work, "pairs.LOBREKCOMPARISON")
with open(listing, "w") as f:
    f.write("""<?xml version="1.0"?>
<pairs xmlns:k="urn:ondrix:konfa:comparison-list"><k:comparisons>
  <k:comparison><k:leftLocation>%s</k:leftLocation><k:rightLocation>%s</k:rightLocation></k:comparison>
  <k:comparison><k:leftTitle>nothing</k:leftTitle></k:comparison>
</k:comparisons></pairs>""" % (os.path.join(files, "c.txt"), os.path.join(files, "d.txt")))
check(open_in_running(listing) == 0, "a comparison list handed over by name is opened")
check(bool(wait_until(lambda: windows_named("d.txt", first.pid), 60)), "its comparison of c.txt and d.txt is shown")

# Print setup shows the page setup over the program's printer settings.
frame = windows_named("b.txt", first.pid)[0]
# Print Set&up...
check(menu_command(first.pid, frame, "u", lambda: windows_named("Page Setup", first.pid)),
      "Print Setup shows the page setup")
for page_setup in windows_named("Page Setup", first.pid):
    point_at(page_setup)
xdotool("key", "Escape")
wait_until(lambda: not windows_named("Page Setup", first.pid), 60)

# A new, empty main window from the File menu.
frames_before = frame_count(first.pid)
# New &Window
menu_command(first.pid, frame, "w", lambda: frame_count(first.pid) > frames_before)
frames_after = frame_count(first.pid)
check(frames_after == frames_before + 1, "File, New Window opens another main window (%d, %d)" %
      (frames_before, frames_after))

# With several main windows asked for (the options file set it), a new comparison goes to the empty main
# window; once every main window holds one, it gets a main window of its own.
frame = windows_named("b.txt", first.pid)[0]
titles = frames(first.pid)
point_at(frame)
xdotool("key", "ctrl+n")
# The new comparison shows as a changed title, of the empty main window or of a new one.
wait_until(lambda: frames(first.pid) != titles, 60)
frames_now = frame_count(first.pid)
check(frames_now == frames_after, "a new comparison uses the empty main window (%d, %d)" % (frames_after, frames_now))
point_at(frame)
xdotool("key", "ctrl+n")
frames_last = wait_until(lambda: frame_count(first.pid) > frames_now and frame_count(first.pid), 60) or frames_now
check(frames_last == frames_now + 1, "with every main window busy a new one opens (%d, %d)" % (frames_now, frames_last))

first.terminate()
try:
    status = first.wait(120)
except subprocess.TimeoutExpired:
    first.kill()
    status = None
check(status == 0, "konfa ends cleanly (%s)" % status)
hive = os.path.join(os.environ["XDG_CONFIG_HOME"], "ondrix", "konfa", "user.reg")
with open(hive) as f:
    stored = f.read()
check("konfa-evil-program" not in stored, "the other program was never taken into the settings")
check('value "HideCRLF" dword 7' not in stored, "the refused settings were not taken")
check('value "ShowLineNums" dword 0' in stored, "the options file's ordinary setting was taken")
check("konfa-evil-options-program" not in stored, "the options file's program setting was not taken")

shutil.rmtree(work, ignore_errors=True)
if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("all checks passed")
