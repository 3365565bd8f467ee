"""What the preferences' window scripts share: konfa's stored settings read back, the preferences dialog
found by its caption, given the keys and walked page by page, the Options menu's entries that open it, and
konfa started on two files and ended as a user's session would end it.

The scripts import it from app/tests beside konfa_desktop; their checks land in konfa_desktop.failures."""

import os
import re
import subprocess

from konfa_desktop import check, point_at, wait_until, window_box, xdotool

# The pages in tree order, as the dialog's caption names them.
PAGES = ["Text Comparisons", "Display", "Line Pairing", "Syntax Highlighting", "Encoding", "Editing",
         "Expressions", "File Comparisons", "Fonts and Colours", "File Types", "Printing", "Folder Comparisons",
         "Method", "Display", "Fonts and Colours", "Filters", "Launch", "Printing", "Application", "Display",
         "Passwords", "Plug-ins", "Maintenance"]


class StoredSettings:
    """The user settings konfa stored in a hive file, read again at every question."""

    def __init__(self, hive):
        self.hive = hive

    def text(self):
        """The stored settings as text, or "" before the first save."""
        if not os.path.exists(self.hive):
            return ""
        with open(self.hive) as f:
            return f.read()

    def dword(self, name):
        found = re.search(r'value "%s" dword (-?\d+)' % re.escape(name), self.text())
        return int(found.group(1)) if found else None

    def string(self, name):
        found = re.search(r'value "%s" sz "([^"]*)"' % re.escape(name), self.text())
        if not found:
            return None
        # The hive escapes control characters, "%" and quotes as %XX; the stored text ends in its NUL.
        text = re.sub(r"%([0-9a-fA-F]{2})", lambda code: chr(int(code.group(1), 16)), found.group(1))
        return text.replace("\0", "")

    def line(self, name):
        found = re.search(r'value "%s" .*' % re.escape(name), self.text())
        return found.group(0) if found else None


class LiveSettings:
    """The running konfa's settings table as it is now, read through its automation objects on the session
    bus (the instance serves them beside its command line)."""

    NAME, ROOT, PREFIX = "com.ondrix.konfa", "/com/ondrix/konfa/Konfa70", "com.ondrix.Konfa70."

    def __init__(self):
        from gi.repository import Gio

        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.tables = None

    def _call(self, path, interface, method, signature=None, *args):
        from gi.repository import Gio, GLib

        parameters = GLib.Variant("(" + signature + ")", args) if signature else None
        value = self.bus.call_sync(self.NAME, path, self.PREFIX + interface, method, parameters, None,
                                   Gio.DBusCallFlags.NONE, 60000, None).unpack()
        return value[0] if len(value) == 1 else value

    def _table(self, kind):
        if self.tables is None:
            application = self._call(self.ROOT, "ClassObjects", "CreateApplication")
            preferences = self._call(application, "IApplication5", "GetPreferences")
            self.tables = {"long": ("ILongPreferences", self._call(preferences, "IPreferences2", "GetLongs")),
                           "string": ("IStringPreferences", self._call(preferences, "IPreferences2", "GetStrings")),
                           "rules": ("IRegularExpressions",
                                     self._call(preferences, "IPreferences2", "GetRegularExpressions"))}
        return self.tables[kind]

    def expression_rules(self):
        """The expressions of the expression rules, in the list's order."""
        from gi.repository import GLib

        interface, path = self._table("rules")
        expressions = []
        for index in range(self._call(path, interface, "GetCount")):
            rule = self._call(path, interface, "GetItem", "v", GLib.Variant("i", index))
            expressions.append(self._call(rule, "IRegularExpression", "GetExpression"))
            self._call(rule, "Object", "Release")
        return expressions

    def value(self, kind, name):
        """The setting by name: "long" or "string"."""
        from gi.repository import GLib

        interface, path = self._table(kind)
        return self._call(path, interface, "GetItem", "v", GLib.Variant("s", name))


class SettingsChangeLog:
    """What konfa records of the settings changes it hands to its views when KONFA_SETTINGS_CHANGE_LOG names
    a file: a line "view FLAGS TITLE" for every open view told, and "applied FLAGS START END" once the
    change is applied (microseconds of the monotonic clock)."""

    def __init__(self, path):
        self.path = path
        self.read = 0
        os.environ["KONFA_SETTINGS_CHANGE_LOG"] = path

    def lines(self):
        if not os.path.exists(self.path):
            return []
        with open(self.path) as f:
            return f.read().splitlines()

    def next_applied(self):
        """The views' lines and the applied line of the next apply not taken yet, once it is written; None
        until then. Each call that finds one moves past it."""
        lines = self.lines()
        for end in range(self.read, len(lines)):
            if lines[end].startswith("applied "):
                views = [line for line in lines[self.read:end] if line.startswith("view ")]
                applied = lines[end]
                self.read = end + 1
                return views, applied
        return None

    def pending(self):
        """Lines written since the last apply taken."""
        return self.lines()[self.read:]


