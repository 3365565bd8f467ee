#!/usr/bin/python3
"""launcher_bench.py KONFA BINDIR WORK [RUNS]: times `ccompare -nowait` of two small files into a running konfa
(the launcher ends once konfa told it ComparisonComplete) against the forwarded `konfa FILE1 FILE2` into the
same instance and the same opening asked by `gdbus call` of the instance service's Open, in turn, RUNS
rounds (default 9). Run by bench/run-launcher-bench on a private X server and session bus."""

import os
import statistics
import subprocess
import sys
import time

konfa, bindir, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
runs = int(sys.argv[4]) if len(sys.argv) > 4 else 9
config = os.path.join(work, "config")
os.makedirs(os.path.join(config, "ondrix", "konfa"), exist_ok=True)
with open(os.path.join(config, "ondrix", "konfa", "user.reg"), "w") as f:
    # No tutorial, and no warning at the window limit: every round opens windows of its own.
    f.write('#konfa-hive 1\nkey "Software"\nkey "Software\\Ondrix"\nkey "Software\\Ondrix\\Konfa"\n'
            'key "Software\\Ondrix\\Konfa\\7.0"\nvalue "ShowTutorialsAndOverviews" dword 0\n')
env = dict(os.environ, XDG_CONFIG_HOME=config)
pairs = []
for n in range(runs * 3):
    first, second = os.path.join(work, "a%d.txt" % n), os.path.join(work, "b%d.txt" % n)
    with open(first, "w") as f:
        f.write("one\ntwo\nthree\n")
    with open(second, "w") as f:
        f.write("one\nTWO\nthree\n")
    pairs.append((first, second))

running = subprocess.Popen([konfa], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def owned():
    return subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                           "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                           "com.ondrix.konfa"], capture_output=True, text=True, env=env).stdout.startswith("(true")


deadline = time.time() + 60
while not owned() and time.time() < deadline:
    time.sleep(0.1)
# The instance is settled once a first comparison of each kind has gone through.
subprocess.run([os.path.join(bindir, "ccompare"), "-nowait", *pairs[0]], env=env, capture_output=True)
subprocess.run([konfa, *pairs[0]], env=env, capture_output=True)


def timed(command):
    start = time.perf_counter()
    result = subprocess.run(command, env=env, capture_output=True)
    elapsed = (time.perf_counter() - start) * 1000
    if result.returncode != 0:
        raise SystemExit("%s failed: %s" % (command, result.stderr.decode(errors="replace")))
    return elapsed


times = {"ccompare -nowait": [], "konfa FILE1 FILE2": [], "gdbus call Open": []}
for n in range(runs):
    first, second = pairs[3 * n]
    times["ccompare -nowait"].append(timed([os.path.join(bindir, "ccompare"), "-nowait", first, second]))
    first, second = pairs[3 * n + 1]
    times["konfa FILE1 FILE2"].append(timed([konfa, first, second]))
    first, second = pairs[3 * n + 2]
    times["gdbus call Open"].append(timed(["gdbus", "call", "--session", "--dest", "com.ondrix.konfa",
                                           "--object-path", "/com/ondrix/konfa", "--method",
                                           "com.ondrix.konfa.Instance.Open", "['%s', '%s']" % (first, second)]))
running.terminate()
running.wait(60)
for name, values in times.items():
    print("%-18s runs_ms=%s median_ms=%.1f" % (name, ",".join("%.1f" % v for v in values), statistics.median(values)))
launcher, forwarded = statistics.median(times["ccompare -nowait"]), statistics.median(times["konfa FILE1 FILE2"])
print("ccompare/forwarded=%.2f (goal: median <= 100 ms and <= 0.70)" % (launcher / forwarded))
