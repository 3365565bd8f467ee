#!/usr/bin/python3
"""Printing to PDF files from the real program: run on a private X server with a window manager and a private
session bus (app/CMakeLists.txt).

print_test.py KONFA: `konfa one.c two.c` shows its C sources in syntax colours; File > Print to a file writes
a PDF whose pages carry those colours (the picture of its first, unchanged lines holds saturated text pixels
that a plain text printout lacks), and a three-way comparison printed the same way holds the lines of all three files."""

import os
import subprocess
import sys
import tempfile

from konfa_desktop import popup
from konfa_desktop import check, failures, open_text_comparison, point_at, private_settings, screenshot, visible
from konfa_desktop import take_keyboard, wait_until, window_box, xdotool

KONFA = sys.argv[1]



def title_of(window):
    return xdotool("getwindowname", window)


def new_dialog(pid, before, seconds=60):
    return wait_until(lambda: next((w for w in visible(pid) - before if not popup(w)), None), seconds)


def syntax_pixels(image, box=None):
    """Pixels of coloured text: strongly saturated and not light, as no line background and no grey text
    is (the state backgrounds are pale tints)."""
    if box is not None:
        image = image.crop(box)
    count = 0
    for r, g, b in image.getdata():
        if max(r, g, b) - min(r, g, b) > 90 and min(r, g, b) < 160 and max(r, g, b) < 235:
            count += 1
    return count


def print_to_pdf(pid, frame, pdf):
    """Ctrl+P, the program's print dialog (its print-to-file box ticked by the settings), then the file."""
    before = visible(pid)
    point_at(frame)
    xdotool("key", "ctrl+p")
    dialog = new_dialog(pid, before)
    if dialog is None:
        return False
    point_at(dialog)
    before = visible(pid)
    xdotool("key", "Return")
    chooser = new_dialog(pid, before)
    if chooser is None or not take_keyboard(chooser):
        return False
    xdotool("key", "ctrl+a")
    xdotool("type", "--delay", "20", pdf)
    xdotool("key", "Return")
    return wait_until(lambda: os.path.exists(pdf), 60)


def pdf_picture(pdf, name):
    """The first page of the PDF as an RGB picture, at 100 dots an inch."""
    from PIL import Image

    stem = os.path.join(work, name)
    subprocess.run(["pdftoppm", "-r", "100", "-f", "1", "-l", "1", "-png", pdf, stem], check=True, timeout=60)
    page = next(f for f in sorted(os.listdir(work)) if f.startswith(name) and f.endswith(".png"))
    return Image.open(os.path.join(work, page)).convert("RGB")


work = tempfile.mkdtemp(prefix="konfa-print-")
print("files and pictures in " + work, flush=True)
private_settings(work)
with open(os.path.join(work, "config", "ondrix", "konfa", "user.reg"), "a") as f:
    f.write('value "PrintToFile" dword 1\n')
files = os.path.join(work, "files")
os.makedirs(files)
source = "".join("int value_%d = %d; /* note %d */\nreturn value_%d;\n" % (i, i, i, i) for i in range(20))
for name, text in (("one.c", source), ("two.c", source.replace("note 7", "remark 7")),
                   ("three.c", source.replace("note 3", "other 3")),
                   ("one.txt", source), ("two.txt", source.replace("note 7", "remark 7"))):
    with open(os.path.join(files, name), "w") as f:
        f.write(text)

window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
konfa, frame = open_text_comparison(KONFA, ["one.c", "two.c"], files, os.path.join(work, "konfa.log"))
pid = konfa.pid
check(frame is not None, "konfa one.c two.c opens a window")
if frame is None:
    konfa.kill()
    window_manager.kill()
    sys.exit(1)
# The window shows the syntax colours once the sides are coloured.
coloured = wait_until(lambda: syntax_pixels(screenshot(os.path.join(work, "window.png")), window_box(frame)), 60)
check(coloured > 50, "the window shows the C sources in syntax colours (%d pixels)" % coloured)

pdf = os.path.join(work, "coloured.pdf")
check(print_to_pdf(pid, frame, pdf), "File > Print writes the PDF of the C sources")
if os.path.exists(pdf):
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True).stdout
    check("remark 7" in text and "note 7" in text, "the PDF holds both sides")
    # The first rows of the page below the header: lines that are the same on both sides, so no state
    # colours them.
    page = pdf_picture(pdf, "coloured")
    printed = syntax_pixels(page, (0, 90, page.width, 250))
    check(printed > 50, "the printed page carries the syntax colours (%d pixels)" % printed)

# The same comparison as plain text: no syntax colours on its page.
sender = subprocess.run([KONFA, "one.txt", "two.txt"], cwd=files, timeout=120, capture_output=True, text=True)
plain_frame = wait_until(lambda: next((w for w in visible(pid) if "two.txt" in title_of(w)), None), 120)
check(plain_frame is not None, "the running instance opens the plain text comparison")
plain_pdf = os.path.join(work, "plain.pdf")
if plain_frame is not None:
    check(print_to_pdf(pid, plain_frame, plain_pdf), "the plain text comparison prints too")
    if os.path.exists(plain_pdf):
        page = pdf_picture(plain_pdf, "plain")
        plain = syntax_pixels(page, (0, 90, page.width, 250))
        check(plain < 10, "a plain text printout has no syntax colours (%d pixels)" % plain)

# Three-way: every file's lines on the page.
subprocess.run([KONFA, "one.c", "two.c", "three.c"], cwd=files, timeout=120, capture_output=True, text=True)
three = wait_until(lambda: next((w for w in visible(pid) if "three.c" in title_of(w)), None), 120)
check(three is not None, "the running instance opens the three-way comparison")
three_pdf = os.path.join(work, "three.pdf")
if three is not None:
    xdotool("windowsize", three, "1400", "900")
    check(print_to_pdf(pid, three, three_pdf), "the three-way comparison prints")
    if os.path.exists(three_pdf):
        text = subprocess.run(["pdftotext", "-layout", three_pdf, "-"], capture_output=True, text=True).stdout
        check("remark 7" in text and "other 3" in text and "note 7" in text,
              "the three-way PDF holds the lines of all three files")

point_at(three or frame)
xdotool("key", "ctrl+q")
check(wait_until(lambda: konfa.poll() is not None, 120), "konfa ends with Ctrl+Q")
window_manager.kill()
if konfa.poll() is None:
    konfa.kill()
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
