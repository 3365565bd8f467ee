#!/usr/bin/python3
"""The end of a session in which a password was saved, for a new user whose Secret Service has no keyring yet
(see app/CMakeLists.txt: storing the first item there asks on the screen for a new keyring's password).

exit_new_keyring_test.py KONFA: a password added on the passwords page and a display setting applied, then
Ctrl+Q under a window manager: konfa ends without waiting for anyone to answer a keyring's question, no such
question is left on the screen, the applied setting is stored and the password is nowhere in the clear."""

import os
import sys
import tempfile

from konfa_desktop import (check, failures, private_settings, quit_with_ctrl_q, screenshot, stop_window_manager,
                           wait_until, window_manager_running, xdotool)
from preferences_desktop import (PAGES, StoredSettings, closed, from_menu, go_to_page, keys, start, titled,
                                 to_window, type_text, user_hive)

KONFA = sys.argv[1]
PASSWORD = "pw-5309-secret"

work = tempfile.mkdtemp(prefix="konfa-exit-new-keyring-")
private_settings(work)
settings = StoredSettings(user_hive())
files = os.path.join(work, "files")
os.makedirs(files)
for name, text in (("a.txt", "one\ntwo\n"), ("b.txt", "one\nthree\n")):
    with open(os.path.join(files, name), "w") as f:
        f.write(text)

check(wait_until(lambda: window_manager_running(os.path.join(work, "openbox.log")), 60), "openbox manages the screen")
konfa, frame = start(KONFA, files)

# Line numbers off on the Display page, and a password added on the passwords page, both applied.
check(from_menu(konfa.pid, frame, "p") is not None, "Options, Preferences... opens the preferences")
check(go_to_page(konfa.pid, PAGES.index("Display")), "the text comparisons' display page shows")
keys(konfa.pid, "alt+n", "alt+a")
check(go_to_page(konfa.pid, PAGES.index("Passwords")), "the passwords page shows")
keys(konfa.pid, "alt+d")
editor = wait_until(lambda: titled(konfa.pid, "Saved Password"), 60)
check(bool(editor), "Add... opens the password editor")
if editor:
    to_window(editor[0])
    type_text("ftp.example.net")
    xdotool("key", "Tab")
    type_text("alice")
    xdotool("key", "Tab")
    type_text(PASSWORD)
    xdotool("key", "Return")
    check(wait_until(lambda: not titled(konfa.pid, "Saved Password"), 60), "OK closes the password editor")
keys(konfa.pid, "alt+a", "Escape")
check(closed(konfa.pid), "Escape closes the preferences after Apply")


def keyring_questions():
    """Windows of the keyring's prompter on the screen."""
    return xdotool("search", "--onlyvisible", "--class", "gcr-prompter").split()


# Ctrl+Q ends konfa by itself: nothing it does on the way out waits for a question to be answered.
ended = quit_with_ctrl_q(konfa, frame, 120)
screenshot(os.path.join(work, "after-ctrl-q.png"))
check(bool(ended) and konfa.returncode == 0, "Ctrl+Q ends konfa (%s)" % konfa.poll())
check(not keyring_questions(), "no keyring question is left on the screen")
if konfa.poll() is None:
    konfa.kill()
    konfa.wait()
check(settings.dword("ShowLineNums") == 0, "the applied setting is stored (%s)" % settings.dword("ShowLineNums"))
text = settings.text()
check(PASSWORD not in text and PASSWORD.encode("utf-16-le").hex() not in text.lower() and
      PASSWORD.encode().hex() not in text.lower(), "the stored settings never hold the password in the clear")
stop_window_manager()
sys.exit(1 if failures else 0)
