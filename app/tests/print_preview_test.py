#!/usr/bin/python3
"""Print preview and the print dialog's wrap choices in the real program: run on a private X server with a
window manager and a private session bus, at device scale 1 and 2 (app/CMakeLists.txt).

print_preview_test.py KONFA: `konfa l1.txt l2.txt` on two files of 300 lines prints to a PDF from File > Print;
File > Print Preview then shows the last page on Ctrl+End and the first again on Ctrl+Home, and Ctrl+Page Down
goes from the first page to the last through as many pages as the PDF has, each with a header, a body and a
footer, and each a picture of its own. In the print dialog, "At words" prints a long line broken between its words and "At any character"
prints it broken inside them (pdftotext of each PDF)."""

import os
import subprocess
import sys
import tempfile

from konfa_desktop import answer_file_chooser, check, client_box, failures, fill_screen, open_text_comparison
from konfa_desktop import point_at
from konfa_desktop import popup, private_settings, take_keyboard, visible, wait_until, xdotool
from konfa_desktop import screenshot as screenshot_to

KONFA = sys.argv[1]
# Geometry is given at device scale 1 and grows with it.
SCALE = int(os.environ.get("GDK_SCALE", "1"))

work = tempfile.mkdtemp(prefix="konfa-preview-")
print("files and pictures in " + work, flush=True)
private_settings(work)
with open(os.path.join(work, "config", "ondrix", "konfa", "user.reg"), "a") as f:
    f.write('value "PrintToFile" dword 1\n')
files = os.path.join(work, "files")
os.makedirs(files)
lines = ["line %d\n" % i for i in range(1, 301)]
with open(os.path.join(files, "l1.txt"), "w") as f:
    f.write("".join(lines))
lines[149] = "line 150 x\n"
with open(os.path.join(files, "l2.txt"), "w") as f:
    f.write("".join(lines))
# A line far longer than its column, of words that each hold their number twice, so that a word broken
# anywhere is seen.
WORDS = ["w%03dq%03d" % (i, i) for i in range(1, 121)]
for name, last in (("long1.txt", "end\n"), ("long2.txt", "END\n")):
    with open(os.path.join(files, name), "w") as f:
        f.write("first\n" + " ".join(WORDS) + "\n" + last)


def screenshot(name):
    return screenshot_to(os.path.join(work, name))


def dialogs(pid, before):
    return [w for w in visible(pid) - before if not popup(w)]


def new_dialog(pid, before, seconds=60):
    return wait_until(lambda: (dialogs(pid, before) or [None])[0], seconds)


def words_on(image, path):
    """The words tesseract reads in the picture, with their boxes: (text, left, top, width, height)."""
    image.save(path)
    result = subprocess.run(["tesseract", path, "-", "--psm", "11", "tsv"], capture_output=True, text=True,
                            timeout=300, env=dict(os.environ, OMP_THREAD_LIMIT="1"))
    found = []
    for row in result.stdout.splitlines()[1:]:
        cells = row.split("\t")
        if len(cells) == 12 and cells[11].strip():
            found.append((cells[11].strip(), int(cells[6]), int(cells[7]), int(cells[8]), int(cells[9])))
    return found


def click_label(dialog, label):
    """Clicks the words of the label where the dialog shows them; false when they are not read there. The
    dialog is read again until they are: one just mapped may not have drawn itself yet."""
    left, top, right, bottom = client_box(dialog)
    grow = 3 if SCALE == 1 else 2
    wanted = label.split()
    read = [[]]

    def place():
        image = screenshot("dialog.png").crop((left, top, right, bottom))
        image = image.resize((image.width * grow, image.height * grow))
        found = read[0] = words_on(image, os.path.join(work, "dialog-words.png"))
        # The radio button's circle may be read as letters stuck to the first word.
        for i in range(len(found) - len(wanted) + 1):
            words = [w[0] for w in found[i:i + len(wanted)]]
            if words[0].endswith(wanted[0]) and words[1:] == wanted[1:]:
                _, x, y, w, h = found[i + len(wanted) - 1]
                return left + (x + w // 2) // grow, top + (y + h // 2) // grow
        return None

    where = wait_until(place, 60)
    if where is None:
        print("read in the dialog: %s" % " ".join(w[0] for w in read[0]), flush=True)
        return False
    xdotool("mousemove", str(where[0]), str(where[1]))
    xdotool("click", "1")
    return True


def print_to_pdf(pid, frame, pdf, label=None):
    """Ctrl+P, the program's print dialog (its print-to-file box ticked by the settings), the wrap choice of
    the label clicked when given, then Return in the first page's field prints and the file is named."""
    before = visible(pid)
    point_at(frame)
    xdotool("key", "ctrl+p")
    dialog = new_dialog(pid, before)
    if dialog is None:
        return False
    if not take_keyboard(dialog):
        return False
    if label is not None:
        if not click_label(dialog, label):
            xdotool("key", "Escape")
            return False
        # Back to the first page's field, where Return prints.
        xdotool("key", "alt+f")
    before = visible(pid)
    xdotool("key", "Return")
    chooser = new_dialog(pid, before)
    if chooser is None or not answer_file_chooser(pid, chooser, pdf):
        return False
    return wait_until(lambda: os.path.exists(pdf), 60)


def pdf_pages(pdf):
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, timeout=60).stdout
    found = [int(line.split()[-1]) for line in info.splitlines() if line.startswith("Pages:")]
    return found[0] if found else 0


