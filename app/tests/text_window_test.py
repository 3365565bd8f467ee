#!/usr/bin/python3
"""The text comparison window's commands as a user reaches them: run on a private X server with a window
manager and a private session bus, at device scale 1 and 2 (app/CMakeLists.txt).

text_window_test.py KONFA FAKE_FILE_MANAGER: `konfa a.txt b.txt` opens a text window; its path fields' history
button lists earlier comparisons and compares one of them again, and the browse button's chooser picks the file
compared; a path field completes a typed name and takes a file, and text, dragged from another program and
dropped on it (Return then compares it); a saved comparison dropped on a panel opens; an options file dropped
on a panel asks before it replaces the settings (No keeps them, Yes takes them) and never brings in the filter
program it names; the panel's context menu runs a program on a file
(its arguments recorded byte for byte), shows the file in a file manager (a stand-in on the private bus
records the call) and swaps the sides; File > Print writes a PDF whose text holds both sides and the expanded
header and footer; Print Preview opens its frame, whose status bar counts the PDF's pages and follows Ctrl+End
and Ctrl+Home; View > Merge Buttons hides the merge buttons and Shift held changes them; the mouse's back and
forward buttons move the caret to the previous and the next change, a quick second press too; Tab goes from
the last panel to the first path field; View > Three Way Stacked is kept in the settings; in a three-way window
linking hints asked for with the pair dialog show on both pairs and Remove All Linking Hints takes them away."""

import os
import re
import struct
import subprocess
import sys
import tempfile
import threading

from konfa_desktop import popup
from konfa_desktop import answer_dialog, answer_file_chooser, check, failures, first_path_field, long_setting
from konfa_desktop import open_text_comparison, point_at, private_settings, replace_long_setting
from konfa_desktop import replace_string_setting, string_setting, take_keyboard
from konfa_desktop import utf16, visible, wait_until, window_box, window_text, windows_named, xdotool
from konfa_desktop import screenshot as screenshot_to

KONFA = sys.argv[1]
FAKE_FILE_MANAGER = sys.argv[2]
DRAG_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "drag_source.py")
# Geometry is given at device scale 1 and grows with it.
SCALE = int(os.environ.get("GDK_SCALE", "1"))
# Geometry is given at device scale 1 and grows with it.

def screenshot(name):
    return screenshot_to(os.path.join(work, name))



def popups(pid):
    return [w for w in visible(pid) if popup(w)]


def dialogs(pid, before):
    """Windows that came since `before` and that the window manager frames: dialogs and frames. The
    comparison windows the script already knows are left out: a search of a loaded server's windows can
    miss one of them in `before`, and a dialog's keys would then go to the comparison window."""
    known = {globals().get("frame"), globals().get("three")}
    return [w for w in visible(pid) - before - known if not popup(w)]


def new_dialog(pid, before, seconds=60):
    return wait_until(lambda: (dialogs(pid, before) or [None])[0], seconds)


def close_dialog(pid, dialog, key="Escape"):
    point_at(dialog)
    xdotool("key", key)
    return wait_until(lambda: dialog not in visible(pid), 60)


def title_of(window):
    return xdotool("getwindowname", window)


def panel_point(frame, side, sides=2):
    """A point inside the text of a side's panel (side by side), below its first rows."""
    left, top, right, bottom = window_box(frame)
    width = (right - left) // sides
    return (left + side * width + width // 3, top + 260 * SCALE)


def context_menu(pid, frame, side, sides=2):
    """Right-clicks into the side's panel until its context menu is open; the menu's window."""
    for _ in range(3):
        x, y = panel_point(frame, side, sides)
        xdotool("mousemove", str(x), str(y))
        before = set(popups(pid))
        xdotool("click", "3")
        menu = wait_until(lambda: (list(set(popups(pid)) - before) or [None])[0], 30)
        if menu is not None:
            return menu
        xdotool("key", "Escape")
    return None


def popup_command(pid, frame, side, keys, sides=2, shows=None, tries=3):
    """The side's context menu, then the keys of an entry, until the menu has closed (a key sent before a
    menu just shown takes the keyboard is lost on a slow machine) and, when asked, what the entry shows is
    there; whether it came to that."""
    for _ in range(tries):
        menu = context_menu(pid, frame, side, sides)
        if menu is None:
            return False
        xdotool("key", *keys)
        if not wait_until(lambda: menu not in visible(pid), 30):
            xdotool("key", "Escape")
            wait_until(lambda: menu not in visible(pid), 30)
            continue
        if shows is None or wait_until(shows, 60):
            return True
    return False


def menu_command(pid, frame, menu_key, keys, shows, tries=3, seconds=60):
    """A menu of the menu bar, then the keys of an entry, until what the entry shows is there (within the
    seconds, after which the entry is chosen again)."""
    for _ in range(tries):
        point_at(frame)
        before = set(popups(pid))
        xdotool("key", menu_key)
        if not wait_until(lambda: set(popups(pid)) - before, 30):
            continue
        xdotool("key", *keys)
        if wait_until(shows, seconds):
            return True
        xdotool("key", "Escape")
        wait_until(lambda: not (set(popups(pid)) - before), 30)
    return False


def save_to_chooser(keys, path):
    """The File menu's entry, then the path into the file dialog it opens; whether the file was written. The
    first file dialog of a run can take long to come up under load: the entry is chosen again only after
    a long wait, and a dialog a second choice brought up is cancelled."""
    before = visible(pid)
    if not menu_command(pid, frame, "alt+f", keys, lambda: dialogs(pid, before), seconds=180):
        return False
    answer_file_chooser(pid, dialogs(pid, before)[0], path)
    written = bool(wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0, 60))
    for extra in dialogs(pid, before):
        answer_dialog(pid, extra, "Escape")
    return written


