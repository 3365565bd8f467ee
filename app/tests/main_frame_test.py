#!/usr/bin/python3
"""The main window's own commands through the program under a window manager (see app/CMakeLists.txt).

main_frame_test.py KONFA: under openbox, with the setting that asks before a window with comparisons
closes, opens two comparisons in one window, goes round them with Ctrl+Tab and Ctrl+F6 (with Shift
backwards), asks for help (F1 in the window and in a dialog, the Help menu's web pages) with a recording
xdg-open on PATH and one page of the documentation installed, answers No and then Yes to the closing
question, and starts again maximised when the window was closed maximised."""

import os
import subprocess
import sys
import tempfile

from konfa_desktop import stop_window_manager, window_manager_running
from konfa_desktop import check, failures, private_settings, wait_until, windows_named, xdotool

KONFA = sys.argv[1]


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=30).stdout


def titled(pid, part):
    found = windows_named(part, pid)
    return found[0] if found else None


def title(window):
    return xdotool("getwindowname", window)


def maximised(window):
    state = run("xprop", "-id", window, "_NET_WM_STATE")
    return "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state


def frame_top(window):
    """The height of the window manager's title bar over the window, once it is known."""
    extents = run("xprop", "-id", window, "_NET_FRAME_EXTENTS")
    if "=" not in extents:
        return None
    return int(extents.split("=")[1].split(",")[2])


work = tempfile.mkdtemp(prefix="konfa-frame-")
private_settings(work)
hive = os.path.join(os.environ["XDG_CONFIG_HOME"], "ondrix", "konfa", "user.reg")
with open(hive, "a") as f:
    f.write('value "ConfirmClose" dword 1\n')
for name, text in (("a.txt", "one\ntwo\n"), ("b.txt", "one\nthree\n"), ("c.txt", "x\ny\n"), ("d.txt", "x\nz\n")):
    with open(os.path.join(work, name), "w") as f:
        f.write(text)

wm_log = os.path.join(work, "openbox.txt")
check(bool(wait_until(lambda: window_manager_running(wm_log), 120)), "openbox manages the screen")
# xdg-open records what it was asked to open; the documentation's index page is installed.
opened = os.path.join(work, "opened.txt")
tools = os.path.join(work, "bin")
os.makedirs(tools)
with open(os.path.join(tools, "xdg-open"), "w") as f:
    f.write('#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a" >> "%s"; done\n' % opened)
os.chmod(os.path.join(tools, "xdg-open"), 0o755)
documentation = os.path.join(work, "share", "ondrix", "Konfa2018.4988-Linux-Documentation")
os.makedirs(documentation)
index_page = os.path.join(documentation, "index.en.html")
with open(index_page, "w") as f:
    f.write("<html><body>konfa</body></html>\n")
env = dict(os.environ, GDK_BACKEND="x11", NO_AT_BRIDGE="1", PATH=tools + os.pathsep + os.environ["PATH"],
           XDG_DATA_DIRS=os.path.join(work, "share") + ":/usr/local/share:/usr/share")
env.pop("OXN_DOCUMENTATION_PATH", None)


def opened_lines():
    if not os.path.exists(opened):
        return []
    with open(opened) as f:
        return f.read().splitlines()


def expect_opened(what, address, since=0):
    """The address is among the ones handed to xdg-open after the first `since`."""
    seen = wait_until(lambda: address in opened_lines()[since:], 20)
    check(bool(seen), "%s opens %s (%s)" % (what, address, opened_lines()[-3:]))

konfa = subprocess.Popen([KONFA, "a.txt", "b.txt"], cwd=work, env=env)
window = wait_until(lambda: titled(konfa.pid, "b.txt"), 120)
check(window is not None, "konfa a b opens its window")
handed = subprocess.run([KONFA, "c.txt", "d.txt"], cwd=work, env=env, timeout=60, capture_output=True, text=True)
check(handed.returncode == 0, "a second command line is handed to the running konfa")
check(wait_until(lambda: window is not None and "d.txt" in title(window)) is not None,
      "the second comparison opens as a tab of the same window")

