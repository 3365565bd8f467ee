#!/usr/bin/python3
"""A stand-in konfa on the session bus for the launchers' tests: the automation interfaces of interfaces/*.xml
at the real paths, every call written to a log, answers and events chosen by a settings file read at each call.

fake_konfa.py LOG SETTINGS: owns com.ondrix.konfa, then serves until killed. SETTINGS is JSON:
  conflicts  ThreeWayMerge's answer (0)        results   GetComparisonResult for pairs 0 and 1 ([1, 1])
  events     the events after CompareItemsAsyncCP, in order ("ComparisonComplete", "Close")
  save       bytes written to the save file name before Close (none)
  fail       {"Method": "E_NOTIMPL"}: members that answer with that error
  appmax     the long setting 16 (0)      visible, minimized   the main window at the start (false)
  unregistered_until   a file: CreateApplication is unknown, as without the class objects, until it exists"""

import glob
import json
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
LOG, SETTINGS = sys.argv[1], sys.argv[2]
ROOT = "/com/ondrix/konfa/Konfa70"
P = "com.ondrix.Konfa70."
CODES = {"E_NOTIMPL": 0x80004001, "E_FAIL": 0x80004005, "E_INVALIDARG": 0x80070057}

interfaces = {}
for xml in sorted(glob.glob(os.path.join(HERE, "..", "..", "interfaces", "com.ondrix.Konfa70.*.xml"))):
    with open(xml) as f:
        for info in Gio.DBusNodeInfo.new_for_xml(f.read()).interfaces:
            interfaces.setdefault(info.name, info)

state = {"visible": False, "minimized": False, "next": 1, "save": {}}


def settings():
    with open(SETTINGS) as f:
        return json.load(f)


def plain(value):
    if isinstance(value, GLib.Variant):
        if value.get_type_string() == "ay":
            return bytes(value.get_data_as_bytes().get_data()).rstrip(b"\0").decode("utf-8", "surrogateescape")
        return plain(value.unpack()) if value.get_type_string() != "v" else plain(value.get_variant())
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    if isinstance(value, bytes):
        return value.decode("utf-8", "surrogateescape")
    return value


def log(sender, path, interface, method, parameters):
    args = []
    for i in range(parameters.n_children()):
        child = parameters.get_child_value(i)
        args.append(plain(child.get_variant() if child.get_type_string() == "v" else child))
    with open(LOG, "a") as f:
        f.write(json.dumps({"sender": sender, "path": path, "interface": interface[len(P):], "method": method,
                            "args": args}) + "\n")


def export(names):
    path = "%s/objects/%d" % (ROOT, state["next"])
    state["next"] += 1
    for name in names + ["Object"]:
        bus.register_object(path, interfaces[P + name], on_call, None, None)
    return path


DEFAULTS = {"b": False, "i": 0, "n": 0, "x": 0, "t": 0, "s": "", "o": "/", "d": 0.0}


def on_call(connection, sender, path, interface, method, parameters, invocation):
    callers.add(sender)
    log(sender, path, interface, method, parameters)
    config = settings()
    if method in config.get("fail", {}):
        code = CODES[config["fail"][method]]
        invocation.return_dbus_error("com.ondrix.konfa.Error." + config["fail"][method], "0x%08x: failed" % code)
        return
    if method == "CreateApplication" and "unregistered_until" in config and \
            not os.path.exists(config["unregistered_until"]):
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", "no class objects")
        return
    info = interfaces[interface].lookup_method(method)
    signature = "".join(arg.signature for arg in info.out_args)
    answer = None
    args = [plain(v) for v in parameters.unpack()]
    if method == "CreateApplication":
        state["visible"], state["minimized"] = config.get("visible", False), config.get("minimized", False)
        answer = export(["ICommonUI", "IApplication5", "IUriInformation", "IWindowHandle"])
    elif method in ("GetTextComparison", "GetBinaryComparison", "GetImageComparison", "GetFolderComparison",
                    "CompareItemsAsyncCP"):
        answer = export(["ICommonUI", "IComparison", "IFileComparison", "ITextComparison2"])
        if method == "CompareItemsAsyncCP":
            events = list(config.get("events", ["ComparisonComplete", "Close"]))
            GLib.timeout_add(50, emit, sender, answer, events, config.get("save"))
    elif method == "GetPreferences":
        answer = export(["IPreferences2"])
    elif method == "GetLongs":
        answer = export(["ILongPreferences"])
    elif method == "GetItem":
        answer = config.get("appmax", 0) if args[0] == 16 else 0
    elif method == "IsWin32FileSystemUri":
        answer = "://" not in args[0] and not args[0].startswith("zip:") and not args[0].lower().startswith("archive:")
    elif method == "GetVisible":
        answer = state["visible"]
    elif method == "SetVisible":
        state["visible"] = args[0]
    elif method == "GetMinimized":
        answer = state["minimized"]
    elif method == "SetMinimized":
        state["minimized"] = args[0]
    elif method == "SetSaveFileName":
        state["save"][path] = args[0]
    elif method == "ThreeWayMerge":
        answer = config.get("conflicts", 0)
    elif method == "GetComparisonResult":
        answer = config.get("results", [1, 1])[args[0].get("nFilePair", 0)]
    if not signature:
        invocation.return_value(None)
        return
    if answer is None:
        answer = DEFAULTS[signature]
    invocation.return_value(GLib.Variant("(" + signature + ")", (answer,)))


def emit(sender, path, events, save):
    if not events or sender in gone:
        return False
    event = events.pop(0)
    if event == "Close" and save is not None and path in state["save"]:
        with open(state["save"][path], "wb") as f:
            f.write(save.encode())
    with open(LOG, "a") as f:
        f.write(json.dumps({"path": path, "event": event}) + "\n")
    parameters = GLib.Variant("(ii)", (0, 0)) if event == "ComparisonComplete" else None
    bus.emit_signal(sender, path, P + "ComparisonEvents", event, parameters)
    GLib.timeout_add(50, emit, sender, path, events, save)
    return False


# A caller's connection ends after the bus has handed over every call it sent, so a "gone" line in the log
# says that caller's calls are all there.
callers, gone = set(), set()


def on_owner_changed(connection, sender, path, interface, signal, parameters):
    name, _, new_owner = parameters.unpack()
    if name in callers and not new_owner:
        gone.add(name)
        with open(LOG, "a") as f:
            f.write(json.dumps({"gone": name}) + "\n")


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
bus.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
                     None, Gio.DBusSignalFlags.NONE, on_owner_changed)
bus.register_object(ROOT, interfaces[P + "ClassObjects"], on_call, None, None)
loop = GLib.MainLoop()
Gio.bus_own_name_on_connection(bus, "com.ondrix.konfa", Gio.BusNameOwnerFlags.NONE,
                               lambda *a: print("owned", flush=True), lambda *a: loop.quit())
loop.run()
