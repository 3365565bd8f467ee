#!/usr/bin/python3
"""A small window that other programs' drop targets can be tried with: a GTK 3 drag source under the pointer.

drag_source.py files PATH [PATH...]: offers the files as text/uri-list (file URIs, their names escaped) and as
text/plain (the paths themselves, one to a line), as file managers do.
drag_source.py text TEXT: offers the text as text/plain only.

It prints one line for each step the test waits on: "ready" once its window is on the screen, "begun" when
a drag has started, "accepted" when the window under the pointer has said it takes the drag, "sent TARGET"
for the kind of data handed over, and "finished done" or "finished failed" when the drag is over (failed
when the target refused the drop or answered that nothing was done)."""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

kind, value, values = sys.argv[1], sys.argv[2], sys.argv[2:]


def say(line):
    print(line, flush=True)


window = Gtk.Window(title="konfa drag source")
window.set_default_size(200, 120)
box = Gtk.EventBox()
box.add(Gtk.Label(label="drag me"))
window.add(box)

targets = Gtk.TargetList.new([])
if kind == "files":
    targets.add(Gdk.Atom.intern("text/uri-list", False), 0, 1)
targets.add_text_targets(2)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
box.drag_source_set_target_list(targets)

failed = []


def on_begin(widget, context):
    say("begun")
    context.connect("action-changed", lambda c, action: say("accepted") if action else None)


def on_data_get(widget, context, data, info, time):
    if info == 1:
        data.set_uris([GLib.filename_to_uri(path, None) for path in values])
        say("sent text/uri-list")
    else:
        data.set_text(value if kind != "files" else "\n".join(values), -1)
        say("sent text/plain")


def on_failed(widget, context, result):
    failed.append(result)
    return False


def on_end(widget, context):
    # The end comes after the failure, when there is one, so the answer is known here.
    GLib.idle_add(lambda: say("finished " + ("failed" if failed else "done")))


box.connect("drag-begin", on_begin)
box.connect("drag-data-get", on_data_get)
box.connect("drag-failed", on_failed)
box.connect("drag-end", on_end)
window.connect("map-event", lambda *a: say("ready"))
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