def merge_button_pixels(image, frame):
    """Pixels of the merge buttons' blue arrows in a strip at the right edge of the left panel, short of the
    gap between the panels and its marker of the current line: runs of four to twenty blue pixels in a row
    (at scale 1), as wide as an arrow, so that neither side of a panel's focus frame counts."""
    left, top, right, bottom = window_box(frame)
    middle = (left + right) // 2
    pixels = image.load()
    count = 0
    for y in range(top + 150 * SCALE, min(bottom - 60, image.height)):
        run = 0
        for x in range(middle - 70 * SCALE, middle - 24 * SCALE):
            r, g, b = pixels[x, y][:3]
            if b > 150 and b - r > 60:
                run += 1
            else:
                count += run if 4 * SCALE <= run <= 20 * SCALE else 0
                run = 0
        count += run if 4 * SCALE <= run <= 20 * SCALE else 0
    return count


def hint_pixels(image, window):
    """Pixels of the linking hints' blue in the left and the right half of the window."""
    left, top, right, bottom = window_box(window)
    middle = (left + right) // 2
    halves = []
    for box in ((left, top, middle, bottom), (middle, top, right, bottom)):
        area = image.crop((box[0], box[1], min(box[2], image.width), min(box[3], image.height)))
        halves.append(sum(1 for r, g, b in area.getdata() if abs(r - 28) < 20 and abs(g - 167) < 20
                          and abs(b - 242) < 20))
    return tuple(halves)


work = tempfile.mkdtemp(prefix="konfa-text-")
print("files and pictures in " + work, flush=True)
private_settings(work)
# Locations in the temporary folder are kept out of the comparison history: the program's is another.
os.makedirs(os.path.join(work, "tmp"))
os.environ["TMPDIR"] = os.path.join(work, "tmp")
# Printing goes to a file: the print dialog's box starts ticked.
with open(os.path.join(work, "config", "ondrix", "konfa", "user.reg"), "a") as f:
    f.write('value "PrintToFile" dword 1\n')
files = os.path.join(work, "files")
os.makedirs(files)


def write(name, text):
    with open(os.path.join(files, name), "w") as f:
        f.write(text)


write("a.txt", "".join("line %d\n" % i for i in range(60)))
write("c.txt", "".join("cline %d\n" % i for i in range(60)))
write("b.txt", "".join(("line %d\n" % i) if i % 7 else ("other %d\n" % i) for i in range(60)))
# The third file's name is one a shell would take apart: spaces, quotes and a leading dash.
odd = "-odd \"name\" it's.txt"
write(odd, "".join(("line %d\n" % i) if i % 5 else ("third %d\n" % i) for i in range(60)))
# A file dropped on a path field: every character of its name is kept.
write("Gr\u00fc\u00dfe \u2603 dropped.txt", "".join("line %d\n" % i for i in range(0, 60, 2)))
dropped = os.path.join(files, "Gr\u00fc\u00dfe \u2603 dropped.txt")

record = os.path.join(work, "file-manager.txt")
file_manager = subprocess.Popen([FAKE_FILE_MANAGER, record], stdout=subprocess.PIPE, text=True)
check(file_manager.stdout.readline().strip() == "ready", "the stand-in file manager owns its name on the bus")

window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
konfa, frame = open_text_comparison(KONFA, ["a.txt", "b.txt"], files, os.path.join(work, "konfa.log"))
pid = konfa.pid
check(frame is not None, "konfa a.txt b.txt opens a window")
if frame is None:
    konfa.kill()
    sys.exit(1)


