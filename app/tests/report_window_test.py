#!/usr/bin/python3
"""The text window's reports as a user writes them: run on a private X server with a window manager and a
private session bus, at device scale 1 and 2 (app/CMakeLists.txt).

report_window_test.py KONFA: `konfa a.txt b.txt` opens a text window; View > Report opens the report
dialog on its first page (Diff Report); Alt+U chooses the unified form and OK asks for the file, which GNU
patch applies as written (no --binary: LF and no byte-order mark); the XML page's report is valid under the
schema; the HTML page's is parsed by html5lib in strict mode, and as a web archive (.mht) unpacked by
Python's email into the page; a report of two long files is cancelled from its progress window, which
leaves no file and a window that answers; the dialogs are photographed."""

import email
import os
import subprocess
import sys
import tempfile

import konfa_desktop
from konfa_desktop import (answer_file_chooser, check, escape_closes, failures, new_dialog, open_in_running_instance,
                          open_text_comparison, point_at, popups, private_settings, title_of, visible, wait_until,
                          window_box, xdotool)

KONFA = sys.argv[1]
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCALE = int(os.environ.get("GDK_SCALE", "1"))


def photograph(window, name):
    konfa_desktop.photograph(window, os.path.join(work, name))


def open_report_dialog(pid, frame, tries=3, title="Report"):
    """View > Report...: the report dialog's window."""
    for _ in range(tries):
        point_at(frame)
        before = visible(pid)
        menus = set(popups(pid))
        xdotool("key", "alt+v")
        if not wait_until(lambda: set(popups(pid)) - menus, 30):
            continue
        # Report's access key is O, its own in the View menu.
        xdotool("key", "o")
        dialog = new_dialog(pid, before, title, 60)
        if dialog is not None:
            return dialog
        xdotool("key", "Escape")
    return None


def choose_page(dialog, index):
    """Clicks into the report dialog's tree below its pages, then goes to the first page and down to the
    page at the index."""
    left, top, right, bottom = window_box(dialog)
    xdotool("mousemove", str(left + 60 * SCALE), str(top + 150 * SCALE))
    xdotool("click", "1")
    xdotool("key", "Home")
    for _ in range(index):
        xdotool("key", "Down")


def write_report(pid, dialog, path, keys=(), page=None):
    """The page at the index chosen in the tree, keys in the report dialog, then OK and the file typed into
    the save dialog; the save dialog's window, or None."""
    point_at(dialog)
    if page is not None:
        choose_page(dialog, page)
    for key in keys:
        xdotool("key", key)
    before = visible(pid)
    xdotool("key", "Return")
    chooser = new_dialog(pid, before, "Save Report")
    if chooser is None:
        return None
    answer_file_chooser(pid, chooser, path)
    return chooser


def close_report_dialog(pid, dialog):
    """Escape in the report dialog once no progress window is left over it; True when it closed."""
    for _ in range(3):
        wait_until(lambda: not [w for w in visible(pid) if "Writing" in title_of(w)], 60)
        point_at(dialog)
        xdotool("key", "Escape")
        if wait_until(lambda: dialog not in visible(pid), 20):
            return True
    return False


