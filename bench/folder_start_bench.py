#!/usr/bin/python3
"""folder_start_bench.py KONFA FOLDERDIFF LEFT RIGHT WORK [RUNS] [--bytes] [--meld]: times `konfa LEFT RIGHT` from the
moment the process is started to its finished view, on the private X server (with a window manager) and
session bus bench/run-folder-start-bench gives it, in turn with konfa-folderdiff on the same pair, RUNS times
each (default 3) after one untimed run of each; medians. konfa runs with a fresh user's settings (the
tutorials seen); with --bytes its settings also compare every pair by bytes (QuickDiffLimit 0: every file
counts as large), as konfa-folderdiff does. With --meld, `meld LEFT RIGHT` is timed in turn as well, as the
anchor: from its start to the last change of its window before the window stays unchanged for
MELD_SETTLED seconds (its spinner turns and its rows change while it scans and compares; the window is
taken from the screen back to back) with the process idle.

The finished view is the first picture of the window's status bar that reads "Comparison complete" with the
pair's counts of removals and insertions (the files only one side holds): the status bar is taken from the
screen back to back, every picture that differs from the one before is kept with its time, and tesseract
reads them on a low-priority thread, the newest first, until one says so; then back to the first picture
that says so. The time of that picture is the figure (a picture is taken every few milliseconds)."""

import os
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time

from PIL import Image, ImageGrab

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "tests"))
from konfa_desktop import end_program, private_settings, stop_window_manager, wait_until  # noqa: E402
from konfa_desktop import window_box, window_manager_running, xdotool  # noqa: E402

konfa, folderdiff = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
left, right, work = os.path.abspath(sys.argv[3]), os.path.abspath(sys.argv[4]), os.path.abspath(sys.argv[5])
arguments = [a for a in sys.argv[6:] if a not in ("--bytes", "--meld")]
runs = int(arguments[0]) if arguments else 3
BYTES = "--bytes" in sys.argv[6:]
MELD = "--meld" in sys.argv[6:]
MELD_SETTLED = 3.0
SCALE = int(os.environ.get("GDK_SCALE", "1"))


def files_of(root):
    return {os.path.relpath(os.path.join(d, n), root) for d, _, names in os.walk(root) for n in names}


left_files, right_files = files_of(left), files_of(right)
WANTED = (len(left_files - right_files), len(right_files - left_files))
del left_files, right_files


def counts(text):
    """(removals, insertions) of a status text, or None."""
    removals = re.search(r"(\d+) removals?", text)
    insertions = re.search(r"(\d+) insertions?", text)
    return (int(removals.group(1)), int(insertions.group(1))) if removals and insertions else None