def first_field(frame):
    return first_path_field(screenshot("fields.png"), frame, SCALE)


def field_strip(image, field):
    """The pixels of the first path field's middle rows up to its buttons (which the program enables and
    disables as it learns more of the file)."""
    left, top, right, bottom = window_box(frame)
    row, end = field
    return image.crop((left, row - 6 * SCALE, end - 3 * 18 * SCALE - 10 * SCALE, row + 6 * SCALE)).tobytes()


# The first path field, found before any other window has lain over it, in two pictures running.
seen = []


def same_field_twice():
    seen.append(first_field(frame))
    return seen[-1] if seen[-1] is not None and seen[-2:-1] == seen[-1:] else None


field = wait_until(same_field_twice, 60)
check(field is not None, "the first path field is found on the screen (%s in %s)" % (field, window_box(frame)))
# Its picture with the keys in the first panel, where they are when it is used (the window starts with them
# in the field, whose caret blinks), once two pictures running agree.
xdotool("mousemove", *map(str, panel_point(frame, 0)))
xdotool("click", "1")
strips = []


def same_strip_twice():
    strips.append(field_strip(screenshot("fields-start.png"), field))
    return strips[-1] if strips[-2:-1] == strips[-1:] else None


first_strip = wait_until(same_strip_twice, 60) if field is not None else None

# ---- The panel's context menu ----

# Show in File Manager: the file manager on the bus is asked for the first file.
check(popup_command(pid, frame, 0, ["f"]), "the first panel's context menu opens")
shown = wait_until(lambda: os.path.exists(record) and open(record).read(), 60)
check(bool(shown) and shown.split() == ["ShowItems", "file://" + os.path.join(files, "a.txt")],
      "Show in File Manager asks org.freedesktop.FileManager1 to show the first file (%r)" % shown)

def run_recording_shell(dialog, out):
    """Fills the Run Program dialog so that sh writes its arguments, each ended by a NUL, to OUT (the script
    goes before the file names the dialog's line holds) and runs it; OUT's bytes once written. Nothing is
    typed while the dialog does not have the keyboard."""
    if not take_keyboard(dialog):
        return None
    xdotool("key", "alt+p")
    xdotool("type", "--delay", "20", "sh")
    xdotool("key", "alt+a")
    xdotool("key", "Home")
    script = 'printf "%s\\0" "$@" > ' + out
    line = '-c "' + script.replace("\\", "\\\\").replace('"', '\\"') + '" sh '
    xdotool("type", "--delay", "10", "--", line)
    xdotool("key", "Return")
    return wait_until(lambda: os.path.exists(out) and open(out, "rb").read(), 60)


# Run Program: sh records its arguments; the dialog's line holds the file quoted, the script goes before it.
out = os.path.join(work, "arguments.bin")
before = visible(pid)
check(popup_command(pid, frame, 1, ["r"]), "the second panel's context menu opens")
dialog = new_dialog(pid, before)
check(dialog is not None, "Run Program opens its dialog")
if dialog is not None:
    written = run_recording_shell(dialog, out)
    check(written == (os.path.join(files, "b.txt") + "\0").encode(),
          "the program gets the second file as one argument (%r)" % written)

# Swap: the title names the second file first.
check(popup_command(pid, frame, 0, ["s"]), "the context menu opens for the swap")
check(wait_until(lambda: title_of(frame).find("b.txt") < title_of(frame).find("a.txt"), 60),
      "Swap with Second File puts b.txt first (%s)" % title_of(frame))
check(popup_command(pid, frame, 0, ["s"]), "the context menu opens to swap back")
check(wait_until(lambda: 0 <= title_of(frame).find("a.txt") < title_of(frame).find("b.txt"), 60),
      "swapping again puts a.txt first")

# ---- Merge buttons ----

point_at(frame)
xdotool("mousemove", *map(str, panel_point(frame, 0)))
xdotool("click", "1")
plain = wait_until(lambda: merge_button_pixels(screenshot("merge-on.png"), frame), 60)
check(plain > 20, "the merge buttons show (%d pixels)" % plain)
# Shift held: the buttons change their kind while it is down.
xdotool("keydown", "shift")
held = wait_until(lambda: (lambda i: i if i.tobytes() != screenshot_to(os.path.join(work, "merge-on.png")).tobytes()
                                       else None)(screenshot("merge-shift.png")), 30)
xdotool("keyup", "shift")
check(held is not None, "holding Shift changes the merge buttons")
check(menu_command(pid, frame, "alt+v", ["u"], lambda: merge_button_pixels(screenshot("merge-off.png"), frame) == 0),
      "View > Merge Buttons hides the merge buttons")
