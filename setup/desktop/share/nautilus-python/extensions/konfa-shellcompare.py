"""konfa's items in Nautilus's context menu: compare, queue and clear, as shellcompare lists them.

Nothing of konfa runs inside the file manager: the items come from `shellcompare menu`, and choosing
one runs shellcompare with the selected paths as an argument vector."""

import os
import subprocess

import gi

gi.require_version("Nautilus", "4.0")
from gi.repository import GObject, Nautilus  # noqa: E402

SHELLCOMPARE = os.path.join(r"""@PROGRAM_FOLDER@""", "shellcompare")
COMMANDS = {"CompareWithOndrixKonfa7": "compare", "QueueForComparisonWithOndrixKonfa7": "queue",
            "ClearQueueForComparisonOndrixKonfa7": "clear"}


def local_paths(files):
    paths = []
    for item in files:
        location = item.get_location()
        path = location.get_path() if location is not None else None
        if path:
            paths.append(path)
    return paths


def run(command, paths):
    # Not waited for: the comparison opens in konfa while the file manager goes on.
    child = subprocess.Popen([SHELLCOMPARE, command, *paths], stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, start_new_session=True)
    GObject.child_watch_add(GObject.PRIORITY_DEFAULT, child.pid, lambda *unused: child.wait())


class KonfaShellCompare(GObject.GObject, Nautilus.MenuProvider):
    def get_file_items(self, *args):
        files = args[-1]
        paths = local_paths(files)
        if not paths:
            return []
        try:
            listing = subprocess.run([SHELLCOMPARE, "menu", *paths], capture_output=True, timeout=5,
                                     check=True).stdout.decode("utf-8", "replace")
        except (OSError, subprocess.SubprocessError):
            return []
        items = []
        for line in listing.splitlines():
            fields = line.split("\t")
            if len(fields) != 4 or fields[0] not in COMMANDS:
                continue
            verb, sensitive, label, tip = fields
            item = Nautilus.MenuItem(name="Konfa::" + verb, label=label, tip=tip, sensitive=sensitive == "1")
            item.connect("activate", lambda unused, command=COMMANDS[verb]: run(command, paths))
            items.append(item)
        return items
