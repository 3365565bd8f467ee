#!/usr/bin/python3
"""The preferences' pages as a user meets them: run on a private X server and a private session bus whose
Secret Service has an unlocked keyring (see app/CMakeLists.txt), at the device scale the caller chose.

preferences_pages_test.py KONFA: the three Manage... entries of the Options menu open the preferences on their
pages; the tree walks every page in order; a new user's expression rules hold no empty one; with a text and a
folder comparison open, one value of every page is changed and applied there, and the running konfa's settings
table (read through its automation objects) holds it at once while both comparisons' views are told the change
flags of that setting alone (konfa records what it tells them in the file KONFA_SETTINGS_CHANGE_LOG names), a
change cancelled after those Applies leaves the applied values, and they are all stored at the end; a view
limit of 49 is refused on OK with the number selected, and values of the launch, method, file display and
plug-ins pages are applied and stored; a saved password added through the passwords page is kept sealed (the
password never in the stored settings) and found again at the next start, where removing it changes what is
stored; the status bar's in-line comparison indicator opens the line-pairing page with its advanced options."""

import os
import subprocess
import sys
import tempfile

from konfa_desktop import check, failures, point_at, private_settings, wait_until, window_box, xdotool
from preferences_desktop import (PAGES, LiveSettings, SettingsChangeLog, StoredSettings, answer_box, closed, end,
                                 from_menu, go_to_page, keys, page_shown, preferences, primary_selection, titled,
                                 to_window, type_text, user_hive, visible)
from preferences_desktop import start as start_konfa  # the script's start() names its files

KONFA = sys.argv[1]

work = tempfile.mkdtemp(prefix="konfa-preferences-pages-")
private_settings(work)
settings = StoredSettings(user_hive())
changes = SettingsChangeLog(os.path.join(work, "changes.log"))
files = os.path.join(work, "files")
os.makedirs(files)
for name, text in (("a.txt", "one\ntwo\n"), ("b.txt", "one\nthree\n")):
    with open(os.path.join(files, name), "w") as f:
        f.write(text)
for side in ("left", "right"):
    os.makedirs(os.path.join(files, side))
    with open(os.path.join(files, side, "x.txt"), "w") as f:
        f.write(side + "\n")
PASSWORD = "pw-4711-secret"


def start():
    return start_konfa(KONFA, files)


first, frame = start()

# Each Manage... entry opens the preferences on the page of its list.
# Manage... is the submenu's last entry: Up from the first wraps to it.
# "Regular Expressions" has no key of its own: it is the entry above "Line Pairing Expressions".
for path, page in ((("g Left Up Return", "Up", "Return"), "Expressions"), (("g", "Up", "Return"), "Line Pairing"),
                   (("f", "Up", "Return"), "Filters")):
    dialog = from_menu(first.pid, frame, *path)
    check(dialog is not None and wait_until(lambda: page_shown(first.pid) == page, 30),
          "Options, %s Manage... opens the preferences on %s (%s)" % (path[0], page, page_shown(first.pid)))
    keys(first.pid, "Escape")
    check(closed(first.pid), "Escape closes the preferences opened from Manage... (%s)" % page)

# The tree walks every page in order.
check(from_menu(first.pid, frame, "p") is not None, "Options, Preferences... opens the preferences")
walked = [page_shown(first.pid)] if go_to_page(first.pid, 0) else []
for step in range(1, len(PAGES)):
    xdotool("key", "Down")
    wait_until(lambda: page_shown(first.pid) == PAGES[step], 30)
    walked.append(page_shown(first.pid))
check(walked == PAGES, "Down walks the 23 pages in order (%s)" % walked)
keys(first.pid, "Escape")
check(closed(first.pid), "Escape closes the preferences after the walk")

# One value changed on every page and applied there: the settings table holds it at once, and every open
# view (the text comparison and a folder comparison) is told with the change flags of that setting alone.
# Each row: page index, the keys that change the value ("type:" text typed, "box" a question answered with
# Return), the setting read back (None: not in the table), its value (a function of the value before, for
# a list), the flags. Maintenance's Clear Histories changes the table at once and applies nothing.
live = LiveSettings()
# A new user's expression rules are the eight of the earlier versions' slots that hold one: no empty rule.
rules = live.expression_rules()
check(len(rules) == 8 and all(rules), "a new user's expression rules are eight, none empty (%s)" % rules)
handed = subprocess.run([KONFA, "left", "right"], cwd=files, timeout=120, capture_output=True, text=True)
check(handed.returncode == 0 and wait_until(lambda: titled(first.pid, "right"), 120),
      "konfa left right opens a folder comparison in the running konfa (%s)" % handed.stderr)