check(menu_command(pid, frame, "alt+v", ["u"], lambda: merge_button_pixels(screenshot("merge-on2.png"), frame) > 20),
      "View > Merge Buttons shows them again")

# ---- The mouse's back and forward buttons ----


def caret_line_rest():
    """The focused panel's text from the caret to the end of its line: chosen with Shift+End, copied with
    Ctrl+C and read back from the clipboard."""
    xdotool("key", "shift+End", "ctrl+c")
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True,
                          timeout=30).stdout


def caret_reaches(text):
    return wait_until(lambda: caret_line_rest() == text, 30)


# The changes start on lines 0, 7, 14 and so on: "line 7" in the first panel, "other 7" in the second. The
# back button (8) moves the caret of the panel under the pointer to the previous change, the forward button
# (9) to the next; two presses in quick succession (a double click to the toolkit) go two changes.
for side in (0, 1):
    point_at(frame)
    xdotool("mousemove", *map(str, panel_point(frame, side)))
    xdotool("click", "1")
    xdotool("key", "ctrl+Home")
check(caret_reaches("other 0"), "Ctrl+Home puts the caret on the first change (%r)" % caret_line_rest())
for buttons, line in (([9], 7), ([9], 14), ([8], 7), ([9, 9], 21), ([8, 8], 7), ([8], 0), ([8], 0)):
    xdotool("click", "--repeat", str(len(buttons)), "--delay", "30", str(buttons[0]))
    check(caret_reaches("other %d" % line), "mouse button %s puts the caret on the change at line %d (%r)"
          % (" ".join(map(str, buttons)), line, caret_line_rest()))
# Over the first panel they move its caret, not the second panel's, which keeps the keys.
xdotool("mousemove", *map(str, panel_point(frame, 0)))
xdotool("click", "--repeat", "2", "--delay", "30", "9")
xdotool("key", "shift+Tab")
check(caret_reaches("line 14"), "over the first panel the buttons move its caret (%r)" % caret_line_rest())
xdotool("key", "Tab")
check(caret_reaches("other 0"), "the second panel's caret stays (%r)" % caret_line_rest())

# ---- Printing ----


