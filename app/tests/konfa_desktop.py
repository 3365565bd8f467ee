"""What the window scripts in app/tests share: private settings, counted checks, xdotool, waits for a state,
konfa's windows on the private X server, and pictures of the screen.

The scripts import it from their own folder; their checks land in the one list `failures`."""

import os
import struct
import subprocess
import sys
import tempfile
import time

import failed_run_files

failures = []


# The scripts' work folders (tempfile.mkdtemp) go when a script ends; a failed one's are copied first, with
# their pictures of the screen, where failed_run_files says.
_make_work_folder = tempfile.mkdtemp


def _failed():
    return bool(failures)


def _work_folder_removed_at_the_end(*args, **kwargs):
    path = _make_work_folder(*args, **kwargs)
    failed_run_files.remove_at_exit(path, _failed)
    return path


def remove_at_the_end(path):
    """A work folder made elsewhere (by the run that started this one) goes with this run's own."""
    failed_run_files.remove_at_exit(path, _failed)


tempfile.mkdtemp = _work_folder_removed_at_the_end


def private_settings(work):
    """Points konfa's settings at work/config, holding those of a user who has seen the tutorials."""
    os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "config")
    hive = os.path.join(os.environ["XDG_CONFIG_HOME"], "ondrix", "konfa")
    os.makedirs(hive)
    fresh_settings(os.path.join(hive, "user.reg"))


def fresh_settings(path, lines=()):
    """Writes the settings file of a user who has seen the tutorials, with the value lines added."""
    with open(path, "w") as f:
        f.write('#konfa-hive 1\nkey "Software"\nkey "Software\\Ondrix"\nkey "Software\\Ondrix\\Konfa"\n'
                'key "Software\\Ondrix\\Konfa\\7.0"\nvalue "ShowTutorialsAndOverviews" dword 0\n')
        f.write("".join(line + "\n" for line in lines))


def copy_for_other_users(program, folder, companions=()):
    """A built program copied where every user can run it, for a script that runs it as another user: the
    build and the source tree may sit below a home folder only its owner can enter. The companions (files
    and folders of the program's own folder it loads or starts) go beside the copy, the shared libraries
    they all load from outside the system's folders into folder/lib, and the resources KONFA_RESOURCE_DIR
    names into folder/resources. Returns the copy's path and the environment it runs with to find them;
    the folder's parents must be ones every user may pass through."""
    import shutil
    libraries = os.path.join(folder, "lib")
    os.makedirs(libraries, exist_ok=True)
    source = os.path.dirname(os.path.abspath(program))
    loaded = set()
    for name in [os.path.basename(program), *companions]:
        origin = os.path.join(source, name)
        target = os.path.join(folder, name)
        if os.path.isdir(origin):
            shutil.copytree(origin, target, dirs_exist_ok=True)
            continue
        shutil.copy2(origin, target)
        listed = subprocess.run(["ldd", origin], capture_output=True, text=True, timeout=60).stdout
        for line in listed.splitlines():
            if "=> /" in line:
                path = line.split("=> ", 1)[1].split(" ")[0]
                if not path.startswith(("/usr/", "/lib")):
                    loaded.add(path)
    for path in loaded:
        shutil.copy2(path, os.path.join(libraries, os.path.basename(path)))
    environment = {"LD_LIBRARY_PATH": libraries}
    # A sanitizer that cannot read the suppressions file it is named ends the program at once.
    for variable in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"):
        options = os.environ.get(variable)
        if options and "suppressions=" in options:
            kept = []
            for option in options.split(":"):
                if option.startswith("suppressions=") and os.path.isfile(option[len("suppressions="):]):
                    copy = os.path.join(folder, "%s.supp" % variable.split("_")[0].lower())
                    shutil.copy2(option[len("suppressions="):], copy)
                    option = "suppressions=" + copy
                kept.append(option)
            environment[variable] = ":".join(kept)
    if os.environ.get("KONFA_RESOURCE_DIR"):
        shutil.copytree(os.environ["KONFA_RESOURCE_DIR"], os.path.join(folder, "resources"), dirs_exist_ok=True)
        environment["KONFA_RESOURCE_DIR"] = os.path.join(folder, "resources")
    # Readable by all; what its owner may run or enter, all may.
    for top, folders, files in os.walk(folder):
        for path in [top] + [os.path.join(top, name) for name in files]:
            mode = os.stat(path).st_mode & 0o7777
            os.chmod(path, mode | 0o444 | (0o111 if mode & 0o100 else 0))
    return os.path.join(folder, os.path.basename(program)), environment


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30).stdout.strip()


