#!/usr/bin/python3
"""The launchers as git, Subversion and Mercurial call them, and compare and ccompare on folders, against the
real konfa on a private X server and a private session bus whose service folder starts konfa: repositories are
made at test time, and the test plays the user through konfa's automation (merge, save, close) on the
comparison the launcher opened, or through the keyboard on the folder window.

launchers_vcs_test.py KONFA BINDIR"""

import os
import pty
import select
import subprocess
import sys
import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "app", "tests"))
from konfa_bus import monitor_members, run_on_private_bus  # noqa: E402
from konfa_desktop import check, failures, point_at, wait_until, windows_named, xdotool  # noqa: E402

KONFA = os.path.abspath(sys.argv[1])
BIN = os.path.abspath(sys.argv[2])
NAME = "com.ondrix.konfa"
OBJECTS = "/com/ondrix/konfa/Konfa70/objects/"
P = "com.ondrix.Konfa70."

work = run_on_private_bus(KONFA, "konfa-vcs-")
os.environ["HOME"] = work
os.environ["GIT_CONFIG_NOSYSTEM"] = "1"
os.environ["HGRCPATH"] = ""
os.environ["HGUSER"] = "test <test@example.com>"
window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
seen = set()
asked = []
lock = threading.Lock()


def on_seen(member, arguments):
    with lock:
        asked.append((member, arguments))


# A monitor of the bus sees what the launchers ask and what konfa tells them; the objects of a launcher
# that has ended are gone with it.
monitor = monitor_members(["CompareItemsAsyncCP", "ComparisonComplete", "SetPanelTitles"], on_seen)


def opened(run):
    """The items of the comparisons the run asked for, when konfa told the launcher of each completion."""
    with lock:
        del asked[:]
    result = run()
    deadline = time.time() + 10
    while time.time() < deadline:
        with lock:
            items = [list(args[:2]) + ([args[2]["thirdItem"]] if "thirdItem" in args[2] else [])
                     for member, args in asked if member == "CompareItemsAsyncCP"]
            completed = sum(1 for member, _ in asked if member == "ComparisonComplete")
        if items and completed >= len(items):
            break
        time.sleep(0.05)
    return result, items, completed


def call(path, interface, method, signature=None, *args):
    parameters = GLib.Variant("(" + signature + ")", args) if signature else None
    reply = bus.call_sync(NAME, path, P + interface, method, parameters, None, Gio.DBusCallFlags.NONE, 60000, None)
    value = reply.unpack()
    return value[0] if len(value) == 1 else (value if value else None)


def comparisons():
    """The text comparison objects konfa holds now (for any client), by path."""
    found = []
    for n in range(1, 400):
        path = OBJECTS + str(n)
        try:
            call(path, "IFileComparison", "GetSaveFileName")
            found.append(path)
        except GLib.Error:
            pass
    return found


def new_comparison(seconds=60):
    """The comparison a launcher opened since the last look, once its files are loaded."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        fresh = [path for path in comparisons() if path not in seen]
        for path in fresh:
            try:
                if call(path, "ITextComparison2", "GetNumberOfLines", "n", 0) >= 0:
                    seen.add(path)
                    return path
            except GLib.Error:
                pass
        time.sleep(0.2)
    return None


def save_name(path):
    """The merge's save name, once the launcher has given it (it does after konfa has opened the files)."""
    return wait_until(lambda: call(path, "IFileComparison", "GetSaveFileName"), 30)


def lines(path, side):
    count = call(path, "ITextComparison2", "GetNumberOfLines", "n", side)
    return [call(path, "ITextComparison2", "GetFullLineData", "xn", line, side).rstrip("\r\n") for line in range(count)]


def sh(*args, cwd, env=None, check_status=True, timeout=120):
    result = subprocess.run(args, cwd=cwd, capture_output=True, text=True, env=env, timeout=timeout)
    if check_status and result.returncode != 0:
        print("command failed:", args, result.stdout, result.stderr, flush=True)
    return result