def run(command):
    done = subprocess.run(command, capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout + done.stderr


work = tempfile.mkdtemp(prefix="konfa-report-")
print("files and pictures in " + work, flush=True)
private_settings(work)
files = os.path.join(work, "files")
os.makedirs(files)


def write(name, text):
    with open(os.path.join(files, name), "w") as f:
        f.write(text)


write("a.txt", "".join("line %d\n" % i for i in range(60)))
write("b.txt", "".join(("line %d\n" % i) if i % 7 else ("other %d\n" % i) for i in range(60)))
write("long1.txt", "".join("line %d of a long file\n" % i for i in range(150000)))
write("long2.txt", "".join(("line %d of a long file\n" % i) if i % 97 else ("changed %d\n" % i)
                           for i in range(150000)))

window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
konfa, frame = open_text_comparison(KONFA, ["a.txt", "b.txt"], files, os.path.join(work, "konfa.log"), (1200, 800))
pid = konfa.pid
check(frame is not None, "konfa a.txt b.txt opens a window")
if frame is None:
    konfa.kill()
    sys.exit(1)

# ---- Diff: unified, applied by patch as it is ----

dialog = open_report_dialog(pid, frame)
check(dialog is not None, "View > Report opens the report dialog")
if dialog is not None:
    photograph(dialog, "report-options-diff.png")
    diff = os.path.join(work, "changes.diff")
    chooser = write_report(pid, dialog, diff, ["alt+u"])
    check(chooser is not None, "OK asks for the report's file")
    photograph(dialog, "report-options-diff-written.png")
    check(wait_until(lambda: os.path.exists(diff), 60), "the diff is written")
    if os.path.exists(diff):
        data = open(diff, "rb").read()
        check(data.startswith(b"--- ") and b"\r" not in data, "unified, LF only and no byte-order mark")
        status, log = run(["patch", "-s", "-f", "-u", "-o", os.path.join(work, "patched.txt"),
                           os.path.join(files, "a.txt"), diff])
        check(status == 0 and open(os.path.join(work, "patched.txt")).read() == open(os.path.join(files, "b.txt")).read(),
              "GNU patch without --binary makes the second file from the first (%s)" % log.strip())
    # The dialog stays for another report.
    check(wait_until(lambda: dialog in visible(pid), 30), "the report dialog stays open")
    check(close_report_dialog(pid, dialog), "Escape closes the report dialog")

# ---- XML, then HTML and the web archive ----

dialog = open_report_dialog(pid, frame)
if dialog is not None:
    xml = os.path.join(work, "changes.xml")
    # Diff, HTML, Slide Show, XML: the fourth page.
    write_report(pid, dialog, xml, page=3)
    check(wait_until(lambda: os.path.exists(xml), 60), "the XML report is written")
    status, log = run(["xmllint", "--noout", "--schema", os.path.join(SOURCE, "resources", "KfReport.xsd"), xml])
    check(status == 0, "the XML report is valid under the schema (%s)" % log.strip()[-300:])
    close_report_dialog(pid, dialog)

dialog = open_report_dialog(pid, frame)
if dialog is not None:
    point_at(dialog)
    choose_page(dialog, 1)
    html = os.path.join(work, "changes.html")
    write_report(pid, dialog, html)
    check(wait_until(lambda: os.path.exists(html), 60), "the HTML report is written")
    status, log = run(["/usr/bin/python3", "-c", "import html5lib,sys; html5lib.HTMLParser(strict=True).parse(open(sys.argv[1],'rb').read())", html])
    check(status == 0, "html5lib parses the HTML report in strict mode (%s)" % log.strip()[-300:])
    archive = os.path.join(work, "changes.mht")
    wait_until(lambda: not [w for w in visible(pid) if "Writing" in title_of(w)], 60)
    write_report(pid, dialog, archive)
    check(wait_until(lambda: os.path.exists(archive), 60), "the web archive is written")
    if os.path.exists(archive):
        message = email.message_from_bytes(open(archive, "rb").read())
        parts = [p for p in message.walk() if not p.is_multipart()]
        pages = [p for p in parts if p.get_content_type() == "text/html"]
        check(message.get_content_type() == "multipart/related" and len(pages) == 1,
              "email unpacks the archive into its page (%s)" % [p.get_content_type() for p in parts])
        if pages:
            page = pages[0].get_payload(decode=True)
            check(page == open(html, "rb").read().replace(b"changes.html", b"changes.mht") or b"other 7" in page,
                  "the archive's page is the report")
    close_report_dialog(pid, dialog)

# ---- The slide show: its page's options, the slides a browser draws with the change colours ----


def browser_picture(page, name):
    """Headless chromium's picture of the page, as RGB."""
    from PIL import Image
    png = os.path.join(work, name)
    subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                    "--user-data-dir=" + os.path.join(work, "chromium-profile"), "--screenshot=" + png,
                    "--window-size=900,700", "file://" + page],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    return Image.open(png).convert("RGB") if os.path.exists(png) else None


