#!/usr/bin/python3
"""What the preferences change in the comparisons a user opens: run on a private X server and a private
session bus whose Secret Service has an unlocked keyring (see app/CMakeLists.txt), at the device scale the
caller chose.

preferences_effects_test.py KONFA: a generic language defined in the syntax highlighting page's editor
colours the open comparison of two files of its extension; a line pairing rule added on its page changes
which lines the open comparison pairs; a saved password added
on the passwords page with a wrong password, applied, and then edited there to the right one logs a folder
comparison in to a real FTP server on loopback, which serves konfa the files it compares."""

import os
import re
import subprocess
import sys
import tempfile

from konfa_desktop import check, failures, private_settings, screenshot, wait_until, window_box, xdotool
from preferences_desktop import (PAGES, click_first_page, closed, end, from_menu, go_to_page, keys, start, titled, to_window,
                                 type_text)

KONFA = os.path.abspath(sys.argv[1])
HERE = os.path.dirname(os.path.abspath(__file__))
FTP_SERVER = os.path.join(HERE, "..", "..", "plugins", "fsprovider", "tests", "data", "ftp_server.py")

work = tempfile.mkdtemp(prefix="konfa-preferences-effects-")
private_settings(work)
files = os.path.join(work, "files")
os.makedirs(files)
# Two files of a language konfa does not know yet: many keywords, one line changed.
words = "".join("alpha beta %d beta alpha\n" % n for n in range(30))
with open(os.path.join(files, "one.myl"), "w") as f:
    f.write(words + "last line\n")
with open(os.path.join(files, "two.myl"), "w") as f:
    f.write(words + "changed line\n")



def coloured_pixels(window):
    """Pixels of the window in a clear colour (not grey): without syntax colours only the selection of the
    path field and the marks beside the panels have them."""
    image = screenshot(os.path.join(work, "screen.png"))
    left, top, right, bottom = window_box(window)
    pixels = image.load()
    count = 0
    for y in range(top, min(bottom, image.height)):
        for x in range(left, min(right, image.width)):
            r, g, b = pixels[x, y]
            if max(r, g, b) - min(r, g, b) > 60:
                count += 1
    return count


def editor(pid, title):
    found = titled(pid, title)
    if found:
        to_window(found[0])
    return found[0] if found else None


def field(key, text):
    """The field the key reaches, its text replaced by the typed one."""
    xdotool("key", key, "ctrl+a")
    type_text(text)


# A generic language defined on the syntax page colours the open comparison of its files.
konfa, frame = start(KONFA, files, "one.myl", "two.myl")
before = coloured_pixels(frame) if frame else 0
check(from_menu(konfa.pid, frame, "p") is not None, "Options, Preferences... opens the preferences")
check(go_to_page(konfa.pid, PAGES.index("Syntax Highlighting")), "the syntax highlighting page shows")
keys(konfa.pid, "alt+g")
check(wait_until(lambda: editor(konfa.pid, "Generic Languages"), 60), "Generic Languages... opens its editor")
if editor(konfa.pid, "Generic Languages"):
    # The first language shows; it becomes one for the .myl files (the name, then Tab to its patterns).
    field("alt+n", "Mine")
    field("Tab", "*.myl")
    field("alt+k", "alpha beta")
    xdotool("key", "Return")
    check(wait_until(lambda: not titled(konfa.pid, "Generic Languages"), 60), "OK closes the languages' editor")
keys(konfa.pid, "Return")
check(closed(konfa.pid), "OK closes the preferences")
# Sixty keywords on each side of the comparison, a few hundred pixels each.
coloured = wait_until(lambda: coloured_pixels(frame) > before + 3000, 60)
check(coloured, "the open comparison of the .myl files shows its keywords in their colour (%d coloured pixels "
      "before, %d after)" % (before, coloured_pixels(frame)))

# A line pairing rule added on its page changes the pairing the open comparison shows: without it the
# two changed lines of each side pair as similar lines (only their first words marked within them); with
# the rule only the word before the colon decides, no two lines pair, and the right side's lines show as
# inserted whole.
same = "".join("same line %d\n" % n for n in range(5))
with open(os.path.join(files, "left.txt"), "w") as f:
    f.write(same + "alpha: one two three four five\nbeta: six seven eight nine ten\n" + same)
with open(os.path.join(files, "right.txt"), "w") as f:
    f.write(same + "beta: one two three four five\nalpha: six seven eight nine ten\n" + same)


def pixels_where(window, condition):
    image = screenshot(os.path.join(work, "screen.png"))
    left, top, right, bottom = window_box(window)
    pixels = image.load()
    return sum(1 for y in range(top, min(bottom, image.height)) for x in range(left, min(right, image.width))
               if condition(*pixels[x, y]))


def inserted_pixels(window):
    """Pixels of the window in the light green of whole lines inserted."""
    return pixels_where(window, lambda r, g, b: r > 150 and g - r > 15 and g - b > 15)


def marked_pixels(window):
    """Pixels of the window in the light violet that marks the changes within paired lines."""
    return pixels_where(window, lambda r, g, b: r > 180 and b - g > 15 and r - g > 5)