def background(*args, cwd, env=None):
    return subprocess.Popen(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def read(path):
    with open(path) as f:
        return f.read()


# --- Folders through compare and ccompare: opened without waiting, three with titles, and a wait that
# ends when the user closes the folder window (first, while no other window can ask the user anything).
left_folder, right_folder, base_folder = (os.path.join(work, name) for name in ("fold-l", "fold-r", "fold-b"))
for folder, text in ((left_folder, "left\n"), (right_folder, "right\n"), (base_folder, "base\n")):
    os.makedirs(os.path.join(folder, "sub"))
    write(os.path.join(folder, "f.txt"), text)
    write(os.path.join(folder, "sub", "same.txt"), "same\n")
result, items, completed = opened(lambda: sh(os.path.join(BIN, "compare"), "-nowait", "fold-l", "fold-r", cwd=work))
check(result.returncode == 0 and items == [[left_folder, right_folder]] and completed == 1,
      "compare -nowait opens a folder comparison of the two folders, made absolute (%s %s)" % (items, result.stderr))
result, items, completed = opened(lambda: sh(os.path.join(BIN, "ccompare"), "-nowait", "-3", "-title1:Mine-folder",
                                             left_folder, base_folder, right_folder, cwd=work))
check(result.returncode == 0 and items == [[left_folder, base_folder, right_folder]] and completed == 1,
      "ccompare -nowait -3 compares three folders (%s %s)" % (items, result.stderr))
konfa_pid = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "GetConnectionUnixProcessID", GLib.Variant("(s)", (NAME,)), None, Gio.DBusCallFlags.NONE,
                          10000, None).unpack()[0]
check(wait_until(lambda: windows_named("Mine-folder", konfa_pid), 30), "the title given names the first folder")
waiting = background(os.path.join(BIN, "ccompare"), "-wait", base_folder, right_folder, cwd=work)
frame = wait_until(lambda: windows_named(base_folder + " - " + right_folder, konfa_pid), 30)
time.sleep(0.5)
check(frame and waiting.poll() is None, "ccompare -wait shows the folders and waits")
if frame:
    point_at(frame[0])
    xdotool("key", "ctrl+w")
out, err = waiting.communicate(timeout=60)
check(waiting.returncode == 0, "ccompare -wait ends with 0 once the user closed the folder window (%s)" % err)

# --- git: the external diff, difftool and mergetool.
repo = os.path.join(work, "git")
os.makedirs(repo)
sh("git", "init", "-q", "-b", "main", cwd=repo)
sh("git", "config", "user.email", "t@example.com", cwd=repo)
sh("git", "config", "user.name", "t", cwd=repo)
write(os.path.join(repo, "f.txt"), "one\ntwo\nthree\n")
sh("git", "add", ".", cwd=repo)
sh("git", "commit", "-qm", "base", cwd=repo)
write(os.path.join(repo, "f.txt"), "one\nTWO\nthree\n")

env = dict(os.environ, GIT_EXTERNAL_DIFF=os.path.join(BIN, "ondrixgitdiff"))
result, items, completed = opened(lambda: sh("git", "diff", cwd=repo, env=env))
check(result.returncode == 0, "git diff with the external diff ends (%s)" % result.stderr)
check(len(items) == 1 and items[0][1] == os.path.join(repo, "f.txt") and items[0][0].endswith("f.txt")
      and items[0][0] != items[0][1] and completed == 1,
      "git diff: konfa compares the old and the new file, only the 2nd and 5th arguments (%s)" % items)

# Changed files named like switches: git passes their names as its 1st and 5th arguments; each is a file.
named = os.path.join(work, "git-named")
os.makedirs(named)
sh("git", "init", "-q", "-b", "main", cwd=named)
for name in ("-wait", "-title1:PWNED"):
    write(os.path.join(named, name), "old\n")
sh("git", "add", "--", "-wait", "-title1:PWNED", cwd=named)
sh("git", "-c", "user.email=t@example.com", "-c", "user.name=t", "commit", "-qm", "base", cwd=named)
for name in ("-wait", "-title1:PWNED"):
    write(os.path.join(named, name), "new\n")
