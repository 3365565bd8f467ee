#!/usr/bin/python3
"""A path field's Versions button over a file in a Git repository, as a user reaches it: run on a private X
server with a window manager and a private session bus, at device scale 1 and 2 (app/CMakeLists.txt).

versions_test.py KONFA: a repository made here holds f.txt in two commits, with a third state left in the
working tree; with the versions of other file systems asked for, `konfa repo/f.txt b.txt` enables the first
field's Versions button, which lists both commits under "Git"; the older one chosen, the window compares it
(its first side holds the first commit's text) and its field names the git: address of that commit."""

import os
import subprocess
import sys
import tempfile

from konfa_desktop import popup
from konfa_desktop import check, failures, first_path_field, open_text_comparison, point_at, private_settings
from konfa_desktop import visible, wait_until, xdotool
from konfa_desktop import screenshot as screenshot_to

KONFA = sys.argv[1]
# Geometry is given at device scale 1 and grows with it.
SCALE = int(os.environ.get("GDK_SCALE", "1"))


def screenshot(name):
    return screenshot_to(os.path.join(work, name))



def title_of(window):
    return xdotool("getwindowname", window)


def first_field(frame):
    return first_path_field(screenshot("fields.png"), frame, SCALE)


def list_shown(dialog):
    """Whether the versions dialog shows its list: dark text between the progress bar's place at the top
    and the buttons at the bottom."""
    path = os.path.join(work, "versions.png")
    subprocess.run(["import", "-window", dialog, path], timeout=30)
    from PIL import Image

    image = Image.open(path).convert("RGB")
    pixels = image.load()
    dark = sum(1 for y in range(image.height * 15 // 100, image.height * 75 // 100)
               for x in range(0, image.width, 2) if max(pixels[x, y]) < 100)
    return dark > 20


def run_git(*args):
    return subprocess.run(["git", "-C", repo, *args], capture_output=True, text=True, timeout=60,
                          env=dict(os.environ, GIT_AUTHOR_NAME="Ann Author", GIT_AUTHOR_EMAIL="ann@example.org",
                                   GIT_COMMITTER_NAME="Ann Author", GIT_COMMITTER_EMAIL="ann@example.org"))


work = tempfile.mkdtemp(prefix="konfa-versions-")
print("files and pictures in " + work, flush=True)
private_settings(work)
# Versions come from every file system that has them, a Git working tree's among them.
with open(os.path.join(work, "config", "ondrix", "konfa", "user.reg"), "a") as f:
    f.write('value "IncludeOtherFilesystemVersions" dword 1\n')
repo = os.path.join(work, "repo")
os.makedirs(repo)
run_git("init", "-q")
with open(os.path.join(repo, "f.txt"), "w") as f:
    f.write("first commit\n")
run_git("add", "f.txt")
run_git("commit", "-q", "-m", "the first state")
with open(os.path.join(repo, "f.txt"), "w") as f:
    f.write("second commit\n")
run_git("commit", "-q", "-a", "-m", "the second state")
commits = run_git("log", "--format=%H").stdout.split()
check(len(commits) == 2, "the repository holds two commits (%s)" % commits)
with open(os.path.join(repo, "f.txt"), "w") as f:
    f.write("working tree\n")
with open(os.path.join(work, "b.txt"), "w") as f:
    f.write("other file\n")

window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
konfa, frame = open_text_comparison(KONFA, ["repo/f.txt", "b.txt"], work, os.path.join(work, "konfa.log"))
pid = konfa.pid
check(frame is not None, "konfa repo/f.txt b.txt opens a window")
if frame is None:
    konfa.kill()
    window_manager.kill()
    sys.exit(1)
seen = []


def same_field_twice():
    seen.append(first_field(frame))
    return seen[-1] if seen[-1] is not None and seen[-2:-1] == seen[-1:] else None


field = wait_until(same_field_twice, 60)
check(field is not None, "the first path field is found on the screen")

versions = None
if field is not None:
    row, end = field
    button = 18 * SCALE
    # The button is enabled once the program has learnt that the file has versions: it is clicked until
    # its dialog opens.
    for _ in range(60):
        point_at(frame)
        xdotool("mousemove", str(end - 2 * SCALE - button // 2), str(row))
        xdotool("click", "1")
        versions = wait_until(lambda: next((w for w in visible(pid)
                                            if not popup(w) and "Versions" in title_of(w)), None), 2)
        if versions is not None:
            break
check(versions is not None, "the Versions button of the first field opens the versions dialog")
if versions is not None:
    # The list shows once the job that reads the log has ended; until then a key could press a button.
    check(wait_until(lambda: list_shown(versions), 120) is True, "the versions dialog lists the versions")
    # The older commit is the last row, below the file system's heading and the newer one. The first keys
    # may only give the list the focus, so they go again while the dialog stays.
    closed = False
    for _ in range(12):
        point_at(versions)
        xdotool("key", "Down", "Down", "End", "Return")
        closed = wait_until(lambda: versions not in visible(pid), 10)
        if closed:
            break
    check(closed, "Return on a version closes the dialog")
    # The window now compares that version: its title names the git address of the older commit's file.
    shown = wait_until(lambda: "git:" in title_of(frame) and commits[-1][-8:] in title_of(frame), 60)
    check(shown, "the first side is the older commit (%s)" % title_of(frame))

point_at(frame)
xdotool("key", "ctrl+q")
ended = wait_until(lambda: konfa.poll() is not None, 120)
check(ended, "konfa ends with Ctrl+Q")
window_manager.kill()
if konfa.poll() is None:
    konfa.kill()
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
