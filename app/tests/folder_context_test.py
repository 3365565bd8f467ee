#!/usr/bin/python3
"""The rows' context menu, their marks and printing of a folder comparison, as a user meets them, on a private
X server with a window manager and a private session bus, at device scale 1 and 2 (app/CMakeLists.txt).

folder_context_test.py KONFA [FAKE_FILE_MANAGER]: a right click on a row opens its menu; Properties asks
the file manager on the session bus (a stand-in that records the call) for the properties of the row's
file; Copy Paths puts the row's full path on the clipboard (read back with xclip), and with two rows
selected both paths, one a line. H hides a row. R marks the focus row resolved and its marker shows in the
margin; R again takes it away; Bookmark from the menu shows one too. File > Print writes a PDF (the print
dialog's Print to File box starts ticked) whose text holds the rows shown, the header's folders and the
footer's page numbers, neither the rows of a closed folder nor a hidden one; with every folder open the rows
run over more pages, numbered on; a first page of 2 in the print dialog leaves the first page out and
numbers the others as in the whole printout. Ctrl+F finds a row by a part of its name in any letter case, going round
past the end; F3 and Shift+F3 find the next and the one before (each checked through the focus row's menu
opened with the menu key). File > Print Preview opens its frame. With DoubleClickToDrillDown set, a double
click on the folder row opens a comparison window of the folder's own, which shows the rows the first window
found below it without comparing them again (the folder's files are made equal on disk first: a scan would
find no change). Pictures of the menu, the marks and
the preview land in the work folder (and in KONFA_SCREENSHOT_DIR when it is set)."""

import os
import subprocess
import sys
import tempfile

from konfa_desktop import menus, popup, popups
from konfa_desktop import check, failures, fill_screen, point_at, private_settings, visible, wait_until, window_box
from konfa_desktop import take_keyboard, windows_named
from konfa_desktop import xdotool
from konfa_desktop import screenshot as screenshot_to
from konfa_desktop import state_rows

KONFA = sys.argv[1]
FAKE_FILE_MANAGER = sys.argv[2] if len(sys.argv) > 2 else None
SCALE = int(os.environ.get("GDK_SCALE", "1"))
# The text scale the server runs at (scripts/run-under-xvfb: 1.5 at a text resolution of 144).
TEXT_SCALE = float(os.environ.get("GDK_DPI_SCALE", "1"))

work = tempfile.mkdtemp(prefix="konfa-folder-context-")
print("trees and pictures in " + work, flush=True)
private_settings(work)
# Printing goes to a file: the print dialog's box starts ticked.
with open(os.path.join(work, "config", "ondrix", "konfa", "user.reg"), "a") as f:
    f.write('value "PrintToFile" dword 1\n')
    # A double click on a folder row opens it as a comparison of its own.
    f.write('value "DoubleClickToDrillDown" dword 1\n')
trees = os.path.join(work, "trees")
A, B = (os.path.join(trees, side) for side in "AB")
shots = os.environ.get("KONFA_SCREENSHOT_DIR")
variant = os.environ.get("KONFA_SCREENSHOT_VARIANT", "scale" + os.environ.get("GDK_SCALE", "1"))
MANY = 70


def write(path, text):
    path = os.path.join(trees, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


# Rows in the list's order: the folder many/ (changed files inside), alpha.txt (changed), gamma.txt (only
# left), zeta.txt (only right).
write("A/alpha.txt", "one\ntwo\n")
write("B/alpha.txt", "one\nTWO\n")
write("A/gamma.txt", "only on the left\n")
write("B/zeta.txt", "only on the right\n")
for i in range(MANY):
    write("A/many/inner%02d.txt" % i, "left %d\n" % i)
    write("B/many/inner%02d.txt" % i, "right %d\n" % i)



def screenshot(name):
    return screenshot_to(os.path.join(work, name))


def keep(name, window):
    """A picture of one window, in the work folder and the screenshots folder."""
    targets = [os.path.join(work, "%s-%s.png" % (name, variant))]
    if shots:
        os.makedirs(shots, exist_ok=True)
        targets.append(os.path.join(shots, "%s-%s.png" % (name, variant)))
    for target in targets:
        subprocess.run(["import", "-window", window, target], check=False, timeout=30)




def dialogs(pid, before):
    return [w for w in visible(pid) - before if not popup(w)]



def clipboard():
    result = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=30)
    return result.stdout.decode("utf-8", "replace") if result.returncode == 0 else None


