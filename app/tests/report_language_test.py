#!/usr/bin/python3
"""HTML reports in the language the settings choose, through the program's automation (see app/CMakeLists.txt).

report_language_test.py KONFA: the program's resources are those of the build with a second report language
installed beside English (1031, German: the English style sheet with the page's language and a heading of
its own). For each UILanguage setting, a fresh konfa started by the bus compares two files and writes an
HTML report: 1031 gives the German page, 2055 (German, Switzerland, not installed) the German one of its
primary language, 1036 (French, not installed) and 2057 the English one. The program is released and ends
between the settings, so each start reads the setting anew."""

import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from konfa_bus import NAME, call, name_owned, run_on_private_bus  # noqa: E402
from konfa_desktop import check, failures, wait_until  # noqa: E402

KONFA = os.path.abspath(sys.argv[1])
ROOT = "/com/ondrix/konfa/Konfa70"
GERMAN_HEADING = "Vergleichsbericht"


def install_german(work):
    """A resource folder of links to the build's resources, whose language folder adds 1031."""
    source = os.environ["KONFA_RESOURCE_DIR"]
    resources = os.path.join(work, "resources")
    os.makedirs(os.path.join(resources, "lang", "1031"))
    for name in os.listdir(source):
        if name != "lang":
            os.symlink(os.path.join(source, name), os.path.join(resources, name))
    for name in os.listdir(os.path.join(source, "lang")):
        os.symlink(os.path.join(source, "lang", name), os.path.join(resources, "lang", name))
    english = os.path.join(source, "lang", "2057")
    for name in os.listdir(english):
        if name != "KfReportLocalized.xslt":
            os.symlink(os.path.join(english, name), os.path.join(resources, "lang", "1031", name))
    with open(os.path.join(english, "KfReportLocalized.xslt"), encoding="utf-8") as f:
        sheet = f.read()
    check('<html lang="en">' in sheet and "<body>" in sheet, "the English style sheet has the marks to replace")
    sheet = sheet.replace('<html lang="en">', '<html lang="de">', 1)
    sheet = sheet.replace("<body>", "<body><p>%s</p>" % GERMAN_HEADING, 1)
    with open(os.path.join(resources, "lang", "1031", "KfReportLocalized.xslt"), "w", encoding="utf-8") as f:
        f.write(sheet)
    os.environ["KONFA_RESOURCE_DIR"] = resources


work = run_on_private_bus(KONFA, "konfa-report-language-", install_german)
hive = os.path.join(os.environ["XDG_CONFIG_HOME"], "ondrix", "konfa", "user.reg")
with open(hive) as f:
    settings = f.read()
files = os.path.join(work, "files")
os.makedirs(files)
left, right = os.path.join(files, "a.txt"), os.path.join(files, "b.txt")
with open(left, "w") as f:
    f.write("one\ntwo\nthree\n")
with open(right, "w") as f:
    f.write("one\nzwei\nthree\n")

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def owner_pid():
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "GetConnectionUnixProcessID", GLib.Variant("(s)", (NAME,)), None,
                          Gio.DBusCallFlags.NONE, 10000, None)
    return reply.unpack()[0]


def ended(pid):
    """The process is gone (or a zombie): it has written its settings, if it does at all."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split()[2] == "Z"
    except OSError:
        return True


# (UILanguage, the page's language, whether the German heading is there)
CASES = [(1031, "de", True), (2055, "de", True), (1036, "en", False), (2057, "en", False)]
for language, wanted, german in CASES:
    with open(hive, "w") as f:
        f.write(settings + 'value "UILanguage" dword %d\n' % language)
    application = call(ROOT, "ClassObjects", "CreateApplication")
    pid = owner_pid()
    comparison = call(application, "IApplication5", "CompareItems", "vva{sv}", GLib.Variant("s", left),
                      GLib.Variant("s", right), {})
    report = os.path.join(files, "report-%d.html" % language)
    written = call(comparison, "IComparison", "Report", "sis", "html", 0, report)
    page = open(report, encoding="utf-8").read() if os.path.exists(report) else ""
    check(written is True and 'lang="%s"' % wanted in page and "zwei" in page,
          "UILanguage %d: the report is written in the language %s" % (language, wanted))
    check((GERMAN_HEADING in page) == german,
          "UILanguage %d: the German style sheet is %s" % (language, "used" if german else "not used"))
    call(comparison, "Object", "Release")
    call(application, "Object", "Release")
    check(wait_until(lambda: ended(pid), 60) and wait_until(lambda: not name_owned(), 60),
          "UILanguage %d: konfa ends once released and leaves the name" % language)

if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("all passed")
