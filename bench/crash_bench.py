#!/usr/bin/python3
"""The crash handler's speed (bench/run-crash-bench; figures in bench/README.md).

crash_bench.py BUILD [RUNS]: on a private X server, (1) a 20-thread program (crash-on-command wait20) is
read by gdb -batch -p PID -ex "thread apply all bt", then made to fault: the time from the fault being
asked for to the program's end (its dump and data file written by then) against gdb's time on the same
process; (2) crashpost started on two crash files: the time until its window is on the screen. Medians of
RUNS (3) runs."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = sys.argv[1]
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
PROGRAM = os.path.join(BUILD, "platform", "crash", "crash-on-command")
CRASHPOST = os.path.join(BUILD, "bin", "crashpost")

work = tempfile.mkdtemp(prefix="konfa-crash-bench-")
cache = os.path.join(work, "cache")
folder = os.path.join(cache, "ondrix", "konfa", "crash")
env = dict(os.environ, XDG_CACHE_HOME=cache, KONFA_USER_HIVE=os.path.join(work, "user.reg"))

gdb_times, dump_times = [], []
for run in range(RUNS):
    shutil.rmtree(cache, ignore_errors=True)
    program = subprocess.Popen([PROGRAM, "wait20", "/bin/true"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               text=True, env=env)
    pid = int(program.stdout.readline().split()[1])
    assert program.stdout.readline().strip() == "ready"
    threads = len(os.listdir("/proc/%d/task" % pid))
    start = time.monotonic()
    gdb = subprocess.run(["gdb", "-batch", "-nx", "-p", str(pid), "-ex", "thread apply all bt"],
                         capture_output=True, text=True)
    gdb_times.append(time.monotonic() - start)
    frames = gdb.stdout.count("\n#")
    start = time.monotonic()
    program.stdin.write("go\n")
    program.stdin.flush()
    code = program.wait()
    dump_times.append(time.monotonic() - start)
    files = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    dump = [f for f in files if f.startswith("dmp")]
    size = os.path.getsize(os.path.join(folder, dump[0])) if dump else 0
    print("run %d: %d threads, gdb %.3f s (%d frames), fault to end %.3f s, exit %d, %s (dump %d bytes)" %
          (run + 1, threads, gdb_times[-1], frames, dump_times[-1], code, " ".join(files), size), flush=True)

shown_times = []
for run in range(RUNS):
    shutil.rmtree(cache, ignore_errors=True)
    os.makedirs(folder, mode=0o700)
    data, dump = os.path.join(folder, "datBench.tmp"), os.path.join(folder, "dmpBench.tmp")
    with open(data, "wb") as f:
        f.write(b"QK_DMP\0\0" + bytes(12) + bytes(628 * 40))
    with open(dump, "w") as f:
        f.write("konfa crash dump 1\n" * 2000)
    start = time.monotonic()
    post = subprocess.Popen([CRASHPOST, data, dump], env=env)
    window = None
    while window is None and time.monotonic() - start < 30:
        found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(post.pid), "--name",
                                "Ondrix Konfa"], capture_output=True, text=True).stdout.split()
        window = found[0] if found else None
    shown_times.append(time.monotonic() - start)
    print("run %d: crashpost's window shown after %.3f s" % (run + 1, shown_times[-1]), flush=True)
    post.kill()
    post.wait()

print("median of %d: gdb %.3f s, fault to dump written %.3f s (%.2f of gdb's), crashpost shown %.3f s" %
      (RUNS, statistics.median(gdb_times), statistics.median(dump_times),
       statistics.median(dump_times) / statistics.median(gdb_times), statistics.median(shown_times)))
shutil.rmtree(work, ignore_errors=True)
