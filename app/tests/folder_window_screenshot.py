#!/usr/bin/python3
"""folder_window_screenshot.py KONFA OUTPUT_FOLDER SUFFIX: the main window with a two-way and a three-way
folder comparison of trees made here (changed, one-sided and nested rows, every folder expanded; in the
three-way one a row hidden and shown again by Show Hidden), written as folder-two-way-SUFFIX.png and
folder-three-way-SUFFIX.png, and the select dialog over the two-way one as folder-select-dialog-SUFFIX.png. Runs on the display and session bus it is given
(scripts/screenshots starts both)."""

import os
import subprocess
import sys
import tempfile
import time

from konfa_desktop import private_settings

konfa, out, suffix = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
work = tempfile.mkdtemp(prefix="konfa-folder-shot-")
private_settings(work)


def write(path, text):
    path = os.path.join(work, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


files = {
    "README.md": ("# konfa\n", "# konfa\n\nCompares folders.\n", "# konfa\n"),
    "CMakeLists.txt": ("project(konfa)\n",) * 3,
    "LICENSE": ("MIT\n", "MIT\n", None),
    "NOTES.txt": (None, "new notes\n", "new notes\n"),
    "src/main.cpp": ("int main() {}\n", "int main() { return 0; }\n", "int main() { return 1; }\n"),
    "src/scan.cpp": ("scan\n",) * 3,
    "src/list.cpp": ("list\n", None, "list\n"),
    "src/ui/window.cpp": ("window\n", "window 2\n", "window 2\n"),
    "src/ui/header.cpp": ("header\n",) * 3,
    "docs/guide.md": (None, None, "guide\n"),
    "old/legacy.c": ("legacy\n", None, None),
}
for path, texts in files.items():
    for side, text in zip("ABC", texts):
        if text is not None:
            write(os.path.join(side, path), text)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30).stdout.strip()


def shoot(program, name, hide_row=False, select_dialog=False):
    window = []
    for _ in range(100):
        window = xdotool("search", "--onlyvisible", "--pid", str(program.pid), "--name", " - konfa").split()
        if window:
            break
        time.sleep(0.1)
    if not window:
        return False
    time.sleep(2.0)
    geometry = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", window[-1]).splitlines()
                    if "=" in line)
    x, y, height = int(geometry["X"]), int(geometry["Y"]), int(geometry["HEIGHT"])
    # A click on the list's first row gives it the keys (the pointer's window has them here); every folder
    # is then opened.
    xdotool("mousemove", str(x + 60), str(y + height * 0.42))
    xdotool("click", "1")
    time.sleep(0.5)
    xdotool("key", "ctrl+plus")
    xdotool("key", "Home")
    time.sleep(1.0)
    if hide_row:
        # The fourth row hidden, then every hidden row shown again in its dimmed form.
        xdotool("key", "Down", "Down", "Down", "h")
        time.sleep(0.5)
        xdotool("key", "alt+v")
        time.sleep(0.6)
        xdotool("key", "d")
        time.sleep(1.0)
    # The pointer rests on the status bar, where no row's tip opens.
    xdotool("mousemove", str(x + 40), str(y + height - 8))
    time.sleep(1.0)
    subprocess.run(["import", "-window", window[-1], os.path.join(out, "%s-%s.png" % (name, suffix))], check=True)
    if select_dialog:
        xdotool("key", "alt+e")
        time.sleep(0.6)
        xdotool("key", "y")
        dialog = []
        for _ in range(100):
            dialog = xdotool("search", "--onlyvisible", "--pid", str(program.pid), "--name", "^Select$").split()
            if dialog:
                break
            time.sleep(0.1)
        if not dialog:
            return False
        time.sleep(1.0)
        subprocess.run(["import", "-window", dialog[-1], os.path.join(out, "folder-select-dialog-%s.png" % suffix)],
                       check=True)
        xdotool("key", "Escape")
    return True


status = 0
for sides, name in (("AB", "folder-two-way"), ("ABC", "folder-three-way")):
    program = subprocess.Popen([konfa, *sides], cwd=work)
    if not shoot(program, name, hide_row=len(sides) == 3, select_dialog=len(sides) == 2):
        status = 1
    program.terminate()
    program.wait(20)
sys.exit(status)
