#!/usr/bin/python3
"""XML, numeric-tolerance and record files compared in the real program: run on a private X server with a
window manager and a private session bus, at device scale 1 and 2 (app/CMakeLists.txt).

file_kinds_test.py KONFA: files of the default table's XML kind (*.xml), numeric-tolerance kind (*.ptp) and
record kind (*.hex) open as text comparisons with their kind's rules from every road a user takes: the command
line (the first instance's and one handed to a running instance), a comparison list, a double click on a
folder window's row, File > Open, a name typed into a path field, two files dropped on a panel and a path
field's history. An XML file of one line shows as its elements, one to a line; numbers that differ by less
than the tolerance show no change, where more does; of two records, the one whose address matches the other side's is paired
with it. The same texts under a *.txt name show none of that. Edit > Unformat XML joins the elements again and
Edit > Reformat XML breaks them up once more."""

import os
import subprocess
import sys
import tempfile
import threading

from konfa_desktop import FOLDER_STATES, check, client_box, failures, fill_screen, longest_run
from konfa_desktop import open_in_running_instance, open_text_comparison, point_at, popup, popups
from konfa_desktop import answer_file_chooser, private_settings, title_of, visible, wait_until
from konfa_desktop import folder_rows, window_box, windows_named, xdotool
from konfa_desktop import screenshot as screenshot_to

KONFA = sys.argv[1]
DRAG_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "drag_source.py")
# Geometry is given at device scale 1 and grows with it.
SCALE = int(os.environ.get("GDK_SCALE", "1"))

work = tempfile.mkdtemp(prefix="konfa-kinds-")
print("files and pictures in " + work, flush=True)
private_settings(work)
# Locations in the temporary folder are kept out of the comparison history: the program's is another.
os.makedirs(os.path.join(work, "tmp"))
os.environ["TMPDIR"] = os.path.join(work, "tmp")
with open(os.path.join(work, "config", "ondrix", "konfa", "user.reg"), "a") as f:
    f.write('value "ShowHistoryTip" dword 0\n')
files = os.path.join(work, "files")
os.makedirs(files)

# Each kind's pair of texts. XML: one line each, whose second item differs. Numbers: 1.000 against 1.001,
# within the default tolerance, and 5 against 6, beyond it. Records: the second side has the first side's second address with the first
# side's first data, so the address pairs it with the second record and plain text with the first.
TEXTS = {
    "xml": ('<root><item id="1">alpha</item><item id="2">beta</item><item id="3">gamma</item></root>\n',
            '<root><item id="1">alpha</item><item id="2">BETA</item><item id="3">gamma</item></root>\n'),
    "ptp": ("x 1.000 y\nplain 5\n", "x 1.001 y\nplain 6\n"),
    "hex": (":00000010AAAAAAAA\n:00000020BBBBBBBB\n", ":00000020AAAAAAAA\n"),
}
KINDS = ("xml", "ptp", "hex")


