#!/usr/bin/python3
"""konfa's automation as its clients meet it: a python3-gi client on a private session bus whose service
folder names konfa, against the real program on a private X server with a window manager.

automation_test.py KONFA [SCREENSHOTS]: the bus starts konfa -Embedding for the first call, which shows no
window; text comparisons from disk agree with GNU diff line by line; sides edited and saved are byte-exact;
a clean three-way merge equals git merge-file, also with edits of white space and line endings the
options hide, and a conflict git finds is left and counted; errors carry their names and codes; the events arrive once
and in order; the interfaces equal interfaces/*.xml; a released client ends the program; a SIGKILLed
client's windows close, GiveUserControl keeps them; a forwarded command line shows the hidden window; a
second -Embedding start ends at once and -skipclassobjectinit exports nothing; a maximised window comes
back to its normal state through Maximized false, Restore and the place and size members."""

import os
import re
import shutil
import signal
import subprocess
import sys
import time
import zlib

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "app", "tests"))
from konfa_bus import run_on_private_bus  # noqa: E402
from konfa_desktop import check, failures, point_at, visible, wait_until, windows_named, xdotool  # noqa

KONFA = os.path.abspath(sys.argv[1])
SHOTS = sys.argv[2] if len(sys.argv) > 2 else ""
if SHOTS:
    os.makedirs(SHOTS, exist_ok=True)
INTERFACES = os.path.join(HERE, "..", "..", "interfaces")
NAME = "com.ondrix.konfa"
ROOT = "/com/ondrix/konfa/Konfa70"
P = "com.ondrix.Konfa70."

# The bus of the test: the session configuration plus a service folder that starts konfa -Embedding.
work = run_on_private_bus(KONFA, "konfa-automation-")
files = os.path.join(work, "files")
os.makedirs(files)


def write(name, data):
    path = os.path.join(files, name)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    return path


window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
events = []


def on_signal(connection, sender, path, interface, member, parameters):
    events.append((path, member, tuple(parameters.unpack())))


bus.signal_subscribe(None, P + "ComparisonEvents", None, None, None, Gio.DBusSignalFlags.NONE, on_signal)


def pump():
    """Runs what the main context has, so the signals that arrived reach on_signal."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def call(path, interface, method, signature=None, *args, dest=NAME, timeout=120000):
    parameters = GLib.Variant("(" + signature + ")", args) if signature else None
    reply = bus.call_sync(dest, path, P + interface, method, parameters, None, Gio.DBusCallFlags.NONE,
                          timeout, None)
    value = reply.unpack()
    return value[0] if len(value) == 1 else (value if value else None)


def error_of(path, interface, method, signature=None, *args):
    try:
        call(path, interface, method, signature, *args)
    except GLib.Error as error:
        name = Gio.DBusError.get_remote_error(error)
        message = error.message
        if message.startswith("GDBus.Error:" + (name or "") + ": "):
            message = message[len("GDBus.Error:" + name + ": "):]
        return name, message
    return None, None


def owner_pid():
    """The process that owns konfa's name, or None: an owner on its way out can lose the name at any moment."""
    try:
        reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "GetConnectionUnixProcessID", GLib.Variant("(s)", (NAME,)), None,
                              Gio.DBusCallFlags.NONE, 10000, None)
    except GLib.Error:
        return None
    return reply.unpack()[0]


def name_owned():
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "NameHasOwner", GLib.Variant("(s)", (NAME,)), None, Gio.DBusCallFlags.NONE, 10000, None)
    return reply.unpack()[0]


def alive(pid):
    try:
        os.kill(pid, 0)
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split()[2] != "Z"
    except (OSError, FileNotFoundError):
        return False


def v(value):
    return GLib.Variant("s", value) if isinstance(value, str) else value


NO_OPTIONS = {}

# --- Activation: the first call starts konfa -Embedding, which shows nothing.
application = call(ROOT, "ClassObjects", "CreateApplication")
pid = owner_pid()
check(application.startswith(ROOT + "/objects/"), "CreateApplication returns an object path")
with open("/proc/%d/cmdline" % pid, "rb") as f:
    check(f.read().split(b"\0")[1] == b"-Embedding", "the bus started konfa -Embedding")
check(call(application, "IApplication5", "GetVersion") == "7.0.4988", "Version is 7.0.4988")
check(not call(application, "ICommonUI", "GetVisible"), "the started program keeps its main window hidden")
time.sleep(0)
check(not visible(pid), "no window of the started program is on the screen")

# --- Interfaces equal the descriptions in interfaces/.
def described():
    interfaces = {}
    for name in sorted(os.listdir(INTERFACES)):
        if name.startswith("com.ondrix.Konfa70.") and name.endswith(".xml"):
            with open(os.path.join(INTERFACES, name)) as f:
                for info in Gio.DBusNodeInfo.new_for_xml(f.read()).interfaces:
                    interfaces.setdefault(info.name, info)
    return interfaces


def shape(info):
    return (sorted((m.name, [(a.signature, a.name) for a in m.in_args], [(a.signature, a.name) for a in m.out_args])
                   for m in info.methods),
            sorted((s.name, [(a.signature, a.name) for a in s.args]) for s in info.signals))


def introspected(path):
    text = subprocess.run(["gdbus", "introspect", "--session", "--dest", NAME, "--object-path", path, "--xml"],
                          capture_output=True, text=True, timeout=60).stdout
    return {i.name: i for i in Gio.DBusNodeInfo.new_for_xml(text).interfaces if i.name.startswith(P)}


descriptions = described()


def check_introspection(path, what):
    served = introspected(path)
    check(served and all(shape(info) == shape(descriptions[name]) for name, info in served.items()),
          "gdbus introspect of the %s equals interfaces/*.xml (%s)" % (what, ", ".join(sorted(served))))
    return served


check_introspection(ROOT, "class objects")
check(set(check_introspection(application, "application")) ==
      {P + "Object", P + "ICommonUI", P + "IApplication5", P + "IUriInformation", P + "IWindowHandle"},
      "the application serves its five interfaces")

# --- URI answers.
check(call(application, "IUriInformation", "IsRealFolderUri", "s", files) is True, "IsRealFolderUri of a folder")
check(call(application, "IUriInformation", "IsRealFolderUri", "s", files + "/none") is False,
      "IsRealFolderUri of a missing folder is false")
check(call(application, "IUriInformation", "IsWin32FileSystemUri", "s", "/tmp/x") is True, "a local path is plain")
check(call(application, "IUriInformation", "IsWin32FileSystemUri", "s", "ARCHIVE:/tmp/x.zip") is False,
      "an archive path is not plain")

# --- Two files compared synchronously agree with GNU diff.
left_lines = ["line %d\n" % i for i in range(40)]
right_lines = list(left_lines)
right_lines[3] = "changed 3\n"
del right_lines[10:12]
right_lines[20:20] = ["new a\n", "new b\n"]
right_lines[30] = "changed 30\r\n"
a = write("a.txt", "".join(left_lines))
b = write("b.txt", "".join(right_lines))
comparison = call(application, "IApplication5", "CompareItems", "vva{sv}", v(a), v(b), NO_OPTIONS)
pump()
heard = wait_until(lambda: (pump(), [e[1:] for e in events if e[0] == comparison])[1], 10)
check(heard == [("ComparisonComplete", (0, 1))], "a synchronous CompareItems fired ComparisonComplete(0, 1) (%s)" % heard)
check(set(check_introspection(comparison, "text comparison")) ==
      {P + "Object", P + "ICommonUI", P + "IComparison", P + "IFileComparison", P + "ITextComparison2"},
      "the text comparison serves its interfaces")
check(call(comparison, "IFileComparison", "GetComparisonResult", "a{sv}", NO_OPTIONS) == 1, "the files differ")
check(call(comparison, "IFileComparison", "GetComparisonError", "a{sv}", NO_OPTIONS) == 0 and
      call(comparison, "IFileComparison", "GetErrorInfo", "n", -1) == "", "two files read without errors")
check(call(comparison, "IComparison", "GetViewType") == 1, "two files show two panels")

diff = subprocess.run(["diff", a, b], capture_output=True, text=True).stdout
expected = []
for match in re.finditer(r"^(\d+)(?:,(\d+))?([acd])(\d+)(?:,(\d+))?$", diff, re.M):
    l1, l2, kind, r1, r2 = match.groups()
    l1, r1 = int(l1), int(r1)
    l2 = int(l2) if l2 else l1
    r2 = int(r2) if r2 else r1
    if kind == "a":
        expected.append((1, l1, 0, r1 - 1, r2 - r1 + 1))
    elif kind == "d":
        expected.append((2, l1 - 1, l2 - l1 + 1, r1, 0))
    else:
        expected.append((3, l1 - 1, l2 - l1 + 1, r1 - 1, r2 - r1 + 1))
