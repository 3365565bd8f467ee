#!/usr/bin/python3
"""compare -closeIfNoChanges on two equal files, with the real konfa on a private X server and session bus under
a window manager and the preference to maximise the application window on: the launcher shows konfa's window
maximised, closes the unchanged comparison and puts the window back as it was. When konfa was hidden before
(started for the launcher), its window is off the screen afterwards and the application's GetVisible says so;
when the user had it on the screen, it stays there and GetVisible says that.

launchers_close_unchanged_test.py KONFA BINDIR"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "app", "tests"))
from konfa_bus import call, name_owned, run_on_private_bus  # noqa: E402
from konfa_desktop import (check, failures, fresh_settings, wait_until, window_manager_running,  # noqa: E402
                           xdotool)

KONFA = os.path.abspath(sys.argv[1])
BIN = os.path.abspath(sys.argv[2])
ROOT = "/com/ondrix/konfa/Konfa70"


def maximise_the_application(work):
    fresh_settings(os.path.join(work, "config", "ondrix", "konfa", "user.reg"), ['value "AppMax" dword 1'])


work = run_on_private_bus(KONFA, "konfa-close-unchanged-", maximise_the_application)
os.environ["HOME"] = work
check(wait_until(lambda: window_manager_running(os.path.join(work, "openbox.log")), 60), "openbox manages the screen")
for name in ("a.txt", "b.txt"):
    with open(os.path.join(work, name), "w") as f:
        f.write("the same line\nand another\n")


def konfa_pid():
    from konfa_bus import session_bus
    from gi.repository import Gio, GLib

    reply = session_bus().call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "GetConnectionUnixProcessID", GLib.Variant("(s)", ("com.ondrix.konfa",)), None,
                                    Gio.DBusCallFlags.NONE, 10000, None)
    return reply.unpack()[0]


def on_screen(pid):
    """konfa's windows the X server has mapped (a hidden or minimised window is unmapped)."""
    return xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", ".").split()


def close_unchanged():
    """compare -closeIfNoChanges a.txt b.txt; its exit status."""
    return subprocess.run([os.path.join(BIN, "compare"), "-closeIfNoChanges", "a.txt", "b.txt"], cwd=work,
                          timeout=180, capture_output=True, text=True).returncode


def visible_answer():
    application = call(ROOT, "ClassObjects", "CreateApplication")
    visible = call(application, "ICommonUI", "GetVisible")
    call(application, "Object", "Release")
    return visible


# konfa hidden before: started for the launcher.
status = close_unchanged()
check(status == 0, "compare -closeIfNoChanges ends with 0 (%s)" % status)
check(wait_until(name_owned, 60), "konfa runs on after the launcher let go")
pid = konfa_pid()
check(wait_until(lambda: not on_screen(pid), 60), "konfa's window is off the screen again (%s)" % on_screen(pid))
check(visible_answer() is False, "GetVisible answers false for the window off the screen (%s)" % visible_answer())

# konfa on the screen before: shown by the user.
application = call(ROOT, "ClassObjects", "CreateApplication")
call(application, "ICommonUI", "SetVisible", "b", True)
call(application, "ICommonUI", "GiveUserControl")
call(application, "Object", "Release")
check(wait_until(lambda: on_screen(pid), 60), "konfa's window shows")
status = close_unchanged()
check(status == 0, "compare -closeIfNoChanges ends with 0 again (%s)" % status)
check(wait_until(lambda: on_screen(pid), 60), "konfa's window stays on the screen (%s)" % on_screen(pid))
check(visible_answer() is True, "GetVisible answers true for the window on the screen")

application = call(ROOT, "ClassObjects", "CreateApplication")
call(application, "ICommonUI", "Close")
check(wait_until(lambda: not name_owned(), 120), "konfa ends when told to close")
sys.exit(1 if failures else 0)
