#!/usr/bin/python3
"""apply_bench.py KONFA TEXTDIFF WORK [ROUNDS]: ten 20,000-line text comparisons open in a running konfa, then
IgnoreCase turned on and off in turn through the preferences object (SetItem, then Save, which stores the
settings and applies them to every open window as the preferences dialog's Apply does): the time until Save
has returned, and until all ten windows have their new result (each window's number of changes, asked
over and over, has become the new one; a re-comparison after new settings tells the client nothing), against
`konfa-textdiff -inline` run on the same ten pairs one after another. ROUNDS rounds (default 5), medians. Run
by bench/run-apply-bench on a private X server and session bus."""

import os
import random
import statistics
import subprocess
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

konfa, textdiff, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
NAME, ROOT, P = "com.ondrix.konfa", "/com/ondrix/konfa/Konfa70", "com.ondrix.Konfa70."
PAIRS, LINES = 10, 20000

config = os.path.join(work, "config")
os.makedirs(os.path.join(config, "ondrix", "konfa"), exist_ok=True)
with open(os.path.join(config, "ondrix", "konfa", "user.reg"), "w") as f:
    f.write('#konfa-hive 1\nkey "Software"\nkey "Software\\Ondrix"\nkey "Software\\Ondrix\\Konfa"\n'
            'key "Software\\Ondrix\\Konfa\\7.0"\nvalue "ShowTutorialsAndOverviews" dword 0\n')
os.environ["XDG_CONFIG_HOME"] = config

# Each pair: lines of words; the second side has every 40th line in capitals (a change only while case
# counts) and every 400th line written anew.
WORDS = ("alpha", "beta", "gamma", "delta", "kappa", "lambda", "sigma", "omega", "theta", "zeta")
pairs = []
for n in range(PAIRS):
    rng = random.Random(n)
    first = ["%d %s" % (i, " ".join(rng.choice(WORDS) for _ in range(8))) for i in range(LINES)]
    second = [line.upper() if i % 40 == 7 else ("new %d %d" % (n, i) if i % 400 == 13 else line)
              for i, line in enumerate(first)]
    paths = (os.path.join(work, "first%d.txt" % n), os.path.join(work, "second%d.txt" % n))
    for path, lines in zip(paths, (first, second)):
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
    pairs.append(paths)

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(path, interface, method, signature=None, *args):
    parameters = GLib.Variant("(" + signature + ")", args) if signature else None
    value = bus.call_sync(NAME, path, P + interface, method, parameters, None, Gio.DBusCallFlags.NONE, 600000,
                          None).unpack()
    return value[0] if len(value) == 1 else value


running = subprocess.Popen([konfa, "-Embedding"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def owned():
    return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         GLib.Variant("(s)", (NAME,)), None, Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]


deadline = time.time() + 120
while not owned() and time.time() < deadline:
    time.sleep(0.05)
application = call(ROOT, "ClassObjects", "CreateApplication")
call(application, "ICommonUI", "SetVisible", "b", True)
longs = call(call(application, "IApplication5", "GetPreferences"), "IPreferences2", "GetLongs")
preferences = call(application, "IApplication5", "GetPreferences")
call(longs, "ILongPreferences", "SetItem", "vi", GLib.Variant("s", "IgnoreCase"), 0)
call(preferences, "IPreferences2", "Save")
comparisons = []
for first, second in pairs:
    comparison = call(application, "IApplication5", "CompareItems", "vva{sv}", GLib.Variant("s", first),
                      GLib.Variant("s", second), {})
    call(comparison, "ICommonUI", "SetVisible", "b", True)
    comparisons.append(comparison)


def changes_of(comparison):
    return call(comparison, "IFileComparison", "GetNumberOfChanges", "a{sv}", {})


counts = {False: [changes_of(c) for c in comparisons]}
apply_ms, all_ms = [], []
for round_number in range(rounds * 2):
    ignore = round_number % 2 == 0
    call(longs, "ILongPreferences", "SetItem", "vi", GLib.Variant("s", "IgnoreCase"), 1 if ignore else 0)
    before = [changes_of(c) for c in comparisons]
    start = time.perf_counter()
    call(preferences, "IPreferences2", "Save")
    returned = time.perf_counter()
    waiting = set(range(PAIRS))
    deadline = time.time() + 600
    while waiting and time.time() < deadline:
        for n in sorted(waiting):
            if changes_of(comparisons[n]) != before[n]:
                waiting.discard(n)
        done = time.perf_counter()
    if waiting:
        raise SystemExit("not every comparison has its new result")
    counts[ignore] = [changes_of(c) for c in comparisons]
    if ignore:
        apply_ms.append((returned - start) * 1000)
        all_ms.append((done - start) * 1000)

textdiff_ms = []
for _ in range(rounds):
    start = time.perf_counter()
    for first, second in pairs:
        subprocess.run([textdiff, "-inline", first, second], check=True, stdout=subprocess.DEVNULL)
    textdiff_ms.append((time.perf_counter() - start) * 1000)

print("changes of the ten pairs: %d while case counts, %d with IgnoreCase" % (sum(counts[False]), sum(counts[True])))
print("Apply (Save) returned:            median %7.1f ms  max %7.1f ms  (goal 100 ms, %d rounds)"
      % (statistics.median(apply_ms), max(apply_ms), len(apply_ms)))
print("all ten re-compared:              median %7.1f ms  max %7.1f ms" % (statistics.median(all_ms), max(all_ms)))
print("konfa-textdiff -inline, ten pairs: median %7.1f ms  max %7.1f ms"
      % (statistics.median(textdiff_ms), max(textdiff_ms)))
print("ratio all re-compared / konfa-textdiff: %.2f (goal 1.2)"
      % (statistics.median(all_ms) / statistics.median(textdiff_ms)))

# The windows were shown: the program is the user's now and stays, so it is ended here.
running.terminate()
running.wait(timeout=120)
