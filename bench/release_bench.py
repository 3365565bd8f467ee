#!/usr/bin/python3
"""What konfa holds after comparisons it was asked for over D-Bus and let go of again.

release_bench.py KONFA [ROUNDS] (under a private X server and session bus, see bench/run-release-bench):
konfa -Embedding, one application object, then one warm round of CompareItems of two text files and
Release of the comparison, then ROUNDS more rounds (default 1,000); prints konfa's resident set (VmRSS)
after the warm round and after the last, and their difference."""

import os
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

KONFA = sys.argv[1]
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
NAME, ROOT, P = "com.ondrix.konfa", "/com/ondrix/konfa/Konfa70", "com.ondrix.Konfa70."

work = tempfile.mkdtemp(prefix="konfa-release-bench-")
os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "config")
first, second = os.path.join(work, "first.txt"), os.path.join(work, "second.txt")
with open(first, "w") as f:
    f.writelines("line %d of the first file, with some words on it\n" % i for i in range(2000))
with open(second, "w") as f:
    f.writelines("line %d of the %s file, with some words on it\n" % (i, "second" if i % 50 == 0 else "first")
                 for i in range(2000))
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(path, interface, method, signature=None, *args):
    parameters = GLib.Variant("(" + signature + ")", args) if signature else None
    value = bus.call_sync(NAME, path, P + interface, method, parameters, None, Gio.DBusCallFlags.NONE, 120000,
                          None).unpack()
    return value[0] if len(value) == 1 else None


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


konfa = subprocess.Popen([KONFA, "-Embedding"], stderr=subprocess.DEVNULL)
deadline = time.time() + 120
while time.time() < deadline:
    try:
        application = call(ROOT, "ClassObjects", "CreateApplication")
        break
    except GLib.Error:
        time.sleep(0.1)


def round_trip():
    comparison = call(application, "IApplication5", "CompareItems", "vva{sv}", GLib.Variant("s", first),
                      GLib.Variant("s", second), {})
    call(comparison, "Object", "Release")


round_trip()
time.sleep(1)
warm = resident_kb(konfa.pid)
start = time.time()
for _ in range(ROUNDS):
    round_trip()
time.sleep(1)
last = resident_kb(konfa.pid)
print("rounds=%d warm_rss_kb=%d last_rss_kb=%d growth_kb=%d per_round_kb=%.1f seconds=%.1f" %
      (ROUNDS, warm, last, last - warm, (last - warm) / max(ROUNDS, 1), time.time() - start))
call(application, "Object", "Release")
try:
    konfa.wait(60)
except subprocess.TimeoutExpired:
    konfa.kill()
    konfa.wait()