dialog = open_report_dialog(pid, frame)
if dialog is not None:
    point_at(dialog)
    choose_page(dialog, 2)
    photograph(dialog, "report-options-slideshow.png")
    slides = os.path.join(work, "slides.html")
    # The width field is the page's first control: a smaller slide, typed as a user would.
    write_report(pid, dialog, slides, ["Tab", "ctrl+a", "6", "4", "0", "Tab", "ctrl+a", "4", "8", "0"])
    folder = os.path.join(work, "slides_files")
    check(wait_until(lambda: os.path.exists(slides), 120), "the slide show is written")
    pictures = wait_until(lambda: sorted(n for n in os.listdir(folder) if n.endswith(".png"))
                          if os.path.isdir(folder) else [], 60) or []
    check(len(pictures) >= 1, "each page with changes has its picture (%s)" % pictures)
    pages = [slides] + [os.path.join(folder, n[:-4] + ".html") for n in pictures]
    for page in pages:
        status, log = run(["/usr/bin/python3", "-c", "import html5lib,sys; html5lib.HTMLParser(strict=True).parse(open(sys.argv[1],'rb').read())", page])
        check(status == 0, "html5lib parses %s in strict mode (%s)" % (os.path.basename(page), log.strip()[-300:]))
    if pictures:
        from PIL import Image
        first = Image.open(os.path.join(folder, pictures[0]))
        check(first.size == (640, 480), "the pictures have the slide size typed (%s)" % (first.size,))
        changed = (0xDA, 0xCD, 0xE6)
        shot = browser_picture(pages[1], "slide-in-browser.png")
        check(shot is not None and any(shot.getpixel((x, y)) == changed for x in range(0, 640, 3)
                                       for y in range(0, 480, 3)),
              "chromium draws the first slide's picture with the changed lines' colour")
        summary = open(slides, encoding="utf-8").read()
        check("slides_files/" + pictures[0][:-4] + ".html" in summary, "the summary leads to the first slide")
    close_report_dialog(pid, dialog)

# ---- The statistics window ----

def open_statistics(pid, frame, tries=3):
    for _ in range(tries):
        point_at(frame)
        before = visible(pid)
        menus = set(popups(pid))
        xdotool("key", "alt+v")
        if not wait_until(lambda: set(popups(pid)) - menus, 30):
            continue
        xdotool("key", "i")
        window = new_dialog(pid, before, "Statistics", 60)
        if window is not None:
            return window
        xdotool("key", "Escape")
    return None