BEFORE, APPLIED = {}, {}


# A list's value: any text other than the one before.
changed = object()

EVERY_PAGE = [
    (0, ["alt+c"], ("long", "IgnoreCase"), 1, 0x0803),
    (1, ["alt+n"], ("long", "ShowLineNums"), 0, 0x0941),
    (2, ["alt+s"], ("long", "SimpleInlineChanges"), 1, 0x0803),
    (3, ["alt+c"], ("long", "SyntaxHighlighting"), 0, 0x0803),
    (4, ["alt+b"], ("long", "SkipContentEncodingCheck"), 1, 0x0800),
    (5, ["alt+r"], ("long", "AllowReadOnlyEdit"), 1, 0x0800),
    (6, ["Tab", "Home", "alt+u"], ("string", "RegularExpressions"), changed, 0x0803),
    (7, ["alt+h"], ("long", "HorzLink"), 0, 0x0800),
    # The merged text's blend of 40 % is stored as (100 - 40) * 256 / 100.
    (8, ["alt+m", "ctrl+a", "type:40"], ("long", "MergedBlendFactor"), 153, 0x0951),
    (9, ["Tab", "Home", "alt+w"], ("string", "Win32ComparisonFileTypes"), changed, 0),
    (10, ["alt+h"], ("long", "ShowFilePrintHeader"), 0, 0x0800),
    (11, ["alt+h"], ("long", "ScanConcealedFolders"), 1, 0x0800),
    (12, ["alt+d"], ("long", "TimestampDaylightSavings"), 1, 0x0800),
    (13, ["alt+c"], ("long", "ShowChangesColumn"), 0, 0x0810),
    (14, ["alt+u"], ("long", "UseFontFgndPrefsInFolderComparisons"), 1, 0x0010),
    (15, ["alt+n", "window", "type:Loop", "Return", "closed"], ("string", "PatternFilterSchemes"), changed,
     0x0030),
    (16, ["alt+c"], ("long", "CloseOnNoDifferences"), 1, 0),
    (17, ["alt+f"], ("long", "ShowFolderPrintFooter"), 0, 0x0800),
    (18, ["alt+k"], ("long", "IncludeOtherFilesystemVersions"), 1, 0x1000),
    (19, ["alt+o"], ("long", "HighContrastOverviews"), 0, 0x0811),
    # Passwords and the FTP plug-in's options live outside the table (checked in the stored settings).
    (20, ["alt+d", "window", "type:loop.example.net", "Tab", "type:bob", "Tab", "type:" + PASSWORD + "-2",
          "Return", "closed"], None, None, 0),
    (21, ["alt+x"], None, None, 0),
    (22, ["alt+c", "box"], ("string", "FileComparisonHistory"), "", None),
]
check(from_menu(first.pid, frame, "p") is not None, "the preferences open for a change on every page")
for index, steps, setting, wanted, flags in EVERY_PAGE:
    page = "%d %s" % (index, PAGES[index])
    shown = go_to_page(first.pid, index)
    check(shown, "page %s shows" % page)
    if not shown:
        continue
    if setting:
        BEFORE[setting[1]] = live.value(*setting)
    before = visible(first.pid)
    # "window": the keys go to the window the page opened (an editor, a name to give) until "closed".
    window = None
    for step in steps:
        if step.startswith("type:"):
            type_text(step[5:])
        elif step == "box":
            check(answer_box(first.pid, before), "page %s asks before it acts" % page)
        elif step == "window":
            window = wait_until(lambda: [w for w in visible(first.pid) - before if w != preferences(first.pid)], 60)
            check(window, "page %s opens its window" % page)
            if window:
                to_window(window[0])
        elif step == "closed":
            check(wait_until(lambda: not (visible(first.pid) & set(window or [])), 60),
                  "page %s: its window closes" % page)
            window = None
        elif window:
            xdotool("key", step)
        else:
            keys(first.pid, step)
    if flags is not None:
        keys(first.pid, "alt+a")
        told = wait_until(changes.next_applied, 60)
        check(told is not None, "page %s: Apply applies the change" % page)
        if told:
            views, applied = told
            check(applied.split()[1] == "0x%08x" % flags, "page %s: the change is applied with flags 0x%x (%s)"
                  % (page, flags, applied))
            got = sorted(line.split()[1] for line in views)
            check(got == ["0x%08x" % flags] * 2 and any(line.endswith("b.txt") for line in views) and
                  any(line.endswith("right") for line in views),
                  "page %s: the text and the folder comparison's views are told 0x%x (%s)" % (page, flags, views))
    else:
        check(changes.pending() == [], "page %s applies nothing (%s)" % (page, changes.pending()))
    if setting:
        value = APPLIED[setting[1]] = live.value(*setting)
        check(value != BEFORE[setting[1]] if wanted is changed else value == wanted,
              "page %s: the table holds %s = %r (before %r)" % (page, setting[1], value, BEFORE[setting[1]]))