def row_menu(program, window, row):
    """Right-clicks the row's first side until its menu is open; the menu's window."""
    x0, y0, x1, y1 = window_box(window)
    for _ in range(3):
        point_at(window)
        xdotool("mousemove", str(x0 + int((x1 - x0) * 0.1)), str((row[0] + row[1]) // 2))
        before = menus(program.pid)
        xdotool("click", "3")
        # The menu is the popup marked as one: others come and go with it (and the name's tip may show).
        menu = wait_until(lambda: (list(menus(program.pid) - before) or [None])[0], 30)
        if menu is not None:
            return menu
        xdotool("key", "Escape")
    return None


def margin(image, window, row):
    """The pixels of the row's margin: the strip left of its first side's glyphs (the view's margin, the
    list's border and its marker margin, all as wide as the text scale makes them)."""
    x0, y0, x1, y1 = window_box(window)
    return image.crop((x0, row[0], x0 + int((8 + 1 + 14) * TEXT_SCALE) * SCALE, row[1])).tobytes()


def pdf_text(path):
    return subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, text=True,
                          timeout=60).stdout


def pdf_pages(path):
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, timeout=60).stdout
    pages = [line.split()[-1] for line in info.splitlines() if line.startswith("Pages:")]
    return int(pages[0]) if pages else 0


def print_to(program, window, pdf, first_page=None):
    """Ctrl+P, Return in the print dialog, the file's name in the chooser; True once the PDF is there. With
    a first page, it goes into the dialog's first page field first (which has the keys, its text chosen, when
    the dialog opens)."""
    point_at(window)
    before = visible(program.pid)
    xdotool("key", "ctrl+p")
    dialog = wait_until(lambda: (dialogs(program.pid, before) or [None])[0], 60)
    check(dialog is not None, "Ctrl+P opens the print dialog")
    if dialog is None or not take_keyboard(dialog):
        return False
    if first_page is not None:
        xdotool("type", "--delay", "20", str(first_page))
    before = visible(program.pid)
    xdotool("key", "Return")
    chooser = wait_until(lambda: (dialogs(program.pid, before) or [None])[0], 60)
    check(chooser is not None, "printing to a file asks for the file")
    if chooser is None:
        return False
    # A chooser that is still setting itself up on a loaded machine can lose keys: while it stays open
    # without the file written, the name goes in again.
    for _ in range(3):
        if not take_keyboard(chooser):
            continue
        xdotool("key", "ctrl+a")
        xdotool("type", "--delay", "20", pdf)
        xdotool("key", "Return")
        if wait_until(lambda: os.path.exists(pdf) or chooser not in visible(program.pid), 60):
            break
    return bool(wait_until(lambda: os.path.exists(pdf) and pdf_pages(pdf) > 0, 60))


record = os.path.join(work, "file-manager.txt")
file_manager = None
if FAKE_FILE_MANAGER:
    file_manager = subprocess.Popen([FAKE_FILE_MANAGER, record], stdout=subprocess.PIPE, text=True)
    check(file_manager.stdout.readline().strip() == "ready", "the stand-in file manager owns its name on the bus")
