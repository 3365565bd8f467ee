"""What the scripts that drive konfa over D-Bus share: a private session bus whose service folder starts
konfa -Embedding, and a monitor of that bus that sees chosen calls and signals of every client.

The scripts import it from app/tests beside konfa_desktop."""

import ctypes
import os
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

import konfa_desktop  # noqa: E402
from konfa_desktop import private_settings  # noqa: E402

WORK_VARIABLE = "KONFA_PRIVATE_BUS_WORK"
NAME = "com.ondrix.konfa"
P = "com.ondrix.Konfa70."
_bus = []


def session_bus():
    if not _bus:
        _bus.append(Gio.bus_get_sync(Gio.BusType.SESSION, None))
    return _bus[0]


def call(path, interface, method, signature=None, *args):
    """A call of konfa's automation object at PATH, its one value (or a tuple of several, or None) answered."""
    parameters = GLib.Variant("(" + signature + ")", args) if signature else None
    reply = session_bus().call_sync(NAME, path, P + interface, method, parameters, None, Gio.DBusCallFlags.NONE,
                                    120000, None)
    value = reply.unpack()
    return value[0] if len(value) == 1 else (value if value else None)


def name_owned():
    """Whether konfa owns its name on the session bus."""
    reply = session_bus().call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", GLib.Variant("(s)", (NAME,)), None, Gio.DBusCallFlags.NONE,
                                    10000, None)
    return reply.unpack()[0]


def run_on_private_bus(konfa, prefix, prepare=None):
    """Runs the calling script again under dbus-run-session, on a bus of its own whose service folder
    starts `konfa -Embedding`, with konfa's settings in a fresh work folder; returns that folder in the run
    on the private bus. prepare(work) runs first, in the outer run, for what the script's run inherits."""
    if WORK_VARIABLE in os.environ:
        # The outer run made the folder before it ran this one again: this run removes it with its own.
        konfa_desktop.remove_at_the_end(os.environ[WORK_VARIABLE])
        return os.environ[WORK_VARIABLE]
    work = tempfile.mkdtemp(prefix=prefix)
    private_settings(work)
    if prepare:
        prepare(work)
    services = os.path.join(work, "services")
    os.makedirs(services)
    with open(os.path.join(services, "com.ondrix.konfa.service"), "w") as f:
        f.write("[D-BUS Service]\nName=com.ondrix.konfa\nExec=%s -Embedding\n" % konfa)
    config = os.path.join(work, "bus.conf")
    with open(config, "w") as f:
        f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" '
                '"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                "<busconfig><include>/usr/share/dbus-1/session.conf</include>"
                "<servicedir>%s</servicedir></busconfig>\n" % services)
    os.environ[WORK_VARIABLE] = work
    script = os.path.abspath(sys.argv[0])
    # The konfa the bus started (konfa -Embedding) may still be ending, and writing its settings into the
    # work folder, after the bus and the script's run on it have ended: this run takes it over as it loses
    # its parent, and ends after it, when the folder goes.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    status = subprocess.call(["dbus-run-session", "--config-file=" + config, "--", sys.executable, script,
                              *sys.argv[1:]])
    _wait_for_konfa(10)
    sys.exit(status)


PR_SET_CHILD_SUBREAPER = 36


def _konfa_taken_over():
    """The konfa processes this run has taken over that have not ended."""
    found = []
    for task in os.listdir("/proc/self/task"):
        try:
            with open("/proc/self/task/%s/children" % task) as f:
                pids = [int(pid) for pid in f.read().split()]
        except OSError:
            continue
        for pid in pids:
            try:
                with open("/proc/%d/stat" % pid) as f:
                    name, state = f.read().rsplit(")", 1)
            except OSError:
                continue
            if state.split()[0] != "Z" and name.split("(", 1)[1].startswith("konfa"):
                found.append(pid)
    return found


def _wait_for_konfa(seconds):
    """Waits until the konfa processes taken over have ended, reaping whatever ends meanwhile, for the
    seconds at the most: one the script left running (a question shown over a window) ends with the
    display."""
    deadline = time.time() + seconds
    while _konfa_taken_over() and time.time() < deadline:
        try:
            while os.waitpid(-1, os.WNOHANG)[0] > 0:
                pass
        except ChildProcessError:
            return
        time.sleep(0.05)


def monitor_members(members, seen):
    """A monitor connection of the session bus that calls seen(member, arguments) for every method call and
    signal of the members, whoever sends them. Keep the connection while it should watch."""
    from gi.repository import Gio, GLib

    def on_message(connection, message, incoming):
        if incoming and message.get_member() in members:
            body = message.get_body()
            seen(message.get_member(), body.unpack() if body is not None else ())
        # A monitor may not answer what it sees: only the replies to its own calls go on.
        if incoming and message.get_message_type() in (Gio.DBusMessageType.METHOD_CALL,
                                                        Gio.DBusMessageType.SIGNAL):
            return None
        return message

    monitor = Gio.DBusConnection.new_for_address_sync(
        os.environ["DBUS_SESSION_BUS_ADDRESS"],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    monitor.add_filter(on_message)
    monitor.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
                      "BecomeMonitor", GLib.Variant("(asu)", (["member='%s'" % m for m in members], 0)), None,
                      Gio.DBusCallFlags.NONE, 10000, None)
    return monitor


# Sends konfa's settings broadcast as a later instance does: konfa obeys only a sender the bus can still
# name when the broadcast arrives, so the sender stays until konfa answered a ping, which konfa sends after
# asking. Run as a program (konfa_bus.py broadcast ADDRESS FLAGS) it does so for another user's client.
BROADCAST = r'''
import sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib
bus = Gio.DBusConnection.new_for_address_sync(
    sys.argv[1], Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
    None, None)
bus.emit_signal(None, "/com/ondrix/konfa", "com.ondrix.konfa.Instance", "SettingsChanged",
                GLib.Variant("(u)", (int(sys.argv[2]),)))
bus.call_sync("com.ondrix.konfa", "/com/ondrix/konfa", "org.freedesktop.DBus.Peer", "Ping", None, None,
              Gio.DBusCallFlags.NO_AUTO_START, 30000, None)
'''


def broadcast_settings_changed(flags, address=None, user=None):
    """Runs the broadcast in a client of its own on the bus at ADDRESS (the session bus when None), as the
    Unix user id USER when given (setpriv; root only); returns the finished process."""
    import subprocess
    command = [sys.executable, "-c", BROADCAST, address or os.environ["DBUS_SESSION_BUS_ADDRESS"], str(flags)]
    if user is not None:
        command = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups", "--"] + command
    return subprocess.run(command, capture_output=True, text=True, timeout=60, env=dict(os.environ, HOME="/"))