# Cancel after Apply: a later change goes, the applied ones stay, and nothing more is applied.
check(go_to_page(first.pid, 0), "the first page shows again")
keys(first.pid, "alt+c", "Escape")
check(closed(first.pid), "Escape closes the preferences after the changes")
check(live.value("long", "IgnoreCase") == 1 and changes.pending() == [],
      "Cancel keeps the applied IgnoreCase and applies nothing (%s)" % changes.pending())

# Launch: 49 is refused on OK, with the number selected; 12 is applied.
check(from_menu(first.pid, frame, "p") is not None, "the preferences open for the launch page")
check(go_to_page(first.pid, PAGES.index("Launch")), "the launch page shows")
before = visible(first.pid)
keys(first.pid, "alt+m", "ctrl+a")
type_text("49")
keys(first.pid, "Return")
check(answer_box(first.pid, before), "OK with a view limit of 49 says why it is refused")
check(page_shown(first.pid) == "Launch", "the preferences stay on the launch page (%s)" % page_shown(first.pid))
check(wait_until(lambda: primary_selection() == "49", 30), "the refused 49 is selected (%r)" % primary_selection())
type_text("12")
keys(first.pid, "alt+a")
# Method: the time stamp tolerance; file display: the width of the linking area; plug-ins: passive mode off.
check(go_to_page(first.pid, PAGES.index("Method")), "the method page shows")
keys(first.pid, "alt+t", "ctrl+a")
type_text("2000")
check(go_to_page(first.pid, PAGES.index("File Comparisons")), "the file display page shows")
keys(first.pid, "alt+w", "ctrl+a")
type_text("60")
check(go_to_page(first.pid, PAGES.index("Plug-ins")), "the plug-ins page shows")
keys(first.pid, "alt+p", "Return")
check(closed(first.pid), "OK closes the preferences")

# Passwords: one added through the editor, applied.
check(from_menu(first.pid, frame, "p") is not None, "the preferences open again")
check(go_to_page(first.pid, PAGES.index("Passwords")), "the passwords page shows")
before = visible(first.pid)
keys(first.pid, "alt+d")
editor = wait_until(lambda: titled(first.pid, "Saved Password"), 60)
check(editor, "Add... opens the password editor (%s)" % [xdotool("getwindowname", w) for w in visible(first.pid)])
if editor:
    to_window(editor[0])
    type_text("ftp.example.net")
    xdotool("key", "Tab")
    type_text("alice")
    xdotool("key", "Tab")
    type_text(PASSWORD)
    xdotool("key", "Return")
    check(wait_until(lambda: not titled(first.pid, "Saved Password"), 60), "OK closes the password editor")
keys(first.pid, "alt+a", "Escape")
check(closed(first.pid), "Escape closes the preferences after Apply")
end(first, "konfa")

check(settings.dword("ViewLimit") == 12, "the view limit is stored (%s)" % settings.dword("ViewLimit"))
check(settings.dword("TimestampTolerance") == 2000, "the tolerance is stored (%s)" % settings.dword("TimestampTolerance"))
check(settings.dword("CentralLinesWidth") == 60, "the linking width is stored (%s)" % settings.dword("CentralLinesWidth"))
check(settings.dword("UseActive") == 1, "passive mode off is the FTP plug-in's UseActive 1 (%s)" % settings.dword("UseActive"))
stored = {name: settings.dword(name) if isinstance(value, int) else settings.string(name)
          for name, value in APPLIED.items()}
check(stored == APPLIED, "every value applied page by page is stored (%s)" %
      {name: (value, APPLIED[name]) for name, value in stored.items() if value != APPLIED[name]})
check(settings.dword("UseProxy") == 1, "the plug-ins page's proxy is stored (%s)" % settings.dword("UseProxy"))
sealed = settings.line("Passwords")
check(sealed is not None, "the saved passwords are stored")
text = settings.text()
utf16 = PASSWORD.encode("utf-16-le").hex()
check(PASSWORD not in text and utf16 not in text.lower() and PASSWORD.encode().hex() not in text.lower(),
      "the stored settings never hold the password in the clear")

