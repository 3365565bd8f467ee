#!/usr/bin/python3
"""The General page's snapshot switch as a user without rights meets it: run on a private X server (see
app/CMakeLists.txt), at the device scale the caller chose.

snapshot_switch_test.py KONFA: "konfa -Options" runs as the user nobody with a stand-in for pkexec first on
its PATH; ticking the box and Apply runs the real setup beside konfa, which asks pkexec to run it again with
"-elevated" as an argument vector. Declined, nothing changes on the machine and konfa says why; granted,
the stand-in has the test (root, as polkit would be) run that vector, setup writes the machine's switch and
no message shows; ticked and cancelled, nothing runs. Without root the test runs konfa as its own user and
leaves the granted run out, which needs rights to be given."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

from konfa_desktop import check, copy_for_other_users, failures, wait_until
from preferences_desktop import PAGES, answer_box, go_to_page, keys, preferences, visible

KONFA = os.path.abspath(sys.argv[1])
AS_ROOT = os.geteuid() == 0
NOBODY = 65534

work = tempfile.mkdtemp(prefix="konfa-snapshot-switch-")
os.chmod(work, 0o755)

# As root, konfa runs as nobody, who must reach the program and its resources: it runs a copy, with the
# setup, snapshot service, crash reporter and file systems it starts or loads beside it, wherever the
# build is.
if AS_ROOT:
    KONFA, reach = copy_for_other_users(KONFA, os.path.join(work, "program"),
                                        ["setup", "snapkeeper", "crashpost", "fsprovider.so", "vfsproviders.ini",
                                         "Filters"])
    os.environ.update(reach)
    if subprocess.run(["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", "test", "-x",
                       KONFA, "-a", "-r", os.environ["KONFA_RESOURCE_DIR"]]).returncode != 0:
        print("FAIL the user nobody can run %s" % KONFA, flush=True)
        sys.exit(1)
SETUP = os.path.join(os.path.dirname(KONFA), "setup")
fake = os.path.join(work, "fake")
os.makedirs(fake)
calls = os.path.join(work, "calls")
answer = os.path.join(work, "answer")
requests = os.path.join(work, "requests")
replies = os.path.join(work, "replies")
for fifo in (requests, replies):
    os.mkfifo(fifo, 0o666)
    os.chmod(fifo, 0o666)
with open(calls, "w"):
    pass
os.chmod(calls, 0o666)

# The machine's settings: those the tests start from (no update check), the switch not set.
machine = os.path.join(work, "machine.reg")
shutil.copy(os.environ["KONFA_MACHINE_HIVE"], machine)
os.chmod(machine, 0o644)

# pkexec's stand-in notes its argument vector, then declines (126) or hands the vector to the test, which
# runs it with rights as pkexec would once polkit agreed, and ends with its exit status.
with open(os.path.join(fake, "pkexec"), "w") as f:
    f.write("#!/bin/sh\n"
            "for a in \"$@\"; do printf '%%s\\n' \"$a\"; done >> %(calls)s\n"
            "printf -- '---\\n' >> %(calls)s\n"
            "if [ \"$(cat %(answer)s)\" != grant ]; then exit 126; fi\n"
            "printf '%%s\\0' \"$@\" > %(requests)s\n"
            "exit \"$(cat %(replies)s)\"\n" % {"calls": calls, "answer": answer, "requests": requests,
                                              "replies": replies})
os.chmod(os.path.join(fake, "pkexec"), 0o755)


def set_answer(text):
    with open(answer, "w") as f:
        f.write(text)
    os.chmod(answer, 0o644)


ran_with_rights = []


def authority():
    """What polkit and pkexec do once the user agreed: the vector run as root (only setup's own)."""
    while True:
        with open(requests, "rb") as f:
            vector = [part.decode() for part in f.read().split(b"\0") if part]
        if vector == ["stop"]:
            return
        status = 127
        if vector[:2] == [SETUP, "-elevated"]:
            ran_with_rights.append(vector)
            status = subprocess.run(vector, env=dict(os.environ, KONFA_MACHINE_HIVE=machine),
                                    timeout=120).returncode
        with open(replies, "w") as f:
            f.write(str(status))


threading.Thread(target=authority, daemon=True).start()


def calls_made():
    with open(calls) as f:
        return [block.strip().split("\n") for block in f.read().split("---") if block.strip()]


def machine_switch():
    with open(machine) as f:
        found = re.search(r'value "EnableSnapshots" dword (\d+)', f.read())
    return int(found.group(1)) if found else None


# konfa's own folders, the user's to write; no session bus (the user could not reach the test's).
home = os.path.join(work, "home")
os.makedirs(os.path.join(home, "config"))
environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"), KONFA_MACHINE_HIVE=machine,
                   PATH=fake + ":" + os.environ["PATH"],
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(work, "no-bus"))
environment.pop("XDG_RUNTIME_DIR", None)
command = [KONFA, "-Options"]
if AS_ROOT:
    subprocess.run(["chown", "-R", "%d:%d" % (NOBODY, NOBODY), home], check=True)
    command = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"] + command
errors = open(os.path.join(work, "konfa-errors.txt"), "w+")
konfa = subprocess.Popen(command, cwd=home, env=environment, stderr=errors)
check(wait_until(lambda: preferences(konfa.pid), 120), "konfa -Options shows the preferences")
check(go_to_page(konfa.pid, PAGES.index("Application")), "the General page shows")

# Declined: the machine keeps its switch and konfa says why.
set_answer("decline")
before = visible(konfa.pid)
keys(konfa.pid, "alt+s", "alt+a")
check(answer_box(konfa.pid, before), "a declined request is told in a message")
made = calls_made()
check(made == [[SETUP, "-elevated", "-enable-snapshots", "true"]],
      "setup asks pkexec to run it again with -elevated, as an argument vector (%s)" % made)
check(machine_switch() in (None, 0), "declined, the machine's switch is unchanged (%s)" % machine_switch())

if AS_ROOT:
    # Granted: setup with rights writes the machine's switch, and no message shows.
    set_answer("grant")
    before = visible(konfa.pid)
    keys(konfa.pid, "alt+s", "alt+a")
    check(wait_until(lambda: machine_switch() == 1, 120), "granted, setup switches the machine's snapshots on")
    check(len(calls_made()) == 2 and ran_with_rights == [[SETUP, "-elevated", "-enable-snapshots", "true"]],
          "pkexec ran setup's vector with rights once (%s)" % ran_with_rights)
    check(wait_until(lambda: preferences(konfa.pid) and not (visible(konfa.pid) - before), 60),
          "no message shows after a granted switch")
else:
    print("     without root, the granted run is left out: it needs rights to be given", flush=True)

# Ticked and cancelled: nothing runs.
count = len(calls_made())
keys(konfa.pid, "alt+s", "Escape")
try:
    status = konfa.wait(120)
except subprocess.TimeoutExpired:
    konfa.kill()
    status = None
errors.seek(0)
check(status == 0, "Cancel ends konfa -Options (%s %s)" % (status, errors.read()[-2000:]))
check(len(calls_made()) == count, "Cancel after a tick runs nothing (%d calls)" % len(calls_made()))

with open(requests, "wb") as f:
    f.write(b"stop\0")
print("%d failures" % len(failures), flush=True)
sys.exit(1 if failures else 0)
