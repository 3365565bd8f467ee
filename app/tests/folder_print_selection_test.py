#!/usr/bin/python3
"""Printing the selected rows' file comparisons from the folder window, as a user meets it, on a private X
server with a window manager and a private session bus, at device scale 1 and 2 (app/CMakeLists.txt).

folder_print_selection_test.py KONFA: with the file rows and a folder row selected, File > Print Every Selected
Comparison opens the comparison of each file row in the order of the list, prints it without the print
dialog and closes it again; prints go to files, as the print dialog's Print to File box is ticked, so each one
asks for its file while its comparison is the window shown. Each PDF holds its own files' lines and no line
of the closed folder's file; afterwards the folder comparison is the window shown again. Run once more and
cancelled at the second file, the run stops there: that comparison stays open, and no third file is asked
for (the main window takes its keys again)."""

import os
import subprocess
import sys
import tempfile

from konfa_desktop import answer_file_chooser, check, dialogs, failures, fill_screen, point_at, popups
from konfa_desktop import private_settings, screenshot, state_rows, title_of, visible, wait_until, window_box
from konfa_desktop import windows_named, xdotool

KONFA = sys.argv[1]

work = tempfile.mkdtemp(prefix="konfa-folder-print-selection-")
print("trees and files in " + work, flush=True)
private_settings(work)
with open(os.path.join(work, "config", "ondrix", "konfa", "user.reg"), "a") as f:
    # Prints without the print dialog go to a file, as the print dialog's box says.
    f.write('value "PrintToFile" dword 1\n')
trees = os.path.join(work, "trees")
A, B = (os.path.join(trees, side) for side in "AB")


def write(path, text):
    path = os.path.join(trees, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


# Rows in the list's order: the folder sub/ (closed, a changed file inside), alpha.txt and beta.txt
# (changed), gamma.txt (only on the left).
for name in ("alpha", "beta"):
    write("A/%s.txt" % name, "%s first line\n%s left line\n" % (name, name))
    write("B/%s.txt" % name, "%s first line\n%s right line\n" % (name, name))
write("A/gamma.txt", "gamma only on the left\n")
write("A/sub/inner.txt", "inner left line\n")
write("B/sub/inner.txt", "inner right line\n")


def pdf_text(path):
    return subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, text=True,
                          timeout=60).stdout


def print_selection(program, window):
    """File > Print Every Selected Comparison through its access key; True once the menu has closed."""
    for _ in range(3):
        point_at(window)
        before = set(popups(program.pid))
        xdotool("key", "alt+f")
        menus = wait_until(lambda: set(popups(program.pid)) - before, 30)
        if menus:
            xdotool("key", "y")
            return wait_until(lambda: not menus & visible(program.pid), 30) is True
    return False


def next_chooser(program, known):
    """The file chooser that comes up next (a window not among the known ones)."""
    return wait_until(lambda: (dialogs(program.pid, known) or [None])[0], 120)


