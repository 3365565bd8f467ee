#!/usr/bin/python3
"""git's merge tool as the user finishes it: ondrixgitmerge REMOTE BASE LOCAL MERGED opens the real konfa on a
private X server and session bus, the user merges into the base with the keys and then leaves the window by
closing it and answering the question, by Save All, by closing it after the comparison was told through
automation to save on closing, or by quitting konfa. The merge must be in MERGED, byte
for byte what `git merge-file -p` makes of the same files, and BASE (git's copy of the ancestor) must be as
git wrote it.

launchers_merge_close_test.py KONFA BINDIR"""

import os
import subprocess
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "app", "tests"))
from konfa_bus import run_on_private_bus  # noqa: E402
from konfa_desktop import (answer_dialog, check, failures, take_keyboard, visible, wait_until,  # noqa: E402
                           window_text_showing, windows_named, xdotool)

KONFA = os.path.abspath(sys.argv[1])
BIN = os.path.abspath(sys.argv[2])
NAME = "com.ondrix.konfa"
OBJECTS = "/com/ondrix/konfa/Konfa70/objects/"
P = "com.ondrix.Konfa70."

work = run_on_private_bus(KONFA, "konfa-merge-close-")
os.environ["HOME"] = work
window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

BASE = "int f(void)\n{\n  if (a)\n    b();\n  return 0;\n}\n\nint h(void)\n{\n  return 1;\n}\n"
REMOTE = BASE.replace("int f(void)", "int g(void)")
LOCAL = BASE.replace("  return 1;", "  return 2;")


def call(path, interface, method, signature=None, *args):
    parameters = GLib.Variant("(" + signature + ")", args) if signature else None
    reply = bus.call_sync(NAME, path, P + interface, method, parameters, None, Gio.DBusCallFlags.NONE, 60000, None)
    value = reply.unpack()
    return value[0] if len(value) == 1 else (value if value else None)


def konfa_pid():
    try:
        return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetConnectionUnixProcessID", GLib.Variant("(s)", (NAME,)), None,
                             Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
    except GLib.Error:
        return None


def comparison_saving_to(merged):
    """The text comparison object whose save name the launcher set to the merged file, once it has."""
    for n in range(1, 400):
        path = OBJECTS + str(n)
        try:
            if call(path, "IFileComparison", "GetSaveFileName") == merged:
                return path
        except GLib.Error:
            pass
    return None


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def read(path):
    with open(path) as f:
        return f.read()


def git_merge(folder):
    """What git makes of the three files: LOCAL is the current side, REMOTE the other."""
    for name, text in (("local", LOCAL), ("base", BASE), ("remote", REMOTE)):
        write(os.path.join(folder, name), text)
    result = subprocess.run(["git", "merge-file", "-p", "local", "base", "remote"], cwd=folder,
                            capture_output=True, text=True, timeout=60)
    check(result.returncode == 0, "git merges the three files without a conflict (%d)" % result.returncode)
    return result.stdout


oracle = os.path.join(work, "oracle")
os.makedirs(oracle)
expected = git_merge(oracle)
check("int g(void)" in expected and "return 2;" in expected, "the merge holds both sides' edits")