if window is not None:
    run("xdotool", "windowactivate", "--sync", window)
    # Two tabs: each key goes to the other one, whichever form it has.
    expected = "b.txt"
    for key in ("ctrl+Tab", "ctrl+F6", "ctrl+shift+Tab", "ctrl+shift+F6"):
        before = title(window)
        xdotool("key", key)
        wait_until(lambda: title(window) != before, 20)
        check(expected in title(window), "%s makes the comparison of %s current (%s)" % (key, expected, title(window)))
        expected = "d.txt" if expected == "b.txt" else "b.txt"

    # Help: F1 in the window opens the installed index page; F1 in a dialog its page online; the Help
    # menu's pages of the maker's web site.
    xdotool("key", "F1")
    expect_opened("F1 in the main window", index_page)
    xdotool("key", "ctrl+g")
    dialog = wait_until(lambda: len(windows_named("", konfa.pid)) > 1, 20)
    check(bool(dialog), "Ctrl+G opens the Go to Line dialog")
    if dialog:
        xdotool("key", "F1")
        expect_opened("F1 in the Go to Line dialog", "https://www.ondrix.com/url/konfa/windows/2018.4988/dialog-go-to-line")
        xdotool("key", "Escape")
        wait_until(lambda: len(windows_named("", konfa.pid)) == 1, 20)
    for keys, address in ((("alt+h", "w"), "https://www.ondrix.com/url/konfa/overview.uri"),
                          (("alt+h", "n"), "https://www.ondrix.com/"),
                          (("alt+h", "g"), "https://www.ondrix.com/url/konfa/download.uri"),
                          (("alt+h", "l"), "https://www.ondrix.com/url/konfa/windows/2018.4988/command-line.html"),
                          (("alt+h", "f"),
                           "https://www.ondrix.com/url/konfa/windows/2018.4988/frequently-asked-questions.html"),
                          (("alt+h", "u"),
                           "https://www.ondrix.com/url/konfa/windows/2018.4988/automation_api_introduction.html"),
                          (("alt+h", "i"), "https://www.ondrix.com/url/konfa/windows/2018.4988/"
                                           "integrating-with-other-applications.html"),
                          (("alt+h", "o"), "https://www.ondrix.com/url/konfa/overview.uri")):
        run("xdotool", "windowactivate", "--sync", window)
        since = len(opened_lines())
        for key in keys:
            xdotool("key", key)
        expect_opened("Help > %s" % keys[1], address, since)
    check(all(line.startswith("https://") or line == index_page for line in opened_lines()),
          "only https addresses and the installed page are handed to xdg-open")

    # The question before closing: No keeps the window and its comparisons.
    xdotool("key", "ctrl+q")
    box = wait_until(lambda: titled(konfa.pid, "konfa") if len(windows_named("", konfa.pid)) > 1 else None, 20)
    check(box is not None, "Exit asks before a window with comparisons closes")
    if box is not None:
        xdotool("key", "Return")  # No is the default
        check(bool(wait_until(lambda: len(windows_named("", konfa.pid)) == 1, 20)), "No closes the question")
    check(konfa.poll() is None and window in windows_named("konfa", konfa.pid), "No keeps the window open")

    # Maximised by the window manager (a double click on the title bar), closed with Yes: it is kept.
    top = wait_until(lambda: frame_top(window), 20)
    info = dict(line.strip().split(":", 1) for line in run("xwininfo", "-id", window).splitlines() if ":" in line)
    if top:
        x = int(info["Absolute upper-left X"]) + int(info["Width"]) // 2
        y = int(info["Absolute upper-left Y"]) - top // 2
        xdotool("mousemove", str(x), str(y))
        xdotool("click", "--repeat", "2", "--delay", "80", "1")
    check(bool(wait_until(lambda: maximised(window), 20)), "the window is maximised")
    run("xdotool", "windowactivate", "--sync", window)
    xdotool("key", "ctrl+q")
    if wait_until(lambda: len(windows_named("", konfa.pid)) > 1, 20):
        xdotool("key", "alt+y")
try:
    konfa.wait(60)
except subprocess.TimeoutExpired:
    konfa.kill()
    konfa.wait()
    check(False, "Yes to the question ends konfa")
with open(hive) as f:
    stored = f.read()
check('value "MainWindowShowCmd" dword 3' in stored, "the maximised state is stored")
check('value "AppMax" dword 1' not in stored, "the preference to maximise is left alone")

konfa = subprocess.Popen([KONFA, "a.txt", "b.txt"], cwd=work, env=env)
window = wait_until(lambda: titled(konfa.pid, "b.txt"), 120)
check(window is not None and bool(wait_until(lambda: maximised(window), 30)),
      "the next start opens the window maximised")
konfa.terminate()
konfa.wait(60)

stop_window_manager()
if failures:
    print("%d failed" % len(failures))
    sys.exit(1)
print("all passed")