count = call(comparison, "IFileComparison", "GetNumberOfChanges", "a{sv}", NO_OPTIONS)
found = []
for index in range(count):
    style = call(comparison, "ITextComparison2", "GetChangeType", "xa{sv}", index, NO_OPTIONS)
    if style == 0:
        continue
    found.append((style,) + tuple(call(comparison, "ITextComparison2", method, "xna{sv}", index, side, NO_OPTIONS)
                                  for side in (0, 1) for method in ("GetChangeStartLine", "GetChangeLength")))
check(found == expected, "the changes equal GNU diff's (%s against %s)" % (found, expected))
check(call(comparison, "IFileComparison", "GetNumberOfChanges", "a{sv}", {"nFilePair": v("x")}) == -1,
      "a pair that is no number gives -1 changes")
check(call(comparison, "IFileComparison", "GetNumberOfChanges", "a{sv}", {"nFilePair": GLib.Variant("i", 0)}) ==
      count, "pair 0 given equals pair 0 omitted")
check(call(comparison, "ITextComparison2", "GetChangeStartLine", "xna{sv}", 0, 2, NO_OPTIONS) == -1,
      "side 2 of a pair gives -1")
check(call(comparison, "ITextComparison2", "GetNumberOfLines", "n", 0) == 40 and
      call(comparison, "ITextComparison2", "GetNumberOfLines", "n", 1) == 40, "each file has its 40 lines")
check(call(comparison, "ITextComparison2", "GetLineData", "xn", 30, 1) == "changed 30" and
      call(comparison, "ITextComparison2", "GetFullLineData", "xn", 30, 1) == "changed 30\r\n" and
      call(comparison, "ITextComparison2", "GetFullLineLength", "xn", 30, 1) ==
      call(comparison, "ITextComparison2", "GetLineLength", "xn", 30, 1) + 2, "a CR LF line and its ending")
check(call(comparison, "ITextComparison2", "GetLineData", "xn", 99, 1) == "", "a line past the end is empty")
check(call(comparison, "ITextComparison2", "GetFileContent", "n", 1) == "".join(right_lines),
      "FileContent is the file's text")

# --- A file name that is no UTF-8 travels as its bytes.
odd_name = os.path.join(files.encode(), b"caf\xff.txt")
with open(odd_name, "wb") as f:
    f.write(b"one\ntwo\n")
odd = call(application, "IApplication5", "CompareItems", "vva{sv}", GLib.Variant("ay", odd_name), v(a),
           NO_OPTIONS)
check(call(odd, "ITextComparison2", "GetFileContent", "n", 0) == "one\ntwo\n" and
      call(odd, "IFileComparison", "GetComparisonError", "a{sv}", NO_OPTIONS) == 0,
      "a file named with a byte that is no UTF-8 is read through its bytes")
call(odd, "Object", "Release")

# --- Errors carry their names and codes.
name, message = error_of(comparison, "ITextComparison2", "GetFileContent", "n", 3)
check(name == "com.ondrix.konfa.Error.E_INVALIDARG" and message.startswith("0x80070057"),
      "FileContent of file 3 is E_INVALIDARG (%s: %s)" % (name, message))
busctl = subprocess.run(["busctl", "--user", "call", NAME, comparison, P + "ITextComparison2", "GetFileContent",
                         "n", "3"], capture_output=True, text=True, timeout=60)
check(busctl.returncode != 0 and "0x80070057" in busctl.stderr, "busctl sees the error (%s)" % busctl.stderr.strip())

# --- Caret lines, editing and saving byte-exact.
call(comparison, "ITextComparison2", "SetLineNumber", "nx", 0, 1000)
check(call(comparison, "ITextComparison2", "GetLineNumber", "n", 0) == 39, "a line past the end puts the caret last")
call(comparison, "ITextComparison2", "SetLineNumber", "nx", 0, -5)
check(call(comparison, "ITextComparison2", "GetLineNumber", "n", 0) == 0, "a negative line puts it first")
edited = "edited\r\nby the client\nwithout ending"
call(comparison, "ITextComparison2", "SetFileContent", "ns", 0, edited)
check(call(comparison, "IFileComparison", "GetModified", "n", 0) is True, "the edited side is modified")
out = os.path.join(files, "saved.txt")
call(comparison, "IFileComparison", "SaveFile", "na{sv}", 0, {"strSaveTo": v(out)})
with open(out, "rb") as f:
    check(f.read() == edited.encode(), "SaveFile writes the edited text byte for byte")
call(comparison, "IFileComparison", "SetReadOnly", "nb", 0, True)
check(call(comparison, "IFileComparison", "GetReadOnly", "n", 0) is True, "ReadOnly reads back")
name, _ = error_of(comparison, "ITextComparison2", "SetFileContent", "ns", 0, "x")
check(name == "com.ondrix.konfa.Error.E_ACCESSDENIED", "a read-only side refuses FileContent (%s)" % name)

# --- Close: the events once and in order; the hidden view still answers.
del events[:]
call(comparison, "ICommonUI", "Close")
pump()
check(wait_until(lambda: (pump(), [e[1] for e in events if e[0] == comparison])[1], 10) == ["Close", "Closed"],
      "Close fires Close then Closed, once each")
check(call(comparison, "ICommonUI", "GetVisible") is False, "a closed comparison is out of sight")
check(call(comparison, "ITextComparison2", "GetNumberOfLines", "n", 1) == 40, "its hidden view still answers")
call(comparison, "Object", "Release")

# --- Three-way merge: clean merges equal git merge-file; the panel titles show.
base = write("base.txt", "".join("row %d\n" % i for i in range(30)))
mine = write("mine.txt", "".join(("mine %d\n" if i == 5 else "row %d\n") % i for i in range(30)))
theirs = write("theirs.txt", "".join(("theirs %d\n" if i == 22 else "row %d\n") % i for i in range(30)))
merge = call(application, "IApplication5", "GetTextComparison")
call(merge, "IComparison", "Compare", "vva{sv}", v(mine), v(base), {"strThirdFile": v(theirs)})
check(call(merge, "IComparison", "GetViewType") == 2, "three files show three panels")
conflicts = call(merge, "IFileComparison", "ThreeWayMerge")
expected_merge = subprocess.run(["git", "merge-file", "-p", mine, base, theirs], capture_output=True).stdout
check(conflicts == 0 and call(merge, "ITextComparison2", "GetFileContent", "n", 1).encode() == expected_merge,
      "a clean three-way merge equals git merge-file")
call(merge, "IComparison", "SetPanelTitles", "vva{sv}", v("Mine"), v("Common base"), {"strThird": v("Theirs")})
call(application, "ICommonUI", "SetVisible", "b", True)
frame = wait_until(lambda: windows_named("konfa", pid), 30)
check(frame, "Visible shows the main window")
call(merge, "ICommonUI", "SetActive", "b", True)
if SHOTS and frame:
    time.sleep(1)
    subprocess.run(["import", "-window", frame[0], os.path.join(SHOTS, "automation-titles-scale%s.png" %
                                                                os.environ.get("GDK_SCALE", "1"))], timeout=60)
call(application, "ICommonUI", "SetLeft", "i", 50)
check(wait_until(lambda: abs(call(application, "ICommonUI", "GetLeft") - 50) <= 12, 10), "Left moves the window")


# --- A maximised window comes back to its normal state through each way a client has: Maximized false,
# Restore and a new place, on the application and on a comparison; the window manager says so too.
def maximised_on_screen():
    state = subprocess.run(["xprop", "-id", frame[0], "_NET_WM_STATE"], capture_output=True, text=True,
                           timeout=30).stdout
    return "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state


def maximised(path):
    return call(path, "ICommonUI", "GetMaximized") is True and maximised_on_screen()


def normal(path):
    return call(path, "ICommonUI", "GetMaximized") is False and not maximised_on_screen()