def run_launcher(case, leave):
    """Starts ondrixgitmerge on fresh files as git names them, merges with Ctrl+M, then leave(frame, pid,
    merged) ends the work; returns (base, merged, exit code)."""
    folder = os.path.join(work, case)
    os.makedirs(folder)
    remote, base, local = (os.path.join(folder, "f_%s_4242.c" % kind) for kind in ("REMOTE", "BASE", "LOCAL"))
    merged = os.path.join(folder, "merge-result.c")
    write(remote, REMOTE)
    write(base, BASE)
    write(local, LOCAL)
    # git leaves its conflicted form in the merged file before the tool runs.
    write(merged, "<<<<<<< conflicted\n")
    launcher = subprocess.Popen([os.path.join(BIN, "ondrixgitmerge"), remote, base, local, merged], cwd=folder,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    path = wait_until(lambda: comparison_saving_to(merged), 90)
    check(path is not None, "%s: the launcher names the merged file as the comparison's save name" % case)
    pid = konfa_pid()
    frame = wait_until(lambda: pid and windows_named("Local: " + local, pid), 60)
    check(bool(frame), "%s: konfa shows the three files" % case)
    if path is not None and frame:
        frame = frame[0]
        take_keyboard(frame)
        xdotool("key", "ctrl+m")
        merged_in_window = wait_until(lambda: call(path, "ITextComparison2", "GetFileContent", "n", 1) == expected, 60)
        check(merged_in_window, "%s: Ctrl+M merges both sides into the base in the window" % case)
        leave(case, frame, pid, merged)
    try:
        out, err = launcher.communicate(timeout=90)
    except subprocess.TimeoutExpired:
        launcher.kill()
        out, err = launcher.communicate()
    return read(base), read(merged), launcher.returncode, err


def close_and_save(case, frame, pid, merged):
    before = visible(pid)
    take_keyboard(frame)
    xdotool("key", "ctrl+w")
    question = wait_until(lambda: [w for w in windows_named("Save", pid) if w not in before], 60)
    check(bool(question), "%s: closing the merged window asks first" % case)
    if question:
        text = "".join(window_text_showing(question[0], os.path.join(work, case + "-question.png"),
                                           os.path.basename(merged)).split())
        check(os.path.basename(merged) in text,
              "%s: the question names the merged file (%r)" % (case, text[-200:]))
        check(answer_dialog(pid, question[0], "Return"), "%s: Save answers the question" % case)


def save_all_then_close(case, frame, pid, merged):
    take_keyboard(frame)
    xdotool("key", "ctrl+shift+s")
    check(wait_until(lambda: read(merged) == expected, 60), "%s: Save All writes the merged file" % case)
    take_keyboard(frame)
    xdotool("key", "ctrl+w")
    check(wait_until(lambda: not windows_named("Local: ", pid), 60) and not windows_named("Save", pid),
          "%s: after Save All the window closes without a question" % case)


def auto_save_on_close(case, frame, pid, merged):
    path = comparison_saving_to(merged)
    call(path, "IFileComparison", "SetAutoSaveOnClose", "b", True)
    take_keyboard(frame)
    xdotool("key", "ctrl+w")
    check(wait_until(lambda: not windows_named("Local: ", pid), 60) and not windows_named("Save", pid),
          "%s: with automatic saving asked for, the window closes without a question" % case)


def quit_and_save(case, frame, pid, merged):
    before = visible(pid)
    take_keyboard(frame)
    xdotool("key", "ctrl+q")
    question = wait_until(lambda: [w for w in windows_named("Save", pid) if w not in before], 60)
    check(bool(question), "%s: quitting konfa with the merge unsaved asks first" % case)
    if question:
        check(answer_dialog(pid, question[0], "Return"), "%s: Save answers the question" % case)
        # konfa writes its settings into the work folder as it ends: the script ends after it.
        check(wait_until(lambda: ended(pid), 120), "%s: konfa ends once the merge is saved" % case)


def ended(pid):
    """Whether the process is gone (or a zombie its parent, the bus, has not reaped yet)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def merge_and_leave(case, leave):
    base, merged, code, err = run_launcher(case, leave)
    check(merged == expected, "%s: the merge is written into the merged file, as git merges it (%r)" % (case, merged))
    check(base == BASE, "%s: git's copy of the ancestor is left as it was (%r)" % (case, base))
    check(code == 0, "%s: the launcher ends with 0 (%s %s)" % (case, code, err))


def leave_with_conflicts():
    """A merge that leaves conflicts: the message and automation give one count, each conflict once however
    many lines it holds; leaving without saving keeps the merged file as git left it."""
    folder = os.path.join(work, "conflicts")
    os.makedirs(folder)
    remote, base, local = (os.path.join(folder, "g_%s_77.c" % kind) for kind in ("REMOTE", "BASE", "LOCAL"))
    merged = os.path.join(folder, "g.c")
    write(base, "a\nb\nc\nd\ne\nf\ng\n")
    write(remote, "a\nB1\nB2\nB3\nc\nd\ne\nF\ng\n")
    write(local, "a\nb-local\nc\nd\ne\nf-local\ng\n")
    write(merged, "<<<<<<< conflicted\n")
    launcher = subprocess.Popen([os.path.join(BIN, "ondrixgitmerge"), remote, base, local, merged], cwd=folder,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    path = wait_until(lambda: comparison_saving_to(merged), 90)
    pid = konfa_pid()
    frame = wait_until(lambda: pid and windows_named("Local: " + local, pid), 60)
    check(path is not None and bool(frame), "conflicts: konfa shows the three files")
    if path is not None and frame:
        before = visible(pid)
        take_keyboard(frame[0])
        xdotool("key", "ctrl+m")
        message = wait_until(lambda: [w for w in visible(pid) if w not in before], 60)
        check(bool(message), "conflicts: the merge says that conflicts remain")
        if message:
            text = window_text_showing(message[0], os.path.join(work, "conflicts-message.png"),
                                       "2 conflicts remain")
            check("2 conflicts remain" in text, "conflicts: the message counts two conflicts (%r)" % text)
            answer_dialog(pid, message[0], "Return")
        counts = [call(path, "IFileComparison", "GetUnresolvedConflicts", "n", side) for side in (0, 1, 2)]
        check(counts == [2, 2, 2] and call(path, "IFileComparison", "GetAllUnresolvedConflicts") == 2,
              "conflicts: automation counts two conflicts on every side and in all (%s)" % counts)
        before = visible(pid)
        take_keyboard(frame[0])
        xdotool("key", "ctrl+w")
        question = wait_until(lambda: [w for w in windows_named("Save", pid) if w not in before], 60)
        check(bool(question) and answer_dialog(pid, question[0], "n"), "conflicts: Don't Save closes the window")
    try:
        out, err = launcher.communicate(timeout=90)
    except subprocess.TimeoutExpired:
        launcher.kill()
        out, err = launcher.communicate()
    check(launcher.returncode == 0 and read(merged) == "<<<<<<< conflicted\n" and read(base) == "a\nb\nc\nd\ne\nf\ng\n",
          "conflicts: nothing is written when the user does not save (%s %r)" % (launcher.returncode, read(merged)))


for case, leave in (("close", close_and_save), ("save-all", save_all_then_close), ("auto-save", auto_save_on_close)):
    merge_and_leave(case, leave)
leave_with_conflicts()
# Last, as konfa ends with it.
merge_and_leave("quit", quit_and_save)

window_manager.terminate()
window_manager.wait(30)
print("%d failures" % len(failures), flush=True)
sys.exit(1 if failures else 0)