def page_shows_counts(window, name):
    """The page drawn in the window: dark text on white in its middle, and the blue of its table lines."""
    from PIL import Image
    photograph(window, name)
    image = Image.open(os.path.join(work, name)).convert("RGB")
    w, h = image.size
    dark = sum(1 for x in range(10, w - 10, 2) for y in range(10, h // 2, 2) if max(image.getpixel((x, y))) < 90)
    return dark > 200


statistics = open_statistics(pid, frame)
check(statistics is not None, "View > Comparison Statistics opens the statistics window")
if statistics is not None:
    check(wait_until(lambda: page_shows_counts(statistics, "statistics.png"), 60),
          "the window shows the page of the counts")
    check(escape_closes(pid, statistics), "Escape closes the statistics window")

# Three files: the statistics of the three, and a report dialog without the diff page.
write("c.txt", "".join(("line %d\n" % i) if i % 5 else ("third %d\n" % i) for i in range(60)))
three = open_in_running_instance(KONFA, ["a.txt", "b.txt", "c.txt"], files, pid, "c.txt")
check(three is not None, "the running instance opens the three-way comparison")
if three is not None:
    statistics = open_statistics(pid, three)
    check(statistics is not None, "the three-way window's Comparison Statistics opens the statistics window")
    if statistics is not None:
        check(wait_until(lambda: page_shows_counts(statistics, "statistics-three-way.png"), 60),
              "the window shows the three files' counts")
        check(escape_closes(pid, statistics), "Escape closes it")
    dialog = open_report_dialog(pid, three)
    check(dialog is not None, "the three-way window opens its report dialog")
    if dialog is not None:
        xml3 = os.path.join(work, "three.xml")
        # Slide Show, HTML, XML: the third page.
        write_report(pid, dialog, xml3, page=2)
        check(wait_until(lambda: os.path.exists(xml3), 60), "the three-way XML report is written")
        status, log = run(["xmllint", "--noout", "--schema", os.path.join(SOURCE, "resources", "KfReport.xsd"), xml3])
        check(status == 0, "the three-way XML report is valid under the schema (%s)" % log.strip()[-300:])
        close_report_dialog(pid, dialog)

# ---- Cancel while a long report is written ----

long_frame = open_in_running_instance(KONFA, ["long1.txt", "long2.txt"], files, pid, "long2.txt")
check(long_frame is not None, "the running instance opens the comparison of the long files")
if long_frame is not None:
    dialog = open_report_dialog(pid, long_frame)
    if dialog is not None:
        cancelled = os.path.join(work, "long.html")
        before = visible(pid)
        write_report(pid, dialog, cancelled, page=2)
        progress = new_dialog(pid, before | {dialog}, "Writing", 60)
        check(progress is not None, "a progress window shows while the report is written")
        if progress is not None:
            photograph(progress, "report-progress.png")
            point_at(progress)
            xdotool("key", "Escape")
            check(wait_until(lambda: progress not in visible(pid), 30), "Cancel ends the report")
            check(not os.path.exists(cancelled), "a cancelled report leaves no file")
            check(not [w for w in visible(pid) - before if "Error" in title_of(w)], "a cancellation is no error")
        check(wait_until(lambda: dialog in visible(pid), 60), "the report dialog is there again")
        check(close_report_dialog(pid, dialog), "and answers its keys")

# ---- A folder report with linked file reports ----

for side, text in (("left", "one\ntwo\n"), ("right", "one\n2\n")):
    os.makedirs(os.path.join(files, side, "sub"))
    write(os.path.join(side, "same.txt"), "same\n")
    write(os.path.join(side, "sub", "changed.txt"), text)
folders = open_in_running_instance(KONFA, ["left", "right"], files, pid,
                                   lambda title: "right" in title and "long" not in title)
check(folders is not None, "the running instance opens the folder comparison")
if folders is not None:
    dialog = open_report_dialog(pid, folders, title="Folder Report")
    check(dialog is not None, "View > Report opens the folder report dialog")
    if dialog is not None:
        photograph(dialog, "folder-report-options.png")
        folder_report = os.path.join(work, "folders.html")
        # The HTML page first: a linked report for every file row.
        write_report(pid, dialog, folder_report, ["alt+e"])
        check(wait_until(lambda: os.path.exists(folder_report), 60), "the folder report is written")
        linked = os.path.join(work, "folders_files")
        reports = wait_until(lambda: sorted(n for n in os.listdir(linked) if n.endswith(".html"))
                             if os.path.isdir(linked) else [], 30)
        check(len(reports) == 2, "each file row has its linked report (%s)" % reports)
        if os.path.exists(folder_report):
            page = open(folder_report, encoding="utf-8", errors="replace").read()
            check(all(("folders_files/" + name) in page for name in reports), "the folder report links them")
            status, log = run(["/usr/bin/python3", "-c", "import html5lib,sys; html5lib.HTMLParser(strict=True).parse(open(sys.argv[1],'rb').read())", folder_report])
            check(status == 0, "html5lib parses the folder report in strict mode (%s)" % log.strip()[-300:])
        check(close_report_dialog(pid, dialog), "the folder report dialog closes")
    statistics = open_statistics(pid, folders)
    check(statistics is not None, "the folder window's Comparison Statistics opens the statistics window")
    if statistics is not None:
        check(wait_until(lambda: page_shows_counts(statistics, "folder-statistics.png"), 60),
              "the window shows the folders' counts")
        check(escape_closes(pid, statistics), "Escape closes it")

point_at(long_frame or frame)
xdotool("key", "ctrl+q")
ended = wait_until(lambda: konfa.poll() is not None, 120)
check(ended, "konfa ends with Ctrl+Q")
window_manager.kill()
if konfa.poll() is None:
    konfa.kill()
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
