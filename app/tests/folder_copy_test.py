#!/usr/bin/python3
"""Copying the rows of a folder comparison through the copy dialog and the progress window, run on a private
X server with a window manager and a private session bus, at device scale 1 and 2 (app/CMakeLists.txt).

folder_copy_test.py KONFA [FAKE_FILE_MANAGER]: Alt+Right on a changed row opens the copy dialog; OK runs the copy, which asks
before it replaces the file on the right, and Yes replaces it. A read-only destination has its own question:
No keeps it and the progress window stays open with the skipped line until it is closed. A file found only
on the left is copied without a question, Alt+Left copies one found only on the right, and Cancel during the
copy of a 1 GiB file stops it and leaves nothing half-written. File > Show in File Manager asks the file
manager on the session bus (a stand-in, FAKE_FILE_MANAGER, records the call) for the focus row's file of the
side chosen, and Run Program hands a program every selected item as its own argument. A batched three-way
merge merges (edits of white space and line endings the options hide included, as git merge-file does),
copies and leaves conflicts as they are, saves its log, and Next Conflict goes to the row it left as a
conflict; a comment bookmarks a row that Next Bookmark finds. Save Comparison As writes the
folder comparison to a file that opens again. Pictures of the dialogs land in the work
folder (and in KONFA_SCREENSHOT_DIR when it is set)."""

import os
import shutil
import stat
import subprocess
import sys
import tempfile

from konfa_desktop import answer_file_chooser, check, dialogs, failures, fill_screen, point_at, private_settings
from konfa_desktop import menu_keys, read_when_written, visible, wait_until, window_box, window_text, windows_named
from konfa_desktop import take_keyboard, xdotool
from konfa_desktop import screenshot as screenshot_to
from konfa_desktop import state_rows

KONFA = sys.argv[1]
FAKE_FILE_MANAGER = sys.argv[2] if len(sys.argv) > 2 else None

work = tempfile.mkdtemp(prefix="konfa-copy-")
print("trees and pictures in " + work, flush=True)
private_settings(work)
trees = os.path.join(work, "trees")
A, B = (os.path.join(trees, side) for side in "AB")
shots = os.environ.get("KONFA_SCREENSHOT_DIR")
variant = os.environ.get("KONFA_SCREENSHOT_VARIANT", "scale" + os.environ.get("GDK_SCALE", "1"))


def write(path, data):
    path = os.path.join(trees, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(os.path.join(trees, path), "rb") as f:
        return f.read()


def make_trees(big=False):
    """Rows in name order: alpha.txt (changed), beta.txt (changed, read-only on the right), gamma.txt (only
    left), zeta.txt (only right); with `big`, also big.bin, a sparse 1 GiB file only on the left."""
    if os.path.exists(trees):
        for folder, _, names in os.walk(trees):
            for name in names:
                os.chmod(os.path.join(folder, name), 0o644)
    shutil.rmtree(trees, ignore_errors=True)
    write("A/alpha.txt", b"one\ntwo\n")
    write("B/alpha.txt", b"one\nTWO\n")
    write("A/beta.txt", b"left\n")
    write("B/beta.txt", b"right\n")
    os.chmod(os.path.join(B, "beta.txt"), stat.S_IRUSR | stat.S_IRGRP)
    write("A/gamma.txt", b"only on the left\n")
    write("B/zeta.txt", b"only on the right\n")
    if big:
        with open(os.path.join(A, "big.bin"), "wb") as f:
            f.truncate(1 << 30)
            f.seek((1 << 30) - 1)
            f.write(b"\x01")


window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)



def screenshot(name):
    image = screenshot_to(os.path.join(work, name))
    return image


def keep(name, window):
    """A picture of one window for the screenshots folder."""
    if not shots:
        return
    os.makedirs(shots, exist_ok=True)
    xdotool("sleep", "0.5")
    subprocess.run(["import", "-window", window, os.path.join(shots, "%s-%s.png" % (name, variant))],
                   check=False, timeout=30)



def start(count):
    program = subprocess.Popen([KONFA, A, B], cwd=trees)
    window = wait_until(lambda: windows_named(" - konfa", program.pid))
    check(bool(window), "konfa A B opens its folder comparison")
    if not window:
        return program, None, []
    fill_screen(window[0])
    x0, y0, x1, y1 = window_box(window[0])
    rows = []

    def shown():
        rows[:] = state_rows(screenshot("rows.png"), x0 + int((x1 - x0) * 0.22), y0, y1)
        return len(rows) == count

    check(wait_until(shown, 120) is True, "the comparison shows %d coloured rows (seen %d)" % (count, len(rows)))
    return program, window[0], rows