for path, way, args in ((application, "SetMaximized", ("b", False)), (application, "Restore", ()),
                        (application, "SetLeft", ("i", 80)), (merge, "SetMaximized", ("b", False)),
                        (merge, "Restore", ()), (merge, "SetWidth", ("i", 700))):
    who = "the application" if path == application else "a comparison"
    call(path, "ICommonUI", "SetMaximized", "b", True)
    check(wait_until(lambda: maximised(path), 30), "%s: Maximized true maximises the window" % who)
    call(path, "ICommonUI", way, *args)
    check(wait_until(lambda: normal(path), 30), "%s: %s on the maximised window restores it" % (who, way))
    if way == "SetLeft":
        check(wait_until(lambda: abs(call(path, "ICommonUI", "GetLeft") - 80) <= 12, 30),
              "%s: Left then moves the restored window" % who)
    if way == "SetWidth":
        check(wait_until(lambda: abs(call(path, "ICommonUI", "GetWidth") - 700) <= 24, 30),
              "%s: Width then sizes the restored window" % who)
call(application, "ICommonUI", "SetVisible", "b", False)
call(merge, "Object", "Release")

# --- ThreeWayMerge under the default options, which hide white space and line endings: real files of this
# project's history and small ones, as committed and with such edits on one side, on both alike and on both
# differently. Every clean merge saves git merge-file's bytes; every triple git finds in conflict is left
# with its conflicts counted and marked.
MERGE_DATA = os.path.join(HERE, "..", "..", "tests", "data", "merge")


def double_indentation(text, every):
    """About one in `every` lines with leading blanks, picked by their text (so that both sides pick the
    same lines where they agree), indented twice as far."""
    lines = text.split(b"\n")
    for i, line in enumerate(lines):
        if line.startswith(b" ") and zlib.crc32(line) % every == 0:
            lines[i] = b" " * (len(line) - len(line.lstrip(b" "))) + line
    return b"\n".join(lines)


small = b"int f(void)\n{\n  if(a)\n    b();\n  return 0;\n}\n"
hidden_cases = [("re-indentation against a rename", small.replace(b"  ", b"    "), small,
                 small.replace(b"int f", b"int g")),
                ("both re-indent differently", small.replace(b"  ", b"    "), small, small.replace(b"  ", b"\t")),
                ("a final line ending added on both sides, one line ending changed", small.replace(b"{\n", b"{\r\n"),
                 small.rstrip(b"\n"), small)]
for folder in sorted(os.listdir(MERGE_DATA)):
    if not os.path.isdir(os.path.join(MERGE_DATA, folder)):
        continue
    sides = []
    for side in ("left", "base", "right"):
        with open(os.path.join(MERGE_DATA, folder, side + ".cpp"), "rb") as f:
            sides.append(f.read())
    left_side, base_side, right_side = sides
    hidden_cases += [(folder + " as committed", left_side, base_side, right_side),
                     (folder + ", the left re-indented", double_indentation(left_side, 3), base_side, right_side),
                     (folder + ", both re-indented alike", double_indentation(left_side, 4), base_side,
                      double_indentation(right_side, 4)),
                     (folder + ", the right without its final line ending", left_side, base_side,
                      right_side.rstrip(b"\n"))]
clean_cases = conflict_cases = 0
for label, left_side, base_side, right_side in hidden_cases:
    paths = [write("hidden-%s.txt" % side, data)
             for side, data in (("mine", left_side), ("base", base_side), ("theirs", right_side))]
    git = subprocess.run(["git", "merge-file", "-p", *paths], capture_output=True)
    merging = call(application, "IApplication5", "GetTextComparison")
    call(merging, "IComparison", "Compare", "vva{sv}", v(paths[0]), v(paths[1]), {"strThirdFile": v(paths[2])})
    conflicts = call(merging, "IFileComparison", "ThreeWayMerge")
    if git.returncode == 0:
        clean_cases += 1
        out = os.path.join(files, "hidden-merged.txt")
        call(merging, "IFileComparison", "SaveFile", "na{sv}", 1, {"strSaveTo": v(out)})
        with open(out, "rb") as f:
            saved = f.read()
        check(conflicts == 0 and saved == git.stdout,
              "%s: ThreeWayMerge saves git merge-file's merge byte for byte (%d conflicts)" % (label, conflicts))
    else:
        conflict_cases += 1
        check(conflicts > 0 and call(merging, "IFileComparison", "GetAllUnresolvedConflicts") > 0,
              "%s: ThreeWayMerge leaves and marks the conflicts git finds (%d)" % (label, conflicts))
    call(merging, "Object", "Release")
check(clean_cases >= 5 and conflict_cases >= 2, "the cases merge cleanly (%d) and conflict (%d)" %
      (clean_cases, conflict_cases))

# --- The merge plan: clean changes from either side, a conflict where diff3 finds one.
mine = write("mine2.txt", "".join(("mine %d\n" if i in (5, 12) else "row %d\n") % i for i in range(30)))
theirs = write("theirs2.txt", "".join(("theirs %d\n" if i in (12, 22) else "row %d\n") % i for i in range(30)))
plan = call(application, "IApplication5", "GetTextComparison")
call(plan, "IComparison", "Compare", "vva{sv}", v(mine), v(base), {"strThirdFile": v(theirs)})
actions = call(plan, "IFileComparison", "GetThreeWayMergeActions")
check(set(check_introspection(actions, "merge actions")) == {P + "Object", P + "IThreeWayMergeActions"},
      "the merge plan serves its interfaces")
items = [call(actions, "IThreeWayMergeActions", "GetItem", "i", i)
         for i in range(call(actions, "IThreeWayMergeActions", "GetCount"))]


def action(path):
    kind = call(path, "IThreeWayMergeAction", "GetType")
    if kind == 0:
        return (0, call(path, "IThreeWayMergeAction", "GetMergeSourceFile"),
                call(path, "IThreeWayMergeAction", "GetMergeFromLine"),
                call(path, "IThreeWayMergeAction", "GetMergeFromCount"),
                call(path, "IThreeWayMergeAction", "GetMergeToLine"),
                call(path, "IThreeWayMergeAction", "GetMergeToCount"))
    return (1, call(path, "IThreeWayMergeAction", "GetMergeSourceFile")) + tuple(
        call(path, "IThreeWayMergeAction", method, "n", f) for f in range(3)
        for method in ("GetConflictLine", "GetConflictCount"))


found = [action(item) for item in items]
check(found == [(0, 0, 5, 1, 5, 1), (1, -1, 12, 1, 12, 1, 12, 1), (0, 2, 22, 1, 22, 1)],
      "the plan merges line 5 from the first file, line 22 from the third and marks line 12 (%s)" % found)
diff3 = subprocess.run(["diff3", mine, base, theirs], capture_output=True, text=True).stdout
check(diff3.count("====\n") == 1 and call(plan, "IFileComparison", "ThreeWayMerge") == 1,
      "ThreeWayMerge leaves the one conflict diff3 finds")
name, _ = error_of(items[0], "IThreeWayMergeAction", "GetConflictLine", "n", 3)
check(name == "com.ondrix.konfa.Error.E_INVALIDARG", "ConflictLine of file 3 is E_INVALIDARG")
name, _ = error_of(actions, "IThreeWayMergeActions", "GetItem", "i", len(items))
check(name == "com.ondrix.konfa.Error.E_INVALIDARG", "an item past the plan is E_INVALIDARG")
again = call(actions, "IThreeWayMergeActions", "GetItem", "i", 0)
check(again != items[0] and action(again) == found[0], "every item read is a new object with equal values")
for path in items + [again, actions, plan]:
    call(path, "Object", "Release")

# --- Preferences by name and index; Save writes them and tells the other instances.
preferences = call(application, "IApplication5", "GetPreferences")
longs = call(preferences, "IPreferences2", "GetLongs")
strings = call(preferences, "IPreferences2", "GetStrings")
doubles = call(preferences, "IPreferences2", "GetDoubles")
check(set(check_introspection(longs, "integer preferences")) == {P + "Object", P + "ILongPreferences"},
      "the integer preferences serve their interface")
by = [call(longs, "ILongPreferences", "GetItem", "v", index) for index in
      (v("clAutomationIgnoreAllErrors"), v("AutomationIgnoreAllErrors"), v("csAutomationIgnoreAllErrors"),
       GLib.Variant("i", 297))]
check(len(set(by)) == 1, "a setting reads alike by its names and its number (%s)" % by)
call(longs, "ILongPreferences", "SetItem", "vi", v("AutomationIgnoreAllErrors"), 1)
check(call(longs, "ILongPreferences", "GetItem", "v", GLib.Variant("x", 297)) == 1, "a value put reads back")
refused = [error_of(longs, "ILongPreferences", "GetItem", "v", index)[0] for index in
           (v("automationignoreallerrors"), GLib.Variant("i", 30), GLib.Variant("i", 322), GLib.Variant("i", -1),
            GLib.Variant("b", True), v("12"))]
