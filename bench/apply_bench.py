#!/usr/bin/python3
"""apply_bench.py KONFA TEXTDIFF WORK [ROUNDS]: ten 20,000-line text comparisons open in a running konfa, then
IgnoreCase turned on and off in turn, first through the preferences object (SetItem, then Save, which stores
the settings and applies them to every open window as the preferences dialog's Apply does), then in the
preferences dialog itself (its Ignore case box ticked with its key, its Apply button clicked with the
pointer): the time until Save or the dialog's apply has returned, and until all ten windows have their new
result (each window's number of changes, asked over and over, has become the new one; a re-comparison after
new settings tells the client nothing), against `konfa-textdiff -inline` run on the same ten pairs one after
another. ROUNDS rounds (default 5) of each, medians. Run by bench/run-apply-bench on a private X server and
session bus.

The dialog's apply ends where konfa's record of settings changes (KONFA_SETTINGS_CHANGE_LOG) says it ended,
on the monotonic clock this script reads too; it starts before the pointer's click is sent, so the figure
holds the click's way through the X server and the toolkit as well."""

import os
import random
import statistics
import subprocess
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "tests"))
from konfa_desktop import screenshot, wait_until, window_box, xdotool  # noqa: E402
from preferences_desktop import SettingsChangeLog, from_menu, go_to_page, keys, visible  # noqa: E402
from preferences_desktop import preferences as preferences_window  # noqa: E402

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


changes = SettingsChangeLog(os.path.join(work, "changes.log"))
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


def all_compared_again(before):
    """Asks every window's number of changes until each differs from before; the clock then."""
    waiting = set(range(PAIRS))
    deadline = time.time() + 600
    done = time.monotonic()
    while waiting and time.time() < deadline:
        for n in sorted(waiting):
            if changes_of(comparisons[n]) != before[n]:
                waiting.discard(n)
        done = time.monotonic()
    if waiting:
        raise SystemExit("not every comparison has its new result")
    return done


counts = {False: [changes_of(c) for c in comparisons]}
apply_ms, all_ms = [], []
for round_number in range(rounds * 2):
    ignore = round_number % 2 == 0
    call(longs, "ILongPreferences", "SetItem", "vi", GLib.Variant("s", "IgnoreCase"), 1 if ignore else 0)
    before = [changes_of(c) for c in comparisons]
    start = time.monotonic()
    call(preferences, "IPreferences2", "Save")
    returned = time.monotonic()
    done = all_compared_again(before)
    counts[ignore] = [changes_of(c) for c in comparisons]
    if ignore:
        apply_ms.append((returned - start) * 1000)
        all_ms.append((done - start) * 1000)
changes.read = len(changes.lines())


def apply_button(dialog):
    """The middle of the dialog's Apply button on the screen: the buttons' top borders run along one pixel
    row above the dialog's bottom edge, OK right-most, then Cancel, then Apply."""
    image = screenshot(os.path.join(work, "dialog.png"))
    pixels = image.load()
    left, top, right, bottom = window_box(dialog)
    scale = int(os.environ.get("GDK_SCALE", "1"))

    def dark(x, y):
        return sum(pixels[x, y]) < 3 * 215

    column = right - 30 * scale
    rows = [y for y in range(bottom - 70 * scale, bottom) if dark(column, y)]
    if not rows:
        return None
    edge = rows[0]
    lower = next((y for y in rows if y > edge + 4 * scale), edge + 30 * scale)
    runs, begin = [], None
    for x in range(left, right):
        if dark(x, edge) and begin is None:
            begin = x
        elif not dark(x, edge) and begin is not None:
            runs.append((begin, x))
            begin = None
    buttons = [run for run in runs if run[1] - run[0] > 30 * scale]
    if len(buttons) < 3:
        return None
    return ((buttons[-3][0] + buttons[-3][1]) // 2, (edge + lower) // 2)


# The preferences dialog over the main window, on its first page (Text Comparisons, where Alt+C ticks
# Ignore case); it stays open for every round.
frame = wait_until(lambda: next(iter(visible(running.pid)), None), 60)
if frame is None or from_menu(running.pid, frame, "p") is None or not go_to_page(running.pid, 0):
    raise SystemExit("the preferences dialog did not open on its first page")
dialog = preferences_window(running.pid)
spot = apply_button(dialog)
if spot is None:
    raise SystemExit("the dialog's Apply button was not found on the screen")
button_ms, button_all_ms, inside_ms = [], [], []
for round_number in range(rounds * 2):
    ignore = round_number % 2 == 0
    keys(running.pid, "alt+c")
    before = [changes_of(c) for c in comparisons]
    xdotool("mousemove", str(spot[0]), str(spot[1]))
    start = time.monotonic()
    xdotool("click", "1")
    told = wait_until(changes.next_applied, 120)
    if told is None:
        raise SystemExit("the click on Apply applied nothing")
    applied = told[1].split()
    if applied[1] != "0x00000803":
        raise SystemExit("the dialog applied other changes than IgnoreCase's: %s" % told[1])
    done = all_compared_again(before)
    if [changes_of(c) for c in comparisons] != counts[ignore]:
        raise SystemExit("the dialog's apply gave other results than Save")
    if ignore:
        button_ms.append(int(applied[3]) / 1000 - start * 1000)
        inside_ms.append((int(applied[3]) - int(applied[2])) / 1000)
        button_all_ms.append((done - start) * 1000)
keys(running.pid, "Escape")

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
print("dialog: click on Apply to its apply's end: median %7.1f ms  max %7.1f ms  (goal 100 ms, %d rounds)"
      % (statistics.median(button_ms), max(button_ms), len(button_ms)))
print("dialog: of which ApplyOptionChanges:    median %7.1f ms  max %7.1f ms"
      % (statistics.median(inside_ms), max(inside_ms)))
print("dialog: click to all ten re-compared:   median %7.1f ms  max %7.1f ms"
      % (statistics.median(button_all_ms), max(button_all_ms)))
print("dialog: ratio all re-compared / konfa-textdiff: %.2f (goal 1.2)"
      % (statistics.median(button_all_ms) / statistics.median(textdiff_ms)))

# The windows were shown: the program is the user's now and stays, so it is ended here.
running.terminate()
running.wait(timeout=120)
