#!/usr/bin/python3
"""startup_bench.py KONFA FOLDER konfa|meld: times each program from exec to the first screen whose comparison area shows
the change colours (pixels below the toolbars that are clearly coloured), polling the screen every few
milliseconds. Run by bench/run-startup-bench on a private X server."""

import os
import random
import subprocess
import sys
import time

from PIL import ImageGrab

konfa = os.path.abspath(sys.argv[1])
work = sys.argv[2]

# Two files of about 1 MB: 20,000 lines, every 40th line changed in the second.
rng = random.Random(7)
words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "theta", "kappa", "lambda", "sigma"]
lines = [" ".join(rng.choice(words) for _ in range(8)) + "\n" for _ in range(20000)]
changed = [line if i % 40 else line.upper() for i, line in enumerate(lines)]
first, second = os.path.join(work, "first.txt"), os.path.join(work, "second.txt")
if not os.path.exists(second):
    with open(first, "w") as f:
        f.writelines(lines)
    with open(second, "w") as f:
        f.writelines(changed)

config = os.path.join(work, "config")
os.makedirs(os.path.join(config, "ondrix", "konfa"), exist_ok=True)
with open(os.path.join(config, "ondrix", "konfa", "user.reg"), "w") as f:
    f.write('#konfa-hive 1\nkey "Software"\nkey "Software\\Ondrix"\nkey "Software\\Ondrix\\Konfa"\n'
            'key "Software\\Ondrix\\Konfa\\7.0"\nvalue "ShowTutorialsAndOverviews" dword 0\n')
env = dict(os.environ, XDG_CONFIG_HOME=config)


def painted(image):
    """True once the screen below the toolbars (y 100 on) holds over a thousand clearly coloured pixels."""
    image = image.crop((0, 100, image.width, image.height)).reduce(2)
    count = 0
    for r, g, b in image.getdata():
        if max(r, g, b) > 150 and max(r, g, b) - min(r, g, b) >= 20:
            count += 1
            if count > 300:
                return True
    return False


def blank():
    return not painted(ImageGrab.grab())


def time_one(command):
    deadline = time.time() + 10
    while not blank() and time.time() < deadline:
        time.sleep(0.2)
    if not blank():
        ImageGrab.grab().save(os.path.join(work, "not-blank.png"))
        raise SystemExit("the screen still shows the last run: " + work)
    start = time.perf_counter()
    process = subprocess.Popen(command, cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = None
    while time.perf_counter() - start < 60:
        if painted(ImageGrab.grab()):
            elapsed = time.perf_counter() - start
            break
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    time.sleep(0.5)
    return elapsed


# One run of one program per private X server and session bus (bench/run-startup-bench loops).
command = [konfa, first, second] if sys.argv[3] == "konfa" else ["meld", first, second]
elapsed = time_one(command)
print("%s %s" % (sys.argv[3], "%.3f" % elapsed if elapsed is not None else "none"))