check(refused == ["com.ondrix.konfa.Error.E_INVALIDARG"] * 6, "bad names and refused numbers (%s)" % refused)
check(error_of(longs, "ILongPreferences", "GetItem", "v", GLib.Variant("i", 35))[0] is None, "index 35 reads")
check(error_of(strings, "IStringPreferences", "GetItem", "v", GLib.Variant("i", 100))[0] is None and
      error_of(strings, "IStringPreferences", "GetItem", "v", GLib.Variant("i", 50))[0] ==
      "com.ondrix.konfa.Error.E_INVALIDARG" and
      error_of(doubles, "IDoublePreferences", "GetItem", "v", GLib.Variant("i", 14))[0] ==
      "com.ondrix.konfa.Error.E_INVALIDARG", "string 100 reads, string 50 and double 14 are refused")
call(strings, "IStringPreferences", "Set", "vs", GLib.Variant("i", 185), "65001")
stored = call(strings, "IStringPreferences", "GetItem", "v", v("csDefaultEncoding"))
check(stored != "65001" and "65001" in stored, "a code page put as the default encoding stores its identifier (%s)"
      % stored)
call(doubles, "IDoublePreferences", "SetItem", "vd", GLib.Variant("i", 13), 0.25)
check(call(doubles, "IDoublePreferences", "GetItem", "v", GLib.Variant("i", 13)) == 0.25, "a double reads back")
broadcasts = []
bus.signal_subscribe(None, "com.ondrix.konfa.Instance", "SettingsChanged", None, None, Gio.DBusSignalFlags.NONE,
                     lambda *args: broadcasts.append(args[5].unpack()))
call(preferences, "IPreferences2", "Save")
check(wait_until(lambda: (pump(), broadcasts)[1], 20), "Save tells the other instances")
with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "ondrix", "konfa", "user.reg")) as f:
    check('"AutomationIgnoreAllErrors" dword 1' in f.read(), "Save writes the settings")
name, message = error_of(preferences, "IPreferences2", "LoadFromFile", "s", os.path.join(files, "none.xml"))
check(name == "com.ondrix.konfa.Error.E_FAIL", "an options file that cannot be read is an error (%s)" % message)
options = os.path.join(files, "options.konfa")
call(preferences, "IPreferences2", "SaveToFile", "s", options)
check(os.path.getsize(options) > 0, "SaveToFile writes an options file")

# --- Folder filters: detached copies, stored by name, reordered; old-style pattern strings.
filters = call(preferences, "IPreferences2", "GetFilters")
kept = []


def new(method):
    path = call(ROOT, "ClassObjects", method)
    kept.append(path)
    return path


def patterns_of(path):
    result = []
    for i in range(call(path, "IFilter", "GetCount")):
        item = call(path, "IFilter", "GetItem", "i", i)
        kept.append(item)
        result.append((call(item, "IFilterPattern", "GetFilter"), call(item, "IFilterPattern", "GetMatch"),
                       call(item, "IFilterPattern", "GetPattern")))
    return result


before = call(filters, "IFilters", "GetCount")
sources = new("CreateFilter")
check(call(sources, "IFilter", "GetName") == "New" and call(sources, "IFilter", "GetCount") == 0,
      "a new filter is named New and has no patterns")
call(sources, "IFilter", "SetName", "s", "Sources")
call(sources, "IFilter", "InitializeFromExcludePattern", "s", "*.obj; *.tmp, build\\")
check(patterns_of(sources) == [(0, 2, "*"), (1, 0, "*.obj"), (1, 0, "*.tmp"), (1, 1, "build")],
      "an old-style exclude string gives its patterns (%s)" % patterns_of(sources))
for text in ("a", "b", "c"):
    pattern = new("CreateFilterPattern")
    call(pattern, "IFilterPattern", "SetPattern", "s", text)
    call(sources, "IFilter", "Add", "o", pattern)
call(sources, "IFilter", "InitializeFromIncludePattern", "s", "a;b;c")
call(sources, "IFilter", "RepositionPattern", "ii", 0, 4)
check([p[2] for p in patterns_of(sources)] == ["a", "b", "c", "*"], "RepositionPattern to the count puts it last")
check(error_of(sources, "IFilter", "RepositionPattern", "ii", 0, 5)[0] == "com.ondrix.konfa.Error.E_INVALIDARG",
      "RepositionPattern past the count is E_INVALIDARG")
check(call(filters, "IFilters", "Store", "o", sources) == before, "a new filter is stored at the end")
found = call(filters, "IFilters", "GetItem", "v", v("SOURCES"))
kept.append(found)
check(call(found, "IFilter", "GetName") == "Sources", "a filter is found by its name in any letter case")
check(error_of(filters, "IFilters", "GetItem", "v", GLib.Variant("d", 1.0))[0] ==
      "com.ondrix.konfa.Error.E_INVALIDARG", "a double index is E_INVALIDARG")
call(filters, "IFilters", "MakeActive", "i", before)
first = call(filters, "IFilters", "GetItem", "v", GLib.Variant("i", 0))
kept.append(first)
check(call(first, "IFilter", "GetName") == "Sources", "MakeActive puts the filter first")
call(filters, "IFilters", "Remove", "i", 0)
check(call(filters, "IFilters", "GetCount") == before, "Remove takes it out again")

# --- Expression rules: free-standing ones added, bound ones invalid after a removal.
rules = call(preferences, "IPreferences2", "GetRegularExpressions")
count = call(rules, "IRegularExpressions", "GetCount")
rule = new("CreateRegularExpression")
call(rule, "IRegularExpression", "SetExpression", "s", "[0-9]+")
check(call(rules, "IRegularExpressions", "Add", "o", rule) == count, "Add appends and returns the old count")
bound = call(rules, "IRegularExpressions", "GetItem", "v", v(str(count)))
kept.append(bound)
check((call(bound, "IRegularExpression", "GetExpression"), call(bound, "IRegularExpression", "GetFields"),
       call(bound, "IRegularExpression", "GetEnabled")) == ("[0-9]+", "*", False),
      "the entry holds the expression and the defaults; a text index is converted")
call(bound, "IRegularExpression", "SetDescription", "s", "numbers")
check("numbers" in str(call(strings, "IStringPreferences", "GetItem", "v", v("RegularExpressions"))) or
      call(bound, "IRegularExpression", "GetDescription") == "numbers", "a bound rule writes the list")
call(rules, "IRegularExpressions", "Remove", "i", count)
check(error_of(bound, "IRegularExpression", "GetExpression")[0] == "com.ondrix.konfa.Error.E_INVALIDARG",
      "a rule bound before a removal answers E_INVALIDARG")
check(error_of(rules, "IRegularExpressions", "GetItem", "v", v("numbers"))[0] ==
      "com.ondrix.konfa.Error.E_INVALIDARG", "a description is no index")
for path in kept + [filters, rules, longs, strings, doubles, preferences]:
    call(path, "Object", "Release")

# --- Encodings: the system's list, made ones, and encodings handed to a comparison.
encodings = call(application, "IApplication5", "GetEncodings")
check(set(check_introspection(encodings, "encodings")) == {P + "Object", P + "IEncodings"},
      "the encodings serve their interface")
total = call(encodings, "IEncodings", "GetCount")
made = []


def encoding(method, signature=None, *args):
    path = call(encodings, "IEncodings", method, signature, *args)
    made.append(path)
    return path


check(total > 10 and [error_of(encodings, "IEncodings", "GetItem", "i", i)[0] for i in (total, -1)] ==
      ["com.ondrix.konfa.Error.E_INVALIDARG"] * 2, "Item past the list or below 0 is E_INVALIDARG")
ucs2be = encoding("CreateUCS2Encoding", "bb", False, False)
check(call(ucs2be, "IEncoding", "GetCodepage") == 1201 and call(ucs2be, "IEncoding", "GetLittleEndian") is False,
      "UCS-2 big-endian is code page 1201")
