#!/usr/bin/python3
"""Merge into Base in a three-way text window keeps the edits the default options hide, as a user meets it:
run on a private X server with a window manager, at device scale 1 and 2 (app/CMakeLists.txt).

merge_window_test.py KONFA: `konfa left base right` opens a three-way window under the default options, which
ignore the amount of white space and line endings; Ctrl+M (Edit > Merge into Base) and Ctrl+S in the middle
panel must write what `git merge-file -p left base right` writes, byte for byte, when one side re-indents and
the other renames, and when a side changes a line ending and adds the final one. When both sides change the
same lines' white space differently, git finds a conflict: the merge says a conflict remains, Next Conflict
(F8) goes to its first line, and the base file stays as it was."""

import os
import re
import subprocess
import sys
import tempfile

from konfa_desktop import (answer_dialog, check, client_box, end_program, failures, open_text_comparison,
                           private_settings, take_keyboard, visible, wait_until, window_box, window_text_showing,
                           xdotool)

KONFA = sys.argv[1]
SCALE = int(os.environ.get("GDK_SCALE", "1"))

work = tempfile.mkdtemp(prefix="konfa-merge-window-")
print("files and pictures in " + work, flush=True)
private_settings(work)
window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

F = b"int f(void)\n{\n  if(a)\n    b();\n  return 0;\n}\n"
TEN = b"one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten"
CASES = [
    # name, left, base, right
    ("indent", F.replace(b"  ", b"    "), F, F.replace(b"int f", b"int g")),
    ("endings", TEN.replace(b"four\n", b"four\r\n") + b"\n", TEN, TEN.replace(b"seven", b"SEVEN")),
    ("clash", F.replace(b"  ", b"    "), F, F.replace(b"  ", b"\t")),
]


def git_merge(folder):
    result = subprocess.run(["git", "merge-file", "-p", "left.c", "base.c", "right.c"], cwd=folder,
                            capture_output=True, timeout=60, env=dict(os.environ, GIT_CONFIG_NOSYSTEM="1"))
    return result.stdout, result.returncode


def middle_panel_point(frame):
    """A point in the text of the middle of three panels, below its few lines."""
    left, top, right, bottom = window_box(frame)
    return left + (right - left) // 2, top + (bottom - top) * 2 // 3


def status_text(frame, name):
    """What the window's status bar reads (its bottom strip, read from a picture)."""
    left, top, right, bottom = client_box(frame)
    path = os.path.join(work, name + ".png")
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (right - left, 30 * SCALE, left,
                                                                          bottom - 30 * SCALE),
                    "-resize", "200%", path], check=False, timeout=30)
    result = subprocess.run(["tesseract", path, "-", "--psm", "6"], capture_output=True, text=True, timeout=300,
                            env=dict(os.environ, OMP_THREAD_LIMIT="1"))
    return result.stdout


for name, left, base, right in CASES:
    folder = os.path.join(work, name)
    os.makedirs(folder)
    for file, data in (("left.c", left), ("base.c", base), ("right.c", right)):
        with open(os.path.join(folder, file), "wb") as f:
            f.write(data)
    expected, conflicts = git_merge(folder)
    program, frame = open_text_comparison(KONFA, ["left.c", "base.c", "right.c"], folder,
                                          os.path.join(work, name + ".log"))
    check(frame is not None, "%s: konfa left.c base.c right.c opens a three-way window" % name)
    if frame is None:
        end_program(program)
        continue
    # The counts follow the options: re-indentation is no change shown, a conflict on it is counted.
    shown = {"indent": "1 change", "endings": "1 change", "clash": "1 conflict"}[name]
    counts = wait_until(lambda: (lambda t: t if shown in t else None)(status_text(frame, name + "-counts")), 60)
    check(bool(counts), "%s: the status bar says %s before the merge (%r)" %
          (name, shown, status_text(frame, name + "-counts")))
    before = visible(program.pid)
    check(take_keyboard(frame), "%s: the window takes the keyboard" % name)
    xdotool("key", "ctrl+m")
    if conflicts == 0:
        # The merged base saved from its own panel.
        x, y = middle_panel_point(frame)
        xdotool("mousemove", str(x), str(y), "click", "1")
        xdotool("key", "ctrl+s")
        written = wait_until(lambda: open(os.path.join(folder, "base.c"), "rb").read() != base and
                             open(os.path.join(folder, "base.c"), "rb").read(), 60)
        check(written == expected, "%s: the saved base is git merge-file's merge byte for byte (%r, git %r)" %
              (name, written, expected))
        check(not [w for w in visible(program.pid) - before if w != frame],
              "%s: a clean merge shows no message" % name)
    else:
        message = wait_until(lambda: [w for w in visible(program.pid) - before if w != frame], 60)
        check(bool(message), "%s: the merge says what is left when git finds a conflict" % name)
        if message:
            text = window_text_showing(message[0], os.path.join(work, name + "-message.png"), "conflict")
            check("conflict" in text.lower(), "%s: the message tells of a conflict (%r)" % (name, text))
            answer_dialog(program.pid, message[0], "Return")
        take_keyboard(frame)
        xdotool("key", "F8")
        # "Ln 3 of 6" as the picture reads it, with or without its blanks.
        status = wait_until(lambda: (lambda t: t if re.search(r"Ln\s*3\D", t) else None)(
            status_text(frame, name + "-status")), 60)
        check(bool(status), "%s: Next Conflict goes to the first line the sides changed differently (%r)" %
              (name, status_text(frame, name + "-status")))
        with open(os.path.join(folder, "base.c"), "rb") as f:
            check(f.read() == base, "%s: the base file stays as it was" % name)
    end_program(program)

window_manager.terminate()
window_manager.wait(30)
if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("all checks passed")
