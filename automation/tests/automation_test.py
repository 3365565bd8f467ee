#!/usr/bin/python3
"""konfa's automation as its clients meet it: a python3-gi client on a private session bus whose service
folder names konfa, against the real program on a private X server with a window manager.

automation_test.py KONFA [SCREENSHOTS]: the bus starts konfa -Embedding for the first call, which shows no
window; text comparisons from disk agree with GNU diff line by line; sides edited and saved are byte-exact;
a clean three-way merge equals git merge-file; errors carry their names and codes; the events arrive once
and in order; the interfaces equal interfaces/*.xml; a released client ends the program; a SIGKILLed
client's windows close, GiveUserControl keeps them; a forwarded command line shows the hidden window; a
second -Embedding start ends at once and -skipclassobjectinit exports nothing."""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "app", "tests"))
from konfa_desktop import check, failures, private_settings, visible, wait_until, windows_named, xdotool  # noqa

KONFA = os.path.abspath(sys.argv[1])
SHOTS = sys.argv[2] if len(sys.argv) > 2 else ""
INTERFACES = os.path.join(HERE, "..", "..", "interfaces")
NAME = "com.ondrix.konfa"
ROOT = "/com/ondrix/konfa/Konfa70"
P = "com.ondrix.Konfa70."

# The bus of the test: the session configuration plus a service folder that starts konfa -Embedding.
if os.environ.get("KONFA_AUTOMATION_BUS") != "1":
    work = tempfile.mkdtemp(prefix="konfa-automation-")
    private_settings(work)
    services = os.path.join(work, "services")
    os.makedirs(services)
    with open(os.path.join(services, "com.ondrix.konfa.service"), "w") as f:
        f.write("[D-BUS Service]\nName=com.ondrix.konfa\nExec=%s -Embedding\n" % KONFA)
    config = os.path.join(work, "bus.conf")
    with open(config, "w") as f:
        f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" '
                '"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                "<busconfig><include>/usr/share/dbus-1/session.conf</include>"
                "<servicedir>%s</servicedir></busconfig>\n" % services)
    os.environ["KONFA_AUTOMATION_BUS"] = "1"
    os.environ["KONFA_AUTOMATION_WORK"] = work
    os.execvp("dbus-run-session", ["dbus-run-session", "--config-file=" + config, "--", sys.executable,
                                   os.path.abspath(__file__), *sys.argv[1:]])

work = os.environ["KONFA_AUTOMATION_WORK"]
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
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "GetConnectionUnixProcessID", GLib.Variant("(s)", (NAME,)), None,
                          Gio.DBusCallFlags.NONE, 10000, None)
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

# --- Errors carry their names and codes.
name, message = error_of(comparison, "ITextComparison2", "GetFileContent", "n", 3)
check(name == "com.ondrix.konfa.Error.E_INVALIDARG" and message.startswith("0x80070057"),
      "FileContent of file 3 is E_INVALIDARG (%s: %s)" % (name, message))
name, message = error_of(application, "IApplication5", "GetBinaryComparison")
check(name == "com.ondrix.konfa.Error.E_NOTIMPL" and "not available yet" in message,
      "the binary comparison object is not available yet")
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
call(application, "ICommonUI", "SetVisible", "b", False)
call(merge, "Object", "Release")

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
user.send_signal(signal.SIGTERM)
user.wait(60)

# --- A forwarded command line shows the hidden window of a started program.
application = call(ROOT, "ClassObjects", "CreateApplication")
pid = owner_pid()
check(not visible(pid), "the started program shows nothing")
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

window_manager.kill()
if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("all checks passed")