odd = encoding("CreateEncoding", "ib", 12345, False)
check(call(odd, "IEncoding", "GetCodepage") == 12345, "any code page can be made")
utf8 = encoding("CreateUTF8Encoding", "b", True)
fields = call(utf8, "IEncoding", "GetPersistentName").split("::")
check(fields[2:] == ["65001", "1"], "UTF-8 with its mark has 65001 and 1 in its persistent name (%s)" % fields)
check(call(utf8, "IEncoding", "GetUsesByteOrderMarker") is True, "the mark is told")
latin = encoding("CreateEncoding", "ib", 1252, False)
utf16 = encoding("CreateUCS2Encoding", "bb", False, True)
left = write("latin.txt", "café\nsame\n".encode("cp1252"))
right = write("utf16.txt", "caffè\nsame\n".encode("utf-16-le"))
typed = call(application, "IApplication5", "GetTextComparison")
call(typed, "ITextComparison2", "CompareWithEncoding", "vsvsa{sv}", v(left), latin, v(right), utf16, NO_OPTIONS)
check(call(typed, "ITextComparison2", "GetLineData", "xn", 0, 0) == "café" and
      call(typed, "ITextComparison2", "GetLineData", "xn", 0, 1) == "caffè", "each side is read in its encoding")
check(call(typed, "IFileComparison", "GetNumberOfChanges", "a{sv}", NO_OPTIONS) == 2, "one change, then the same line")
for path in made + [typed, encodings]:
    call(path, "Object", "Release")

# --- Binary files: the changed runs equal what cmp finds.
data = bytearray((i * 7 + 3) % 256 for i in range(70000))
other = bytearray(data)
for offset in (10, 11, 12, 5000, 69999):
    other[offset] ^= 0xFF
first_bin = write("first.bin", bytes(data))
second_bin = write("second.bin", bytes(other))
binary = call(application, "IApplication5", "CompareItems", "vva{sv}", v(first_bin), v(second_bin), NO_OPTIONS)
check(set(check_introspection(binary, "binary comparison")) ==
      {P + "Object", P + "ICommonUI", P + "IComparison", P + "IFileComparison", P + "IBinaryComparison"},
      "CompareItems of binary files gives a binary comparison")
check(call(binary, "IFileComparison", "GetComparisonResult", "a{sv}", NO_OPTIONS) == 1 and
      call(binary, "IBinaryComparison", "GetNumberOfBytes", "n", 1) == 70000, "the files differ; their sizes")
runs = []
for line in subprocess.run(["cmp", "-l", first_bin, second_bin], capture_output=True, text=True).stdout.split("\n"):
    if line.strip():
        offset = int(line.split()[0]) - 1
        if runs and runs[-1][0] + runs[-1][1] == offset:
            runs[-1][1] += 1
        else:
            runs.append([offset, 1])
found = []
for index in range(call(binary, "IFileComparison", "GetNumberOfChanges", "a{sv}", NO_OPTIONS)):
    if call(binary, "IBinaryComparison", "GetChangeType", "xa{sv}", index, NO_OPTIONS) != 0:
        found.append([call(binary, "IBinaryComparison", "GetChangeStartByte", "xna{sv}", index, 0, NO_OPTIONS),
                      call(binary, "IBinaryComparison", "GetChangeLength", "xna{sv}", index, 0, NO_OPTIONS)])
check(found == runs, "the changed runs equal cmp -l's (%s against %s)" % (found, runs))
check([error_of(binary, "IComparison", "Report", "sis", "html", 0, os.path.join(files, "r.html"))[0],
       error_of(binary, "IFileComparison", "SaveFile", "na{sv}", 0, NO_OPTIONS)[0]] ==
      ["com.ondrix.konfa.Error.E_NOTIMPL"] * 2, "Report and SaveFile of a binary comparison are E_NOTIMPL")
call(binary, "Object", "Release")

# --- Images: whether they differ and in how many pixels, as PIL counts them.
from PIL import Image, ImageChops  # noqa: E402

picture = Image.new("RGB", (64, 48), (200, 30, 30))
changed_picture = picture.copy()
for x in range(10, 20):
    for y in range(5, 8):
        changed_picture.putpixel((x, y), (0, 0, 255))
first_png, second_png, same_png = (os.path.join(files, n) for n in ("first.png", "second.png", "same.png"))
picture.save(first_png)
changed_picture.save(second_png)
picture.save(same_png)
differing = sum(1 for p in ImageChops.difference(picture, changed_picture).getdata() if p != (0, 0, 0))
image = call(application, "IApplication5", "CompareItems", "vva{sv}", v(first_png), v(second_png), NO_OPTIONS)
check(P + "IImageComparison" in introspected(image), "CompareItems of pictures gives an image comparison")
check(call(image, "IFileComparison", "GetComparisonResult", "a{sv}", NO_OPTIONS) == 1 and
      call(image, "IFileComparison", "GetNumberOfChanges", "a{sv}", NO_OPTIONS) == differing,
      "the pictures differ in the %d pixels PIL counts" % differing)
call(image, "IComparison", "Compare", "vva{sv}", v(first_png), v(same_png), NO_OPTIONS)
check(call(image, "IFileComparison", "GetComparisonResult", "a{sv}", NO_OPTIONS) == 0, "equal pictures are the same")
check([error_of(image, "IFileComparison", "GetComparisonResult", "a{sv}", {"nFilePair": GLib.Variant("i", 2)})[0],
       error_of(image, "IFileComparison", "SetModified", "nb", 0, True)[0],
       error_of(image, "IComparison", "Report", "sis", "html", 0, os.path.join(files, "r.html"))[0]] ==
      ["com.ondrix.konfa.Error.E_INVALIDARG", "com.ondrix.konfa.Error.E_UNEXPECTED",
       "com.ondrix.konfa.Error.E_NOTIMPL"], "a bad pair, an edit and a report of pictures are refused")
check(call(image, "IFileComparison", "GetReadOnly", "n", 0) is True, "pictures are read-only")
call(image, "Object", "Release")

# --- Folders: the rows equal the folders' listings and what cmp says of their files; selection, retest,
# the folder fields, saving, a missing folder, an abandoned scan and a silent Close.
def folder_tree(root, entries):
    for name, data in entries.items():
        path = os.path.join(root, name)
        if isinstance(data, dict):
            os.makedirs(path, exist_ok=True)
            folder_tree(path, data)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data.encode())
            # One time for every file: no side is newer than another.
            os.utime(path, (1700000000, 1700000000))


left_folder, right_folder = os.path.join(files, "left"), os.path.join(files, "right")
folder_tree(left_folder, {"same.txt": "same\n", "changed.txt": "one\ntwo\n", "only-left.txt": "l\n",
                          "sub": {"inner.txt": "a\n"}, "empty": {}})
folder_tree(right_folder, {"same.txt": "same\n", "changed.txt": "one\nTWO\n", "only-right.txt": "r\n",
                           "sub": {"inner.txt": "b\n"}, "empty": {}})


def expected_type(name):
    """The FolderFileType of a top-level row, from the listings and cmp."""
    paths = [os.path.join(left_folder, name), os.path.join(right_folder, name)]
    present = [os.path.exists(path) for path in paths]
    if any(os.path.isdir(path) for path in paths):
        return (16 if present[0] else 0) | (32 if present[1] else 0)
    kind = (1 if present[0] else 0) | (2 if present[1] else 0)
    if all(present) and subprocess.run(["cmp", "-s", *paths]).returncode != 0:
        kind |= 256
    return kind


# A folder that cannot be listed is skipped and recorded, not asked about.
folder_preferences = call(application, "IApplication5", "GetPreferences")
folder_longs = call(folder_preferences, "IPreferences2", "GetLongs")
call(folder_longs, "ILongPreferences", "SetItem", "vi", v("AutomationIgnoreAllErrors"), 1)
for path in (folder_longs, folder_preferences):
    call(path, "Object", "Release")
empty = call(application, "IApplication5", "GetFolderComparison")
call(empty, "IComparison", "Compare", "vva{sv}", v(""), v(right_folder), {"strThirdFile": v("")})
check(call(empty, "IFolderComparison", "GetNumberOfEntries") == 0 and
      call(empty, "IFolderComparison", "GetBusy") is False and call(empty, "IComparison", "GetViewType") == 1,
      "a new folder comparison has no rows, and Compare without a first folder starts nothing")
call(empty, "IComparison", "SetViewType", "i", 2)
check(call(empty, "IComparison", "GetViewType") == 2, "ViewType 2 shows three folders")
call(empty, "Object", "Release")
del events[:]
folders = call(application, "IApplication5", "CompareItems", "vva{sv}", v(left_folder), v(right_folder), NO_OPTIONS)
check(set(check_introspection(folders, "folder comparison")) ==
      {P + "Object", P + "ICommonUI", P + "IComparison", P + "IFolderComparison"},
      "CompareItems of two folders gives a folder comparison")
