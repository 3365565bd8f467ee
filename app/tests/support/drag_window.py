#!/usr/bin/python3
"""A small GTK window that plays another program in the window tests' drags and drops.

drag_window.py target FOLDER KIND: takes a drop of KIND ("uris" or "text"), writing what arrived into
FOLDER/dropped (the bytes as they came, for a URI list) and FOLDER/dropped-type (the data's type); a drag
passing over it first writes FOLDER/motion, so that a test lets go of the button only once the window has
answered.
drag_window.py source FOLDER PATH...: offers the paths as a URI list to a drag that starts on it, writing
FOLDER/begun when the drag has begun and FOLDER/ended when it has ended, taken or not.
Either way it writes FOLDER/ready once its window is on the screen and ends when it is closed."""

import os
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

mode, folder = sys.argv[1], sys.argv[2]


def mark(name, data=b""):
    path = os.path.join(folder, name)
    with open(path + ".part", "wb") as f:
        f.write(data)
    os.rename(path + ".part", path)


window = Gtk.Window(title="konfa test " + mode)
window.set_default_size(360, 300)
# Above the full-screen window it plays with, whichever of the two was clicked last.
window.set_keep_above(True)
area = Gtk.EventBox()
area.add(Gtk.Label(label="drop here" if mode == "target" else "drag from here"))
window.add(area)
window.connect("destroy", Gtk.main_quit)

if mode == "target":
    area.drag_dest_set(Gtk.DestDefaults.ALL, [], Gdk.DragAction.COPY)
    if sys.argv[3] == "uris":
        area.drag_dest_add_uri_targets()
    else:
        area.drag_dest_add_text_targets()

    def motion(widget, context, x, y, time):
        if not os.path.exists(os.path.join(folder, "motion")):
            mark("motion")
        return False

    def received(widget, context, x, y, data, info, time):
        kind = data.get_data_type().name()
        if sys.argv[3] == "uris":
            mark("dropped", bytes(data.get_data()))
        else:
            mark("dropped", (data.get_text() or "").encode("utf-8"))
        mark("dropped-type", kind.encode("utf-8"))

    area.connect("drag-motion", motion)
    area.connect("drag-data-received", received)
else:
    uris = [GLib.filename_to_uri(path, None) for path in sys.argv[3:]]
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    area.drag_source_add_uri_targets()
    area.connect("drag-begin", lambda widget, context: mark("begun"))
    area.connect("drag-end", lambda widget, context: mark("ended"))
    area.connect("drag-data-get", lambda widget, context, data, info, time: data.set_uris(uris))

window.connect("map-event", lambda widget, event: mark("ready") or False)
window.show_all()
Gtk.main()
