#!/usr/bin/python3
"""konfa's automation under callers and settings that push past the system's limits, on a private X server
and session bus (dbus-run-session).

automation_limits_test.py KONFA: konfa -Embedding started under a file-size limit (ulimit -f) saves a side
past it: the save fails with its message shown once the caller has its answer, the bus is served while the
message shows, konfa and its comparison stay, the old file stays whole and no temporary file is left.
Paths past PATH_MAX and names past NAME_MAX are refused when the call arrives, paths at the limits are
taken. Window sizes from a caller, and from a settings file edited by hand, are brought within what a
window can be; a file-type list in that file that cannot be read leaves the default list in force."""

import os
import resource
import shutil
import subprocess
import sys
import tempfile

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "app", "tests"))
from konfa_desktop import (check, end_program, failures, fresh_settings, private_settings, visible,  # noqa: E402
                           wait_until, window_manager_running, window_text_showing, xdotool)

KONFA = os.path.abspath(sys.argv[1])
NAME = "com.ondrix.konfa"
ROOT = "/com/ondrix/konfa/Konfa70"
P = "com.ondrix.Konfa70."
TOO_LONG = "com.ondrix.konfa.Error.HRESULT_800700CE"
LIMIT = 256 * 1024
# The longest path and name the system takes: PATH_MAX (4096) with the terminating NUL, NAME_MAX (255).
PATH_MAX, NAME_MAX = os.pathconf("/", "PC_PATH_MAX"), os.pathconf("/", "PC_NAME_MAX")

work = tempfile.mkdtemp(prefix="konfa-limits-")
private_settings(work)
files = os.path.join(work, "files")
os.makedirs(files)
check(wait_until(window_manager_running, 60), "the window manager runs")
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def call(path, interface, method, signature=None, *args):
    parameters = GLib.Variant("(" + signature + ")", args) if signature else None
    reply = bus.call_sync(NAME, path, P + interface, method, parameters, None, Gio.DBusCallFlags.NONE, 120000,
                          None)
    value = reply.unpack()
    return value[0] if len(value) == 1 else (value if value else None)


def error_of(path, interface, method, signature=None, *args):
    try:
        call(path, interface, method, signature, *args)
    except GLib.Error as error:
        return Gio.DBusError.get_remote_error(error), error.message
    return None, None


def name_owned():
    return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         GLib.Variant("(s)", (NAME,)), None, Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]


def start_konfa(file_size_limit=None):
    def limit():
        if file_size_limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, resource.RLIM_INFINITY))
    konfa = subprocess.Popen([KONFA, "-Embedding"], preexec_fn=limit)
    check(wait_until(name_owned, 120), "konfa -Embedding owns its name")
    return konfa


def write(name, data):
    path = os.path.join(files, name)
    with open(path, "w") as f:
        f.write(data)
    return path


# --- A save past the file-size limit.
konfa = start_konfa(LIMIT)
application = call(ROOT, "ClassObjects", "CreateApplication")
version = call(application, "IApplication5", "GetVersion")
big = write("big.txt", "".join("line %06d of a side larger than the limit\n" % i for i in range(20000)))
other = write("other.txt", "line 000000 of a side larger than the limit\n")
target = write("target.txt", "old contents\n")
comparison = call(application, "IApplication5", "CompareItems", "vva{sv}", GLib.Variant("s", big),
                  GLib.Variant("s", other), {})
check(call(comparison, "IFileComparison", "GetComparisonResult", "a{sv}", {}) == 1, "the two files differ")
call(application, "ICommonUI", "SetVisible", "b", True)
call(comparison, "ICommonUI", "SetActive", "b", True)
check(wait_until(lambda: [w for w in visible(konfa.pid) if "big.txt" in xdotool("getwindowname", w)], 60),
      "the comparison shows")
shown = visible(konfa.pid)
answers = []


def on_saved(connection, result):
    try:
        connection.call_finish(result)
        answers.append("saved")
    except GLib.Error as error:
        answers.append(Gio.DBusError.get_remote_error(error))


bus.call(NAME, comparison, P + "IFileComparison", "SaveFile",
         GLib.Variant("(na{sv})", (0, {"strSaveTo": GLib.Variant("s", target)})), None, Gio.DBusCallFlags.NONE,
         -1, None, on_saved)
wait_until(lambda: (pump(), answers or konfa.poll() is not None)[1], 120)
check(konfa.poll() is None, "konfa lives on after a save past its file-size limit (%s)" % konfa.poll())
check(answers == ["com.ondrix.konfa.Error.Cancelled"], "SaveFile answers that the file was not saved (%s)" % answers)
box = wait_until(lambda: konfa.poll() is None and sorted(visible(konfa.pid) - shown), 60)
check(bool(box), "the failure is shown to the user after the answer")
if box:
    check(call(application, "IApplication5", "GetVersion") == version, "the bus is served while the box shows")
    said = window_text_showing(box[0], os.path.join(work, "too-large.png"), "too large").replace("\n", " ")
    check("too large" in said, "the box says the file is too large (%s)" % said)
    xdotool("windowactivate", "--sync", box[0])
    xdotool("key", "Return")
    check(wait_until(lambda: box[0] not in visible(konfa.pid), 60), "the box closes")