def read_status(image, path):
    """The text tesseract reads in a picture of the status bar, enlarged three times."""
    image = image.resize((image.width * 3 // SCALE, image.height * 3 // SCALE), Image.LANCZOS)
    image.save(path)
    result = subprocess.run(["nice", "-n", "19", "tesseract", path, "-", "--psm", "7"], capture_output=True,
                            text=True, timeout=300, env=dict(os.environ, OMP_THREAD_LIMIT="1"))
    return result.stdout.strip()


def status_strip(box, screen):
    """The screen rectangle of the status bar: the window's bottom 24 pixels (at scale 1) on the screen."""
    x0, y0, x1, y1 = box
    bottom = min(y1, screen[1])
    return (x0, max(y0, bottom - 24 * SCALE), min(x1, screen[0]), bottom)


def time_konfa(run):
    """Seconds from the start of `konfa LEFT RIGHT` to the window's first appearance and to its finished view,
    and the status text then."""
    folder = os.path.join(work, "run%d" % run)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    private_settings(folder)
    if BYTES:
        with open(os.path.join(folder, "config", "ondrix", "konfa", "user.reg"), "a") as f:
            f.write('value "QuickDiffLimit" dword 0\n')
    screen = [int(v) for v in xdotool("getdisplaygeometry").split()]
    kept = []  # (seconds, picture) of every status bar picture unlike the one before
    done = threading.Event()
    found = {}

    def finished(index):
        """Whether the kept picture reads as the finished view (each picture read once)."""
        if index not in texts:
            seconds, picture = kept[index]
            texts[index] = read_status(picture, os.path.join(folder, "status-%03d.png" % index))
            with open(os.path.join(folder, "status.txt"), "a") as f:
                f.write("%03d %.3f %s\n" % (index, seconds, texts[index]))
        return "complete" in texts[index].lower() and counts(texts[index]) == WANTED

    def reader():
        # The newest picture is read first: once it shows the finished view, the pictures before it are
        # read back to the first that shows it too (the status bar stays so once it is), so only a few of
        # the many progress pictures are ever read.
        while not done.is_set():
            newest = len(kept) - 1
            if newest < 0 or newest in texts:
                # The grabbing thread sets the event when it keeps a new picture or gives up.
                fresh.wait()
                fresh.clear()
                continue
            if finished(newest):
                first = newest
                while first > 0 and finished(first - 1):
                    first -= 1
                found.update(seconds=kept[first][0], text=texts[first])
                done.set()

    texts = {}
    fresh = threading.Event()
    thread = threading.Thread(target=reader, daemon=True)
    thread.start()
    start = time.perf_counter()
    program = subprocess.Popen([konfa, left, right], cwd=work, stdout=subprocess.DEVNULL,
                               stderr=open(os.path.join(folder, "konfa.log"), "w"))
    window, shown = None, None
    while window is None and time.perf_counter() - start < 120:
        listed = xdotool("search", "--onlyvisible", "--pid", str(program.pid), "--name", " - konfa").split()
        if listed:
            window, shown = listed[0], time.perf_counter() - start
    last = None
    while window is not None and not done.is_set() and time.perf_counter() - start < 600:
        picture = ImageGrab.grab(bbox=status_strip(window_box(window), screen))
        seconds = time.perf_counter() - start
        if last is None or picture.tobytes() != last:
            last = picture.tobytes()
            kept.append((seconds, picture))
            fresh.set()
    done.set()
    fresh.set()
    thread.join(300)
    end_program(program)
    if "seconds" not in found:
        print("run %d: no finished view seen; status pictures in %s" % (run, folder), flush=True)
    elif not os.environ.get("KONFA_BENCH_KEEP"):
        shutil.rmtree(folder, ignore_errors=True)
    return shown, found.get("seconds"), found.get("text", "")


def cpu_seconds(pid):
    """User and system time the process has used so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def time_meld(run):
    """Seconds from the start of `meld LEFT RIGHT` to its window's first appearance and to the last change of
    the window before it settled (unchanged for MELD_SETTLED seconds while meld used no processor time)."""
    folder = os.path.join(work, "meld%d" % run)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    screen = [int(v) for v in xdotool("getdisplaygeometry").split()]
    start = time.perf_counter()
    program = subprocess.Popen(["meld", left, right], cwd=work, stdout=subprocess.DEVNULL,
                               stderr=open(os.path.join(folder, "meld.log"), "w"),
                               env=dict(os.environ, XDG_CONFIG_HOME=folder, XDG_DATA_HOME=folder))
    window, shown = None, None
    while window is None and time.perf_counter() - start < 120:
        listed = xdotool("search", "--onlyvisible", "--pid", str(program.pid)).split()
        if listed:
            window, shown = listed[-1], time.perf_counter() - start
    last, changed, picture = None, None, None
    cpu, cpu_at = cpu_seconds(program.pid), time.perf_counter()
    while window is not None and time.perf_counter() - start < 900:
        box = window_box(window)
        picture = ImageGrab.grab(bbox=(box[0], box[1], min(box[2], screen[0]), min(box[3], screen[1])))
        now = time.perf_counter()
        if last is None or picture.tobytes() != last:
            last, changed = picture.tobytes(), now - start
        used = cpu_seconds(program.pid)
        if used != cpu:
            cpu, cpu_at = used, now
        if now - start - changed >= MELD_SETTLED and now - cpu_at >= MELD_SETTLED:
            break
    if picture is not None:
        picture.save(os.path.join(folder, "settled.png"))
    end_program(program)
    if not os.environ.get("KONFA_BENCH_KEEP"):
        shutil.rmtree(folder, ignore_errors=True)
    return shown, changed


def time_folderdiff():
    start = time.perf_counter()
    subprocess.run([folderdiff, left, right], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def load():
    return os.getloadavg()[0]


wait_until(window_manager_running, 60)
time_folderdiff()
time_konfa(0)
if MELD:
    time_meld(0)
shown_s, finished_s, folderdiff_s, loads, meld_s = [], [], [], [], []
for run in range(1, runs + 1):
    loads.append(load())
    folderdiff_s.append(time_folderdiff())
    shown, finished, text = time_konfa(run)
    loads.append(load())
    print("run %d (load %.1f): konfa-folderdiff %.3f s; konfa window shown %s s, finished view %s s (%s)"
          % (run, loads[-1], folderdiff_s[-1], "%.3f" % shown if shown else "-",
             "%.3f" % finished if finished else "-", text), flush=True)
    if shown:
        shown_s.append(shown)
    if finished:
        finished_s.append(finished)
    if MELD:
        meld_shown, meld_settled = time_meld(run)
        loads.append(load())
        print("run %d (load %.1f): meld window shown %s s, settled view %s s"
              % (run, loads[-1], "%.3f" % meld_shown if meld_shown else "-",
                 "%.3f" % meld_settled if meld_settled else "-"), flush=True)
        if meld_settled:
            meld_s.append(meld_settled)
stop_window_manager()
print("scale %d, %s, %d runs, load average %.1f to %.1f" % (SCALE, "every pair by bytes" if BYTES else "default settings", runs, min(loads), max(loads)))
print("konfa-folderdiff:          median %.3f s  (min %.3f, max %.3f)"
      % (statistics.median(folderdiff_s), min(folderdiff_s), max(folderdiff_s)))
if shown_s:
    print("konfa window on screen:    median %.3f s  (min %.3f, max %.3f)"
          % (statistics.median(shown_s), min(shown_s), max(shown_s)))
if finished_s:
    print("konfa start to finished:   median %.3f s  (min %.3f, max %.3f)"
          % (statistics.median(finished_s), min(finished_s), max(finished_s)))
    print("finished view / konfa-folderdiff: %.2f (medians)"
          % (statistics.median(finished_s) / statistics.median(folderdiff_s)))
if meld_s:
    print("meld start to settled:     median %.3f s  (min %.3f, max %.3f)"
          % (statistics.median(meld_s), min(meld_s), max(meld_s)))
if meld_s and finished_s:
    print("konfa finished / meld settled: %.3f (medians)" % (statistics.median(finished_s) / statistics.median(meld_s)))