result, items, completed = opened(lambda: sh("git", "diff", cwd=named, env=env, timeout=60))
check(result.returncode == 0 and "Usage" not in result.stderr, "git diff of files named -wait and -title1:PWNED ends (%s)" % result.stderr)
check(sorted(pair[1] for pair in items) == [os.path.join(named, "-title1:PWNED"), os.path.join(named, "-wait")]
      and all(os.path.basename(old) == os.path.basename(new) and old != new for old, new in items),
      "git diff: each file named like a switch is compared with its old version (%s)" % items)
check(not any(member == "SetPanelTitles" for member, _ in asked), "no file name becomes a panel title")

sh("git", "config", "difftool.konfa.cmd", os.path.join(BIN, "compare") + ' "$LOCAL" "$REMOTE"', cwd=repo)
result, items, completed = opened(lambda: sh("git", "difftool", "-y", "-t", "konfa", cwd=repo))
check(result.returncode == 0, "git difftool ends (%s)" % result.stderr)
check(len(items) == 1 and items[0][1] == os.path.join(repo, "f.txt") and completed == 1,
      "git difftool: konfa compares with the working file (%s)" % items)

sh("git", "commit", "-qam", "upper", cwd=repo)
sh("git", "checkout", "-qb", "other", "HEAD~1", cwd=repo)
write(os.path.join(repo, "f.txt"), "one\ntwo-other\nthree\n")
sh("git", "commit", "-qam", "other", cwd=repo)
sh("git", "checkout", "-q", "main", cwd=repo)
sh("git", "merge", "-q", "other", cwd=repo, check_status=False)
sh("git", "config", "mergetool.konfa.cmd",
   os.path.join(BIN, "ondrixgitmerge") + ' "$REMOTE" "$BASE" "$LOCAL" "$MERGED"', cwd=repo)
sh("git", "config", "mergetool.konfa.trustExitCode", "false", cwd=repo)
sh("git", "config", "mergetool.keepBackup", "false", cwd=repo)
tool = background("git", "mergetool", "-y", "-t", "konfa", cwd=repo)
path = new_comparison()
check(path is not None and lines(path, 1) == ["one", "two", "three"], "git mergetool: the base is in the middle")
if path is not None:
    merged = save_name(path)
    check(merged == os.path.join(repo, "f.txt"), "git mergetool: the merged file is the save name (%s)" % merged)
    call(path, "IFileComparison", "SaveFile", "na{sv}", 0, {"strSaveTo": GLib.Variant("s", merged)})
    call(path, "ICommonUI", "Close")
out, err = tool.communicate(timeout=60)
check(tool.returncode == 0, "git mergetool ends with 0 (%s)" % err)
staged = sh("git", "show", ":f.txt", cwd=repo).stdout
check(staged == "one\ntwo-other\nthree\n", "git stages the file konfa saved (%r)" % staged)

# --- Subversion: diff, update with the diff3 command, resolve with the merge tool.
repository = os.path.join(work, "svnrepo")
sh("svnadmin", "create", repository, cwd=work)
url = "file://" + repository
checkout = os.path.join(work, "svnwc")
other = os.path.join(work, "svnwc2")
sh("svn", "checkout", "-q", url, checkout, cwd=work)
write(os.path.join(checkout, "f.txt"), "one\ntwo\nthree\n")
sh("svn", "add", "-q", "f.txt", cwd=checkout)
sh("svn", "commit", "-qm", "base", cwd=checkout)
sh("svn", "checkout", "-q", url, other, cwd=work)
write(os.path.join(checkout, "f.txt"), "one\ntwo-mine\nthree\n")
result, items, completed = opened(lambda: sh("svn", "diff", "--diff-cmd", os.path.join(BIN, "ondrixsvndiff"), cwd=checkout))
check(result.returncode == 0, "svn diff --diff-cmd ends (%s)" % result.stderr)
check(len(items) == 1 and items[0][1] == os.path.join(checkout, "f.txt") and ".svn/pristine/" in items[0][0] and completed == 1,
      "svn diff: konfa compares the pristine and the working file (%s)" % items)

