#!/usr/bin/python3
"""Help > Dump Application State of the running program on a private X server (app/CMakeLists.txt).

state_dump_test.py KONFA: Cancel on the question changes nothing and shows nothing more; OK and a name in
the save dialog write the dump of the running program (every thread with its frames, the requesting one
first, and the modules) into that file, thank the user and close the program as Exit does: with a side
changed, the close asks about it first, and Cancel there keeps the program running."""

import os
import subprocess
import sys
import tempfile

from konfa_desktop import popup
from konfa_desktop import (accent_pixels, check, screenshot, failures, point_at, private_settings, visible, wait_until, window_box, windows_named,
                           xdotool)

KONFA = sys.argv[1]



def new_dialogs(pid, before):
    return [w for w in visible(pid) - before if not popup(w)]


def dump_command(pid, frame):
    """Help menu, then its Dump entry, until the question shows; the question's window."""
    for _ in range(3):
        point_at(frame)
        before = visible(pid)
        xdotool("key", "alt+h")
        if not wait_until(lambda: visible(pid) - before, 60):
            continue
        xdotool("key", "d")
        question = wait_until(lambda: new_dialogs(pid, before), 60)
        if question:
            return question[0]
        xdotool("key", "Escape")
        wait_until(lambda: not (visible(pid) - before), 30)
    return None


def answer(window, key):
    point_at(window)
    xdotool("key", key)
    return wait_until(lambda: window not in visible(konfa.pid), 60)


work = tempfile.mkdtemp(prefix="konfa-state-")
private_settings(work)
os.environ["XDG_CACHE_HOME"] = os.path.join(work, "cache")
files = os.path.join(work, "files")
os.makedirs(files)
with open(os.path.join(files, "a.txt"), "w") as f:
    f.write("".join("line %d\n" % i for i in range(20)))
with open(os.path.join(files, "b.txt"), "w") as f:
    f.write("".join(("line %d\n" % i) if i % 4 else ("other %d\n" % i) for i in range(20)))
target = os.path.join(files, "state.dmp")

konfa = subprocess.Popen([KONFA, "a.txt", "b.txt"], cwd=files)
frames = wait_until(lambda: windows_named("b.txt", konfa.pid), 120)
check(frames, "konfa a b opens its window")
frame = frames[0]

# The window comes up small and then takes its stored size.
wait_until(lambda: window_box(frame)[2] - window_box(frame)[0] > 600, 60)

# Cancel on the question: nothing more shows, nothing is written.
question = dump_command(konfa.pid, frame)
check(question is not None, "Help > Dump Application State asks first")
if question:
    before = visible(konfa.pid) - {question}
    check(answer(question, "Escape"), "Cancel closes the question")
    check(not new_dialogs(konfa.pid, before), "after Cancel nothing else shows")
check(konfa.poll() is None and not os.path.exists(target), "after Cancel the program runs and wrote nothing")

# A changed side: the close that follows the dump asks about it.
x0, y0, x1, y1 = window_box(frame)
xdotool("mousemove", str(x0 + (x1 - x0) // 6), str(y0 + 200), "click", "1")
xdotool("type", "zz")

def dump_to(target, unsaved_key):
    """The command through to the question about the changed side, answered with the key."""
    question = dump_command(konfa.pid, frame)
    if not question:
        return
    before = visible(konfa.pid)
    point_at(question)
    xdotool("key", "Return")
    save = wait_until(lambda: windows_named("Dump Application State", konfa.pid), 60)
    check(save, "OK shows the save dialog")
    if save:
        # The name field has the keys once it shows the proposed name's stem selected; the dialog starts
        # in the program's working folder, so only the name is typed (the chooser's completion of typed
        # folders may take keys).
        point_at(save[0])
        wait_until(lambda: accent_pixels(screenshot(os.path.join(work, "save.png")), window_box(save[0]), 60) > 100,
                   120)
        xdotool("key", "ctrl+a")
        xdotool("type", "--delay", "30", os.path.basename(target))
        xdotool("key", "Return")
    check(wait_until(lambda: os.path.exists(target) and os.path.getsize(target) > 0, 120), "the dump is written")
    thanks = wait_until(lambda: [w for w in new_dialogs(konfa.pid, before) if w not in save], 60)
    check(thanks, "the program thanks the user")
    if thanks:
        answer(thanks[0], "Return")
    unsaved = wait_until(lambda: windows_named("Save Changes", konfa.pid), 60)
    check(unsaved, "closing asks about the changed side")
    if unsaved:
        point_at(unsaved[0])
        xdotool("key", unsaved_key)


dump_to(target, "Escape")
check(wait_until(lambda: not windows_named("Save Changes", konfa.pid), 30) and frame in visible(konfa.pid) and
      konfa.poll() is None, "Cancel on the question about the changed side keeps the program running")

with open(target, errors="replace") as f:
    text = f.read() if os.path.exists(target) else ""
check(text.startswith("konfa crash dump 1\n") and "reason application state\n" in text, "the dump's header")
requested = text.find(" requested\n")
first = text[requested:text.find("\nthread ", requested)] if requested >= 0 else ""
check("CKonfaApp::OnDumpApplicationState" in first, "the requesting thread's frames name the command")
check(text.count("\nthread ") >= 2 and "\nmodule " in text, "every thread and the modules are in the dump")
check(os.stat(target).st_mode & 0o077 == 0 if os.path.exists(target) else False, "only the user may read it")
crash = os.path.join(work, "cache", "ondrix", "konfa", "crash")
check(not os.path.exists(crash) or not os.listdir(crash), "nothing is left in the crash folder")

# Again, and the changed side is not saved: the program ends as after Exit.
dump_to(os.path.join(files, "again.dmp"), "alt+n")
try:
    code = konfa.wait(60)
except subprocess.TimeoutExpired:
    konfa.kill()
    code = None
check(code == 0, "the close after the dump ends the program normally (%s)" % code)
if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