def user_hive():
    """Where konfa keeps the user settings under the XDG_CONFIG_HOME the script chose."""
    return os.path.join(os.environ["XDG_CONFIG_HOME"], "ondrix", "konfa", "user.reg")


def visible(pid):
    """The windows on the screen of that process alone (xdotool's criteria must all hold: a second konfa
    may be running)."""
    return set(xdotool("search", "--all", "--onlyvisible", "--pid", str(pid), "--name", ".").split())


def titled(pid, part):
    return [window for window in visible(pid) if part in xdotool("getwindowname", window)]


def names(pid):
    return [xdotool("getwindowname", window) for window in visible(pid)]


def preferences(pid):
    found = titled(pid, "Preferences")
    return found[0] if found else None


def page_shown(pid):
    """The page the preferences show, from their caption ("Preferences - Page")."""
    dialog = preferences(pid)
    if dialog is None:
        return None
    name = xdotool("getwindowname", dialog)
    return name.split(" - ", 1)[1] if " - " in name else ""


def to_window(window):
    """The pointer over the window, which gets the keyboard: a window another process raised (a first
    instance taking a command line) keeps the keys without a window manager until told otherwise."""
    point_at(window)
    xdotool("windowfocus", "--sync", window)


def to_dialog(pid):
    dialog = preferences(pid)
    if dialog is not None:
        to_window(dialog)


def keys(pid, *sequence):
    """Keys to the preferences dialog."""
    to_dialog(pid)
    for key in sequence:
        xdotool("key", key)


def type_text(text):
    """Text typed into whatever has the keys."""
    xdotool("type", "--delay", "30", text)


def primary_selection():
    result = subprocess.run(["xclip", "-o", "-selection", "primary"], capture_output=True, text=True, timeout=30)
    return result.stdout if result.returncode == 0 else None


def closed(pid):
    return wait_until(lambda: preferences(pid) is None, 60)


def from_menu(pid, frame, key, *submenu):
    """Options, then the entry's keys, then (in the submenu they open) the submenu's keys, until the
    preferences show; their window, or None."""
    for _ in range(3):
        point_at(frame)
        before = visible(pid)
        xdotool("key", "alt+o")
        if not wait_until(lambda: visible(pid) - before, 60):
            continue
        shown = visible(pid)
        for each in key.split():
            xdotool("key", each)
        if submenu:
            wait_until(lambda: visible(pid) - shown, 60)
            for each in submenu:
                xdotool("key", each)
        if wait_until(lambda: preferences(pid), 60):
            return preferences(pid)
        xdotool("key", "Escape", "Escape", "Escape")
        wait_until(lambda: not (visible(pid) - before), 30)
    return None


def click_first_page(pid):
    """Clicks the tree's first row (the first page), which gives the tree the keys."""
    dialog = preferences(pid)
    if dialog is None:
        return
    to_dialog(pid)
    left, top, right, bottom = window_box(dialog)
    # The tree fills the left quarter below the margin; its first row is the first 5 % of the height.
    xdotool("mousemove", str(left + (right - left) // 8), str(top + (bottom - top) * 4 // 100), "click", "1")


def go_to_page(pid, index):
    """A click in the tree gives it the keys, Home shows the first page, then Down to the page; True when the
    caption names it."""
    if preferences(pid) is None:
        return False
    click_first_page(pid)
    xdotool("key", "Home")
    if not wait_until(lambda: page_shown(pid) == PAGES[0], 60):
        return False
    for step in range(index):
        xdotool("key", "Down")
        wait_until(lambda: page_shown(pid) == PAGES[step + 1], 60)
    return page_shown(pid) == PAGES[index]


def answer_box(pid, before, key="Return"):
    """A message box the program showed since `before` (the dialog's own window aside), answered with the
    key; the box's window, or None when none showed."""
    box = wait_until(lambda: [w for w in visible(pid) - before if w != preferences(pid)], 60)
    if box:
        to_window(box[0])
        xdotool("key", key)
        wait_until(lambda: not (visible(pid) & set(box)), 60)
    return box[0] if box else None


def start(konfa, files, left="a.txt", right="b.txt"):
    """konfa on two files of the folder; the process and its window, named after the right file."""
    process = subprocess.Popen([konfa, left, right], cwd=files)
    check(wait_until(lambda: titled(process.pid, right), 120), "konfa %s %s opens its window" % (left, right))
    found = titled(process.pid, right)
    return process, found[0] if found else None


def end(process, what):
    """A request to end, as a session's end sends it; konfa must end cleanly (and store its settings)."""
    process.terminate()
    try:
        status = process.wait(60)
    except subprocess.TimeoutExpired:
        process.kill()
        status = None
    check(status == 0, "%s ends cleanly on a request to end (%s)" % (what, status))