write(os.path.join(other, "f.txt"), "one\ntwo-theirs\nthree\n")
sh("svn", "commit", "-qm", "theirs", cwd=other)
diff3 = os.path.join(BIN, "ondrixsvndiff3")
update = background("svn", "update", "--diff3-cmd", diff3, "--accept", "postpone", cwd=checkout)
path = new_comparison()
if path is not None:
    merged = save_name(path)
    write(merged, "one\ntwo-both\nthree\n")
    call(path, "ICommonUI", "Close")
out, err = update.communicate(timeout=60)
check(update.returncode == 0 and read(os.path.join(checkout, "f.txt")) == "one\ntwo-both\nthree\n",
      "svn update --diff3-cmd: the saved bytes become the working file (%r %r)" % (read(os.path.join(checkout, "f.txt")), err))

sh("svn", "commit", "-qm", "both", cwd=checkout)
sh("svn", "update", "-q", cwd=other)
write(os.path.join(other, "f.txt"), "one\ntwo-other\nthree\n")
sh("svn", "commit", "-qm", "again", cwd=other)
write(os.path.join(checkout, "f.txt"), "one\ntwo-local\nthree\n")
update = background("svn", "update", "--diff3-cmd", diff3, "--accept", "postpone", cwd=checkout)
path = new_comparison()
if path is not None:
    call(path, "ICommonUI", "Close")
out, err = update.communicate(timeout=60)
check(update.returncode != 0 and read(os.path.join(checkout, "f.txt")) == "one\ntwo-local\nthree\n",
      "svn update --diff3-cmd closed without saving: svn reports an error and the file is unchanged (%r)" % err)

# svn resolve, interactive as svn always is here: (l) launches the merge tool, whose saved merge svn takes
# once (r) marks the conflict resolved.
mine_copy = os.path.join(work, "svnwc3")
theirs_copy = os.path.join(work, "svnwc4")
for copy in (mine_copy, theirs_copy):
    sh("svn", "checkout", "-q", url, copy, cwd=work)
write(os.path.join(theirs_copy, "f.txt"), "one\ntwo-theirs-again\nthree\n")
sh("svn", "commit", "-qm", "theirs again", cwd=theirs_copy)
write(os.path.join(mine_copy, "f.txt"), "one\ntwo-mine-again\nthree\n")
sh("svn", "update", "-q", "--accept", "postpone", cwd=mine_copy, check_status=False)
check(sh("svn", "status", "f.txt", cwd=mine_copy).stdout.startswith("C"), "svn update left a conflict to resolve")
terminal, terminal_child = pty.openpty()
resolve = subprocess.Popen(["svn", "resolve", "--config-option",
                            "config:helpers:merge-tool-cmd=" + os.path.join(BIN, "ondrixsvnmerge"), "f.txt"],
                           cwd=mine_copy, stdin=terminal_child, stdout=terminal_child, stderr=terminal_child)
os.close(terminal_child)
said = [b""]


def read_until(text, seconds=60):
    """What svn wrote on its terminal, once the text is among it (or the limit has passed)."""
    deadline = time.time() + seconds
    while text not in said[0] and time.time() < deadline:
        ready, _, _ = select.select([terminal], [], [], 0.5)
        if ready:
            try:
                said[0] += os.read(terminal, 4096)
            except OSError:
                break
    return text in said[0]


check(read_until(b"Select:"), "svn resolve asks what to do (%r)" % said[0][-200:])
os.write(terminal, b"l\n")
path = new_comparison()
check(path is not None and lines(path, 0) == ["one", "two-theirs-again", "three"] and
      lines(path, 2) == ["one", "two-mine-again", "three"], "svn resolve launches the merge tool: theirs, the "
      "common ancestor in the middle, mine")
