#!/usr/bin/python3
"""The update check of the running program against an https server on loopback (see app/CMakeLists.txt).

update_check_test.py KONFA: the server of support/update_server.py makes its certificate with openssl; the
user's settings point the check at it and trust that certificate. A newer build shows its notice in the
notification bar; a click on it hands the https page to xdg-open (a recording one on PATH), and a ticked
do-not-show-again box turns the notice off for good; a build whose page is plain http shows nothing and
nothing reaches xdg-open. A server that stalls leaves nothing shown and the program still ends at once;
with the check turned off by the machine settings no request is made."""

import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

from konfa_desktop import check, failures, wait_until, window_box, windows_named, xdotool

KONFA = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))
work = tempfile.mkdtemp(prefix="konfa-update-")
server_folder = os.path.join(work, "server")
os.makedirs(server_folder)

server = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "support", "update_server.py"), server_folder],
                          stdout=subprocess.PIPE, text=True)
requests = []
port_line = server.stdout.readline()
check(port_line.startswith("port "), "the https server runs")
port = int(port_line.split()[1])


def read_requests():
    for line in server.stdout:
        requests.append(line.strip())


threading.Thread(target=read_requests, daemon=True).start()


# xdg-open writes down what it was asked to open, one argument a line.
tools = os.path.join(work, "bin")
os.makedirs(tools)
opened = os.path.join(work, "opened.txt")
with open(os.path.join(tools, "xdg-open"), "w") as f:
    f.write('#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a" >> "%s"; done\n' % opened)
os.chmod(os.path.join(tools, "xdg-open"), 0o755)


def opened_lines():
    if not os.path.exists(opened):
        return []
    with open(opened) as f:
        return f.read().splitlines()


def start(path, machine_hive=None, config_name=None):
    config = os.path.join(work, "config-" + (config_name or path.strip("/")))
    hive = os.path.join(config, "ondrix", "konfa")
    if os.path.exists(os.path.join(hive, "user.reg")):
        env = dict(os.environ, XDG_CONFIG_HOME=config, XDG_CACHE_HOME=os.path.join(work, "cache"))
        env["PATH"] = tools + os.pathsep + env.get("PATH", "")
        env.pop("KONFA_MACHINE_HIVE", None)
        return subprocess.Popen([KONFA], env=env)
    os.makedirs(hive)
    with open(os.path.join(hive, "user.reg"), "w") as f:
        f.write('#konfa-hive 1\nkey "Software"\nkey "Software\\Ondrix"\nkey "Software\\Ondrix\\Konfa"\n'
                'key "Software\\Ondrix\\Konfa\\7.0"\nvalue "ShowTutorialsAndOverviews" dword 0\n'
                'value "UpdateCheckAddress" sz "https://127.0.0.1:%d%s%%00"\n'
                'value "UpdateCheckCertificates" sz "%s%%00"\n' % (port, path, os.path.join(server_folder, "cert.pem")))
    env = dict(os.environ, XDG_CONFIG_HOME=config, XDG_CACHE_HOME=os.path.join(work, "cache"))
    env["PATH"] = tools + os.pathsep + env.get("PATH", "")
    env.pop("KONFA_MACHINE_HIVE", None)
    if machine_hive:
        env["KONFA_MACHINE_HIVE"] = machine_hive
    return subprocess.Popen([KONFA], env=env)


def end(konfa, what):
    konfa.send_signal(signal.SIGTERM)
    began = time.time()
    try:
        status = konfa.wait(60)
    except subprocess.TimeoutExpired:
        konfa.kill()
        status = None
    check(status == 0, "%s: konfa ends cleanly (%s) in %.1f s" % (what, status, time.time() - began))
    return time.time() - began


# A newer build: the notice shows; a click opens its page and takes the notice away.
konfa = start("/newer")
notice = wait_until(lambda: windows_named("Konfa notification", konfa.pid), 120)
check(bool(notice), "a newer build shows its notice in the notification bar")
check("/newer" in requests, "the program asked the server")
if notice:
    left, top, right, bottom = window_box(notice[0])
    xdotool("mousemove", str(left + 60), str(top + 60))
    xdotool("click", "1")
    check(bool(wait_until(lambda: "https://konfa.example/builds/4989" in opened_lines(), 60)),
          "a click hands the https page to xdg-open: %s" % opened_lines())
    check(bool(wait_until(lambda: not windows_named("Konfa notification", konfa.pid), 60)),
          "the clicked notice goes away")
end(konfa, "newer build")

# The do-not-show-again box ticked: the notice is off in the settings and does not come again.
konfa = start("/newer", config_name="suppress")
notice = wait_until(lambda: windows_named("Konfa notification", konfa.pid), 120)
check(bool(notice), "the notice shows again for a fresh user")
if notice:
    left, top, right, bottom = window_box(notice[0])
    # The box sits at the bottom left of the text column, 14 pixels above the bottom.
    xdotool("mousemove", str(left + 126), str(bottom - 20))
    xdotool("click", "1")
    xdotool("mousemove", str(left + 60), str(top + 60))
    xdotool("click", "1")
    check(bool(wait_until(lambda: not windows_named("Konfa notification", konfa.pid), 60)),
          "the notice goes away")
end(konfa, "newer build, box ticked")
with open(os.path.join(work, "config-suppress", "ondrix", "konfa", "user.reg")) as f:
    saved = f.read()
check('"UpdatesAvailableTrayIconEnabled" dword 0' in saved, "the box switched the notice off in the settings")
before = requests.count("/newer")
konfa = start("/newer", config_name="suppress")
check(bool(wait_until(lambda: requests.count("/newer") > before, 120)), "the program asked the server again")
check(bool(wait_until(lambda: windows_named("konfa", konfa.pid), 120)), "the main window is up")
check(not windows_named("Konfa notification", konfa.pid), "a switched-off notice does not show")
end(konfa, "notice off")

# A newer build whose page is plain http: no notice offers it, and nothing is handed to xdg-open.
handed = len(opened_lines())
konfa = start("/http-page")
check(bool(wait_until(lambda: "/http-page" in requests, 120)), "the program asked the server for the http page")
check(bool(wait_until(lambda: windows_named("konfa", konfa.pid), 120)), "the main window is up")
check(not windows_named("Konfa notification", konfa.pid), "a build offered over plain http shows no notice")
end(konfa, "http page")
check(opened_lines()[handed:] == [] and all(line.startswith("https://") for line in opened_lines()),
      "only https pages were ever handed to xdg-open: %s" % opened_lines())

# A server that stalls: nothing shows, and the end is not held up by the transfer.
konfa = start("/stall")
check(bool(wait_until(lambda: "/stall" in requests, 120)), "the program asked the stalling server")
check(bool(wait_until(lambda: windows_named("konfa", konfa.pid), 120)), "the main window is up")
took = end(konfa, "stalled server")
check(took < 20, "the stalled check did not hold up the end")
check(not windows_named("Konfa notification", konfa.pid), "a stalled check shows nothing")

# The check turned off by the machine settings: no request at all.
konfa = start("/off", os.path.join(HERE, "support", "no-update-check.reg"))
check(bool(wait_until(lambda: windows_named("konfa", konfa.pid), 120)), "the main window is up")
end(konfa, "check off")
check("/off" not in requests, "with the check off no request is made")

server.terminate()
server.wait()
if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