with open(target) as f:
    check(f.read() == "old contents\n", "the old file stays whole")
left = sorted(name for name in os.listdir(files) if name not in ("big.txt", "other.txt", "target.txt"))
check(left == [], "no temporary file is left beside the target (%s)" % left)
check(call(comparison, "IFileComparison", "GetComparisonResult", "a{sv}", {}) == 1,
      "the comparison is still there")

# --- Paths and names at the system's limits are taken, one byte past them they are refused at once.


def path_of(length, name=NAME_MAX):
    path = ""
    while len(path) < length:
        path += "/" + "n" * min(name, length - len(path) - 1)
    return path[:length]


cases = [
    ("a path at PATH_MAX", path_of(PATH_MAX - 1), None),
    ("a path one byte past PATH_MAX", path_of(PATH_MAX), TOO_LONG),
    ("a path of a megabyte", path_of(1 << 20), TOO_LONG),
    ("a name at NAME_MAX", os.path.join(files, "x" * NAME_MAX), None),
    ("a name one byte past NAME_MAX", os.path.join(files, "x" * (NAME_MAX + 1)), TOO_LONG),
]
for what, path, expected in cases:
    for item in ("first", "third"):
        first = path if item == "first" else other
        options = {"thirdItem": GLib.Variant("s", path)} if item == "third" else {}
        try:
            made = call(application, "IApplication5", "CompareItems", "vva{sv}", GLib.Variant("s", first),
                        GLib.Variant("s", other), options)
            outcome = None
            call(made, "Object", "Release")
        except GLib.Error as error:
            outcome = Gio.DBusError.get_remote_error(error)
        check(outcome == expected, "CompareItems with %s as the %s item: %s" % (what, item, outcome or "taken"))
name, message = error_of(comparison, "IFileComparison", "SaveFile", "na{sv}", 0,
                         {"strSaveTo": GLib.Variant("s", path_of(PATH_MAX))})
check(name == TOO_LONG and "4096 bytes" in message, "SaveFile to a path past PATH_MAX is refused (%s)" % message)

# --- A caller's window sizes are brought within what a window can be.
for method, value in (("SetWidth", 2147483647), ("SetHeight", 2147483647), ("SetLeft", -2147483648),
                      ("SetTop", 2147483647)):
    call(comparison, "ICommonUI", method, "i", value)
    pump()
sizes = [call(comparison, "ICommonUI", method) for method in ("GetWidth", "GetHeight", "GetLeft", "GetTop")]
check(konfa.poll() is None and all(abs(size) <= 32767 for size in sizes),
      "huge sizes from a caller leave the window within the X server's coordinates (%s)" % sizes)
call(comparison, "Object", "Release")
call(application, "Object", "Release")
try:
    konfa.wait(120)
    check(konfa.returncode == 0, "konfa ends once its client let go (%s)" % konfa.returncode)
except subprocess.TimeoutExpired:
    check(False, "konfa ends once its client let go")
    end_program(konfa)

# --- Window sizes and a file-type list that cannot be read, edited into the settings file.
fresh_settings(os.path.join(os.environ["XDG_CONFIG_HOME"], "ondrix", "konfa", "user.reg"),
               ['value "MainWindowLeft" dword 2147483647', 'value "MainWindowTop" dword 2147483647',
                'value "MainWindowWidth" dword 2147483647', 'value "MainWindowHeight" dword 2147483647',
                'value "Win32ComparisonFileTypes" sz "zz"'])
konfa = start_konfa()
application = call(ROOT, "ClassObjects", "CreateApplication")
comparison = call(application, "IApplication5", "CompareItems", "vva{sv}", GLib.Variant("s", big),
                  GLib.Variant("s", other), {})
check(konfa.poll() is None and call(comparison, "IFileComparison", "GetComparisonResult", "a{sv}", {}) == 1,
      "with a file-type list that cannot be read, two files are compared by the default list")
call(comparison, "Object", "Release")
call(application, "ICommonUI", "SetVisible", "b", True)
screen = [int(v) for v in xdotool("getdisplaygeometry").split()]
frame = wait_until(lambda: sorted(visible(konfa.pid)), 60)
sizes = wait_until(lambda: (lambda w, h: (w, h) if w > screen[0] // 2 and h > screen[1] // 2 else None)(
    call(application, "ICommonUI", "GetWidth"), call(application, "ICommonUI", "GetHeight")), 60)
check(konfa.poll() is None and sizes is not None and sizes[0] <= screen[0] and sizes[1] <= screen[1],
      "a main window stored larger than any window opens filling the screen (%s on %s)" % (sizes, screen))
call(application, "Object", "Release")
try:
    konfa.wait(120)
except subprocess.TimeoutExpired:
    end_program(konfa)

shutil.rmtree(work, ignore_errors=True)
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
