#!/usr/bin/python3
"""A python3-gi service with konfa's GetVersion on the session bus, the yardstick of bench/run-automation-bench:
the same call answered by the plainest GDBus service in the same run."""

import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

XML = """<node><interface name="com.ondrix.Konfa70.IApplication5">
<method name="GetVersion"><arg type="s" name="version" direction="out"/></method></interface></node>"""


def on_call(connection, sender, path, interface, method, parameters, invocation):
    invocation.return_value(GLib.Variant("(s)", ("7.0.4988",)))


def on_bus(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    connection.register_object("/echo", info, on_call, None, None)


def on_name(connection, name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, sys.argv[1], Gio.BusNameOwnerFlags.NONE, on_bus, on_name, None)
GLib.MainLoop().run()