if path is not None:
    merged = save_name(path)
    check(merged == os.path.join(mine_copy, "f.txt"), "the working file is the merge's save name (%s)" % merged)
    call(path, "ITextComparison2", "SetFileContent", "ns", 1, "one\ntwo-resolved\nthree\n")
    call(path, "IFileComparison", "SaveFile", "na{sv}", 1, {"strSaveTo": GLib.Variant("s", merged)})
    call(path, "ICommonUI", "Close")
said[0] = b""
check(read_until(b"(r)"), "after the merge tool svn offers to mark the conflict resolved (%r)" % said[0][-200:])
os.write(terminal, b"r\n")
check(read_until(b"marked as resolved"), "svn marks it resolved (%r)" % said[0][-200:])
resolve.wait(60)
os.close(terminal)
check(resolve.returncode == 0 and read(os.path.join(mine_copy, "f.txt")) == "one\ntwo-resolved\nthree\n" and
      not sh("svn", "status", "-q", "f.txt", cwd=mine_copy).stdout.startswith("C"),
      "svn resolve takes the merge konfa saved (%r)" % read(os.path.join(mine_copy, "f.txt")))

# --- Mercurial: extdiff per file.
hg = os.path.join(work, "hg")
os.makedirs(hg)
sh("hg", "init", cwd=hg)
write(os.path.join(hg, "f.txt"), "one\ntwo\n")
sh("hg", "add", "-q", "f.txt", cwd=hg)
sh("hg", "commit", "-qm", "base", cwd=hg)
write(os.path.join(hg, "f.txt"), "one\nTWO-hg\n")
result, items, completed = opened(lambda: sh("hg", "--config", "extensions.extdiff=", "extdiff", "--per-file", "-p",
                                             os.path.join(BIN, "compare"), cwd=hg, check_status=False))
check(result.returncode in (0, 1) and completed == 1, "hg extdiff ends (%d %s %s)" % (result.returncode, result.stdout, result.stderr))
check(len(items) == 1 and items[0][1] == os.path.join(hg, "f.txt"), "hg extdiff: konfa compares with the working file (%s)" % items)

# --- Perforce's layouts (p4 is not in Debian): P4DIFF file1 file2, P4MERGE base theirs yours merged.
p4 = os.path.join(work, "p4")
os.makedirs(p4)
for name, text in (("base", "a\nb\nc\nd\ne\n"), ("theirs", "a\nB\nc\nd\ne\n"), ("yours", "a\nb\nc\nD\ne\n")):
    write(os.path.join(p4, name), text)
diff = background(os.path.join(BIN, "ondrixp4diff"), "base", "yours", cwd=p4)
path = new_comparison()
shown = lines(path, 1) if path is not None else None
time.sleep(0.5)
check(diff.poll() is None, "ondrixp4diff waits for the window")
if path is not None:
    call(path, "ICommonUI", "Close")
diff.communicate(timeout=60)
check(diff.returncode == 0 and shown == ["a", "b", "c", "D", "e"], "ondrixp4diff compares the two files and ends when the window closes")
merge = background(os.path.join(BIN, "ondrixp4winmrg"), "base", "theirs", "yours", "merged", cwd=p4)
path = new_comparison()
if path is not None:
    check(lines(path, 0) == ["a", "B", "c", "d", "e"] and lines(path, 1) == ["a", "b", "c", "d", "e"], "ondrixp4winmrg: theirs, then the base in the middle")
    check(call(path, "IFileComparison", "ThreeWayMerge") == 0, "a clean merge")
    call(path, "IFileComparison", "SaveFile", "na{sv}", 1, {"strSaveTo": GLib.Variant("s", save_name(path))})
    call(path, "ICommonUI", "Close")
merge.communicate(timeout=60)
check(merge.returncode == 0 and read(os.path.join(p4, "merged")) == "a\nB\nc\nD\ne\n", "ondrixp4winmrg: the saved merge")

window_manager.terminate()
print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
