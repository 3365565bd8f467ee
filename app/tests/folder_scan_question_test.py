#!/usr/bin/python3
"""The question a folder comparison asks about a folder it cannot read, answered as a user does, on a private
X server with a window manager and a private session bus, at device scale 1 and 2 (app/CMakeLists.txt).

folder_scan_question_test.py KONFA: the first side holds two folders nobody may read (the program runs
without root's power to read anything). Yes skips one folder and the other is asked about in turn, after
which the rows show; Yes to All skips the rest without asking again and the comparison then tells which
folders it passed over; No stops the comparison, which installs nothing (a file added meanwhile shows only
after a later comparison); ending the program with the question open ends it at once and cleanly."""

import os
import signal
import subprocess
import sys
import tempfile

from konfa_desktop import check, failures, fill_screen, point_at, private_settings, visible, wait_until, window_box
from konfa_desktop import windows_named, xdotool
from konfa_desktop import screenshot as screenshot_to
from konfa_desktop import state_run_counts

KONFA = sys.argv[1]

work = tempfile.mkdtemp(prefix="konfa-scan-question-")
print("trees and pictures in " + work, flush=True)
private_settings(work)
trees = os.path.join(work, "trees")


def write(path, text):
    path = os.path.join(trees, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


for side in "AB":
    write(side + "/same.txt", "same\n")
    for locked in ("locked1", "locked2"):
        write(side + "/" + locked + "/inside.txt", "inside\n")
write("A/x.txt", "left\n")
write("B/x.txt", "right\n")
A, B = (os.path.join(trees, side) for side in "AB")
LOCKED = [os.path.join(A, name) for name in ("locked1", "locked2")]
for folder in LOCKED:
    os.chmod(folder, 0)

# Root reads every folder whatever its mode: the program then runs without that power.
launcher = ["setpriv", "--bounding-set=-dac_override,-dac_read_search"] if os.geteuid() == 0 else []


def screenshot(name):
    return screenshot_to(os.path.join(work, name))


def state_rows(window, name):
    """Per state, the runs of its colour down the first side's names: the rows in that state (rows of one
    state stand apart here, as the scan orders them)."""
    x0, y0, x1, y1 = window_box(window)
    return state_run_counts(screenshot(name + ".png"), x0 + (x1 - x0) * 22 // 100, y0, y1)


def boxes():
    """The program's message boxes on the screen (titled with the program's name alone)."""
    return [w for w in visible(program.pid) if xdotool("getwindowname", w) == "konfa"]


def size_of(window):
    left, top, right, bottom = window_box(window)
    return (right - left, bottom - top)


def next_box(seen):
    """Waits for a box not seen before; returns it (None when none came)."""
    found = wait_until(lambda: [w for w in boxes() if w not in seen], 90)
    if not found:
        return None
    seen.add(found[0])
    return found[0]


def answer(box, key):
    """Presses the button of the access key in the box and waits for the box to go."""
    for _ in range(3):
        point_at(box)
        xdotool("key", key)
        if wait_until(lambda: box not in boxes(), 10) is True:
            return True
    return False


def compare_again(window):
    point_at(window)
    xdotool("key", "F5")


seen = set()
window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
program = subprocess.Popen(launcher + [KONFA, A, B], cwd=trees)
try:
    windows = wait_until(lambda: [w for w in windows_named(" - konfa", program.pid)
                                  if os.path.join("trees", "A") in xdotool("getwindowname", w)])
    check(bool(windows), "konfa A B opens a folder comparison")
    window = windows[0] if windows else None

    # Yes: each folder is asked about in turn; then the rows show.
    first = next_box(seen)
    check(first is not None, "an unreadable folder is asked about")
    question_size = size_of(first) if first else None
    check(first is not None and answer(first, "alt+y"), "Yes answers the question")
    second = next_box(seen) if first else None
    check(second is not None and size_of(second) == question_size, "the other unreadable folder is asked about next")
    check(second is not None and answer(second, "alt+y"), "Yes answers it too")
    if window:
        fill_screen(window)
        shown = wait_until(lambda: state_rows(window, "skipped")["changed"] == 1, 90)
        check(shown is True, "then the comparison shows its rows (the changed file's row)")
        check(not boxes(), "and asks nothing more")

    # Yes to All: the second folder is passed over without a question, and the end tells of it.
    if window:
        compare_again(window)
        question = next_box(seen)
        check(question is not None and answer(question, "alt+a"), "Compare asks again; Yes to All answers it")
        told = next_box(seen)
        check(told is not None and size_of(told) != question_size,
              "no second question comes: the end of the comparison tells which folder it passed over")
        if told:
            check(answer(told, "Return"), "which OK closes")

    # No: the comparison stops and installs nothing; a later one shows what changed meanwhile.
    if window:
        before = state_rows(window, "before-no")
        write("A/new.txt", "only in A\n")
        compare_again(window)
        question = next_box(seen)
        check(question is not None and size_of(question) == question_size and answer(question, "alt+n"),
              "Compare asks again; No answers it")
        compare_again(window)
        question = next_box(seen)
        check(question is not None and size_of(question) == question_size,
              "the stopped comparison asked nothing more: the next Compare asks its own first question")
        # (The question may cover some rows: only the first side's row of the added file is looked for.)
        after = state_rows(window, "after-no")
        check(after["removed"] == before["removed"],
              "and the stopped comparison installed nothing (rows %s, were %s)" % (after, before))
        if question:
            check(answer(question, "alt+y"), "its first question is answered Yes")
            question = next_box(seen)
            check(question is not None and answer(question, "alt+y"), "its second question is answered Yes")
            grown = wait_until(lambda: state_rows(window, "with-new")["removed"] == before["removed"] + 1, 90)
            check(grown is True, "then the file added meanwhile shows as a row of the first side only")

    # The question open while the program is told to end.
    if window:
        compare_again(window)
        question = next_box(seen)
        check(question is not None, "Compare asks once more")
        program.send_signal(signal.SIGTERM)
        try:
            status = program.wait(120)
        except subprocess.TimeoutExpired:
            status = None
        check(status == 0, "ending the program with the question open ends it cleanly (status %s)" % status)
finally:
    if program.poll() is None:
        program.kill()
    for folder in LOCKED:
        os.chmod(folder, 0o755)
    window_manager.terminate()

if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("all checks passed")
