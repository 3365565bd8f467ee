#!/usr/bin/python3
"""progress_bench.py KONFA TEXTDIFF FIRST SECOND WORK [ROUNDS]: one text comparison open and shown in a running
konfa, the pair FIRST/SECOND (copied anew under other names each round) compared in it again and again (CompareAsync, so the program's loop runs and the
main window's status bar shows the comparison's progress as it goes), each time from the call until the
window's ComparisonComplete signal and the answer to a call after it (the views have taken the result in), against `konfa-textdiff -inline` run on the same pair. ROUNDS rounds
(default 9) after a warm-up of each, medians. Run by bench/run-progress-bench on a private X server and
session bus."""

import os
import shutil
import statistics
import subprocess
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

konfa, textdiff = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
first, second, work = os.path.abspath(sys.argv[3]), os.path.abspath(sys.argv[4]), sys.argv[5]
rounds = int(sys.argv[6]) if len(sys.argv) > 6 else 9
NAME, ROOT, P = "com.ondrix.konfa", "/com/ondrix/konfa/Konfa70", "com.ondrix.Konfa70."

config = os.path.join(work, "config")
os.makedirs(os.path.join(config, "ondrix", "konfa"), exist_ok=True)
with open(os.path.join(config, "ondrix", "konfa", "user.reg"), "w") as f:
    f.write('#konfa-hive 1\nkey "Software"\nkey "Software\\Ondrix"\nkey "Software\\Ondrix\\Konfa"\n'
            'key "Software\\Ondrix\\Konfa\\7.0"\nvalue "ShowTutorialsAndOverviews" dword 0\n')
os.environ["XDG_CONFIG_HOME"] = config

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
events = []
bus.signal_subscribe(None, P + "ComparisonEvents", None, None, None, Gio.DBusSignalFlags.NONE,
                     lambda connection, sender, path, interface, member, parameters:
                     events.append((path, member, time.perf_counter(), tuple(parameters.unpack()))))


def call(path, interface, method, signature=None, *args):
    parameters = GLib.Variant("(" + signature + ")", args) if signature else None
    value = bus.call_sync(NAME, path, P + interface, method, parameters, None, Gio.DBusCallFlags.NONE, 600000,
                          None).unpack()
    return value[0] if len(value) == 1 else value


def owned():
    return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         GLib.Variant("(s)", (NAME,)), None, Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]


running = subprocess.Popen([konfa, "-Embedding"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
deadline = time.time() + 120
while not owned() and time.time() < deadline:
    time.sleep(0.05)
application = call(ROOT, "ClassObjects", "CreateApplication")
call(application, "ICommonUI", "SetVisible", "b", True)
comparison = call(application, "IApplication5", "GetTextComparison")
call(comparison, "ICommonUI", "SetVisible", "b", True)
context = GLib.MainContext.default()
held_ms = []


def copies(n):
    """The pair under names of round n: a pair the window has compared already is not compared again."""
    paths = []
    for k, path in enumerate((first, second)):
        paths.append(os.path.join(work, "round%d-%d-%s" % (n, k, os.path.basename(path))))
        shutil.copyfile(path, paths[-1])
    return paths


def compare_once(pair):
    """Seconds from CompareAsync until the window says the comparison is complete, and its result."""
    del events[:]
    start = time.perf_counter()
    call(comparison, "IFileComparison", "CompareAsync", "vva{sv}", GLib.Variant("s", pair[0]),
         GLib.Variant("s", pair[1]), {})
    deadline = time.time() + 600
    while time.time() < deadline:
        context.iteration(True)
        done = [e for e in events if e[0] == comparison and e[1] == "ComparisonComplete"]
        if done:
            # The signal comes as the document holds the result, before the views take it in; a call
            # after it is answered once they have.
            call(comparison, "IFileComparison", "GetNumberOfChanges", "a{sv}", {})
            held_ms.append((done[0][2] - start) * 1000)
            return time.perf_counter() - start, done[0][3]
    raise SystemExit("the comparison never completed")


def textdiff_once(pair):
    start = time.perf_counter()
    out = subprocess.run([textdiff, "-inline", *pair], check=True, capture_output=True, text=True).stdout
    return time.perf_counter() - start, out.strip()


warm_up = copies(0)
compare_once(warm_up)
textdiff_once(warm_up)
konfa_ms, textdiff_ms, results = [], [], set()
del held_ms[:]
# Taken in turn, so a change of the machine's load falls on both alike.
for n in range(1, rounds + 1):
    pair = copies(n)
    took, result = compare_once(pair)
    konfa_ms.append(took * 1000)
    results.add(result)
    took, line = textdiff_once(pair)
    textdiff_ms.append(took * 1000)
changes = call(comparison, "IFileComparison", "GetNumberOfChanges", "a{sv}", {})

print("konfa-textdiff -inline: %s" % line)
print("the window: ComparisonComplete %s, %d changes" % (sorted(results), changes))
print("compared in the shown window:   median %7.1f ms  min %7.1f ms  max %7.1f ms  (%d rounds)"
      % (statistics.median(konfa_ms), min(konfa_ms), max(konfa_ms), rounds))
print("  of which until the document held the result (ComparisonComplete): median %7.1f ms"
      % statistics.median(held_ms))
print("konfa-textdiff -inline:         median %7.1f ms  min %7.1f ms  max %7.1f ms"
      % (statistics.median(textdiff_ms), min(textdiff_ms), max(textdiff_ms)))
print("ratio window / konfa-textdiff: median %.2f, of the minimums %.2f (goal 1.05)"
      % (statistics.median(konfa_ms) / statistics.median(textdiff_ms), min(konfa_ms) / min(textdiff_ms)))

# The window was shown: the program is the user's now and stays, so it is ended here.
running.terminate()
running.wait(timeout=120)