def wait_until(condition, seconds=60):
    """Polls until the condition holds and returns its value; the seconds are only the limit after which
    the step has failed (then the condition's last value is returned)."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return condition()


def visible(pid):
    """The program's windows on the screen."""
    return set(xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", ".").split())


def windows_named(part, pid):
    """The program's windows on the screen whose title holds the text."""
    return [window for window in visible(pid) if part in xdotool("getwindowname", window)]


def window_box(window):
    """The window's rectangle on the screen (left, top, right, bottom), clipped at the screen's top left."""
    geometry = xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=") for line in geometry.splitlines() if "=" in line)
    x, y, w, h = (int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
    return (max(x, 0), max(y, 0), x + w, y + h)


_window_manager = {"process": None, "log": None}


def window_manager_running(log=None):
    """For wait_until: openbox is started, and started again if it ended (on a loaded machine it can lose its
    first connection to a fresh server), until it manages the screen; what it says goes to LOG if given."""
    process = _window_manager["process"]
    if process is None or process.poll() is not None:
        _window_manager["log"] = log
        sink = open(log, "a") if log else subprocess.DEVNULL
        _window_manager["process"] = subprocess.Popen(["openbox"], stdout=sink, stderr=subprocess.STDOUT)
        if log:
            sink.close()
    return "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                                         text=True, timeout=30).stdout


def end_program(process, seconds=60):
    """Ends a program the script started: asked to end, then killed if it has not within SECONDS."""
    process.terminate()
    try:
        process.wait(seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def stop_window_manager():
    process = _window_manager["process"]
    if process is not None:
        process.terminate()
        process.wait(30)


def fill_screen(window, seconds=120):
    """Moves the window to the screen's top left and sizes it to the whole screen, asking again until it
    has taken it (the window manager may place a window once more after the first request, and a slow
    program may map it late); true once it has."""
    screen = [int(v) for v in xdotool("getdisplaygeometry").split()]

    def fills():
        xdotool("windowmove", "--sync", window, "0", "0")
        xdotool("windowsize", "--sync", window, "100%", "100%")
        x0, y0, x1, y1 = window_box(window)
        return x1 - x0 >= screen[0] * 95 // 100 and y1 - y0 >= screen[1] * 95 // 100

    return wait_until(fills, seconds) is True


def largest(windows):
    """The largest of the windows that show something: the toolkit may map a tiny helper beside a menu."""
    def area(window):
        left, top, right, bottom = client_box(window)
        return (right - left) * (bottom - top)

    shown = [w for w in windows if area(w) > 100]
    return max(shown, key=area) if shown else None


def point_at(window):
    """Keys go to the window under the pointer where no window manager runs (the focus follows the
    pointer): the window is raised, as the main windows lie over each other, and the pointer put in its
    middle."""
    xdotool("windowraise", window)
    left, top, right, bottom = window_box(window)
    xdotool("mousemove", str((left + right) // 2), str((top + bottom) // 2))


def popup(window):
    """Whether the window is a popup (a menu, a tooltip): override-redirect, no window manager frame."""
    return "Override Redirect State: yes" in subprocess.run(["xwininfo", "-id", window], capture_output=True,
                                                            text=True, timeout=30).stdout


def popups(pid):
    """The program's popups on the screen."""
    return {w for w in visible(pid) if popup(w)}


def menu(window):
    """Whether the window is a menu: a popup the toolkit marks as a menu (menus come with other popups of
    their own, such as an input-only window off the screen, and a name's tip may show as well)."""
    kind = subprocess.run(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"], capture_output=True, text=True,
                          timeout=30).stdout
    return any(name in kind for name in ("_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                                         "_NET_WM_WINDOW_TYPE_MENU"))


def menus(pid):
    """The program's open menus on the screen."""
    return {w for w in popups(pid) if menu(w)}


def dialogs(pid, before):
    """The program's windows on the screen that were not there before, popups left out."""
    return [w for w in visible(pid) - before if not popup(w)]


def title_of(window):
    return xdotool("getwindowname", window)


def new_dialog(pid, before, title=None, seconds=60):
    """The first window that came up since `before` (whose title holds the text, when given), or None."""
    return wait_until(lambda: next((w for w in dialogs(pid, before) if title is None or title in title_of(w)),
                                   None), seconds)


def photograph(window, path):
    """The window's picture, as ImageMagick's import takes it from the X server."""
    subprocess.run(["import", "-window", window, path], timeout=30)


def open_in_running_instance(konfa, arguments, cwd, pid, wanted, seconds=120):
    """Starts konfa with the arguments, which hands them to the instance already running (pid), and waits
    for that instance's window whose title holds the text (or meets the test, when `wanted` is one); the
    window, or None."""
    matches = wanted if callable(wanted) else (lambda title: wanted in title)
    subprocess.run([konfa, *arguments], cwd=cwd, timeout=120, capture_output=True)
    return wait_until(lambda: next((w for w in visible(pid) if matches(title_of(w))), None), seconds)


def escape_closes(pid, window, seconds=30):
    """Escape in the window; True once it has left the screen."""
    point_at(window)
    xdotool("key", "Escape")
    return wait_until(lambda: window not in visible(pid), seconds)


def client_box(window):
    """Where the window's inside lies on the screen (below the window manager's title): left, top, right,
    bottom."""
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=30).stdout
    values = {key.strip(): value.strip() for key, _, value in (line.partition(":") for line in info.splitlines())}
    left, top = int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])
    return left, top, left + int(values["Width"]), top + int(values["Height"])


def steady(take, seconds=60):
    """For pictures that settle: takes a value again and again until two running agree, and returns it."""
    values = []

    def twice():
        values.append(take())
        return values[-1] if values[-2:-1] == values[-1:] else None

    return wait_until(twice, seconds)


def text_pair_workspace(prefix):
    """A private folder for a script comparing two small text files: konfa's settings in it (as
    private_settings makes them), the folder `files` with a.txt and b.txt, which differ in their second line,
    and where konfa's standard error goes. Returns (work, settings file, files, log)."""
    work = tempfile.mkdtemp(prefix=prefix)
    print("files and pictures in " + work, flush=True)
    private_settings(work)
    settings = os.path.join(work, "config", "ondrix", "konfa", "user.reg")
    files = os.path.join(work, "files")
    os.makedirs(files)
    for name, text in (("a.txt", "one\ntwo\n"), ("b.txt", "one\nthree\n")):
        with open(os.path.join(files, name), "w") as f:
            f.write(text)
    return work, settings, files, os.path.join(work, "konfa.log")


def start_text_pair(konfa, files, log, scale):
    """Starts `konfa a.txt b.txt` in the folder, its standard error added to the log, and waits for its
    window, which is moved to the screen's top left (its inside within a title's height of it at device
    scale `scale`). Returns the program and the window (None when none opened)."""
    program = subprocess.Popen([konfa, "a.txt", "b.txt"], cwd=files, stderr=open(log, "a"))
    frame = wait_until(lambda: next((w for w in visible(program.pid)
                                     if not popup(w) and "b.txt" in title_of(w)), None), 120)
    if frame is not None:
        xdotool("windowmove", "--sync", frame, "0", "0")
        wait_until(lambda: client_box(frame)[1] < 60 * scale and client_box(frame)[0] < 20 * scale, 30)
    return program, frame


def window_or_exit(program, frame, window_manager):
    """Checks that the program opened its window; without one, the program and the window manager are
    ended and the script exits failed."""
    check(frame is not None, "konfa a.txt b.txt opens a window")
    if frame is None:
        program.kill()
        window_manager.kill()
        sys.exit(1)


def quit_with_ctrl_q(program, frame, seconds=120):
    """Ctrl+Q in the window; True once the program has ended."""
    point_at(frame)
    xdotool("key", "ctrl+q")
    return wait_until(lambda: program.poll() is not None, seconds)


def open_text_comparison(konfa, names, cwd, log, size=(1400, 900)):
    """Starts `konfa NAMES...` in the folder, its standard error to the log, and waits for the window whose
    title holds the last name; that window is put at the screen's top left in the size. Returns the program
    and the window (None when none opened)."""
    program = subprocess.Popen([konfa, *names], cwd=cwd, stderr=open(log, "w"))
    frame = wait_until(lambda: next((w for w in visible(program.pid)
                                     if names[-1] in xdotool("getwindowname", w)), None), 120)
    if frame is not None:
        xdotool("windowsize", frame, str(size[0]), str(size[1]))
        xdotool("windowmove", frame, "0", "0")
        wait_until(lambda: window_box(frame)[2] - window_box(frame)[0] >= size[0] - 100, 30)
    return program, frame


def first_path_field(image, frame, scale):
    """The text window's first path field on the screen: its middle row and right end. A column just left
    of the field's buttons, where no text of the path reaches, is looked down: the first tall run of
    near-white rows below the bars is the field; its right end is its last near-white column left of the
    window's middle. None when the picture shows another layout."""
    left, top, right, bottom = window_box(frame)
    pixels = image.load()
    middle = (left + right) // 2
    x = middle - 22 * scale - 3 * 18 * scale - 10 * scale
    run, row = 0, None
    for y in range(top + 40 * scale, min(bottom, top + 300 * scale)):
        if min(pixels[x, y][:3]) >= 248:
            run += 1
        elif run >= 12 * scale:
            row = y - run // 2
            break
        else:
            run = 0
    if row is None:
        return None
    end = middle
    while end > x and min(pixels[end, row][:3]) < 248:
        end -= 1
    # The field ends short of the gap between the sides.
    return (row, end) if middle - 60 * scale < end < middle - 10 * scale else None


def take_keyboard(window, seconds=10):
    """Whether keys sent now go to the window: it is pointed at and, where a window manager runs, asked to
    be the active window until it is. Keys sent while another window has the keyboard land there (a path
    typed into a panel instead of a file dialog changes the compared file), so callers send none then."""
    point_at(window)
    if "window id" not in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                                         text=True, timeout=30).stdout:
        return True
    if wait_until(lambda: xdotool("getactivewindow") == window, seconds):
        return True
    xdotool("windowactivate", window)
    if wait_until(lambda: xdotool("getactivewindow") == window, seconds):
        return True
    # As a user would: a click on the window's title bar, which holds no control of the program's.
    left, top, right, _ = window_box(window)
    if top >= 12:
        xdotool("mousemove", str((left + right) // 2), str(top - 6))
        xdotool("click", "1")
    return bool(wait_until(lambda: xdotool("getactivewindow") == window, seconds))


def answer_file_chooser(pid, chooser, path, attempts=4):
    """Types the path into the file dialog on the screen once it has the keyboard, and presses Return, again
    while the dialog stays (keys sent before its name field takes them are lost on a slow machine); True
    once it has gone."""
    for attempt in range(attempts):
        if attempt > 0 and chooser not in visible(pid):
            return True
        if not take_keyboard(chooser):
            continue
        xdotool("key", "ctrl+a")
        xdotool("type", "--delay", "15", path)
        xdotool("key", "Return")
        if wait_until(lambda: chooser not in visible(pid), 30):
            return True
    return False


def answer_dialog(pid, dialog, key, attempts=4):
    """Presses the key in the dialog once it has the keyboard, again while it stays (a key sent before the
    dialog takes the keyboard is lost on a slow machine); True once it has gone."""
    for attempt in range(attempts):
        if attempt > 0 and dialog not in visible(pid):
            return True
        if not take_keyboard(dialog):
            continue
        xdotool("key", key)
        if wait_until(lambda: dialog not in visible(pid), 30):
            return True
    return False


_last_read = {}


def read_when_written(path):
    """The file's bytes once it holds whole lines and has not changed since the last call for it (a poll of
    wait_until), else None: a file the program is still writing is not read half-way."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    previous = _last_read.get(path)
    _last_read[path] = data
    whole = data.endswith(b"\n") or data.endswith(b"\n\x00")  # a line end in UTF-8 or UTF-16 little-endian
    return data if data and whole and data == previous else None


def window_text(window, path):
    """The text tesseract reads in the window's picture, enlarged twice (the picture is written to path)."""
    subprocess.run(["import", "-window", window, "-resize", "200%", path], check=False, timeout=30)
    result = subprocess.run(["tesseract", path, "-", "--psm", "6"], capture_output=True, text=True, timeout=300,
                            env=dict(os.environ, OMP_THREAD_LIMIT="1"))
    return result.stdout if result.returncode == 0 else ""


def window_text_showing(window, path, wanted, seconds=60):
    """The text read in the window once it holds wanted (compared without white space, as tesseract may
    split or join words, nor of case), or the last text read when it never does: a window just mapped may not have drawn
    itself yet, and its picture then shows whatever lay below it."""
    texts = [""]

    def shows():
        texts[0] = window_text(window, path)
        return "".join(wanted.split()).lower() in "".join(texts[0].split()).lower()

    wait_until(shows, seconds)
    return texts[0]


def menu_keys(pid, window, menu_key, *keys):
    """Opens a menu by its key and, once the menu shows, presses the keys in it; true once it has closed
    again (keys sent before a menu shows go to the window instead)."""
    for _ in range(3):
        point_at(window)
        xdotool("key", menu_key)
        menus = wait_until(lambda: popups(pid), 30)
        if menus:
            xdotool("key", *keys)
            return wait_until(lambda: not set(menus) & visible(pid), 30) is True
    return False


def screenshot(path):
    """The whole screen, written to the path and read back as RGB."""
    from PIL import Image

    subprocess.run(["import", "-window", "root", path], check=True, timeout=30)
    return Image.open(path).convert("RGB")


def menu_boxes(image, scale):
    """The check boxes of a menu's enabled items in its picture (grey levels), top to bottom: (left, top,
    right, bottom, whether a mark is drawn inside). A box is a square outline of dark pixels at the menu's
    left edge, where no label reaches (a disabled item's is drawn too light to count); a check mark fills
    its inside with more dark pixels."""
    width, height = image.size
    pixels = image.load()
    dark = lambda x, y: pixels[x, y] < 110
    strip = min(width, 28 * scale)
    boxes = []
    y = 0
    while y < height:
        # A row holding one long dark run: the top edge of a box.
        x = 0
        run = None
        while x < strip:
            if dark(x, y):
                start = x
                while x < strip and dark(x, y):
                    x += 1
                if x - start >= 10 * scale:
                    run = (start, x - 1)
                    break
            x += 1
        if run is None:
            y += 1
            continue
        left, right = run
        side = right - left
        # The bottom edge: the same run about a side's length further down (the run leaves out the rounded
        # corners, so the box is taller than the run is long).
        bottom = next((b for b in range(min(height - 1, y + side * 8 // 5 + 2 * scale), y + side // 2, -1)
                       if sum(dark(x, b) for x in range(left, right + 1)) >= side * 0.7), None)
        if bottom is None:
            y += 1
            continue
        inset = 3 * scale
        inside = sum(dark(x, b) for x in range(left + inset, right - inset + 1)
                     for b in range(y + inset, bottom - inset + 1))
        boxes.append((left, y, right, bottom, inside >= 8 * scale * scale))
        y = bottom + 1
    return boxes


def _words(path):
    """The words tesseract reads in the picture, enlarged twice: (left, middle row, text) in the picture's
    own pixels."""
    enlarged = path + ".large.png"
    subprocess.run(["convert", path, "-resize", "200%", enlarged], check=False, timeout=30)
    result = subprocess.run(["tesseract", enlarged, "-", "--psm", "6", "tsv"], capture_output=True, text=True,
                            timeout=300, env=dict(os.environ, OMP_THREAD_LIMIT="1"))
    words = []
    for line in result.stdout.splitlines()[1:]:
        fields = line.split("\t")
        if len(fields) == 12 and fields[11].strip() and float(fields[10]) > 0:
            left, top, _, height = (int(value) for value in fields[6:10])
            words.append((left / 2, (top + height / 2) / 2, fields[11].strip()))
    return words


def menu_check_marks(window, path, scale):
    """The enabled check items of the menu on the screen as its picture shows them, top to bottom: (label,
    checked), the label in small letters without spaces or signs (tesseract reads the words beside each
    box)."""
    from PIL import Image

    if subprocess.run(["import", "-window", window, path], capture_output=True, timeout=30).returncode != 0:
        return []
    boxes = menu_boxes(Image.open(path).convert("L"), scale)
    words = _words(path) if boxes else []
    items = []
    for left, top, right, bottom, checked in boxes:
        beside = sorted((x, text) for x, y, text in words if top <= y <= bottom and x > right)
        label = "".join(c for c in "".join(text for _, text in beside).lower() if c.isalnum())
        items.append((label, checked))
    return items


def utf16(text):
    return text.encode("utf-16-le")


def _setting_at(data, name):
    """Where the value of the named setting begins in one of konfa's archives (an options file, a saved
    comparison): after its name, stored as version 1, a 64-bit length and UTF-16."""
    key = struct.pack("<QQ", 1, len(name)) + utf16(name)
    return data.index(key) + len(key)


def replace_string_setting(data, name, value):
    """The archive with the string setting's stored value replaced (version, 64-bit length, UTF-16)."""
    at = _setting_at(data, name)
    _, length = struct.unpack_from("<QQ", data, at)
    end = at + 16 + 2 * length
    return data[:at] + struct.pack("<QQ", 1, len(value)) + utf16(value) + data[end:]


def replace_long_setting(data, name, value):
    at = _setting_at(data, name)
    return data[:at] + struct.pack("<Q", value) + data[at + 8:]


def string_setting(data, name):
    at = _setting_at(data, name)
    _, length = struct.unpack_from("<QQ", data, at)
    return data[at + 16:at + 16 + 2 * length].decode("utf-16-le")


def long_setting(data, name):
    return struct.unpack_from("<Q", data, _setting_at(data, name))[0]


def accent_pixels(image, box, rows):
    """Pixels in the toolkit's accent colour (a selection, the border of the field that has the keys) in the
    top rows of the box, every second column."""
    left, top, right, bottom = box
    pixels = image.load()
    count = 0
    for y in range(top, min(top + rows, bottom, image.height)):
        for x in range(left, min(right, image.width), 2):
            r, g, b = pixels[x, y]
            if abs(r - 53) < 30 and abs(g - 132) < 30 and abs(b - 228) < 30:
                count += 1
    return count


def coloured_rows(image, box):
    """Rows of the box holding a run of clearly coloured (not grey) pixels: the change highlights."""
    rows = 0
    left, top, right, bottom = box
    pixels = image.load()
    for y in range(top, min(bottom, image.size[1])):
        run = 0
        for x in range(left, min(right, image.size[0])):
            r, g, b = pixels[x, y]
            if max(r, g, b) - min(r, g, b) >= 20 and max(r, g, b) > 150:
                run += 1
                if run > 12:
                    rows += 1
                    break
            else:
                run = 0
    return rows


def longest_run(pixels, y, left, right, colour, slack):
    """The most pixels in a row of one pixel line within slack of the colour. A selected name's highlight
    is wider than any file icon in front of it, whose picture may share the desktop's accent colour."""
    best = run = 0
    for x in range(left, right):
        if all(abs(a - b) <= slack for a, b in zip(pixels[x, y], colour)):
            run += 1
            best = max(best, run)
        else:
            run = 0
    return best


# The default state backgrounds of folder rows as the screen shows them.
FOLDER_STATES = {"changed": (0xDA, 0xCD, 0xE6), "inserted": (0xD1, 0xE8, 0xCF), "removed": (0xF3, 0xE6, 0xD8)}


def state_runs(image, x, top, bottom):
    """The runs of a folder row state's colour down the pixel column at x: [state, first y, end y] each."""
    pixels = image.load()
    runs = []
    for y in range(max(top, 0), min(bottom, image.height)):
        colour = pixels[x, y]
        state = next((name for name, wanted in FOLDER_STATES.items()
                      if all(abs(a - b) <= 6 for a, b in zip(colour, wanted))), None)
        if state and runs and runs[-1][0] == state and runs[-1][2] == y:
            runs[-1][2] = y + 1
        elif state:
            runs.append([state, y, y + 1])
    return runs


def state_run_counts(image, x, top, bottom):
    """Per folder row state, how many runs of its colour the pixel column at x crosses."""
    found = {state: 0 for state in FOLDER_STATES}
    for state, _, _ in state_runs(image, x, top, bottom):
        found[state] += 1
    return found


def folder_rows(image, x, top, bottom):
    """The coloured folder rows down the pixel column at x, top to bottom, as (state, first y, end y): a run
    is as many rows as the shortest run is tall (some row always stands alone)."""
    runs = state_runs(image, x, top, bottom)
    if not runs:
        return []
    height = min(end - start for _, start, end in runs)
    rows = []
    for state, start, end in runs:
        for i in range(max(1, round((end - start) / height))):
            rows.append((state, start + i * height, start + (i + 1) * height))
    return rows


def state_rows(image, x, top, bottom):
    """The coloured folder rows down the pixel column at x, as (first y, end y)."""
    return [(start, end) for _, start, end in folder_rows(image, x, top, bottom)]
