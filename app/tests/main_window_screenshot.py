#!/usr/bin/python3
"""main_window_screenshot.py KONFA OUTPUT_FOLDER SUFFIX: the whole main window with three comparison tabs,
toolbars, status bar and a two-way comparison in front, written as main-window-SUFFIX.png, and its Edit
menu open with the commands' pictures, written as menu-icons-SUFFIX.png. Runs on the display and session bus
it is given (scripts/screenshots starts both)."""

import os
import subprocess
import sys
import tempfile
import time

from konfa_desktop import private_settings

konfa, out, suffix = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
work = tempfile.mkdtemp(prefix="konfa-shot-")
private_settings(work)

ours = """# Build settings
name = konfa
version = 7.0
jobs = 6
compiler = g++
flags = -O2 -g
sanitize = off

[paths]
source = .
build = build
cache = ~/.cache/ccache
"""
theirs = """# Build settings
name = konfa
version = 7.1
jobs = 8
compiler = g++
flags = -O2 -g -Wall

[paths]
source = .
build = build-release
cache = ~/.cache/ccache
install = /usr/local
"""
for name, text in (("ours.ini", ours), ("theirs.ini", theirs), ("base.ini", ours.replace("6", "4"))):
    with open(os.path.join(work, name), "w") as f:
        f.write(text)

first = subprocess.Popen([konfa, "base.ini", "theirs.ini"], cwd=work)
time.sleep(2.5)
subprocess.run([konfa, "ours.ini", "base.ini", "theirs.ini"], cwd=work, timeout=60)
subprocess.run([konfa, "ours.ini", "theirs.ini"], cwd=work, timeout=60)
time.sleep(2.0)
window = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(first.pid), "--name", "konfa"],
                        capture_output=True, text=True).stdout.split()
status = 1
if window:
    subprocess.run(["import", "-window", window[-1], os.path.join(out, "main-window-%s.png" % suffix)], check=True)
    status = 0
    # Without a window manager the keys go to the window under the pointer.
    geometry = dict(line.split("=") for line in subprocess.run(
        ["xdotool", "getwindowgeometry", "--shell", window[-1]], capture_output=True, text=True).stdout.split()
        if "=" in line)
    x, y = int(geometry["X"]) + int(geometry["WIDTH"]) // 2, int(geometry["Y"]) + int(geometry["HEIGHT"]) // 2
    subprocess.run(["xdotool", "mousemove", str(x), str(y)])
    subprocess.run(["xdotool", "key", "alt+e"])
    time.sleep(1.5)
    shot = os.path.join(out, "menu-icons-%s.png" % suffix)
    subprocess.run(["import", "-window", "root", shot], check=True)
    subprocess.run(["xdotool", "key", "Escape"])
first.terminate()
first.wait(20)
sys.exit(status)
