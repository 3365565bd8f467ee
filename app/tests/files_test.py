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
import time

KONFA = sys.argv[1]
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30).stdout.strip()


def windows_named(part, pid):
    found = []
    for window in xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", ".").split():
        if part in xdotool("getwindowname", window):
            found.append(window)
    return found


def wait_until(condition, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    return condition()


def visible(pid):
    return set(xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", ".").split())


def frame_count(pid):
    """The main windows: a menu that is open carries the program's name too, but is far narrower."""
    count = 0
    for window in xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", "konfa").split():
        geometry = xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=") for line in geometry.splitlines() if "=" in line)
        if int(values.get("WIDTH", "0")) >= 600:
            count += 1
    return count


def menu_command(pid, frame, letter, shows):
    """File menu, then the entry's letter, until what the entry shows is there (the menu may be slow to
    open)."""
    for _ in range(4):
        xdotool("windowactivate", "--sync", frame)
        xdotool("key", "alt+f")
        time.sleep(1.0)
        xdotool("key", letter)
        if wait_until(shows, 10):
            return True
        xdotool("key", "Escape")
        xdotool("key", "Escape")
    return False


def save_through_dialog(pid, path, written):
    """Types the file's name into the open save dialog until the file is written (Replace when it asks
    first). The dialog starts in konfa's working folder, the folder of the file; only the name is typed, as
    the chooser's completion of typed folders may take keys. The dialog may take a while to take keys;
    while it stays open, the name is typed again."""
    deadline = time.time() + 60
    while time.time() < deadline:
        if not windows_named("Save", pid):
            return written()
        time.sleep(1.5)
        xdotool("key", "ctrl+a")
        xdotool("type", "--delay", "30", os.path.basename(path))
        xdotool("key", "Return")
        for _ in range(6):
            time.sleep(1.0)
            if written():
                return True
            xdotool("key", "alt+r")
    return written()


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
check(wait_until(lambda: windows_named("b.txt", first.pid)), "konfa a b opens its window")
# The tutorials of a fresh machine show once; Escape closes them.
check(wait_until(lambda: len(visible(first.pid)) >= 2, 30), "the first start shows the tutorials")
xdotool("key", "Escape")
wait_until(lambda: len(visible(first.pid)) == 1, 10)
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


def utf16(text):
    return text.encode("utf-16-le")


def replace_string_setting(data, name, value):
    """The archive with the string setting's stored value replaced (version, 64-bit length, UTF-16)."""
    key = struct.pack("<QQ", 1, len(name)) + utf16(name)
    at = data.index(key) + len(key)
    _, length = struct.unpack_from("<QQ", data, at)
    end = at + 16 + 2 * length
    return data[:at] + struct.pack("<QQ", 1, len(value)) + utf16(value) + data[end:]


def replace_long_setting(data, name, value):
    key = struct.pack("<QQ", 1, len(name)) + utf16(name)
    at = data.index(key) + len(key)
    return data[:at] + struct.pack("<Q", value) + data[at + 8:]


def open_in_running(path):
    result = subprocess.run([KONFA, path], cwd=work, timeout=60, capture_output=True, text=True)
    return result.returncode


# Opening the file again from a second command line: the frame holds a window, so a new main window opens
# with the saved comparison, without a question (the settings are the same).
status = open_in_running(target)
check(status == 0, "the second konfa hands the saved file over and ends with success (%d)" % status)
check(wait_until(lambda: len(windows_named("b.txt", first.pid)) == 2, 30),
      "the window set opens in a second main window with its comparison")

# A copy that would run another program: the program setting stays the user's own and nothing is asked.
evil = os.path.join(work, "evil.cmp7")
with open(evil, "wb") as f:
    f.write(replace_string_setting(saved, "RunProgram0", "/tmp/konfa-evil-program"))
check(open_in_running(evil) == 0, "a window set naming another program opens")
check(wait_until(lambda: len(windows_named("b.txt", first.pid)) == 3, 30),
      "it opened in a third main window without asking about settings")

# A copy with another ordinary setting asks whether to take the file's settings; No keeps the user's.
other = os.path.join(work, "other.cmp7")
with open(other, "wb") as f:
    f.write(replace_long_setting(saved, "HideCRLF", 7))
shown = visible(first.pid)
asker = subprocess.Popen([KONFA, other], cwd=work)
# The question comes before the new main window: any window that appears meanwhile is the question.
question = wait_until(lambda: visible(first.pid) - shown, 30) or set()
time.sleep(1.0)
check(len(question) >= 1 and len(windows_named("b.txt", first.pid)) == 3,
      "a window set with other settings asks first (%s)" % [xdotool("getwindowname", w) for w in question])
xdotool("key", "alt+n")
check(asker.wait(60) == 0, "after the answer the window set opens")
check(wait_until(lambda: len(windows_named("b.txt", first.pid)) == 4, 15), "its comparison is shown")

# Options: saved through the File menu, changed, and loaded again by name. An ordinary setting is taken;
# a program setting is not.
options = os.path.join(files, "mine.kop7")
frame = windows_named("b.txt", first.pid)[0]
# Save Opt&ions...
check(menu_command(first.pid, frame, "i", lambda: windows_named("Save", first.pid)),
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
check(bool(wait_until(lambda: windows_named("d.txt", first.pid), 30)), "its comparison of c.txt and d.txt is shown")

# Print setup shows the page setup over the program's printer settings.
frame = windows_named("b.txt", first.pid)[0]
# Print Set&up...
check(menu_command(first.pid, frame, "u", lambda: windows_named("Page Setup", first.pid)),
      "Print Setup shows the page setup")
xdotool("key", "Escape")
wait_until(lambda: not windows_named("Page Setup", first.pid), 10)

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
xdotool("windowactivate", "--sync", frame)
xdotool("key", "ctrl+n")
time.sleep(3.0)
frames_now = frame_count(first.pid)
check(frames_now == frames_after, "a new comparison uses the empty main window (%d, %d)" % (frames_after, frames_now))
xdotool("windowactivate", "--sync", frame)
xdotool("key", "ctrl+n")
frames_last = wait_until(lambda: frame_count(first.pid) > frames_now and frame_count(first.pid), 20) or frames_now
check(frames_last == frames_now + 1, "with every main window busy a new one opens (%d, %d)" % (frames_now, frames_last))

first.terminate()
try:
    status = first.wait(20)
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