def click_row(window, row):
    x0, y0, x1, y1 = window_box(window)
    point_at(window)
    xdotool("mousemove", str(x0 + int((x1 - x0) * 0.1)), str((row[0] + row[1]) // 2))
    xdotool("click", "1")


def end(program):
    program.terminate()
    try:
        program.wait(20)
    except subprocess.TimeoutExpired:
        program.kill()


def dialog(program, title, seconds=30):
    found = wait_until(lambda: windows_named(title, program.pid), seconds)
    return found[0] if found else None


def press(window, *keys):
    xdotool("windowactivate", "--sync", window)
    xdotool("key", *keys)


def gone(program, title, seconds=30):
    return wait_until(lambda: not windows_named(title, program.pid), seconds) is True


def copy_row(program, window, row, key="alt+Right"):
    """Selects the row, presses the key and confirms the copy dialog; True when the dialog came."""
    click_row(window, row)
    xdotool("sleep", "0.3", "key", key)
    box = dialog(program, "Copy Files")
    if box:
        return box
    return None


# Alt+Right on alpha.txt: the copy dialog, then the replace question; Yes replaces the file. The Edit menu,
# whose Copy to Right item (Alt+Right) is off while no row is selected, is opened and closed first: the key
# still reaches the copy once a row is selected.
make_trees()
program, window, rows = start(4)
if window and len(rows) == 4:
    point_at(window)
    xdotool("key", "alt+e")
    xdotool("sleep", "0.5", "key", "Escape")
    xdotool("sleep", "0.3")
    box = copy_row(program, window, rows[0])
    check(box is not None, "Alt+Right on a changed row opens the copy dialog")
    if box:
        keep("folder-copy-dialog", box)
        press(box, "Return")
        question = dialog(program, "Replace Existing Item")
        check(question is not None, "the copy asks before it replaces the file on the right")
        if question:
            keep("folder-progress-prompt", question)
            press(question, "alt+y")
        check(gone(program, "File Operations"), "a copy without warnings closes its progress window")
        check(wait_until(lambda: read("B/alpha.txt") == b"one\ntwo\n", 30) is True,
              "Yes replaces the right file with the left one")
end(program)

# beta.txt is read-only on the right: its own question; No keeps it and the window stays with the line.
make_trees()
program, window, rows = start(4)
if window and len(rows) == 4:
    box = copy_row(program, window, rows[1])
    if box:
        press(box, "Return")
        question = dialog(program, "Replace Existing Item")
        check(question is not None, "a read-only destination is asked about")
        if question:
            press(question, "alt+n")
        progress = dialog(program, "File Operations")
        check(progress is not None and wait_until(lambda: bool(windows_named("File Operations", program.pid)), 5),
              "the progress window stays open to show the skipped file")
        check(gone(program, "Replace Existing Item"), "the answer closes the question")
        if progress:
            keep("folder-copy-progress", progress)
            press(progress, "Escape")
            check(gone(program, "File Operations"), "Close ends the progress window")
        check(read("B/beta.txt") == b"right\n", "No keeps the read-only file")
    else:
        check(False, "Alt+Right opens the copy dialog for beta.txt")
end(program)

# gamma.txt (only left) goes right without a question; Alt+Left brings zeta.txt (only right) left.
make_trees()
program, window, rows = start(4)
if window and len(rows) == 4:
    box = copy_row(program, window, rows[2])
    if box:
        press(box, "Return")
        check(wait_until(lambda: os.path.exists(os.path.join(B, "gamma.txt")), 30) is True and
              read("B/gamma.txt") == b"only on the left\n", "a file found only on the left is copied right")
        check(gone(program, "File Operations"), "the progress window closes itself")
    point_at(window)
    box = copy_row(program, window, rows[3], "alt+Left")
    check(box is not None, "Alt+Left opens the copy dialog")
    if box:
        press(box, "Return")
        check(wait_until(lambda: os.path.exists(os.path.join(A, "zeta.txt")), 30) is True and
              read("A/zeta.txt") == b"only on the right\n", "Alt+Left copies a file found only on the right")
end(program)

# File > Save Comparison As writes the folder comparison to a file, which opens again with its rows.
make_trees()
program, window, rows = start(4)
saved = os.path.join(work, "folders.cmp7")
if window and len(rows) == 4:
    point_at(window)
    before = visible(program.pid)
    xdotool("key", "alt+f")
    xdotool("sleep", "0.5", "key", "a")
    chooser = wait_until(lambda: [w for w in dialogs(program.pid, before) if w != window], 30)
    check(bool(chooser), "Save Comparison As asks for the file")
    check(bool(chooser) and answer_file_chooser(program.pid, chooser[0], saved), "Save Comparison As takes the name")
    check(wait_until(lambda: os.path.exists(saved) and os.path.getsize(saved) > 0, 30) is True,
          "the folder comparison is saved")
end(program)
if os.path.exists(saved):
    program = subprocess.Popen([KONFA, saved], cwd=trees)
    window = wait_until(lambda: windows_named(" - konfa", program.pid))
    check(bool(window), "the saved folder comparison opens")
    # Settings the window changed since (its column widths) make it ask whether to take the saved ones.
    question = wait_until(lambda: [w for w in visible(program.pid) if xdotool("getwindowname", w) == "konfa"], 10)
    if question:
        press(question[0], "alt+n")
    if window:
        fill_screen(window[0])
        x0, y0, x1, y1 = window_box(window[0])
        check(wait_until(lambda: len(state_rows(screenshot("reopened.png"), x0 + int((x1 - x0) * 0.22), y0, y1)) == 4,
                         60) is True, "the saved comparison shows its four rows again")
    end(program)

# Cancel during the copy of a 1 GiB file: the run stops and nothing half-written stays.
make_trees(big=True)
program, window, rows = start(5)
if window and len(rows) == 5:
    box = copy_row(program, window, rows[1])
    if box:
        press(box, "Return")
        progress = dialog(program, "File Operations", 20)
        check(progress is not None, "the copy of the big file shows its progress window")
        if progress:
            press(progress, "Escape")
        check(gone(program, "File Operations", 60), "Cancel ends the progress window")
        leftovers = [name for name in os.listdir(B) if name not in ("alpha.txt", "beta.txt", "zeta.txt")]
        check(leftovers == [] or (leftovers == ["big.bin"] and os.path.getsize(os.path.join(B, "big.bin")) == 1 << 30),
              "a cancelled copy leaves no partial file (%s)" % leftovers)
        box = dialog(program, "Copy Files", 5)
        check(box is not None, "a cancelled run leaves the copy dialog open to try again")
        if box:
            press(box, "Escape")
            check(gone(program, "Copy Files"), "Cancel closes the copy dialog")
end(program)

# A batched merge in a three-way comparison: Edit > Merge into Base on every row merges the text file both
# outer sides changed apart (as git merge-file does), leaves the conflicting one and a file whose outer copy
# went after the scan as they were, copies an added file into the middle, and saves its log.
merge = os.path.join(work, "merge")


def write_merge(path, data):
    path = os.path.join(merge, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


base_lines = b"".join(b"line %d\n" % i for i in range(30))
write_merge("M/apart.txt", base_lines)
write_merge("A/apart.txt", base_lines.replace(b"line 4\n", b"left 4\n"))
write_merge("C/apart.txt", base_lines.replace(b"line 20\n", b"right 20\n"))
write_merge("M/clash.txt", b"one\ntwo\nthree\n")
write_merge("A/clash.txt", b"one\nleft\nthree\n")
write_merge("C/clash.txt", b"one\nright\nthree\n")
write_merge("M/late.txt", b"one\ntwo\nthree\n")
write_merge("A/late.txt", b"one\nLEFT\nthree\n")
write_merge("C/late.txt", b"one\ntwo\nthree\n")
write_merge("A/added.txt", b"new on the left\n")
# Edits the default options do not show: re-indentation against a rename and a changed line ending with an
# added final one against an edit merge as git merges them; white space changed differently on both sides
# is a conflict for git, and the file stays as it was.
indented = b"int f(void)\n{\n  if(a)\n    b();\n  return 0;\n}\n"
ten = b"one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten"
hidden = {
    "ws-indent.txt": (indented.replace(b"  ", b"    "), indented, indented.replace(b"int f", b"int g")),
    "ws-endings.txt": (ten.replace(b"four\n", b"four\r\n") + b"\n", ten, ten.replace(b"seven", b"SEVEN")),
    "ws-clash.txt": (indented.replace(b"  ", b"    "), indented, indented.replace(b"  ", b"\t")),
}
for name, (left, middle, right) in hidden.items():
    write_merge("A/" + name, left)
    write_merge("M/" + name, middle)
    write_merge("C/" + name, right)


def git_merge(name):
    return subprocess.run(["git", "merge-file", "-p", os.path.join(merge, "A", name), os.path.join(merge, "M", name),
                           os.path.join(merge, "C", name)], capture_output=True)


expected = git_merge("apart.txt").stdout
hidden_merged = {name: git_merge(name) for name in hidden}
check([hidden_merged[name].returncode for name in sorted(hidden)] == [1, 0, 0],
      "git merges the re-indented and the line-ending files and finds a conflict in the other")
program = subprocess.Popen([KONFA] + [os.path.join(merge, side) for side in "AMC"], cwd=merge)
window = wait_until(lambda: windows_named(" - konfa", program.pid))
check(bool(window), "konfa A M C opens a three-way folder comparison")
if window:
    window = window[0]
    fill_screen(window)
    x0, y0, x1, y1 = window_box(window)
    check(wait_until(lambda: len(state_rows(screenshot("merge-rows.png"), x0 + int((x1 - x0) * 0.12), y0, y1)) >= 3,
                     120) is True, "the three-way comparison shows its rows")
    os.remove(os.path.join(merge, "C/late.txt"))
    point_at(window)
    xdotool("mousemove", str(x0 + int((x1 - x0) * 0.1)), str((y0 + y1) // 2))
    xdotool("click", "1")
    xdotool("key", "ctrl+a")
    # "m" is also the access key of Previous Bookmark: the first press picks Merge into Base, Return runs it.
    menu_keys(program.pid, window, "alt+e", "m", "Return")
    box = dialog(program, "Merge Files")
    check(box is not None, "Merge into Base shows the merge dialog")
    if box:
        keep("folder-merge-dialog", box)
        press(box, "Return")
        progress = dialog(program, "File Operations")
        check(progress is not None, "the merge runs in the progress window, which stays open at the end")
        if progress:
            # Escape before the end would stop the merge: the window says when it has finished.
            check(wait_until(lambda: "Finished" in window_text(progress, os.path.join(work, "progress.png")), 120)
                  is True, "the progress window says the merge has finished")
            keep("folder-merge-progress", progress)
            # Escape closes it; while it stays (a key sent before its log took the keyboard is lost), again,
            # then Return on its default Close button.
            for key in ("Escape", "Escape", "Return"):
                press(progress, key)
                if gone(program, "File Operations", 20):
                    break
        question = wait_until(lambda: [w for w in visible(program.pid) if xdotool("getwindowname", w) == "konfa"], 30)
        check(bool(question), "the view offers to save the merge log")
        log = os.path.join(merge, "merge.log")
        if question:
            before = visible(program.pid)
            press(question[0], "alt+y")
            chooser = wait_until(lambda: [w for w in dialogs(program.pid, before) if w != window], 30)
            check(bool(chooser), "the log's save dialog opens")
            answered = bool(chooser) and answer_file_chooser(program.pid, chooser[0], log)
            if not answered:
                screenshot("log-dialog.png")  # what stood on the screen instead, for a look
            check(answered, "the log's save dialog takes the name")
        saved = wait_until(lambda: read_when_written(log), 30)
        lines = saved[2:].decode("utf-16-le", "replace") if saved else ""
        check(bool(saved) and saved.startswith(b"\xff\xfe") and len(saved) % 2 == 0 and "\r\n" in lines and
              lines.count("\n") == lines.count("\r\n"),
              "the log is saved as UTF-16 little-endian with a byte-order mark and CR LF")
    check(open(os.path.join(merge, "M/apart.txt"), "rb").read() == expected,
          "the file changed apart on both sides is merged as git merge-file merges it")
    check(open(os.path.join(merge, "M/clash.txt"), "rb").read() == b"one\ntwo\nthree\n",
          "the conflicting file is left as it was")
    check(open(os.path.join(merge, "M/late.txt"), "rb").read() == b"one\ntwo\nthree\n",
          "the file whose outer copy went after the scan is left byte for byte")
    check(os.path.exists(os.path.join(merge, "M/added.txt")), "the file added on the left is copied into the middle")
    for name in ("ws-indent.txt", "ws-endings.txt"):
        got = open(os.path.join(merge, "M", name), "rb").read()
        check(got == hidden_merged[name].stdout,
              "%s keeps every edit the options hide, as git merge-file merges it (%r)" % (name, got))
    check(open(os.path.join(merge, "M/ws-clash.txt"), "rb").read() == hidden["ws-clash.txt"][1],
          "the file whose white space both sides changed differently is left as it was")
    # Edit > Next Conflict from apart.txt selects the row the merge left as a conflict; Return opens its
    # files. The three rows of one colour read as one run: its first pixels are apart.txt's row. "n" is
    # also Next Change's access key: the second press picks Next Conflict.
    rows = wait_until(lambda: state_rows(screenshot("merged-rows.png"), x0 + int((x1 - x0) * 0.25), y0, y1), 60)
    if rows:
        first = rows[0][0] + 4 * int(os.environ.get("GDK_SCALE", "1"))
        click_row(window, (first, first))
        menu_keys(program.pid, window, "alt+e", "n", "n", "Return")
        xdotool("key", "Return")
        check(wait_until(lambda: "clash.txt" in xdotool("getwindowname", window), 30) is True,
              "Next Conflict goes to the conflicting row (title %r)" % xdotool("getwindowname", window))
end(program)

# File > Show in File Manager > Second File on the focus row: the file manager is asked for B/alpha.txt.
if FAKE_FILE_MANAGER:
    record = os.path.join(work, "file-manager.txt")
    file_manager = subprocess.Popen([FAKE_FILE_MANAGER, record], stdout=subprocess.PIPE, text=True)
    check(file_manager.stdout.readline().strip() == "ready", "the stand-in file manager owns its name on the bus")
    make_trees()
    program, window, rows = start(4)
    if window and len(rows) == 4:
        # Edit > Bookmark Comment on gamma.txt ("e" is Replace's access key too: the second press picks
        # it), then Next Bookmark from alpha.txt selects gamma.txt, whose file Return opens.
        click_row(window, rows[2])
        before = visible(program.pid)
        xdotool("sleep", "0.3", "key", "alt+e")
        xdotool("sleep", "0.5", "key", "e")
        xdotool("sleep", "0.3", "key", "e")
        xdotool("sleep", "0.3", "key", "Return")
        comment = wait_until(lambda: [w for w in dialogs(program.pid, before) if w != window], 30)
        check(bool(comment), "Bookmark Comment asks for the comment")
        if comment and take_keyboard(comment[0]):
            xdotool("sleep", "0.5", "type", "--delay", "20", "look here")
            xdotool("key", "Return")
            wait_until(lambda: not (set(comment) & visible(program.pid)), 30)
        click_row(window, rows[0])
        xdotool("sleep", "0.3", "key", "alt+e")
        xdotool("sleep", "0.5", "key", "k")
        xdotool("sleep", "0.5", "key", "Return")
        check(wait_until(lambda: "gamma.txt" in xdotool("getwindowname", window), 30) is True,
              "Next Bookmark goes to the bookmarked row (title %r)" % xdotool("getwindowname", window))
    end(program)
    program, window, rows = start(4)
    if window and len(rows) == 4:
        click_row(window, rows[0])
        xdotool("sleep", "0.3", "key", "alt+f")
        xdotool("sleep", "0.5", "key", "h")
        xdotool("sleep", "0.5", "key", "s")
        shown = wait_until(lambda: os.path.exists(record) and open(record).read(), 30)
        check(bool(shown) and shown.split() == ["ShowItems", "file://" + os.path.join(B, "alpha.txt")],
              "Show in File Manager asks the file manager for the focus row's second file (%r)" % shown)
        # File > Run Program > On All Files with two rows selected: sh records the four paths it is given,
        # each as its own argument.
        out = os.path.join(work, "arguments.bin")
        point_at(window)
        xdotool("key", "ctrl+a")
        before = visible(program.pid)
        xdotool("sleep", "0.3", "key", "alt+f")
        xdotool("sleep", "0.5", "key", "h")
        xdotool("sleep", "0.5", "key", "Left", "Up", "Right")
        xdotool("sleep", "0.5", "key", "a")
        found = wait_until(lambda: [w for w in dialogs(program.pid, before) if w != window], 30)
        check(bool(found), "Run Program opens its dialog")
        if found and take_keyboard(found[0]):
            xdotool("key", "alt+p")
            xdotool("type", "--delay", "20", "sh")
            xdotool("key", "alt+a")
            xdotool("key", "Home")
            script = 'printf "%s\\0" "$@" > ' + out
            line = '-c "' + script.replace("\\", "\\\\").replace('"', '\\"') + '" sh '
            xdotool("type", "--delay", "10", "--", line)
            xdotool("key", "Return")
            written = wait_until(lambda: os.path.exists(out) and open(out, "rb").read(), 30)
            expected = "".join(os.path.join(side, name) + "\0" for name, sides in
                               (("alpha.txt", (A, B)), ("beta.txt", (A, B)), ("gamma.txt", (A,)), ("zeta.txt", (B,)))
                               for side in sides).encode()
            check(written == expected, "the program gets every selected item as its own argument (%r)" % written)
    end(program)
    file_manager.terminate()

window_manager.terminate()
if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("all checks passed")
