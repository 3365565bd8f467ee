#!/usr/bin/python3
"""konfa's automation refuses a caller who is another Unix user: run as root on a private X server.

automation_other_user_test.py KONFA: a private bus daemon whose policy admits every user, konfa started on
it with -Embedding, and a client run as the user nobody (setpriv) whose calls to the automation objects and
to the running-instance service are refused with konfa's own E_ACCESSDENIED, while the same calls from konfa's
own user are served; a settings broadcast of the other user is not obeyed, the owner's is. Skipped (exit 77)
when not run as root, which alone can start a client as another user."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "app", "tests"))
from konfa_bus import broadcast_settings_changed  # noqa: E402
from konfa_desktop import check, failures, fresh_settings, private_settings, wait_until  # noqa: E402

SKIP = 77
if os.geteuid() != 0:
    print("skipped: only root can run a client as another user")
    sys.exit(SKIP)

import gi  # noqa: E402

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

KONFA = os.path.abspath(sys.argv[1])
NAME = "com.ondrix.konfa"
ROOT = "/com/ondrix/konfa/Konfa70"
P = "com.ondrix.Konfa70."
NOBODY = 65534
REFUSED = "com.ondrix.konfa.Error.E_ACCESSDENIED"

work = tempfile.mkdtemp(prefix="konfa-other-user-")
os.chmod(work, 0o755)  # the other user reaches the bus's socket through it
private_settings(work)
socket = os.path.join(work, "bus")
config = os.path.join(work, "bus.conf")
with open(config, "w") as f:
    f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" '
            '"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
            "<busconfig><type>session</type><listen>unix:path=%s</listen><auth>EXTERNAL</auth>"
            '<policy context="default"><allow user="*"/><allow send_destination="*" eavesdrop="true"/>'
            '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n' % socket)
daemon = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
                          stdout=subprocess.PIPE, text=True)
address = daemon.stdout.readline().strip()
check(address.startswith("unix:"), "the private bus daemon started (%s)" % address)
os.environ["DBUS_SESSION_BUS_ADDRESS"] = address

bus = Gio.DBusConnection.new_for_address_sync(
    address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
    None, None)


def bus_call(method, signature, *args):
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                          GLib.Variant(signature, args), None, Gio.DBusCallFlags.NONE, 10000, None)
    return reply.unpack()[0]


def own_call(path, interface, method, signature=None, *args):
    parameters = GLib.Variant("(" + signature + ")", args) if signature else None
    reply = bus.call_sync(NAME, path, interface, method, parameters, None, Gio.DBusCallFlags.NONE, 120000, None)
    value = reply.unpack()
    return value[0] if len(value) == 1 else value


konfa = subprocess.Popen([KONFA, "-Embedding"])
check(wait_until(lambda: bus_call("NameHasOwner", "(s)", NAME), 120), "konfa -Embedding owns its name")

# konfa's own user first: an application object, which also keeps the hidden start alive.
application = own_call(ROOT, P + "ClassObjects", "CreateApplication")
check(application.startswith(ROOT + "/objects/"), "the same user's CreateApplication is served")
version = own_call(application, P + "IApplication5", "GetVersion")

# The other user's client: each call's reply, or its error's name and message, as JSON.
CLIENT = r'''
import json, sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib
address, calls = sys.argv[1], json.loads(sys.argv[2])
bus = Gio.DBusConnection.new_for_address_sync(
    address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
    None, None)
me = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                   "GetConnectionUnixUser", GLib.Variant("(s)", (bus.get_unique_name(),)), None,
                   Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
answers = []
for destination, path, interface, method, signature, args in calls:
    parameters = GLib.Variant("(" + signature + ")", tuple(args)) if signature else None
    try:
        reply = bus.call_sync(destination, path, interface, method, parameters, None, Gio.DBusCallFlags.NONE,
                              120000, None)
        answers.append(["reply", repr(reply.unpack())])
    except GLib.Error as error:
        answers.append(["error", Gio.DBusError.get_remote_error(error) or "", error.message])
print(json.dumps({"uid": me, "answers": answers}))
'''

calls = [
    [NAME, ROOT, P + "ClassObjects", "CreateApplication", "", []],
    [NAME, application, P + "IApplication5", "GetVersion", "", []],
    [NAME, application, P + "ICommonUI", "SetVisible", "b", [True]],
    [NAME, application, "com.ondrix.Konfa70.Object", "Release", "", []],
    [NAME, "/com/ondrix/konfa", "com.ondrix.konfa.Instance", "Open", "aay", [[list(os.fsencode(os.path.join(work, "x"))) + [0]]]],
]
run = subprocess.run(["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", "--",
                      "/usr/bin/python3", "-c", CLIENT, address, json.dumps(calls)],
                     capture_output=True, text=True, timeout=600, env=dict(os.environ, HOME="/"))
print(run.stderr, end="")
result = json.loads(run.stdout) if run.returncode == 0 and run.stdout.strip() else {"uid": None, "answers": []}
check(result["uid"] == NOBODY, "the client runs as another user (%s)" % result["uid"])
answers = result["answers"]
check(len(answers) == len(calls), "every call of the other user was answered")
for (destination, path, interface, method, signature, args), answer in zip(calls, answers):
    check(answer[0] == "error" and answer[1] == REFUSED and "0x80070005" in answer[2] and
          "another user" in answer[2],
          "%s.%s from another user is refused by konfa (%s)" % (interface.rsplit(".", 1)[-1], method, answer))

# The refused calls changed nothing: the object is still the owner's, the window still hidden.
check(own_call(application, P + "IApplication5", "GetVersion") == version,
      "the owner's object still answers after the other user's Release")
check(own_call(application, P + "ICommonUI", "GetVisible") is False,
      "the other user's SetVisible showed nothing")
check(bus_call("GetConnectionUnixUser", "(s)", NAME) == os.geteuid(), "konfa runs as the owning user")

# A settings broadcast from the other user is not obeyed: the stored changed-line colour stays what konfa
# read. The signal reaches konfa before the owner's next call, which the bus delivers after it.
preferences = own_call(application, P + "IApplication5", "GetPreferences")
longs = own_call(preferences, P + "IPreferences2", "GetLongs")


def changed_colour():
    return own_call(longs, P + "ILongPreferences", "GetItem", "v", GLib.Variant("s", "ChangedBgnd"))


before = changed_colour()
fresh_settings(os.path.join(os.environ["XDG_CONFIG_HOME"], "ondrix", "konfa", "user.reg"),
               ['value "ChangedBgnd" dword 65280'])
emitted = broadcast_settings_changed(0xFFFFFFFF, address, NOBODY)
check(emitted.returncode == 0, "the other user broadcast a settings change (%s)" % emitted.stderr.strip())
check(before != 65280 and changed_colour() == before,
      "konfa does not read its settings again for the other user (%s, then %s)" % (before, changed_colour()))
emitted = broadcast_settings_changed(0xFFFFFFFF, address)
check(emitted.returncode == 0 and wait_until(lambda: changed_colour() == 65280, 60),
      "the owner's own broadcast is obeyed (%s)" % emitted.stderr.strip())
for path in (longs, preferences):
    own_call(path, "com.ondrix.Konfa70.Object", "Release")

# Released by its owner, the hidden start ends.
own_call(application, "com.ondrix.Konfa70.Object", "Release")
try:
    konfa.wait(timeout=120)
    check(konfa.returncode == 0, "konfa ended once its owner released everything (exit %s)" % konfa.returncode)
except subprocess.TimeoutExpired:
    check(False, "konfa ended once its owner released everything")
    konfa.send_signal(signal.SIGTERM)
    konfa.wait()
daemon.terminate()
daemon.wait()
shutil.rmtree(work, ignore_errors=True)
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