window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
program = subprocess.Popen([KONFA, A, B], cwd=trees, stderr=open(os.path.join(work, "konfa.log"), "w"))
found = wait_until(lambda: windows_named(" - konfa", program.pid), 120)
check(bool(found), "konfa A B opens its folder comparison")
if found:
    window = found[0]
    fill_screen(window)
    rows = []

    def shown():
        x0, y0, x1, y1 = window_box(window)
        rows[:] = state_rows(screenshot("rows.png"), x0 + int((x1 - x0) * 0.22), y0, y1)
        return len(rows) == 3

    # The folder's row keeps the plain background: the three file rows show their states.
    check(wait_until(shown, 120) is True, "the comparison shows its three coloured rows (seen %d)" % len(rows))
    if len(rows) == 3:
        alpha, gamma, zeta = rows

        # ---- The context menu: Copy Paths ----
        menu = row_menu(program, window, alpha)
        check(menu is not None, "a right click on alpha.txt opens its menu")
        if menu is not None:
            keep("folder-row-menu", menu)
            xdotool("key", "p")
            wait_until(lambda: menu not in visible(program.pid), 30)
        copied = wait_until(lambda: clipboard() == os.path.join(A, "alpha.txt"), 30)
        check(copied is True, "Copy Paths puts the first side's path of the row on the clipboard (%r)" % clipboard())
        # Properties: the file manager is asked about the row's first-side file.
        if file_manager is not None:
            menu = row_menu(program, window, alpha)
            if menu is not None:
                xdotool("key", "i")
                wait_until(lambda: menu not in visible(program.pid), 30)
            asked = wait_until(lambda: os.path.exists(record) and open(record).read(), 30)
            check(bool(asked) and asked.split() == ["ShowItemProperties", "file://" + os.path.join(A, "alpha.txt")],
                  "Properties asks the file manager for the properties of alpha.txt (%r)" % asked)
        # Shift+click extends the selection to gamma.txt; the menu of a selected row keeps the selection.
        x0, y0, x1, y1 = window_box(window)
        xdotool("mousemove", str(x0 + int((x1 - x0) * 0.1)), str((gamma[0] + gamma[1]) // 2))
        xdotool("keydown", "shift", "click", "1", "keyup", "shift")
        menu = row_menu(program, window, gamma)
        if menu is not None:
            xdotool("key", "p")
            wait_until(lambda: menu not in visible(program.pid), 30)
        both = os.path.join(A, "alpha.txt") + "\n" + os.path.join(A, "gamma.txt")
        check(wait_until(lambda: clipboard() == both, 30) is True,
              "with two rows selected, both paths, one a line (%r)" % clipboard())
        # zeta.txt has no item on the first side: its paths are none.
        menu = row_menu(program, window, zeta)
        if menu is not None:
            xdotool("key", "p")
            wait_until(lambda: menu not in visible(program.pid), 30)
        # An empty text: xclip finds nothing to paste.
        check(wait_until(lambda: clipboard() in ("", None), 30) is True,
              "a row found only on the second side copies no first-side path (%r)" % clipboard())

        # zeta.txt, selected now, is hidden: printing leaves it out.
        point_at(window)
        xdotool("mousemove", str((x0 + x1) // 2), str(y0 + (y1 - y0) * 85 // 100))
        xdotool("key", "h")
        hid = wait_until(lambda: len(state_rows(screenshot("hid.png"), x0 + int((x1 - x0) * 0.22), y0, y1)) == 2, 30)
        check(hid is True, "H hides zeta.txt")

        # ---- Marks in the margin ----
        x0, y0, x1, y1 = window_box(window)
        point_at(window)
        xdotool("mousemove", str(x0 + int((x1 - x0) * 0.1)), str((alpha[0] + alpha[1]) // 2), "click", "1")
        # The pointer goes below the rows, where no name's tip covers the margin.
        xdotool("mousemove", str((x0 + x1) // 2), str(y0 + (y1 - y0) * 85 // 100))
        plain = wait_until(lambda: (lambda a, b: a if a == b else None)(margin(screenshot("m1.png"), window, alpha),
                                                                         margin(screenshot("m2.png"), window, alpha)),
                           30)
        xdotool("key", "r")
        marked = wait_until(lambda: margin(screenshot("resolved.png"), window, alpha) != plain, 30)
        check(plain is not None and marked is True, "R marks the row resolved: its marker shows in the margin")
        keep("folder-row-marks", window)
        xdotool("key", "r")
        check(wait_until(lambda: margin(screenshot("unmarked.png"), window, alpha) == plain, 30) is True,
              "R again takes the mark away")
        menu = row_menu(program, window, alpha)
        if menu is not None:
            xdotool("key", "b")
            wait_until(lambda: menu not in visible(program.pid), 30)
        check(wait_until(lambda: margin(screenshot("bookmarked.png"), window, alpha) != plain, 30) is True,
              "Bookmark from the row's menu shows a marker")

        # ---- Printing ----
        collapsed = os.path.join(work, "collapsed.pdf")
        check(print_to(program, window, collapsed), "File > Print writes the PDF")
        text = pdf_text(collapsed) if os.path.exists(collapsed) else ""
        check(all(name in text for name in ("alpha.txt", "gamma.txt", "many")), "the PDF holds every row shown")
        check("inner00.txt" not in text, "the rows of a closed folder are not printed")
        check("zeta.txt" not in text, "a hidden row is not printed")
        check(A in text and B in text, "the header names both folders")
        check(pdf_pages(collapsed) == 1, "three rows take one page (%d)" % pdf_pages(collapsed))
        check("Page 1 of 1" in text, "the footer numbers the page")
        point_at(window)
        xdotool("key", "ctrl+plus")
        expanded = os.path.join(work, "expanded.pdf")
        wait_until(lambda: len(state_rows(screenshot("open.png"), x0 + int((x1 - x0) * 0.22), y0, y1)) > 3, 30)
        check(print_to(program, window, expanded), "printing again with the folder open writes the PDF")
        text = pdf_text(expanded) if os.path.exists(expanded) else ""
        pages = pdf_pages(expanded) if os.path.exists(expanded) else 0
        check(pages >= 2, "%d rows run over more than one page (%d)" % (MANY + 3, pages))
        check("Page %d of %d" % (pages, pages) in text, "the last page's footer says it is the last")
        check("inner%02d.txt" % (MANY - 1) in text and str(MANY + 3) in text.split(),
              "the last rows are printed, numbered on across the pages")
        check(not os.path.exists(expanded + ".part"), "no partial file is left")
        # The dialog's page range: from the second page on, numbered as in the whole printout.
        if pages >= 2:
            ranged = os.path.join(work, "from-page-2.pdf")
            check(print_to(program, window, ranged, 2), "printing from page 2 on writes the PDF")
            text = pdf_text(ranged) if os.path.exists(ranged) else ""
            count = pdf_pages(ranged) if os.path.exists(ranged) else 0
            check(count == pages - 1, "from page 2 on is %d pages (%d)" % (pages - 1, count))
            check("Page 2 of %d" % pages in text and "Page 1 of" not in text,
                  "its footers number the pages as in the whole printout, from 2 of %d" % pages)
            check("inner00.txt" not in text and "inner%02d.txt" % (MANY - 1) in text,
                  "the first page's rows are left out, the last page's are there")

        # ---- Finding rows by name ----
        def focus_path(wanted):
            """The focus row's first-side path through its menu from the keyboard (the menu key), Copy Paths;
            asked again while it is not the wanted one, as the clipboard still holds the path copied before
            until the copy is made, and a search a key started may not have moved the focus yet."""
            copied = None
            for _ in range(3):
                point_at(window)
                xdotool("mousemove", str((x0 + x1) // 2), str(y1 - 40 * SCALE))
                before = popups(program.pid)
                xdotool("key", "Menu")
                menu = wait_until(lambda: (list(popups(program.pid) - before) or [None])[0], 20)
                if menu is not None:
                    xdotool("key", "p")
                    wait_until(lambda: menu not in visible(program.pid), 30)
                    copied = wait_until(lambda: clipboard() == wanted, 20) and wanted or clipboard()
                    if copied == wanted:
                        return copied
            return copied

        point_at(window)
        before = visible(program.pid)
        xdotool("key", "ctrl+f")
        find = wait_until(lambda: (dialogs(program.pid, before) or [None])[0], 60)
        check(find is not None, "Ctrl+F opens the find dialog")
        if find is not None and take_keyboard(find):
            xdotool("type", "--delay", "20", "INNER0")
            xdotool("key", "Return")
            check(wait_until(lambda: find not in visible(program.pid), 30) is True, "a found row closes it")
        # From alpha.txt on, the search goes round to the folder's rows, in any letter case.
        first = os.path.join(A, "many", "inner00.txt")
        check(focus_path(first) == first, "Find goes round to many/inner00.txt (%r)" % clipboard())
        point_at(window)
        xdotool("key", "F3")
        second = os.path.join(A, "many", "inner01.txt")
        check(focus_path(second) == second, "F3 finds the next one (%r)" % clipboard())
        point_at(window)
        xdotool("key", "shift+F3")
        check(focus_path(first) == first, "Shift+F3 the one before (%r)" % clipboard())

        # ---- Drilling into a folder row ----
        # The rows come over as the first window found them; a scan would find these files equal now.
        for i in range(MANY):
            write("B/many/inner%02d.txt" % i, "left %d\n" % i)
        point_at(window)
        xdotool("key", "Home")
        opened = []

        def drilled():
            rows = state_rows(screenshot("drill.png"), x0 + int((x1 - x0) * 0.22), y0, y1)
            if not rows:
                return False
            # One run of changed rows below the folder's: the height of a row is the one seen closed.
            height = alpha[1] - alpha[0]
            xdotool("mousemove", str(x0 + int((x1 - x0) * 0.1)), str(rows[0][0] - height // 2), "click", "--repeat",
                    "2", "--delay", "80", "1")
            opened[:] = wait_until(lambda: [w for w in windows_named(os.path.join("B", "many"), program.pid)], 20)
            return bool(opened)

        check(wait_until(drilled, 90) is True, "a double click on the folder row opens its own comparison window "
              "(%s)" % [xdotool("getwindowname", w) for w in visible(program.pid)])
        if opened:
            inner = []

            def inner_rows():
                # The changed files run together in one band of the changed colour, from the list's top.
                left, top, right, bottom = window_box(opened[0])
                inner[:] = state_rows(screenshot("drilled.png"), left + int((right - left) * 0.22), top, bottom)
                return len(inner) == 1 and inner[0][1] - inner[0][0] >= 10 * (alpha[1] - alpha[0])

            check(wait_until(inner_rows, 60) is True, "it compares the folder's changed files at its top (%s)" % inner)
        # ---- Print Preview, last: the toolkit's own frame ----
        point_at(window)
        before = visible(program.pid)
        for _ in range(3):
            earlier = popups(program.pid)
            xdotool("key", "alt+f")
            if wait_until(lambda: popups(program.pid) - earlier, 30):
                break
        xdotool("key", "v")
        preview = wait_until(lambda: (dialogs(program.pid, before) or [None])[0], 60)
        check(preview is not None, "File > Print Preview opens its frame")
        if preview is not None:
            xdotool("sleep", "1")
            keep("folder-print-preview", preview)
            point_at(preview)
            xdotool("key", "Escape")
            if not wait_until(lambda: preview not in visible(program.pid), 30):
                xdotool("windowclose", preview)
    program.terminate()
    try:
        program.wait(20)
    except subprocess.TimeoutExpired:
        program.kill()

window_manager.terminate()
if file_manager is not None:
    file_manager.terminate()
if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("all checks passed")