def write(name, text):
    path = os.path.join(files, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    return path


def pair(road, kind, extension=None):
    """The two files of the road and kind, named with the kind's extension (or the one given)."""
    extension = extension or kind
    return [write("%s-%s-%s.%s" % (road, kind, side, extension), TEXTS[kind][i]) for i, side in enumerate("ab")]


def screenshot(name):
    return screenshot_to(os.path.join(work, name))


def state_rows(image, box, states):
    """The pixel rows of the box that show one of the line states' colours over a run of pixels (a line's
    background or its number's)."""
    left, top, right, bottom = max(box[0], 0), max(box[1], 0), min(box[2], image.width), min(box[3], image.height)
    pixels = image.load()
    return [y for y in range(top, bottom)
            if any(longest_run(pixels, y, left, right, FOLDER_STATES[state], 6) >= 12 * SCALE
                   for state in states)]


def left_half(frame):
    left, top, right, bottom = client_box(frame)
    return left, top, (left + right) // 2, bottom


def panel_point(frame, side):
    """A point in the text of a side's panel, on its first lines."""
    left, top, right, bottom = client_box(frame)
    width = (right - left) // 2
    return left + side * width + width // 3, top + 250 * SCALE


def first_path_field_buttons(window):
    """The first path field's middle row and the right end of its button strip: down a column just inside
    the field's left edge, the first tall run of near-white rows below the bars is the field; it ends where
    its near-white run along that row does, left of the window's middle."""
    image = screenshot("fields.png")
    left, top, right, bottom = client_box(window)
    pixels = image.load()
    middle = (left + right) // 2
    x = left + 14 * SCALE
    run = 0
    for y in range(top + 30 * SCALE, min(bottom, top + 320 * SCALE)):
        if min(pixels[x, y][:3]) >= 248:
            run += 1
        elif run >= 12 * SCALE:
            row = y - run // 2
            end = middle
            while end > x and min(pixels[end, row][:3]) < 248:
                end -= 1
            return (row, end) if end > middle - 80 * SCALE else None
        else:
            run = 0
    return None


def text_lines(frame, name):
    """How many lines of text the first panel shows: runs of pixel rows with dark or coloured (glyph) pixels
    between the line numbers and the panel's right side, below the path fields."""
    field = first_path_field_buttons(frame)
    if field is None:
        return None
    image = screenshot(name)
    left, top, right, bottom = client_box(frame)
    x0, x1 = left + 60 * SCALE, (left + right) // 2 - 80 * SCALE
    pixels = image.load()
    inked = [y for y in range(field[0] + 20 * SCALE, min(bottom, image.height) - 40 * SCALE)
             if sum(1 for x in range(x0, x1, 2) if min(pixels[x, y]) < 150) >= 2]
    # A line's glyphs, its descenders and the frame of the line with the caret lie within a few rows.
    return sum(1 for i, y in enumerate(inked) if i == 0 or y - inked[i - 1] > 3 * SCALE)


def removed_line(frame, name):
    """How far below the first panel's first line of text the removed lines' colour begins, in pixel rows:
    about 0 when the first line is the removed one, a line's height when the second is."""
    field = first_path_field_buttons(frame)
    if field is None:
        return None
    image = screenshot(name)
    rows = state_rows(image, left_half(frame), ["removed"])
    left, top, right, bottom = client_box(frame)
    pixels = image.load()
    x0, x1 = left + 60 * SCALE, (left + right) // 2 - 80 * SCALE
    text = next((y for y in range(field[0] + 20 * SCALE, min(bottom, image.height))
                 if sum(1 for x in range(x0, x1, 2) if min(pixels[x, y]) < 150) >= 2), None)
    return rows[0] - text if rows and text is not None else None


# What the same texts show as plain text, measured once the window shows them.
plain = {}


def shows_rules(kind, frame, name):
    """Whether the window shows the kind's comparison rules at work (against its texts as plain text)."""
    if kind == "xml":
        # The file's one line as its elements, 17 of them.
        return wait_until(lambda: (text_lines(frame, name) or 0) >= 12, 30) is True
    if kind == "ptp":
        # Only the line whose number differs by more than the tolerance is changed, once the window has
        # compared: half the changed rows of plain text.
        def fewer():
            rows = len(state_rows(screenshot(name), left_half(frame), ["changed"]))
            return 0 < rows and 3 * rows <= 2 * plain["ptp"]

        return wait_until(fewer, 30) is True
    # The first record is the removed one, where plain text pairs it and removes the second.
    return wait_until(lambda: (lambda d: d is not None and d < 8 * SCALE)(removed_line(frame, name)), 30) is True


def measure_plain(kind, frame, name):
    """What the kind's texts show as plain text, where the window compares them as such."""
    if kind == "xml":
        # One line, which the window may wrap once.
        return wait_until(lambda: text_lines(frame, name) in (1, 2), 30) is True
    if kind == "ptp":
        plain["ptp"] = len(wait_until(lambda: state_rows(screenshot(name), left_half(frame), ["changed"]), 30))
        return plain["ptp"] > 0
    below = wait_until(lambda: removed_line(frame, name), 30)
    return below is not None and below >= 10 * SCALE


def open_plain(road, kind):
    """`konfa` on the road's files of the kind under *.txt names, in the running instance; its window."""
    names = pair(road, kind, "txt")
    return open_in_running_instance(KONFA, names, files, pid, os.path.basename(names[1]))


window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

# ---- The command line ----
first = pair("cl", "xml")
konfa, frame = open_text_comparison(KONFA, [os.path.basename(p) for p in first], files,
                                    os.path.join(work, "konfa.log"))
check(frame is not None, "konfa cl-xml-a.xml cl-xml-b.xml opens a window")
if frame is None:
    # The other roads are taken from a window of plain text.
    konfa.kill()
    konfa, frame = open_text_comparison(KONFA, [os.path.basename(p) for p in pair("start", "xml", "txt")],
                                        files, os.path.join(work, "konfa.log"))
    if frame is None:
        konfa.kill()
        window_manager.kill()
        sys.exit(1)
    fill_screen(frame)
else:
    fill_screen(frame)
    check(shows_rules("xml", frame, "cl-xml.png"), "the XML files show their elements one to a line")
pid = konfa.pid

for kind in KINDS:
    plain_frame = open_plain("plain", kind)
    check(plain_frame is not None and measure_plain(kind, plain_frame, "plain-%s.png" % kind),
          "the %s texts as plain text show their lines as they are" % kind)

for kind in ("ptp", "hex"):
    names = pair("cl", kind)
    shown = open_in_running_instance(KONFA, names, files, pid, os.path.basename(names[1]))
    check(shown is not None and shows_rules(kind, shown, "cl-%s.png" % kind),
          "konfa cl-%s-a.%s cl-%s-b.%s in the running instance compares with the kind's rules"
          % (kind, kind, kind, kind))

# ---- Reformat and Unformat XML ----


def click_words(window, words, name):
    """Clicks the words where tesseract reads them in the window's picture; false when they are not read."""
    left, top, right, bottom = client_box(window)
    grow = 3 if SCALE == 1 else 2
    image = screenshot(name).crop((left, top, right, bottom))
    image = image.resize((image.width * grow, image.height * grow))
    path = os.path.join(work, "words-" + name)
    image.save(path)
    result = subprocess.run(["tesseract", path, "-", "--psm", "11", "tsv"], capture_output=True, text=True,
                            timeout=300, env=dict(os.environ, OMP_THREAD_LIMIT="1")).stdout
    found = [(cells[11].strip(), int(cells[6]), int(cells[7]), int(cells[8]), int(cells[9]))
             for cells in (row.split("\t") for row in result.splitlines()[1:])
             if len(cells) == 12 and cells[11].strip()]
    # A menu entry's picture may be read as letters stuck to its first word.
    for i in range(len(found) - len(words) + 1):
        read = [w[0] for w in found[i:i + len(words)]]
        if read[0].endswith(words[0]) and read[1:] == words[1:]:
            _, x, y, w, h = found[i]
            xdotool("mousemove", str(left + (x + w // 2) // grow), str(top + (y + h // 2) // grow))
            xdotool("click", "1")
            return True
    print("read: %s" % " ".join(w[0] for w in found), flush=True)
    return False


# The XML files compared once more, in a window of their own.
if open_in_running_instance(KONFA, first, files, pid, "cl-xml-b.xml") is not None:
    before = set(popups(pid))
    point_at(frame)
    xdotool("key", "alt+e")
    menu = wait_until(lambda: (list(set(popups(pid)) - before) or [None])[0], 30)
    check(menu is not None and click_words(menu, ["Unformat", "XML"], "edit-menu.png"),
          "the Edit menu holds Unformat XML")
    # One line, which the window may wrap once.
    joined = wait_until(lambda: (lambda n: n if n and n <= 2 else None)(text_lines(frame, "unformatted.png")), 30)
    check(joined is not None, "Edit > Unformat XML joins the elements again (%s rows)" % joined)
    before = set(popups(pid))
    point_at(frame)
    xdotool("key", "alt+e")
    menu = wait_until(lambda: (list(set(popups(pid)) - before) or [None])[0], 30)
    check(menu is not None and click_words(menu, ["Reformat", "XML"], "edit-menu-again.png"),
          "the Edit menu holds Reformat XML")
    check(wait_until(lambda: (text_lines(frame, "reformatted.png") or 0) >= 12, 30),
          "Edit > Reformat XML breaks the elements up again")

# ---- Comparison lists ----
for kind in KINDS:
    names = pair("list", kind)
    listed = write("list-%s.lobrekcomparison" % kind,
                   '<?xml version="1.0"?>\n<q:comparisons xmlns:q="urn:ondrix:konfa:comparison-list">'
                   '<q:comparison><q:leftLocation>%s</q:leftLocation><q:rightLocation>%s</q:rightLocation>'
                   '</q:comparison></q:comparisons>\n' % tuple(names))
    shown = open_in_running_instance(KONFA, [listed], files, pid, os.path.basename(names[1]))
    check(shown is not None and shows_rules(kind, shown, "list-%s.png" % kind),
          "a comparison list opens the %s files with the kind's rules" % kind)

# ---- A folder window's row ----
for kind in KINDS:
    left_folder, right_folder = (os.path.join(files, "folder-%s-%s" % (kind, side)) for side in "ab")
    for folder, text in zip((left_folder, right_folder), TEXTS[kind]):
        os.makedirs(folder)
        with open(os.path.join(folder, "row." + kind), "w") as f:
            f.write(text)
    folders = open_in_running_instance(KONFA, [left_folder, right_folder], files, pid, "%s-b" % kind)
    check(folders is not None, "konfa opens the folders of the %s files" % kind)
    if folders is None:
        continue
    x0, y0, x1, y1 = window_box(folders)
    rows = wait_until(lambda: folder_rows(screenshot("folder-%s.png" % kind), x0 + int((x1 - x0) * 0.22),
                                          y0, y1), 60)
    check(bool(rows), "the folder window shows the changed row of the %s files" % kind)
    if not rows:
        continue
    point_at(folders)
    xdotool("mousemove", str(x0 + int((x1 - x0) * 0.1)), str((rows[0][1] + rows[0][2]) // 2))
    xdotool("click", "--repeat", "2", "--delay", "80", "1")
    shown = wait_until(lambda: "row." + kind in title_of(frame) and frame, 60)
    check(shown is not None and shown and shows_rules(kind, frame, "row-%s.png" % kind),
          "a double click on the row of the %s files compares them with the kind's rules (%s)"
          % (kind, title_of(frame)))

# ---- File > Open ----
for kind in KINDS:
    window = open_plain("open", kind)
    check(window is not None, "the %s texts as plain text open for File > Open" % kind)
    if window is None:
        continue
    target = pair("open", kind)[0]
    point_at(window)
    xdotool("mousemove", *map(str, panel_point(window, 0)))
    xdotool("click", "1")
    before = visible(pid)
    xdotool("key", "ctrl+o")
    chooser = wait_until(lambda: next((w for w in visible(pid) - before if not popup(w)), None), 60)
    check(chooser is not None and answer_file_chooser(pid, chooser, target),
          "File > Open asks for the first file and takes open-%s-a.%s" % (kind, kind))
    check(wait_until(lambda: os.path.basename(target) in title_of(window), 60) and
          shows_rules(kind, window, "open-%s.png" % kind),
          "File > Open compares open-%s-a.%s with the kind's rules (%s)" % (kind, kind, title_of(window)))

# ---- A typed path ----
for kind in KINDS:
    window = open_plain("typed", kind)
    check(window is not None, "the %s texts as plain text open for a typed path" % kind)
    if window is None:
        continue
    target = pair("typed", kind)[0]
    point_at(window)
    # From the second panel Tab goes round to the first path field, its text chosen.
    xdotool("mousemove", *map(str, panel_point(window, 1)))
    xdotool("click", "1")
    xdotool("key", "Tab")
    before = set(popups(pid))
    xdotool("type", "--delay", "20", target)
    completion = wait_until(lambda: (list(set(popups(pid)) - before) or [None])[0], 10)
    if completion is not None:
        xdotool("key", "Escape")
        wait_until(lambda: completion not in visible(pid), 30)
    xdotool("key", "Return")
    check(wait_until(lambda: os.path.basename(target) in title_of(window), 60) and
          shows_rules(kind, window, "typed-%s.png" % kind),
          "typed-%s-a.%s typed into the first path field compares with the kind's rules (%s)"
          % (kind, kind, title_of(window)))

# ---- A drop ----


def drop_files(window, paths):
    """Drags the files from a window of another program (app/tests/drag_source.py) onto the first panel,
    each step once the source has reported the last one; the source's report lines."""
    source = subprocess.Popen([sys.executable, DRAG_SOURCE, "files", *paths], stdout=subprocess.PIPE, text=True)
    lines = []
    reader = threading.Thread(target=lambda: lines.extend(line.strip() for line in source.stdout), daemon=True)
    reader.start()
    try:
        if not wait_until(lambda: "ready" in lines, 60):
            return lines
        drag = wait_until(lambda: next(iter(windows_named("konfa drag source", source.pid)), None), 60)
        if drag is None:
            return lines
        screen = [int(v) for v in xdotool("getdisplaygeometry").split()]
        xdotool("windowmove", "--sync", drag, str(screen[0] - 260 * SCALE), str(screen[1] - 200 * SCALE))
        xdotool("windowraise", drag)
        begun = False
        for _ in range(4):
            left, top, right, bottom = window_box(drag)
            x, y = (left + right) // 2, (top + bottom) // 2
            xdotool("mousemove", "--sync", str(x), str(y))
            xdotool("mousedown", "1")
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
            target = panel_point(window, 0)
            wiggle = [0]

            def over():
                wiggle[0] ^= 1
                xdotool("mousemove", "--sync", str(target[0] + wiggle[0]), str(target[1]))
                return "accepted" in lines

            wait_until(over, 30)
            xdotool("mouseup", "1")
            wait_until(lambda: any(line.startswith("finished") for line in lines), 60)
        return lines
    finally:
        source.terminate()
        source.wait(30)


for kind in KINDS:
    window = open_plain("drop", kind)
    check(window is not None, "the %s texts as plain text open for a drop" % kind)
    if window is None:
        continue
    dropped = pair("drop", kind)
    lines = drop_files(window, dropped)
    check("finished done" in lines, "the panel takes the two %s files dropped on it (%s)" % (kind, lines))
    check(wait_until(lambda: os.path.basename(dropped[1]) in title_of(window), 60) and
          shows_rules(kind, window, "drop-%s.png" % kind),
          "the dropped %s files are compared with the kind's rules (%s)" % (kind, title_of(window)))

# ---- The history ----


for kind in KINDS:
    # The kind's files compared last but one, then their texts as plain text: the first field's history
    # lists the plain file first and the kind's second.
    names = pair("history", kind)
    shown = open_in_running_instance(KONFA, names, files, pid, os.path.basename(names[1]))
    window = open_plain("history", kind)
    check(shown is not None and window is not None, "the %s files, then their texts as plain text, open" % kind)
    if window is None:
        continue
    field = wait_until(lambda: first_path_field_buttons(window), 30)
    check(field is not None, "the first path field is found (%s)" % kind)
    if field is None:
        continue
    row, end = field
    button = 18 * SCALE
    before = set(popups(pid))
    xdotool("mousemove", str(end - 2 * SCALE - button - button // 2), str(row))
    xdotool("click", "1")
    menu = wait_until(lambda: (list(set(popups(pid)) - before) or [None])[0], 30)
    check(menu is not None, "the history button opens the list of earlier comparisons (%s)" % kind)
    if menu is None:
        continue
    # The second entry (its number is the mnemonic of the twentieth too, once the list is full).
    xdotool("key", "Down", "Down", "Return")
    wait_until(lambda: menu not in visible(pid), 30)
    check(wait_until(lambda: os.path.basename(names[0]) in title_of(window), 60) and
          shows_rules(kind, window, "history-%s.png" % kind),
          "the history's second entry compares history-%s-a.%s with the kind's rules (%s)"
          % (kind, kind, title_of(window)))

point_at(frame)
xdotool("key", "ctrl+q")


def ended():
    """Whether the program has ended; the sides Reformat and Unformat XML changed are not saved."""
    if konfa.poll() is not None:
        return True
    for question in windows_named("Save Changes", pid):
        point_at(question)
        xdotool("key", "alt+n")
    return False


check(wait_until(ended, 120), "konfa ends with Ctrl+Q")
window_manager.kill()
if konfa.poll() is None:
    konfa.kill()
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