def preview_status(preview):
    """The text of the print preview's status bar, read off the screen."""
    image = screenshot("preview-status.png")
    left, top, right, bottom = window_box(preview)
    bottom = min(bottom, image.height)
    bar = image.crop((left, bottom - 70 * SCALE, left + 300 * SCALE, bottom)).convert("L")
    bar = bar.resize((bar.width * 3 // SCALE, bar.height * 3 // SCALE))
    path = os.path.join(work, "preview-status-bar.png")
    bar.save(path)
    # One thread: the tests run side by side, and tesseract's threads would each wait for processors.
    text = subprocess.run(["tesseract", path, "-", "--psm", "6"], capture_output=True, text=True,
                          timeout=300, env=dict(os.environ, OMP_THREAD_LIMIT="1")).stdout
    # The status bar's text is the lowest; the page's own footer above it may say the same.
    found = re.findall(r"Page (\d+) of (\d+)", text)
    return "Page %s of %s" % found[-1] if found else " ".join(text.split())


pdf = os.path.join(work, "printed.pdf")
pages = []
before = visible(pid)
point_at(frame)
xdotool("key", "ctrl+p")
dialog = new_dialog(pid, before)
check(dialog is not None, "Ctrl+P opens the print dialog")
if dialog is not None:
    point_at(dialog)
    before = visible(pid)
    xdotool("key", "Return")
    chooser = new_dialog(pid, before)
    check(chooser is not None, "printing to a file asks for the file")
    if chooser is not None:
        answer_file_chooser(pid, chooser, pdf)
        check(wait_until(lambda: os.path.exists(pdf), 60), "the PDF is written")
        text = wait_until(lambda: subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True,
                                                 text=True).stdout if os.path.exists(pdf) else "", 30)
        check("other 7" in text and "line 7" in text, "the PDF holds both sides' lines")
        check("a.txt" in text and "b.txt" in text, "the header names both files")
        check("&" not in text and "%" not in text, "the header and footer tags are expanded")
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
        pages = [line.split()[-1] for line in info.splitlines() if line.startswith("Pages:")]
        check(pages == ["2"], "60 lines on a page each side take two pages (%s)" % pages)
        check(not os.path.exists(pdf + ".part"), "no partial file is left")

# Print Preview from the File menu: a frame of its own, closed again.
before = visible(pid)
check(menu_command(pid, frame, "alt+f", ["v"], lambda: dialogs(pid, before)), "File > Print Preview opens its frame")
preview = (dialogs(pid, before) or [None])[0]
if preview is not None:
    # The page count the preview shows in its status bar, read off the screen, is the PDF's; Ctrl+End and
    # Ctrl+Home in its pages go to the last and the first.
    xdotool("windowmove", "--sync", preview, "0", "0")
    xdotool("windowsize", "--sync", preview, "1400", "1000")
    wait_until(lambda: window_box(preview)[3] - window_box(preview)[1] >= 900, 30)
    printed_pages = int(pages[0]) if pages else 0
    wait_until(lambda: preview_status(preview).startswith("Page 1 of "), 60)
    check(preview_status(preview) == "Page 1 of %d" % printed_pages,
          "the preview counts the pages the PDF has (%r, %d)" % (preview_status(preview), printed_pages))
    left, top, right, bottom = window_box(preview)
    xdotool("mousemove", str(left + 30 * SCALE), str((top + bottom) // 2))
    xdotool("click", "1")
    xdotool("key", "ctrl+End")
    last = "Page %d of %d" % (printed_pages, printed_pages)
    check(wait_until(lambda: preview_status(preview) == last, 60),
          "Ctrl+End shows the last page (%r)" % preview_status(preview))
    xdotool("key", "ctrl+Home")
    check(wait_until(lambda: preview_status(preview) == "Page 1 of %d" % printed_pages, 60),
          "Ctrl+Home shows the first page again (%r)" % preview_status(preview))
    screenshot("preview.png")
    check(close_dialog(pid, preview, "Escape") or close_dialog(pid, preview, "alt+F4"), "the preview closes")

# ---- Drops ----


def drag_onto(point, kind, value):
    """Drags from a window of another program (app/tests/drag_source.py) onto the point with the pointer,
    each step once the source has reported the last one; the source's report lines."""
    # A completion list still open would hold the pointer: a click into the first panel closes it.
    point_at(frame)
    xdotool("mousemove", *map(str, panel_point(frame, 0)))
    xdotool("click", "1")
    wait_until(lambda: not popups(pid) or xdotool("key", "Escape") and False, 30)
    source = subprocess.Popen([sys.executable, DRAG_SOURCE, kind, value], stdout=subprocess.PIPE, text=True)
    lines = []
    reader = threading.Thread(target=lambda: lines.extend(line.strip() for line in source.stdout), daemon=True)
    reader.start()
    try:
        if not wait_until(lambda: "ready" in lines, 60):
            return lines
        window = wait_until(lambda: next(iter(windows_named("konfa drag source", source.pid)), None), 60)
        if window is None:
            return lines
        screen = [int(v) for v in xdotool("getdisplaygeometry").split()]
        xdotool("windowmove", "--sync", window, str(screen[0] - 260 * SCALE), str(screen[1] - 200 * SCALE))
        xdotool("windowraise", window)
        begun = False
        for _ in range(4):
            left, top, right, bottom = window_box(window)
            x, y = (left + right) // 2, (top + bottom) // 2
            xdotool("mousemove", "--sync", str(x), str(y))
            xdotool("mousedown", "1")
            # The drag starts once the pointer has gone past the toolkit's threshold (a press the window
            # took for its focus alone starts none: it is pressed again).
            moved = [0]

            def nudge():
                moved[0] = min(moved[0] + 2, 40)
                xdotool("mousemove", "--sync", str(x - moved[0]), str(y))
                return "begun" in lines

            begun = wait_until(nudge, 20)
            if begun:
                break
            xdotool("mouseup", "1")
        if begun:
            # Over the target, moving a pixel at a time until it has said that it takes the drag.
            wiggle = [0]

            def over():
                wiggle[0] ^= 1
                xdotool("mousemove", "--sync", str(point[0] + wiggle[0]), str(point[1]))
                return "accepted" in lines

            wait_until(over, 60)
        xdotool("mouseup", "1")
        wait_until(lambda: any(line.startswith("finished") for line in lines), 60)
        return lines
    finally:
        source.terminate()
        source.wait(timeout=30)


def field_text(point):
    """The text of the path field at the point: chosen whole there, it is the X selection the field owns."""
    xdotool("mousemove", str(point[0]), str(point[1]))
    xdotool("click", "1")
    xdotool("key", "ctrl+a")
    return wait_until(lambda: subprocess.run(["xclip", "-o", "-selection", "primary"], capture_output=True,
                                             text=True, timeout=30).stdout, 30)


def return_compares(point, name):
    """Return in the path field at the point compares what it holds: pressed again, after a click that gives
    the field the keyboard, while the window does not show the name (a key can go astray on a slow machine)."""
    for _ in range(3):
        xdotool("key", "Return")
        if wait_until(lambda: name in title_of(frame), 60):
            return True
        xdotool("mousemove", str(point[0]), str(point[1]))
        xdotool("click", "1")
    return False


# ---- Tab ----


def tab_to_first_field_and_compare(name):
    """From the second panel Tab goes round to the first path field with its text chosen (a two-way window
    keeps a third side's panel hidden, which Tab passes over): the typed name replaces the text, the
    completion list it opens is closed and Return compares the name."""
    point_at(frame)
    xdotool("mousemove", *map(str, panel_point(frame, 1)))
    xdotool("click", "1")
    xdotool("key", "Tab")
    before = set(popups(pid))
    xdotool("type", "--delay", "20", os.path.join(files, name))
    completion = wait_until(lambda: (list(set(popups(pid)) - before) or [None])[0], 30)
    if completion is not None:
        xdotool("key", "Escape")
        wait_until(lambda: completion not in visible(pid), 30)
    xdotool("key", "Return")
    return wait_until(lambda: name in title_of(frame), 60)


check(tab_to_first_field_and_compare("c.txt"),
      "Tab from the second panel reaches the first path field (%s)" % title_of(frame))
check(tab_to_first_field_and_compare("a.txt"), "the first path field takes a.txt back")

# ---- Path fields ----


# The screen keeps what a closed window showed until the window below has drawn itself again (a slow build
# takes its time at device scale 2): the field is used once its strip shows as it did at the start.
shows_again = field is not None and wait_until(lambda: field_strip(screenshot("fields.png"), field) == first_strip, 60)
if not shows_again and field is not None:
    screenshot("fields-at-start.png")
check(shows_again, "the first path field shows again as at the start")
if field is not None:
    row, end = field
    button = 18 * SCALE
    # History: the button lists the first files of the earlier comparisons, newest first: a.txt, compared
    # now, then c.txt, compared before it. Its second entry compares c.txt again.
    before = set(popups(pid))
    xdotool("mousemove", str(end - 2 * SCALE - button - button // 2), str(row))
    xdotool("click", "1")
    menu = wait_until(lambda: (list(set(popups(pid)) - before) or [None])[0], 30)
    check(menu is not None, "the history button opens the list of earlier comparisons")
    if menu is not None:
        # The list, and the tip that may show beside it, read off their windows.
        def listed():
            shown = sorted(set(popups(pid)) - before)
            text = " ".join(window_text(w, os.path.join(work, "history-%d.png" % i)) for i, w in enumerate(shown))
            return text if "c.txt" in text else None

        names = wait_until(listed, 60)
        check(bool(names), "the list names the earlier first file c.txt (%r)" % names)
        xdotool("key", "2")
        wait_until(lambda: menu not in visible(pid), 30)
        check(wait_until(lambda: "c.txt" in title_of(frame), 60),
              "its second entry compares c.txt again (%s)" % title_of(frame))
        check(tab_to_first_field_and_compare("a.txt"), "the first path field takes a.txt back after the history")
    # F4 in the field opens the same list.
    before = set(popups(pid))
    xdotool("mousemove", str(end - 4 * button), str(row))
    xdotool("click", "1")
    xdotool("key", "F4")
    menu = wait_until(lambda: (list(set(popups(pid)) - before) or [None])[0], 30)
    check(menu is not None, "F4 in a path field opens the list too")
    if menu is not None:
        xdotool("key", "Escape")
        wait_until(lambda: menu not in visible(pid), 30)
    # Browse: the button opens the chooser of the first file.
    before = visible(pid)
    xdotool("mousemove", str(end - 2 * SCALE - 2 * button - button // 2), str(row))
    xdotool("click", "1")
    chooser = new_dialog(pid, before)
    check(chooser is not None, "the browse button opens a chooser (%s)" % (title_of(chooser) if chooser else ""))
    if chooser is not None:
        check(answer_file_chooser(pid, chooser, os.path.join(files, "c.txt")), "the chooser takes c.txt")
        check(wait_until(lambda: "c.txt" in title_of(frame), 60),
              "the file chosen is compared as the first file (%s)" % title_of(frame))
    # Completion: a typed folder and the start of a name offer the names that follow.
    xdotool("mousemove", str(end - 4 * button), str(row))
    xdotool("click", "1")
    xdotool("key", "ctrl+a")
    before = set(popups(pid))
    xdotool("type", "--delay", "40", os.path.join(files, "b"))
    completion = wait_until(lambda: (list(set(popups(pid)) - before) or [None])[0], 30)
    check(completion is not None, "typing in a path field offers completions")
    if completion is not None:
        subprocess.run(["import", "-window", completion, os.path.join(work, "completion.png")], timeout=30)
    xdotool("key", "Escape")
    xdotool("key", "ctrl+a")
    xdotool("type", "--delay", "20", os.path.join(files, "a.txt"))
    xdotool("key", "Escape")

    # Drops from another program: a file as file managers offer it (a URI list and its path as text), and
    # two lines of text, of which the field takes the first; Return then compares what the field holds.
    at = (end - 4 * button, row)
    steps = drag_onto(at, "files", dropped)
    check("sent text/uri-list" in steps, "a file dropped on a path field is taken as a file (%s)" % steps)
    check("finished done" in steps, "the drag source hears that the file drop was done (%s)" % steps)
    held = field_text(at)
    check(held == dropped, "the path field holds the dropped file's whole path (%r)" % held)
    check(return_compares(at, "dropped"), "Return compares the dropped file (%s)" % title_of(frame))
    steps = drag_onto(at, "text", os.path.join(files, "c.txt") + "\nnot a path")
    check("sent text/plain" in steps and "finished done" in steps,
          "text dropped on a path field is taken (%s)" % steps)
    held = field_text(at)
    check(held == os.path.join(files, "c.txt"), "the path field holds the dropped text's first line (%r)" % held)
    check(return_compares(at, "c.txt"), "Return compares the dropped text's file (%s)" % title_of(frame))

    # A saved comparison dropped on a panel opens as File > Open would, as a document named by its file:
    # saved while the window compares c.txt, dropped once it compares a.txt again.
    saved = os.path.join(work, "pair.cmp7")
    check(save_to_chooser(["a"], saved), "File > Save Comparison As saves the comparison")
    check(tab_to_first_field_and_compare("a.txt"), "the window compares a.txt again")
    before = visible(pid)
    steps = drag_onto(panel_point(frame, 1), "files", saved)
    check("finished done" in steps, "a saved comparison dropped on a panel is taken (%s)" % steps)
    # Its settings differ from those in force once the history has grown: the question that asks whether
    # to take them is answered No.
    shown = wait_until(lambda: "opened" if any("pair.cmp7" in title_of(w) for w in visible(pid))
                       else (dialogs(pid, before) or [None])[0], 60)
    if shown not in (None, "opened"):
        answer_dialog(pid, shown, "alt+n")
    check(wait_until(lambda: any("pair.cmp7" in title_of(w) for w in visible(pid)), 60),
          "the dropped saved comparison opens (%s)" % [title_of(w) for w in visible(pid)])

# ---- Options files dropped on a panel ----


def save_options(path):
    """File > Save Options into the file; its bytes once written (the program puts a whole file in place)."""
    return open(path, "rb").read() if save_to_chooser(["n"], path) else b""


def drop_options(path, answer):
    """Drops the options file on the second panel: the question that comes is answered with the key."""
    before = visible(pid)
    steps = drag_onto(panel_point(frame, 1), "files", path)
    question = new_dialog(pid, before)
    if question is not None:
        answer_dialog(pid, question, answer)
    return steps, question


# The settings as they stand go into an options file; two copies of it change one ordinary setting each,
# and the one taken also runs a filter program of its own on PDF files.
mine = save_options(os.path.join(work, "mine.kop7"))
check(len(mine) > 40, "File > Save Options writes the settings")
evil_filter = os.path.join(work, "evil-filter.sh")
refused_file, taken_file = os.path.join(work, "refused.kop7"), os.path.join(work, "taken.kop7")
line_numbers = 0
if mine:
    types = string_setting(mine, "Win32ComparisonFileTypes")
    table = bytes.fromhex(types)
    own = struct.pack("<QQ", 1, len("pdf2TextFilter.cmd")) + utf16("pdf2TextFilter.cmd")
    check(own in table, "the file-type list runs a filter program on PDF files")
    theirs = table.replace(own, struct.pack("<QQ", 1, len(evil_filter)) + utf16(evil_filter)).hex()
    line_numbers = 1 - min(1, long_setting(mine, "ShowLineNums"))
    with open(refused_file, "wb") as f:
        f.write(replace_long_setting(mine, "HideCRLF", 7))
    with open(taken_file, "wb") as f:
        f.write(replace_string_setting(replace_long_setting(mine, "ShowLineNums", line_numbers),
                                       "Win32ComparisonFileTypes", theirs.upper() if types.isupper() else theirs))
steps, question = drop_options(refused_file, "alt+n")
check("finished done" in steps, "an options file dropped on a panel is taken (%s)" % steps)
check(question is not None, "it asks before it replaces the settings")
steps, question = drop_options(taken_file, "alt+y")
check("finished done" in steps and question is not None, "a second options file dropped asks too (%s)" % steps)
now = save_options(os.path.join(work, "now.kop7"))
check(bool(now) and long_setting(now, "ShowLineNums") == line_numbers,
      "after Yes the dropped file's settings are in force")
check(bool(now) and long_setting(now, "HideCRLF") != 7, "after No the refused file's setting is not")
check(bool(now) and utf16(evil_filter) not in bytes.fromhex(string_setting(now, "Win32ComparisonFileTypes")),
      "the filter program the taken file names is not brought in")

# ---- Three-way: running a program on every file, linking hints, the stacked layout ----

sender = subprocess.run([KONFA, "a.txt", "b.txt", "./" + odd], cwd=files, timeout=120, capture_output=True,
                        text=True)
three = wait_until(lambda: next((w for w in visible(pid) if "odd" in title_of(w)), None), 120)
check(three is not None, "the running instance opens the three-way comparison")
if three is not None:
    xdotool("windowsize", three, "1400", "900")
    wait_until(lambda: window_box(three)[2] - window_box(three)[0] >= 1300, 30)
    # Hints on either pair, added with the pair dialog, show their blue markers in the linking window
    # between the pair's panels (the left half of the window for the first pair, the right for the second);
    # Remove All Linking Hints takes every one away.
    counts = []

    def steady_hint_pixels():
        counts.append(hint_pixels(screenshot("hints.png"), three))
        return counts[-1] if counts[-2:-1] == counts[-1:] else None

    no_hints = wait_until(steady_hint_pixels, 60) or (0, 0)

    def add_hint(second_pair):
        before = visible(pid)
        if not popup_command(pid, three, 0, ["h"], 3):
            return False
        pair = new_dialog(pid, before)
        check(pair is not None and "Linking" in title_of(pair), "Add Linking Hint asks for the pair first")
        if pair is None:
            return False
        point_at(pair)
        if second_pair:
            xdotool("key", "Down")
        before = visible(pid)
        xdotool("key", "Return")
        hint = new_dialog(pid, before)
        check(hint is not None and "Pairing" in title_of(hint), "then it asks for the hint's lines")
        return hint is not None and close_dialog(pid, hint, "Return")

    def more_hint_pixels(half):
        now = hint_pixels(screenshot("hints.png"), three)
        return now if now[half] > no_hints[half] + 10 else None

    check(add_hint(True), "a hint between the second and third files is added")
    shown = wait_until(lambda: more_hint_pixels(1), 60)
    check(bool(shown), "its markers show between the second and third panels (%s, none: %s)" % (shown, no_hints))
    check(add_hint(False), "a hint between the first and second files is added")
    shown = wait_until(lambda: more_hint_pixels(0), 60)
    check(bool(shown), "its markers show between the first and second panels (%s, none: %s)" % (shown, no_hints))
    check(popup_command(pid, three, 0, ["k"], 3, lambda: hint_pixels(screenshot("hints.png"), three) == no_hints),
          "Remove All Linking Hints takes both pairs' hints away (%s, %s)" %
          (no_hints, hint_pixels(screenshot("hints.png"), three)))
    # Run Program on All Files: each compared file one argument, whatever its name holds.
    out_all = os.path.join(work, "all-arguments.bin")
    before = visible(pid)
    check(popup_command(pid, three, 2, ["i"], 3), "the third panel's context menu opens")
    dialog = new_dialog(pid, before)
    check(dialog is not None, "Run Program on All Files opens its dialog")
    if dialog is not None:
        written = run_recording_shell(dialog, out_all)
        expected = "".join(os.path.join(files, name) + "\0" for name in ("a.txt", "b.txt", odd)).encode()
        check(written == expected, "the program gets the three files, one argument each (%r)" % written)
    check(menu_command(pid, three, "alt+v", ["k"], lambda: True), "View > Three Way Stacked is chosen")

# Ctrl+Q again while konfa runs: a key sent before its window has the keyboard is lost on a slow machine.
ended = False
for _ in range(3):
    point_at(three or frame)
    wait_until(lambda: xdotool("getactivewindow") == (three or frame), 10)
    xdotool("key", "ctrl+q")
    ended = wait_until(lambda: konfa.poll() is not None, 60)
    if ended:
        break
check(ended, "konfa ends with Ctrl+Q")
settings = open(os.path.join(work, "config", "ondrix", "konfa", "user.reg"), errors="replace").read()
check('"LayoutFileComparisonHorizontally" dword 1' in settings, "the stacked layout is kept in the settings")

file_manager.kill()
window_manager.kill()
if konfa.poll() is None:
    konfa.kill()
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
