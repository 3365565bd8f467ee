#!/usr/bin/python3
"""Folders that are not plain local folders, compared through the program on a private X server with a window
manager and a private session bus, at device scale 1 and 2 (app/CMakeLists.txt).

folder_remote_test.py KONFA FTP_SERVER: a folder inside a zip archive (`konfa a.zip/top B`) and the folder an
FTP server on loopback serves (`konfa ftp://user:password@127.0.0.1:port/ B`) each open a folder comparison
whose top-level rows, read back by their state colours, are exactly the differing and one-sided entries GNU
diff -rq reports between the same tree on disk and B."""

import os
import subprocess
import sys
import tempfile

from konfa_desktop import check, failures, fill_screen, private_settings, screenshot, wait_until, window_box
from konfa_desktop import windows_named, xdotool
from konfa_desktop import FOLDER_STATES, state_run_counts

KONFA = sys.argv[1]
FTP_SERVER = sys.argv[2]


work = tempfile.mkdtemp(prefix="konfa-folder-remote-")
print("trees and pictures in " + work, flush=True)
private_settings(work)


def write(path, text):
    path = os.path.join(work, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


# The tree the archive and the server hold, and the local folder it is compared with.
for name, text in (("a.txt", "same\n"), ("b.txt", "one\n"), ("gone.txt", "only here\n"), ("sub/s.txt", "s\n"),
                   ("gone/f.txt", "in a folder only here\n")):
    write("tree/top/" + name, text)
for name, text in (("a.txt", "same\n"), ("b.txt", "two\n"), ("only.txt", "only in B\n"), ("sub/s.txt", "S\n")):
    write("B/" + name, text)
TREE, B = os.path.join(work, "tree", "top"), os.path.join(work, "B")
subprocess.run(["zip", "-q", "-r", os.path.join(work, "a.zip"), "top"], cwd=os.path.join(work, "tree"), check=True,
               timeout=60)


def top_level_report(left, right):
    """Per state, the top-level rows GNU diff -rq's report of the pair gives."""
    result = subprocess.run(["diff", "-rq", left, right], capture_output=True, text=True, timeout=60)
    rows = {state: 0 for state in FOLDER_STATES}
    for line in result.stdout.splitlines():
        if line.startswith("Files "):
            entry = os.path.relpath(line.split(" and ")[0][len("Files "):], left)
            rows["changed"] += os.sep not in entry
        elif line.startswith("Only in "):
            folder, name = line[len("Only in "):].split(": ", 1)
            rows["removed" if os.path.samefile(folder, left) else "inserted"] += \
                os.path.samefile(folder, left) or os.path.samefile(folder, right)
    return rows


def state_rows(window, name):
    """Per state, the runs of its colour down the first side's names (rows of one state stand apart in
    this tree)."""
    x0, y0, x1, y1 = window_box(window)
    return state_run_counts(screenshot(os.path.join(work, name + ".png")), x0 + (x1 - x0) * 22 // 100, y0, y1)


def compare(first, title_part, name, wanted):
    program = subprocess.Popen([KONFA, first, B], cwd=work)
    try:
        windows = wait_until(lambda: [w for w in windows_named(" - konfa", program.pid)
                                      if title_part in xdotool("getwindowname", w)], 90)
        names = [] if windows else [xdotool("getwindowname", w) for w in windows_named("", program.pid)]
        check(bool(windows), "konfa %s B opens a folder comparison%s" % (
            first.replace(work + os.sep, ""), " (windows seen: %s)" % names if names else ""))
        if windows:
            fill_screen(windows[0])
            seen = []

            def matches():
                seen[:] = [state_rows(windows[0], name)]
                return seen[0] == wanted

            wait_until(matches, 120)
            check("secret" not in xdotool("getwindowname", windows[0]), "the title shows no password")
            check(seen and seen[0] == wanted,
                  "its rows are diff -rq's top-level report %s (seen %s)" % (wanted, seen[0] if seen else None))
    finally:
        program.terminate()
        try:
            program.wait(30)
        except subprocess.TimeoutExpired:
            program.kill()


report = top_level_report(TREE, B)
check(report == {"changed": 1, "inserted": 1, "removed": 2}, "the trees differ as made (%s)" % report)
window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    compare(os.path.join(work, "a.zip", "top"), "a.zip", "zip", report)

    server = subprocess.Popen(["/usr/bin/python3", FTP_SERVER, "--root", TREE, "--user", "konfa", "--password",
                               "secret"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        port = server.stdout.readline().split()[1]
        # The title leaves the password out.
        compare("ftp://konfa:secret@127.0.0.1:%s/" % port, "127.0.0.1", "ftp", report)
    finally:
        server.terminate()
        server.wait(30)
finally:
    window_manager.terminate()

if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("all checks passed")