heard = wait_until(lambda: (pump(), [e[1:] for e in events if e[0] == folders])[1], 60)
check(heard == [("ComparisonComplete", (0, 1))], "the scan ends with ComparisonComplete(0, 1): no error, the "
      "folders differ (%s)" % heard)
check(call(folders, "IFolderComparison", "GetBusy") is False, "a finished scan is not busy")
entries = call(folders, "IFolderComparison", "GetNumberOfEntries")
names = [call(folders, "IFolderComparison", "Getfilename", "xn", i, 0) or
         call(folders, "IFolderComparison", "Getfilename", "xn", i, 1) for i in range(entries)]
listed = sorted(set(os.listdir(left_folder)) | set(os.listdir(right_folder)))
check(sorted(names) == listed, "the shown rows are the folders' items (%s)" % names)
types = {name: call(folders, "IFolderComparison", "GetFileType", "x", i) for i, name in enumerate(names)}
check(types == {name: expected_type(name) for name in listed},
      "each row's type agrees with the listings and cmp (%s)" % types)
check([call(folders, "IFolderComparison", "Getfilename", "xn", index, side) for index, side in
       ((entries + 5, 0), (-1, 0), (0, 3), (0, -1))] ==
      [call(folders, "IFolderComparison", "Getfilename", "xn", entries - 1, 0), "", "", ""],
      "an index past the end names the last row; a negative index and sides 3 and -1 name nothing")
right_only = names.index("only-right.txt")
check(call(folders, "IFolderComparison", "GetFilePath", "xn", right_only, 0) ==
      os.path.join(left_folder, "only-right.txt") and
      call(folders, "IFolderComparison", "GetFullFilePath", "xn", right_only, 1) ==
      os.path.join(right_folder, "only-right.txt") and
      call(folders, "IFolderComparison", "GetFullFilePath", "xn", right_only, 0) == "",
      "FilePath builds a side's path for an item it lacks; FullFilePath is the item's own")
check(call(folders, "IFolderComparison", "GetFolder", "n", 1) == right_folder and
      call(folders, "IFolderComparison", "GetFolder", "n", 5) == "", "Folder reads the path fields")
check(call(folders, "IComparison", "GetViewType") == 1, "two folders show two sides")
for value in (0, 3):
    call(folders, "IComparison", "SetViewType", "i", value)
check(call(folders, "IComparison", "GetViewType") == 1, "ViewType 0 and 3 change nothing")

# Selection (which opens the folders that hold selected rows), and a retest of the selected row after the
# file changed.
def shown_rows():
    """Each shown row's name, FolderFileType and whether it is selected."""
    return [(call(folders, "IFolderComparison", "Getfilename", "xn", i, 0) or
             call(folders, "IFolderComparison", "Getfilename", "xn", i, 1),
             call(folders, "IFolderComparison", "GetFileType", "x", i),
             call(folders, "IFolderComparison", "GetSelected", "x", i))
            for i in range(call(folders, "IFolderComparison", "GetNumberOfEntries"))]


changed = names.index("changed.txt")
call(folders, "IFolderComparison", "SetSelected", "xb", changed, True)
check(call(folders, "IFolderComparison", "GetSelected", "x", changed) is True and
      call(folders, "IFolderComparison", "GetNumberOfSelectedItems") == 1, "a row selected reads back")
call(folders, "IFolderComparison", "SelectAll")
rows = shown_rows()
check(all(selected == (kind & (16 | 32) == 0) for _, kind, selected in rows) and
      call(folders, "IFolderComparison", "GetNumberOfSelectedItems") == sum(1 for row in rows if row[2]),
      "SelectAll selects every file row (%s)" % rows)
call(folders, "IFolderComparison", "DeselectAll")
check(call(folders, "IFolderComparison", "GetNumberOfSelectedItems") == 0, "DeselectAll clears it")
call(folders, "IFolderComparison", "SelectChanged")
rows = shown_rows()
check(sorted(name for name, _, selected in rows if selected) == ["changed.txt", "inner.txt"],
      "SelectChanged selects the files that differ, inside folders too (%s)" % rows)
call(folders, "IFolderComparison", "DeselectAll")
changed = [name for name, _, _ in rows].index("changed.txt")
call(folders, "IFolderComparison", "SetSelected", "xb", changed, True)
folder_tree(right_folder, {"changed.txt": "one\ntwo\n"})
del events[:]
call(folders, "IFolderComparison", "RetestSelected")
heard = wait_until(lambda: (pump(), [e[1:] for e in events if e[0] == folders])[1], 60)
check(heard == [("RetestComplete", ())], "RetestSelected ends with RetestComplete (%s)" % heard)
check(call(folders, "IFolderComparison", "GetFileType", "x", changed) == 3, "the retested row is the same now")
call(folders, "IFolderComparison", "HideEmptyFolders")
shown_names = [name for name, _, _ in shown_rows()]
check("empty" not in shown_names and "sub" in shown_names, "HideEmptyFolders hides the folder that holds no "
      "file (%s)" % shown_names)

