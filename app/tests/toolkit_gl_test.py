#!/usr/bin/python3
"""No GL driver in a window process (see app/CMakeLists.txt).

toolkit_gl_test.py KONFA: `konfa A B` on two folders opens a folder comparison with no GL driver mapped
into the process (the display's DRI driver, the GL vendor library, the driver's code generator), since no
window of the program draws with GL. Started again with a GDK_GL of the user's own (empty here: the
toolkit's default), the program leaves it as it is: when the X server offers GLX the toolkit then loads the
driver, which also shows that the first look would see it."""

import os
import subprocess
import sys
import tempfile

from konfa_desktop import check, end_program, failures, private_settings, wait_until, windows_named

KONFA = sys.argv[1]

# Loaded only when the toolkit looks for GL visuals; the GL dispatch libraries themselves are linked in
# by the web engine and the media libraries and are mapped either way.
DRIVER_PARTS = ("/dri/", "libLLVM", "libGLX_mesa", "libgallium")

work = tempfile.mkdtemp(prefix="konfa-toolkit-gl-")
private_settings(work)
for side in ("A", "B"):
    os.makedirs(os.path.join(work, side, "sub"))
    with open(os.path.join(work, side, "sub", "file.txt"), "w") as f:
        f.write("text of %s\n" % side)


def driver_libraries(pid):
    with open("/proc/%d/maps" % pid) as f:
        paths = {line.split()[-1] for line in f if "/" in line}
    return sorted(p for p in paths if any(part in p for part in DRIVER_PARTS))


def started(env, what):
    """Starts konfa A B with the environment; the process once its folder comparison is on the screen."""
    program = subprocess.Popen([KONFA, "A", "B"], cwd=work, env=env)
    window = wait_until(lambda: windows_named(" - konfa", program.pid), 120)
    check(bool(window), "%s: konfa A B opens its folder comparison" % what)
    return program


env = {k: v for k, v in os.environ.items() if k != "GDK_GL"}
program = started(env, "GDK_GL unset")
found = driver_libraries(program.pid)
check(found == [], "no GL driver is mapped into the window's process (found: %s)" % ", ".join(found))
end_program(program)

program = started(dict(env, GDK_GL=""), "GDK_GL set by the user")
glx = "GLX" in subprocess.run(["xdpyinfo"], capture_output=True, text=True, timeout=30).stdout
if glx:
    found = driver_libraries(program.pid)
    check(found != [], "the user's GDK_GL is kept: with the toolkit's own default the driver is mapped")
else:
    print("skip the X server offers no GLX: the driver's absence above is not shown to be seen", flush=True)
end_program(program)

if failures:
    print("%d failed" % len(failures))
    sys.exit(1)
print("all passed")