def sheet_box(image, box):
    """Where the preview shows its sheet of paper within the box: the columns and rows in which most
    pixels are paper white (the canvas around the sheet and the bars are greys)."""
    left, top = max(box[0], 0), max(box[1], 0)
    right, bottom = min(box[2], image.width), min(box[3], image.height)
    pixels = image.load()
    white = lambda x, y: min(pixels[x, y]) >= 252
    columns = [x for x in range(left, right, 2) if sum(white(x, y) for y in range(top, bottom, 4)) * 4 >
               (bottom - top) // 4]
    if not columns:
        return None
    middle = (columns[0] + columns[-1]) // 2
    rows = [y for y in range(top, bottom) if sum(white(x, y) for x in range(columns[0], columns[-1], 4)) * 4 >
            (columns[-1] - columns[0]) // 3 or white(middle, y) and white(columns[0] + 2, y)]
    if not rows:
        return None
    return columns[0], rows[0], columns[-1] + 1, rows[-1] + 1


def dark_pixels(image, box):
    left, top, right, bottom = box
    pixels = image.load()
    return sum(1 for y in range(top, bottom) for x in range(left, right) if sum(pixels[x, y]) < 3 * 128)


class Page:
    """What the preview shows: its sheet and the sheet's picture."""

    def __init__(self, preview, name):
        image = screenshot(name)
        left, top, right, bottom = client_box(preview)
        self.image = image
        # Between the preview's bar of buttons and its status bar; a sheet that reaches either edge does not
        # show whole.
        area = (left, top + 60 * SCALE, right, min(bottom, image.height) - 30 * SCALE)
        self.sheet = sheet_box(image, area)
        self.whole = bool(self.sheet) and self.sheet[1] > area[1] + 2 and self.sheet[3] < area[3] - 2
        self.picture = image.crop(self.sheet).tobytes() if self.sheet else b""

    def bands(self):
        """Dark pixels of the header, the body and the footer: the top and the bottom 0.75 inch of the
        sheet's 8.27 inches (A4 across) or 11.69 (A4 down) hold the header and the footer."""
        left, top, right, bottom = self.sheet
        height = bottom - top
        margin = height * 75 // (1169 if height > right - left else 827)
        return (dark_pixels(self.image, (left + 4, top + 4, right - 8, top + margin - 2)),
                dark_pixels(self.image, (left + 4, top + margin + 2, right - 8, bottom - margin - 2)),
                dark_pixels(self.image, (left + 4, bottom - margin + 2, right - 8, bottom - 8)))


window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
konfa, frame = open_text_comparison(KONFA, ["l1.txt", "l2.txt"], files, os.path.join(work, "konfa.log"))
pid = konfa.pid
check(frame is not None, "konfa l1.txt l2.txt opens a window")
if frame is None:
    konfa.kill()
    window_manager.kill()
    sys.exit(1)

# ---- The printout ----
pdf = os.path.join(work, "printed.pdf")
check(print_to_pdf(pid, frame, pdf), "File > Print writes the PDF")
printed = pdf_pages(pdf) if os.path.exists(pdf) else 0
check(printed >= 5, "300 lines a side take several pages (%d)" % printed)

# ---- The preview ----
before = visible(pid)
point_at(frame)
xdotool("key", "alt+f")
if wait_until(lambda: any(popup(w) for w in visible(pid)), 30):
    xdotool("key", "v")
preview = new_dialog(pid, before)
check(preview is not None, "File > Print Preview opens its frame")
if preview is not None:
    fill_screen(preview)
    first = wait_until(lambda: (lambda p: p if p.sheet and p.bands()[1] > 0 else None)(Page(preview, "p1.png")),
                       60)
    # Zoomed out (Ctrl and the wheel over the canvas) until the whole sheet shows.
    for _ in range(6):
        if first is None or first.whole:
            break
        left, top, right, bottom = first.sheet
        xdotool("mousemove", str(max(left - 20 * SCALE, 5)), str((top + bottom) // 2))
        xdotool("keydown", "ctrl")
        xdotool("click", "5")
        xdotool("keyup", "ctrl")
        shown = first.picture
        first = wait_until(lambda: (lambda p: p if p.sheet and p.picture != shown else None)(
            Page(preview, "p1.png")), 30) or first
    check(first is not None and first.whole, "the preview shows a whole page")
    if first is not None and first.whole:
        # Keys go to the canvas beside the sheet.
        left, top, right, bottom = first.sheet
        xdotool("mousemove", str(max(left - 20 * SCALE, 5)), str((top + bottom) // 2))
        xdotool("click", "1")

        def shown_after(key, before, name):
            """The page shown once the key has changed the picture and the new one has been drawn: the
            same picture twice running, with lines in its body (None when the key changes nothing). A
            sheet caught while the canvas paints it anew may still be blank."""
            xdotool("key", key)
            seen = [None]

            def drawn():
                page = Page(preview, name)
                if not page.sheet or page.picture == before or page.bands()[1] == 0:
                    seen[0] = None
                    return None
                earlier, seen[0] = seen[0], page
                return page if earlier is not None and earlier.picture == page.picture else None

            return wait_until(drawn, 30)

        last = shown_after("ctrl+End", first.picture, "last.png")
        check(last is not None, "Ctrl+End shows another page, the last")
        again = shown_after("ctrl+Home", last.picture if last else b"", "first-again.png")
        check(again is not None and again.picture == first.picture, "Ctrl+Home shows the first page again")
        # Page by page from the first to the last: each shows its header, body and footer, and its own lines.
        pages = [first]
        while last is not None and pages[-1].picture != last.picture and len(pages) < 3 * max(printed, 1):
            page = shown_after("ctrl+Next", pages[-1].picture, "page%d.png" % (len(pages) + 1))
            if page is None:
                break
            pages.append(page)
        check(last is not None and pages[-1].picture == last.picture and
              len({page.picture for page in pages}) == len(pages),
              "Ctrl+Page Down goes through %d pages, each its own, to the last" % len(pages))
        check(len(pages) == printed, "the preview has the pages of the printout (%d, %d)" % (len(pages), printed))
        for number, page in enumerate(pages, 1):
            header, body, footer = page.bands()
            check(header > 40 * SCALE and body > 2000 * SCALE and footer > 40 * SCALE,
                  "page %d shows its header, body and footer (%d, %d, %d dark pixels)"
                  % (number, header, body, footer))
    point_at(preview)
    xdotool("key", "Escape")
    if not wait_until(lambda: preview not in visible(pid), 30):
        xdotool("key", "alt+F4")
    check(wait_until(lambda: preview not in visible(pid), 30), "the preview closes")

# ---- The wrap choices ----
xdotool("windowsize", frame, "1400", "900")
subprocess.run([KONFA, "long1.txt", "long2.txt"], cwd=files, timeout=120, capture_output=True)
long_frame = wait_until(lambda: next((w for w in visible(pid) if "long2.txt" in xdotool("getwindowname", w)),
                                     None), 120)
check(long_frame is not None, "the running instance opens the comparison of the long lines")
if long_frame is not None:
    for label, whole in (("At any character", False), ("At words", True)):
        out = os.path.join(work, label.replace(" ", "-") + ".pdf")
        check(print_to_pdf(pid, long_frame, out, label), "printing with \"%s\" writes its PDF" % label)
        if not os.path.exists(out):
            continue
        text = subprocess.run(["pdftotext", "-layout", out, "-"], capture_output=True, text=True,
                              timeout=60).stdout
        tokens = set(text.split())
        kept = [word for word in WORDS if word in tokens]
        check("w001q001" in text or "w001" in text, "the PDF holds the long line (%s)" % label)
        if whole:
            check(len(kept) == len(WORDS), "\"%s\" breaks the line between its words only (%d of %d whole)"
                  % (label, len(kept), len(WORDS)))
        else:
            check(len(kept) < len(WORDS), "\"%s\" breaks the line inside its words (%d of %d whole)"
                  % (label, len(kept), len(WORDS)))

point_at(long_frame or frame)
xdotool("key", "ctrl+q")
check(wait_until(lambda: konfa.poll() is not None, 120), "konfa ends with Ctrl+Q")
window_manager.kill()
if konfa.poll() is None:
    konfa.kill()
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