# Panel titles: a side with a title shows it in place of its path field, read back from the screen. The
# window's own title joins them ("Kitchen - Garden"); the two sides show them apart, each over its half.
def words_on(window, name):
    """The words tesseract reads in the window's top half, enlarged several ways (its reading of small text
    changes with the enlargement): (text, left, top, height), left as a fraction of the width, top and
    height as fractions of the read part's height."""
    from konfa_desktop import screenshot, window_box
    from PIL import ImageOps

    x0, y0, x1, y1 = window_box(window)
    image = screenshot(os.path.join(work, name + ".png"))
    image = image.crop((x0, y0, min(x1, image.width), min(y0 + (y1 - y0) // 2, image.height)))
    words = []
    for factor in ((2, 3, 4, 5) if os.environ.get("GDK_SCALE", "1") == "1" else (2, 3)):
        for grey in (False, True):
            large = image.resize((image.width * factor, image.height * factor), Image.LANCZOS)
            if grey:
                large = ImageOps.grayscale(large)
            crop = os.path.join(work, "%s-top-%d%s.png" % (name, factor, "g" if grey else ""))
            large.save(crop)
            read = subprocess.run(["tesseract", crop, "-", "--psm", "11", "tsv"], capture_output=True,
                                  text=True, timeout=300, env=dict(os.environ, OMP_THREAD_LIMIT="1"))
            for line in read.stdout.splitlines()[1:]:
                fields = line.split("\t")
                if len(fields) == 12 and fields[11].strip():
                    left, top, height = int(fields[6]), int(fields[7]), int(fields[9])
                    words.append((fields[11].strip(), left / large.width, top / large.height,
                                  height / large.height))
            if titles_apart(words, "Kitchen", "Garden"):
                return words
    return words


def titles_apart(words, first, second):
    """Whether the first title shows on the left and the second far right of it, on one row (the window's
    title holds them side by side)."""
    return any(a[0] == first and b[0] == second and a[1] < 0.45 and b[1] > a[1] + 0.3 and
               abs(a[2] - b[2]) < max(a[3], b[3]) for a in words for b in words)


was_visible = (call(application, "ICommonUI", "GetVisible"), call(folders, "ICommonUI", "GetVisible"))
call(folders, "IComparison", "SetPanelTitles", "vva{sv}", v("Kitchen"), v("Garden"), NO_OPTIONS)
call(application, "ICommonUI", "SetVisible", "b", True)
call(folders, "ICommonUI", "SetVisible", "b", True)
call(folders, "ICommonUI", "SetActive", "b", True)
frame = wait_until(lambda: windows_named("Kitchen - Garden", pid), 60)
check(frame, "the folder window is titled by its panel titles")
words_read = []
if frame:
    def both_titles():
        global words_read
        words_read = words_on(frame[0], "folder-titles")
        return titles_apart(words_read, "Kitchen", "Garden")

    wait_until(both_titles, 180)
check(titles_apart(words_read, "Kitchen", "Garden"),
      "the folder window shows Kitchen over the left side and Garden over the right (read %s)"
      % " ".join(w[0] for w in words_read))
# Empty titles give the sides their paths again, in the window's title too.
call(folders, "IComparison", "SetPanelTitles", "vva{sv}", v(""), v(""), NO_OPTIONS)
check(wait_until(lambda: windows_named(os.path.basename(right_folder), pid), 60),
      "empty panel titles show the folders' paths again")
call(folders, "ICommonUI", "SetVisible", "b", was_visible[1])
call(application, "ICommonUI", "SetVisible", "b", was_visible[0])

# Members the window does not offer yet answer so.
# Reports of the rows shown: lesPreserve writes CR LF, LF as asked, in the encoding Report2 names.
xml_report, html_report = os.path.join(files, "folders.xml"), os.path.join(files, "folders.html")
written = [call(folders, "IComparison", "Report", "sis", "xml", 3, xml_report),
           call(folders, "IComparison", "Report2", "sivs", "HTML", 2, v("UTF8"), html_report),
           call(folders, "IComparison", "Report", "sis", "no-such-type", 0, os.path.join(files, "none.txt"))]
with open(xml_report, "rb") as f:
    xml_bytes = f.read()
with open(html_report, "rb") as f:
    html_bytes = f.read()
check(written == [True, True, False] and b"changed.txt" in xml_bytes and b"\r\n" in xml_bytes and
      b"changed.txt" in html_bytes and b"\r\n" not in html_bytes,
      "Report writes the folder reports with their line endings; an unknown type writes nothing (%s)" % written)
# Print with the dialog: the bus goes on meanwhile, and a cancelled dialog prints nothing (False).
printed = []


def on_printed(connection, result):
    try:
        printed.append(connection.call_finish(result).unpack()[0])
    except GLib.Error as error:
        printed.append(Gio.DBusError.get_remote_error(error))


shown_before = visible(pid)
bus.call(NAME, folders, P + "IComparison", "Print",
         GLib.Variant("(a{sv})", ({"bShowPrinterDialog": GLib.Variant("b", True)},)), None,
         Gio.DBusCallFlags.NONE, -1, None, on_printed)
print_dialog = wait_until(lambda: (pump(), visible(pid) - shown_before)[1], 60)
check(print_dialog, "Print with the dialog shows the print dialog")
check(call(folders, "IFolderComparison", "GetBusy") is False, "other calls are answered while it is open")
if print_dialog:
    xdotool("windowactivate", "--sync", sorted(print_dialog)[0])
    xdotool("key", "Escape")
check(wait_until(lambda: (pump(), printed)[1], 60) == [False],
      "cancelled, Print answers False (%s)" % printed)
saved = os.path.join(files, "folders.konfa")
call(folders, "IComparison", "SaveComparison", "s", saved)
check(os.path.getsize(saved) > 0, "SaveComparison writes the comparison")
# A file that cannot be written is reported to the user, then to the client.
failed_save = []


def on_failed_save(connection, result):
    try:
        connection.call_finish(result)
        failed_save.append(None)
    except GLib.Error as error:
        failed_save.append(Gio.DBusError.get_remote_error(error))


shown_before = visible(pid)
bus.call(NAME, folders, P + "IComparison", "SaveComparison",
         GLib.Variant("(s)", (os.path.join(files, "none", "x.konfa"),)), None, Gio.DBusCallFlags.NONE, -1, None,
         on_failed_save)
report = wait_until(lambda: (pump(), visible(pid) - shown_before)[1], 60)
check(report, "a comparison that cannot be saved is reported on the screen")
if report:
    xdotool("windowactivate", "--sync", sorted(report)[0])
    xdotool("key", "Return")
check(wait_until(lambda: (pump(), failed_save)[1], 60) == ["com.ondrix.konfa.Error.E_FAIL"],
      "then SaveComparison answers E_FAIL (%s)" % failed_save)

# Folder put changes the field and the folders without scanning; a missing folder ends with its bits.
missing = os.path.join(files, "no-such-folder")
call(folders, "IFolderComparison", "SetFolder", "ns", 1, missing)
check(call(folders, "IFolderComparison", "GetFolder", "n", 1) == missing and
      call(folders, "IFolderComparison", "GetBusy") is False, "Folder put sets the field and starts nothing")
del events[:]
call(folders, "IComparison", "Refresh")
heard = wait_until(lambda: (pump(), [e[1:] for e in events if e[0] == folders])[1], 60)
check(heard == [("ComparisonComplete", (1 | 4, 2))], "a missing second folder ends with error bits 1 and 4 (%s)"
      % heard)

# A scan stopped while it runs is abandoned and completes nothing.
many_left, many_right = os.path.join(files, "many-left"), os.path.join(files, "many-right")
for root in (many_left, many_right):
    os.makedirs(root)
    for i in range(20000):
        with open(os.path.join(root, "f%05d.txt" % i), "w") as f:
            f.write("%d\n" % i)
del events[:]
call(folders, "IComparison", "Compare", "vva{sv}", v(many_left), v(many_right), NO_OPTIONS)
busy = call(folders, "IFolderComparison", "GetBusy")
call(folders, "IFolderComparison", "Stop")
heard = wait_until(lambda: (pump(), [e[1:] for e in events if e[0] == folders])[1], 60)
pump()
check(busy and heard == [("ComparisonAbandoned", ())] and call(folders, "IFolderComparison", "GetBusy") is False,
      "Stop during a scan abandons it (%s)" % heard)

# The user closing the window: the client hears Close, then Closed, once each, and the window hides.
call(application, "ICommonUI", "SetVisible", "b", True)
call(folders, "ICommonUI", "SetActive", "b", True)
folder_frame = wait_until(lambda: windows_named("many-right", pid), 30)
check(folder_frame, "the folder comparison shows in the main window")
del events[:]
if folder_frame:
    point_at(folder_frame[0])
    xdotool("key", "ctrl+w")
heard = wait_until(lambda: (pump(), [e[1] for e in events if e[0] == folders])[1], 30)
pump()
check([e[1] for e in events if e[0] == folders] == ["Close", "Closed"] and
      call(folders, "ICommonUI", "GetVisible") is False,
      "closed by the user, the folder comparison fires Close then Closed and hides (%s)" % heard)
call(application, "ICommonUI", "SetVisible", "b", False)

del events[:]
call(folders, "ICommonUI", "Close")
pump()
check(call(folders, "IFolderComparison", "GetBusy") is False and
      call(folders, "IFolderComparison", "GetNumberOfEntries") == -1 and
      error_of(folders, "IComparison", "SaveComparison", "s", saved)[0] == "com.ondrix.konfa.Error.E_UNEXPECTED" and
      call(folders, "IComparison", "GetViewType") == 0, "after Close the object answers as without a window")
check(not [e for e in events if e[0] == folders], "Close of a folder comparison fires no events")
call(folders, "Object", "Release")

# --- Three folders merged into the middle one: a clean file as git merge-file merges it, a conflicting
# file left as it was and counted, and the log written.
mine_folder, base_folder, theirs_folder = (os.path.join(files, name) for name in ("fm", "fb", "ft"))
rows_text = ["row %d\n" % i for i in range(30)]


def edited(changes):
    return "".join(changes.get(i, line) for i, line in enumerate(rows_text))


folder_tree(base_folder, {"clean.txt": edited({}), "conflict.txt": edited({})})
folder_tree(mine_folder, {"clean.txt": edited({5: "mine 5\n"}), "conflict.txt": edited({12: "mine 12\n"})})
folder_tree(theirs_folder, {"clean.txt": edited({22: "theirs 22\n"}), "conflict.txt": edited({12: "theirs 12\n"})})
expected_clean = subprocess.run(["git", "merge-file", "-p", os.path.join(mine_folder, "clean.txt"),
                                 os.path.join(base_folder, "clean.txt"), os.path.join(theirs_folder, "clean.txt")],
                                capture_output=True).stdout
del events[:]
merging = call(application, "IApplication5", "CompareItems", "vva{sv}", v(mine_folder), v(base_folder),
               {"thirdItem": v(theirs_folder)})
heard = wait_until(lambda: (pump(), [e[1:] for e in events if e[0] == merging])[1], 60)
check(heard and heard[0][0] == "ComparisonComplete" and call(merging, "IComparison", "GetViewType") == 2,
      "three folders are compared three-way (%s)" % heard)
merge_log = os.path.join(files, "folders-merge.log")
conflicts = call(merging, "IFolderComparison", "ThreeWayMerge", "s", merge_log)
with open(os.path.join(base_folder, "clean.txt"), "rb") as f:
    merged_clean = f.read()
with open(os.path.join(base_folder, "conflict.txt")) as f:
    kept_conflict = f.read()
check(conflicts == 1 and merged_clean == expected_clean and kept_conflict == edited({}),
      "ThreeWayMerge merges the clean file as git merge-file does and counts the conflict it leaves (%s)" %
      conflicts)
check(os.path.exists(merge_log) and os.path.getsize(merge_log) > 0, "the merge writes its log")
name, _ = error_of(merging, "IFolderComparison", "ThreeWayMerge", "s", os.path.join(files, "none", "m.log"))
check(name is not None and name.startswith("com.ondrix.konfa.Error."),
      "a log that cannot be written is an error (%s)" % name)
call(merging, "Object", "Release")

# --- Events: a handler that unsubscribes itself keeps no one else from hearing; a running comparison
# started again is abandoned first.
big_left = write("big-left.txt", "".join("line %d of a long file\n" % i for i in range(300000)))
big_right = write("big-right.txt", "".join(("line %d of a long file\n" if i % 97 else "edit %d\n") % i
                                           for i in range(300000)))
heard_once, heard_all = [], []
once_id = [0]


def once(connection, sender, path, interface, member, parameters):
    heard_once.append(member)
    bus.signal_unsubscribe(once_id[0])


once_id[0] = bus.signal_subscribe(None, P + "ComparisonEvents", None, None, None, Gio.DBusSignalFlags.NONE, once)
bus.signal_subscribe(None, P + "ComparisonEvents", None, None, None, Gio.DBusSignalFlags.NONE,
                     lambda *args: heard_all.append(args[4]))
del events[:]
running = call(application, "IApplication5", "GetTextComparison")
call(running, "IFileComparison", "CompareAsync", "vva{sv}", v(big_left), v(big_right), NO_OPTIONS)
call(running, "IFileComparison", "CompareAsync", "vva{sv}", v(a), v(b), NO_OPTIONS)
heard = wait_until(lambda: (pump(), [e[1] for e in events if e[0] == running and e[1] != "Close"])[1] ==
                   ["ComparisonAbandoned", "ComparisonComplete"] and heard_all, 60)
check([e[1:] for e in events if e[0] == running] == [("ComparisonAbandoned", ()), ("ComparisonComplete", (0, 1))],
      "a comparison started again over a running one is abandoned, then completes (%s)" % events)
check(heard_once == ["ComparisonAbandoned"] and heard_all == ["ComparisonAbandoned", "ComparisonComplete"],
      "a handler that unsubscribes itself hears once, the others everything (%s, %s)" % (heard_once, heard_all))
call(running, "Object", "Release")

# --- CompareItemsAsyncCP: a client subscribed beforehand hears the completion.
del events[:]
asynchronous = call(application, "IApplication5", "CompareItemsAsyncCP", "vva{sv}", v(a), v(b), NO_OPTIONS)
heard = wait_until(lambda: (pump(), [e[1:] for e in events if e[0] == asynchronous])[1], 60)
check(heard == [("ComparisonComplete", (0, 1))], "CompareItemsAsyncCP's completion reaches its client (%s)" % heard)
call(asynchronous, "Object", "Release")

# --- Released by its client, the started program ends.
call(application, "Object", "Release")
check(wait_until(lambda: not alive(pid), 60), "the program ends once its client released everything")
check(wait_until(lambda: not name_owned(), 10), "the name is free again")

# --- A user's own instance: a SIGKILLed client's window closes, GiveUserControl keeps one.
user = subprocess.Popen([KONFA])
check(wait_until(lambda: name_owned() and owner_pid() == user.pid, 60), "a user's konfa owns the name")
frame = wait_until(lambda: windows_named("konfa", user.pid), 60)
CLIENT = """
import sys, time, gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
def call(path, interface, method, parameters=None):
    return bus.call_sync("com.ondrix.konfa", path, "com.ondrix.Konfa70." + interface, method, parameters, None,
                         0, 120000, None).unpack()
app = call("/com/ondrix/konfa/Konfa70", "ClassObjects", "CreateApplication")[0]
c = call(app, "IApplication5", "CompareItems", GLib.Variant("(vva{sv})", (GLib.Variant("s", sys.argv[1]),
         GLib.Variant("s", sys.argv[2]), {})))[0]
if sys.argv[3] == "keep":
    call(c, "ICommonUI", "GiveUserControl")
print("ready", flush=True)
time.sleep(600)
"""


def client_window(title_part, mode):
    client = subprocess.Popen([sys.executable, "-c", CLIENT, a, b, mode], stdout=subprocess.PIPE, text=True)
    check(client.stdout.readline().strip() == "ready", "the %s client compared its files" % mode)
    shown = wait_until(lambda: windows_named(title_part, user.pid), 30)
    client.kill()
    client.wait()
    return shown


check(client_window("b.txt", "drop"), "the client's comparison shows in the user's window")
check(wait_until(lambda: not windows_named("b.txt", user.pid), 30), "a SIGKILLed client's comparison closes")
check(client_window("b.txt", "keep"), "the keeping client's comparison shows")
time.sleep(2)
check(windows_named("b.txt", user.pid), "GiveUserControl keeps the comparison after its client died")

# Close of the application with a window the user could edit asks; a refusal answers Cancelled.
owner = call(ROOT, "ClassObjects", "CreateApplication")
edited_comparison = call(owner, "IApplication5", "CompareItems", "vva{sv}", v(a), v(b), NO_OPTIONS)
call(edited_comparison, "ITextComparison2", "SetFileContent", "ns", 0, "edited by hand\n")
shown = visible(user.pid)
replies = []


def on_reply(connection, result):
    try:
        connection.call_finish(result)
        replies.append(None)
    except GLib.Error as error:
        replies.append(Gio.DBusError.get_remote_error(error))


bus.call(NAME, owner, P + "ICommonUI", "Close", None, None, Gio.DBusCallFlags.NONE, -1, None, on_reply)
question = wait_until(lambda: (pump(), visible(user.pid) - shown)[1], 60)
check(question, "Close asks about the edited comparison")
if question:
    xdotool("windowactivate", "--sync", sorted(question)[0])
    xdotool("key", "Escape")
check(wait_until(lambda: (pump(), replies)[1], 60) == ["com.ondrix.konfa.Error.Cancelled"] and alive(user.pid),
      "a refusal answers Cancelled and the program stays (%s)" % replies)
call(edited_comparison, "Object", "Release")
call(owner, "Object", "Release")
user.send_signal(signal.SIGTERM)
user.wait(60)

# --- A forwarded command line shows the hidden window of a started program.
application = call(ROOT, "ClassObjects", "CreateApplication")
pid = owner_pid()
shown_at_start = visible(pid) if pid else set()
check(pid and not shown_at_start, "the started program shows nothing (%s: %s)" % (
    pid, [xdotool("getwindowname", w).strip() for w in sorted(shown_at_start)]))
forwarded = subprocess.run([KONFA, a, b], timeout=120)
check(forwarded.returncode == 0, "konfa a b hands its files to the started program")
check(wait_until(lambda: windows_named("b.txt", pid), 30), "the forwarded comparison shows the hidden window")
second = subprocess.run([KONFA, "-Embedding"], timeout=60)
check(second.returncode == 0 and alive(pid), "a second -Embedding start ends at once with 0")
call(application, "Object", "Release")
time.sleep(1)
check(alive(pid), "the program is the user's after the forwarded command line")
os.kill(pid, signal.SIGTERM)
wait_until(lambda: not alive(pid), 60)

# --- -skipclassobjectinit exports nothing.
skipped = subprocess.Popen([KONFA, "-skipclassobjectinit"])
check(wait_until(lambda: name_owned() and owner_pid() == skipped.pid, 60), "-skipclassobjectinit owns the name")
name, _ = error_of(ROOT, "ClassObjects", "CreateApplication")
check(name is not None and "UnknownMethod" in name or name is not None and "UnknownObject" in name,
      "-skipclassobjectinit serves no class objects (%s)" % name)
skipped.send_signal(signal.SIGTERM)
skipped.wait(60)

# --- Started for a client that never calls, the program ends after its idle time with success.
started = time.time()
lonely = subprocess.Popen([KONFA, "-Embedding"])
check(wait_until(lambda: name_owned(), 60), "konfa -Embedding owns the name")
try:
    status = lonely.wait(90)
except subprocess.TimeoutExpired:
    status = None
    lonely.kill()
check(status == 0 and time.time() - started >= 29, "a hidden start that no client holds ends after 30 s (%s)" % status)

window_manager.kill()
# The pictures stay for a look; the folders of many files go.
for root in (many_left, many_right):
    shutil.rmtree(root, ignore_errors=True)
if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("all checks passed")
