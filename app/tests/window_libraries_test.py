#!/usr/bin/python3
"""Libraries a window process does without (see app/CMakeLists.txt).

window_libraries_test.py KONFA: `konfa A B` on two folders opens a folder comparison with no GL driver
mapped into the process (the display's DRI driver, the GL vendor library, the driver's code generator),
since no window of the program draws with GL, and without the web engine, which only the statistics
window's page loads. Started again with a GDK_GL of the user's own (empty here: the toolkit's default),
the program leaves it as it is: when the X server offers GLX the toolkit then loads the driver, which also
shows that the first look would see it."""

import os
import subprocess
import sys
import tempfile

from konfa_desktop import check, end_program, failures, private_settings, wait_until, windows_named

KONFA = sys.argv[1]

# Loaded only when the toolkit looks for GL visuals; the GL dispatch libraries themselves may be linked in
# by other libraries and are not looked for.
DRIVER_PARTS = ("/dri/", "libLLVM", "libGLX_mesa", "libgallium")
# The web engine, its script engine and the wx library over them.
WEB_PARTS = ("libwebkit2gtk", "libjavascriptcoregtk", "libwx_gtk3u_webview")

work = tempfile.mkdtemp(prefix="konfa-window-libraries-")
private_settings(work)
for side in ("A", "B"):
    os.makedirs(os.path.join(work, side, "sub"))
    with open(os.path.join(work, side, "sub", "file.txt"), "w") as f:
        f.write("text of %s\n" % side)



def mapped(pid, parts):
    with open("/proc/%d/maps" % pid) as f:
        paths = {line.split()[-1] for line in f if "/" in line}
    return sorted(p for p in paths if any(part in p for part in parts))


def started(env, what):
    """Starts konfa A B with the environment; the process once its folder comparison is on the screen."""
    program = subprocess.Popen([KONFA, "A", "B"], cwd=work, env=env)
    window = wait_until(lambda: windows_named(" - konfa", program.pid), 120)
    check(bool(window), "%s: konfa A B opens its folder comparison" % what)
    return program


env = {k: v for k, v in os.environ.items() if k != "GDK_GL"}
program = started(env, "GDK_GL unset")
found = mapped(program.pid, DRIVER_PARTS)
check(found == [], "no GL driver is mapped into the window's process (found: %s)" % ", ".join(found))
found = mapped(program.pid, WEB_PARTS)
check(found == [], "the web engine is not mapped into the folder window's process (found: %s)" % ", ".join(found))
end_program(program)

program = started(dict(env, GDK_GL=""), "GDK_GL set by the user")
glx = "GLX" in subprocess.run(["xdpyinfo"], capture_output=True, text=True, timeout=30).stdout
if glx:
    found = mapped(program.pid, DRIVER_PARTS)
    check(found != [], "the user's GDK_GL is kept: with the toolkit's own default the driver is mapped")
else:
    print("skip the X server offers no GLX: the driver's absence above is not shown to be seen", flush=True)
end_program(program)

if failures:
    print("%d failed" % len(failures))
    sys.exit(1)
print("all passed")