handed = subprocess.run([KONFA, "left.txt", "right.txt"], cwd=files, timeout=120, capture_output=True, text=True)
check(handed.returncode == 0 and wait_until(lambda: titled(konfa.pid, "right.txt"), 120),
      "konfa left right opens in the running konfa (%d %s)" % (handed.returncode, handed.stderr))
pairs = titled(konfa.pid, "right.txt")[0] if titled(konfa.pid, "right.txt") else frame
check(wait_until(lambda: marked_pixels(pairs) > 200, 120),
      "the comparison shows its paired lines with their changes marked within them")
paired = inserted_pixels(pairs)
check(from_menu(konfa.pid, pairs, "p") is not None, "the preferences open for the pairing rule")
check(go_to_page(konfa.pid, PAGES.index("Line Pairing")), "the line pairing page shows")
keys(konfa.pid, "alt+a")
if wait_until(lambda: editor(konfa.pid, "Edit Line Pairing Expression"), 60):
    field("alt+r", "^(\\w+):")
    xdotool("key", "Return")
check(wait_until(lambda: not titled(konfa.pid, "Edit Line Pairing Expression"), 60), "OK closes the rule's editor")
click_first_page(konfa.pid)
keys(konfa.pid, "Return")
check(closed(konfa.pid), "OK closes the preferences")
check(wait_until(lambda: inserted_pixels(pairs) > paired + 2000, 120),
      "with the rule the right side's lines show inserted whole, not paired (%d pixels before, %d after)" %
      (paired, inserted_pixels(pairs)))

# A saved password, edited on the passwords page, logs a folder comparison in to a real FTP server.
served = os.path.join(work, "served")
local = os.path.join(work, "local")
for folder in (served, local):
    os.makedirs(folder)
    for name in ("report.txt", "notes.txt"):
        with open(os.path.join(folder, name), "w") as f:
            f.write("%s in %s\n" % (name, os.path.basename(folder)))
log = open(os.path.join(work, "ftp.log"), "w+")
server = subprocess.Popen(["/usr/bin/python3", FTP_SERVER, "--root", served, "--user", "tester", "--password",
                           "right-4711"], stdout=subprocess.PIPE, stderr=log, text=True)
port = server.stdout.readline().split()[1]
host = "127.0.0.1:%s" % port


def server_log():
    log.flush()
    with open(log.name) as f:
        return f.read()


check(from_menu(konfa.pid, frame, "p") is not None, "the preferences open again")
check(go_to_page(konfa.pid, PAGES.index("Passwords")), "the passwords page shows")
# Added with a wrong password and applied...
keys(konfa.pid, "alt+d")
if wait_until(lambda: editor(konfa.pid, "Saved Password"), 60):
    type_text(host)
    xdotool("key", "Tab")
    type_text("tester")
    xdotool("key", "Tab")
    type_text("wrong-0000")
    xdotool("key", "Return")
check(wait_until(lambda: not titled(konfa.pid, "Saved Password"), 60), "OK closes the editor of the new entry")
keys(konfa.pid, "alt+a")
# ...then edited to the right one: Tab takes the keys from the tree to the list, Home selects the entry.
keys(konfa.pid, "Tab", "Home", "alt+e")
check(wait_until(lambda: editor(konfa.pid, "Saved Password"), 60), "Edit... opens the entry's editor")
if editor(konfa.pid, "Saved Password"):
    # From the server's field, two Tabs to the password's.
    xdotool("key", "Tab", "Tab")
    field("ctrl+a", "right-4711")
    xdotool("key", "Return")
    check(wait_until(lambda: not titled(konfa.pid, "Saved Password"), 60), "OK closes the entry's editor")
# Enter in the list would edit the entry again: the tree takes the keys, where Enter is the dialog's OK.
click_first_page(konfa.pid)
keys(konfa.pid, "Return")
check(closed(konfa.pid), "OK closes the preferences")

# The URL names neither user nor password: the saved entry of the server logs in, in the running konfa.
handed = subprocess.run([KONFA, "ftp://%s/" % host, local], cwd=work, timeout=120, capture_output=True,
                        text=True)
check(handed.returncode == 0, "konfa hands the folder comparison to the running instance (%d %s)" %
      (handed.returncode, handed.stderr))
check(wait_until(lambda: re.search(r"USER 'tester' logged in", server_log()), 120),
      "the FTP server has tester logged in with the edited password")
# The files of both sides have the same names: konfa reads the served ones to compare their contents.
check(wait_until(lambda: re.search(r"RETR \S*report\.txt completed=1", server_log()), 120),
      "konfa reads the served files to compare them")
check("failed login" not in server_log(), "the password before the edit was never sent")
check(wait_until(lambda: titled(konfa.pid, host), 120),
      "the folder comparison's window names the server (%s)" % [xdotool("getwindowname", w)
                                                                 for w in titled(konfa.pid, "")])

end(konfa, "konfa")
server.terminate()
server.wait(60)
print("%d failures" % len(failures), flush=True)
sys.exit(1 if failures else 0)