# The next start finds the entry: removing it changes what is stored.
first, frame = start()
check(from_menu(first.pid, frame, "p") is not None, "the preferences open at the next start")
check(go_to_page(first.pid, PAGES.index("Passwords")), "the passwords page shows again")
# Tab takes the keys from the tree to the page's list, Home selects its first row.
keys(first.pid, "Tab", "Home", "alt+r", "alt+a", "Escape")
check(closed(first.pid), "the preferences close")
end(first, "konfa")
check(settings.line("Passwords") != sealed, "removing the entry found at the start stores another list")

# The status bar's in-line comparison indicator: lit by a change block larger than the in-line limit (4
# here, for three changed lines on each side), a click on it opens the line-pairing page.
os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "indicator")
os.makedirs(os.path.join(os.environ["XDG_CONFIG_HOME"], "ondrix", "konfa"))
with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "ondrix", "konfa", "user.reg"), "w") as f:
    f.write('#konfa-hive 1\nkey "Software"\nkey "Software\\Ondrix"\nkey "Software\\Ondrix\\Konfa"\n'
            'key "Software\\Ondrix\\Konfa\\7.0"\nvalue "ShowTutorialsAndOverviews" dword 0\n'
            'value "ExhaustiveInlineComparisonsChangeBlockSizeThreshold" dword 4\n'
            'value "NoBlinkingIndicator" dword 1\n')
with open(os.path.join(files, "c.txt"), "w") as f:
    f.write("same\nalpha one\nbeta two\ngamma three\nend\n")
with open(os.path.join(files, "d.txt"), "w") as f:
    f.write("same\nalpha 1\nbeta 2\ngamma 3\nend\n")
indicated = subprocess.Popen([KONFA, "c.txt", "d.txt"], cwd=files)
check(wait_until(lambda: titled(indicated.pid, "d.txt"), 120), "konfa c d opens its window")


def indicator_spot(window):
    """The middle of the indicator's picture (the toolkit's blue) in the bottom rows of the window."""
    from PIL import Image

    path = os.path.join(work, "status.png")
    subprocess.run(["import", "-window", "root", path], check=True, timeout=30)
    image = Image.open(path).convert("RGB")
    pixels = image.load()
    left, top, right, bottom = window_box(window)
    found = [(x, y) for y in range(max(top, bottom - 40), min(bottom, image.height))
             for x in range(left, min(right, image.width))
             if pixels[x, y][2] > 180 and pixels[x, y][0] < 120 and pixels[x, y][2] - pixels[x, y][1] > 40]
    if not found:
        return None
    # The frame's own panes show first; the view's (encoding, summary, line and column) follow once the
    # view is active, and move the indicator. Until the column pane at the right end shows its text, the
    # picture is not where it will be.
    scale = int(os.environ.get("GDK_SCALE", "1"))
    column_text = [(x, y) for y in range(max(top, bottom - 20 * scale), min(bottom, image.height))
                   for x in range(max(left, right - 120 * scale), min(right - 60 * scale, image.width))
                   if max(pixels[x, y]) < 110]
    if len(column_text) < 10:
        return None
    return (sum(x for x, _ in found) // len(found), sum(y for _, y in found) // len(found))


frame = titled(indicated.pid, "d.txt")[0] if titled(indicated.pid, "d.txt") else None
spot = wait_until(lambda: frame and indicator_spot(frame), 60)
check(spot, "the indicator shows in the status bar")
if spot:
    point_at(frame)
    xdotool("mousemove", str(spot[0]), str(spot[1]), "click", "1")
    check(wait_until(lambda: page_shown(indicated.pid) == "Line Pairing", 60),
          "a click on the indicator opens the preferences on the line-pairing page (%s)" % page_shown(indicated.pid))
    advanced = wait_until(lambda: titled(indicated.pid, "Advanced In-line Comparison"), 60)
    check(advanced, "the page's advanced in-line options open by themselves")
    if advanced:
        to_window(advanced[0])
        xdotool("key", "Escape")
        wait_until(lambda: not titled(indicated.pid, "Advanced In-line Comparison"), 60)
    keys(indicated.pid, "Escape")
    check(closed(indicated.pid), "Escape closes the preferences opened by the indicator")
end(indicated, "konfa with the indicator")

print("%d failures" % len(failures), flush=True)
sys.exit(1 if failures else 0)