window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
program = subprocess.Popen([KONFA, A, B], cwd=trees, stderr=open(os.path.join(work, "konfa.log"), "w"))
found = wait_until(lambda: windows_named(" - konfa", program.pid), 120)
check(bool(found), "konfa A B opens its folder comparison")
if found:
    window = found[0]
    fill_screen(window)
    folder_title = title_of(window)
    rows = []

    def shown():
        x0, y0, x1, y1 = window_box(window)
        rows[:] = state_rows(screenshot(os.path.join(work, "rows.png")), x0 + int((x1 - x0) * 0.22), y0, y1)
        return len(rows) == 3

    check(wait_until(shown, 120) is True, "the comparison shows its three coloured file rows (%d)" % len(rows))
    if len(rows) == 3:
        # A click on alpha.txt and a Shift+click on gamma.txt select the file rows, a Ctrl+click adds the
        # folder's row above them.
        x0, y0, x1, y1 = window_box(window)
        x = x0 + int((x1 - x0) * 0.1)
        xdotool("mousemove", str(x), str((rows[0][0] + rows[0][1]) // 2), "click", "1")
        xdotool("mousemove", str(x), str((rows[2][0] + rows[2][1]) // 2))
        xdotool("keydown", "shift", "click", "1", "keyup", "shift")
        xdotool("mousemove", str(x), str(rows[0][0] - (rows[0][1] - rows[0][0]) // 2))
        xdotool("keydown", "ctrl", "click", "1", "keyup", "ctrl")
        xdotool("mousemove", str((x0 + x1) // 2), str(y0 + (y1 - y0) * 85 // 100))

        # ---- Every file row printed, each comparison closed again ----
        check(print_selection(program, window), "File > Print Every Selected Comparison runs")
        known = {window}
        printed = []
        for name in ("alpha.txt", "beta.txt", "gamma.txt"):
            chooser = next_chooser(program, known)
            check(chooser is not None, "printing %s asks for its file" % name)
            if chooser is None:
                break
            check(name in title_of(window), "%s is the comparison shown while it prints (%r)" % (name, title_of(window)))
            pdf = os.path.join(work, name.replace(".txt", ".pdf"))
            check(answer_file_chooser(program.pid, chooser, pdf), "the chooser takes %s" % pdf)
            check(bool(wait_until(lambda: os.path.exists(pdf), 60)), "%s is written" % pdf)
            printed.append(pdf)
        check(wait_until(lambda: title_of(window) == folder_title, 60) is True,
              "every printed comparison closed: the folder comparison is shown again (%r)" % title_of(window))
        check(not dialogs(program.pid, {window}), "no further file is asked for")
        texts = {os.path.basename(pdf): pdf_text(pdf) for pdf in printed if os.path.exists(pdf)}
        for name in ("alpha", "beta"):
            text = texts.get(name + ".pdf", "")
            check("%s left line" % name in text and "%s right line" % name in text,
                  "%s.pdf holds both sides of %s.txt" % (name, name))
        check("gamma only on the left" in texts.get("gamma.pdf", ""), "gamma.pdf holds the file of one side")
        check(not any("inner" in text for text in texts.values()), "no PDF holds the closed folder's file")
        check("alpha" not in texts.get("beta.pdf", "x alpha"), "each PDF holds only its own row's files")

        # ---- Cancelled at the second file: the run stops, that comparison stays ----
        check(print_selection(program, window), "File > Print Every Selected Comparison runs again")
        chooser = next_chooser(program, {window})
        check(chooser is not None and answer_file_chooser(program.pid, chooser, os.path.join(work, "again.pdf")),
              "the first file is printed again")
        chooser = next_chooser(program, {window})
        check(chooser is not None and "beta.txt" in title_of(window), "the second comparison asks for its file")
        if chooser is not None:
            point_at(chooser)
            wait_until(lambda: xdotool("getactivewindow") == chooser, 10)
            xdotool("key", "Escape")
            check(bool(wait_until(lambda: chooser not in visible(program.pid), 30)), "Escape cancels the chooser")
            check("beta.txt" in title_of(window), "the cancelled comparison stays open (%r)" % title_of(window))
            # A chooser for gamma.txt would hold the keys: Ctrl+Tab reaching the main window shows none came.
            for _ in range(3):
                point_at(window)
                xdotool("key", "ctrl+Tab")
                if wait_until(lambda: "beta.txt" not in title_of(window), 30):
                    break
            check("beta.txt" not in title_of(window) and not dialogs(program.pid, {window}),
                  "the run ended there: the main window takes its keys, no third file is asked for")

program.terminate()
try:
    program.wait(timeout=60)
except subprocess.TimeoutExpired:
    program.kill()
window_manager.terminate()
if failures:
    print("%d check(s) failed; see %s" % (len(failures), work))
    sys.exit(1)
subprocess.run(["rm", "-rf", work])
