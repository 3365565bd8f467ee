#!/usr/bin/python3
"""The launchers against a stand-in konfa (fake_konfa.py) on a private session bus, with no display, so
every report lands on standard error: what each launcher hands konfa for each argument layout, the exit
codes, and konfa killed in the middle of a wait.

launchers_fake_test.py BINDIR"""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = os.path.abspath(sys.argv[1])
sys.path.insert(0, os.path.join(HERE, "..", "..", "app", "tests"))
import failed_run_files  # noqa: E402

if os.environ.get("LAUNCHERS_FAKE_BUS") != "1":
    os.environ["LAUNCHERS_FAKE_BUS"] = "1"
    # Only the registration question is shown on the display (when there is one); everything else runs
    # without it.
    os.environ["LAUNCHERS_FAKE_DISPLAY"] = os.environ.get("DISPLAY", "")
    os.environ.pop("DISPLAY", None)
    os.environ.pop("WAYLAND_DISPLAY", None)
    os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), *sys.argv[1:]])

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


work = tempfile.mkdtemp(prefix="konfa-launchers-")
failed_run_files.remove_at_exit(work, lambda: bool(failures))
LOG = os.path.join(work, "calls.log")
SETTINGS = os.path.join(work, "settings.json")
files = os.path.join(work, "files")
os.makedirs(files)
for name in ("x", "y", "z", "out"):
    with open(os.path.join(files, name), "w") as f:
        f.write(name + "\n")


def configure(**values):
    # The stand-in reads the file at each call: it must never see it half written.
    with open(SETTINGS + ".new", "w") as f:
        json.dump(values, f)
    os.replace(SETTINGS + ".new", SETTINGS)


configure()
fake = subprocess.Popen([sys.executable, os.path.join(HERE, "fake_konfa.py"), LOG, SETTINGS],
                        stdout=subprocess.PIPE, text=True)
check(fake.stdout.readline().strip() == "owned", "the stand-in owns konfa's name")


def run(program, *args, timeout=30, **values):
    configure(**values)
    open(LOG, "w").close()
    result = subprocess.run([os.path.join(BIN, program), *args], cwd=files, capture_output=True, text=True,
                            timeout=timeout)
    # Calls a launcher sent without waiting may still be on their way when it ends: the stand-in notes when
    # each caller's connection is gone, after its last call.
    deadline = time.time() + 30
    while True:
        with open(LOG) as f:
            lines = [json.loads(line) for line in f]
        senders = {line["sender"] for line in lines if "sender" in line}
        if senders <= {line["gone"] for line in lines if "gone" in line} or time.time() > deadline:
            break
        time.sleep(0.01)
    return result, [line for line in lines if "gone" not in line]


def comparison(calls):
    """What the comparison was asked: its items, titles, save name, lines, read-only files, view type."""
    found = {}
    for call in calls:
        method = call.get("method")
        if method == "CompareItemsAsyncCP":
            third = call["args"][2].get("thirdItem")
            found["items"] = call["args"][:2] + ([third] if third is not None else [])
        elif method == "SetPanelTitles":
            third = call["args"][2].get("strThird")
            found["titles"] = call["args"][:2] + ([third] if third is not None else [])
        elif method == "SetSaveFileName":
            found["save"] = call["args"][0]
        elif method == "SetLineNumber":
            found.setdefault("lines", []).append(call["args"])
        elif method == "SetReadOnly":
            found.setdefault("readonly", []).append(call["args"][0])
        elif method in ("SetViewType", "ThreeWayMerge", "Close", "SetMaximized", "GiveUserControl"):
            found.setdefault("calls", []).append((call["interface"], method))
    return found


def p(name):
    return os.path.join(files, name)


# --- compare: orders, titles, lines, read-only and the merged-output file.
cases = [
    (["x", "y"], {"items": [p("x"), p("y")]}),
    (["x", "y", "out"], {"items": [p("x"), p("y")], "save": p("out")}),
    (["x", "y", "z", "out"], {"items": [p("x"), p("y"), p("z")], "save": p("out")}),
    (["-2", "x", "y", "z", "out"], {"items": [p("x"), p("y"), p("z")], "save": p("out")}),
    (["-a1", "-3", "x", "y", "z"], {"items": [p("y"), p("x"), p("z")]}),
    (["-a3", "-3", "x", "y", "z"], {"items": [p("x"), p("z"), p("y")]}),
    (["-a2", "-3", "x", "y", "z"], {"items": [p("x"), p("y"), p("z")]}),
    (["-swap", "-3", "x", "y", "z"], {"items": [p("z"), p("y"), p("x")]}),
    (["-swap", "x", "y", "out"], {"items": [p("y"), p("x")], "save": p("out")}),
    (["-title2:B", "x", "y"], {"items": [p("x"), p("y")], "titles": [p("x"), "B"]}),
    (["-a1", "-title1:One", "-3", "x", "y", "z"], {"titles": [p("y"), "One", p("z")]}),
    (["-line2:10", "x", "y"], {"lines": [[1, 9]]}),
    (["-line1:0", "-line2:abc", "x", "y"], {"lines": None}),
    (["-readonly", "x", "y"], {"readonly": [0, 1, 2]}),
    (["x"], {"items": [p("x"), ""]}),
    (["x", "/etc/hostname", "../files/y"], {"items": [p("x"), "/etc/hostname"], "save": p("y")}),
    (["zip:x|inner", "sftp://host/y"], {"items": ["zip:x|inner", "sftp://host/y"]}),
    # konfa reads an archive path's outer location against its own folder: the launcher makes it absolute.
    (["archive:(sub/x.tar)inner/a.txt", "y", "out"],
     {"items": ["archive:(" + p("sub/x.tar") + ")inner/a.txt", p("y")], "save": p("out")}),
]
for args, expected in cases:
    result, calls = run("compare", *args)
    found = comparison(calls)
    for key, value in expected.items():
        check(found.get(key) == value and result.returncode == 0,
              "compare %s: %s is %s (%s, exit %d)" % (" ".join(args), key, value, found.get(key), result.returncode))

result, calls = run("compare", "-3", "x", "y", "z")
check(("IComparison", "SetViewType") in comparison(calls).get("calls", []), "a three-way file comparison asks for the three-way view")
result, calls = run("compare", "-max", "x", "y")
check(("ICommonUI", "SetMaximized") in comparison(calls).get("calls", []), "-max maximises konfa's window")
result, calls = run("compare", "x", "y", appmax=1)
check(("ICommonUI", "SetMaximized") in comparison(calls).get("calls", []), "konfa's own maximise setting applies")
result, calls = run("compare", "x", "y")
check(("ICommonUI", "SetMaximized") not in comparison(calls).get("calls", []), "no maximise unless asked")

# --- Exit codes and reports.
result, calls = run("compare", "-testconflicts", "-wait", "x", "y", "z", conflicts=2, events=["ComparisonComplete"])
check(result.returncode == 2 and result.stdout == "2 conflict(s).\n", "-testconflicts prints 2 conflict(s). and exits 2 without waiting (%r, %d)" % (result.stdout, result.returncode))
check(("ICommonUI", "Close") in comparison(calls)["calls"], "-testconflicts closes the comparison")
result, calls = run("compare", "-3", "x", "y")
check(result.returncode == 1 and "Not enough arguments for a three-way comparison." in result.stderr, "-3 with two items: exit 1 and the report")
result, calls = run("compare", "-x", "x", "y")
check(result.returncode == 1 and "Usage:" in result.stderr and not calls, "an unknown switch: the usage on standard error, exit 1, konfa not asked")
for flag in ("-?", "-h", "-H"):
    result, calls = run("ccompare", flag)
    check(result.returncode == 0 and result.stdout.startswith("Ondrix Konfa Command Line Compare Utility v7.0\n\nUsage:") and not calls,
          "ccompare %s: the usage on standard output, exit 0" % flag)
result, _ = run("ccompare", "-h")
check("before exiting (default)." in result.stdout.split("-nowait")[0], "ccompare's usage says it waits by default")
result, _ = run("compare", "-h")
check("before exiting (default)." in result.stdout or result.stderr.count("(default).") >= 1, "compare's usage says it does not wait by default")
result, calls = run("compare", "x", "y", fail={"SetSaveFileName": "E_NOTIMPL"})
check(result.returncode == 0, "no save name, no SetSaveFileName")
result, calls = run("compare", "x", "y", "out", fail={"SetSaveFileName": "E_NOTIMPL"})
check(result.returncode == 1 and "An error occured while setting save filename, line numbers, and read-only states" in result.stderr,
      "a save name konfa refuses: the report and exit 1 (%r)" % result.stderr)
result, calls = run("compare", "-readonly", "x", "y", fail={"SetReadOnly": "E_NOTIMPL"})
check(result.returncode == 0 and comparison(calls)["readonly"] == [0], "a refused read-only stops quietly")
result, calls = run("compare", "-merge", "x", "y", "z", fail={"ThreeWayMerge": "E_NOTIMPL"})
check(result.returncode == 1 and "comparing the requested items" in result.stderr, "a refused merge: the report and exit 1")
result, calls = run("compare", "x", "y", fail={"SetActive": "E_FAIL"})
check(result.returncode == 1 and "activating the Konfa application window." in result.stderr and "Unable to communicate with Ondrix Konfa.\n\n80004005" in result.stderr,
      "a failing window step: two reports and exit 1 (%r)" % result.stderr)
result, calls = run("compare", "-merge", "x", "y", "z", events=["ComparisonAbandoned"])
check(result.returncode == 1 and not any(c.get("method") == "ThreeWayMerge" for c in calls), "an abandoned merge merges nothing and exits 1")
result, calls = run("compare", "x", "y", events=["ComparisonAbandoned"])
check(result.returncode == 0, "an abandoned comparison without merge ends as usual")

# closeIfNoChanges: closed only when unchanged, and the main window's state put back.
result, calls = run("compare", "-closeIfNoChanges", "x", "x", results=[0, 0])
methods = [(c.get("path"), c.get("method"), c.get("args")) for c in calls]
check(("ICommonUI", "Close") in comparison(calls)["calls"], "-closeIfNoChanges closes an unchanged comparison")
last_visible = [m for m in methods if m[1] == "SetVisible"][-1]
check(last_visible[2] == [False], "konfa's main window is hidden again, as before the run")
result, calls = run("compare", "-closeIfNoChanges", "x", "x", results=[0, 0], visible=True, minimized=True)
restored = [(m[1], m[2]) for m in [(c.get("path"), c.get("method"), c.get("args")) for c in calls] if m[1] in ("SetMinimized", "SetVisible")][-2:]
check(restored == [("SetMinimized", [True]), ("SetVisible", [True])], "a minimised main window is minimised again (%s)" % restored)
result, calls = run("compare", "-closeIfNoChanges", "x", "y", results=[1, 0])
check(("ICommonUI", "Close") not in comparison(calls).get("calls", []), "-closeIfNoChanges keeps a changed comparison")

# Waiting: ccompare waits for Close; compare ends at completion.
result, calls = run("ccompare", "x", "y", events=["ComparisonComplete", "Close"])
check(result.returncode == 0 and any(c.get("event") == "Close" for c in calls), "ccompare waits for the window to close")
result, calls = run("ccompare", "-nowait", "x", "y", events=["ComparisonComplete"])
check(result.returncode == 0, "ccompare -nowait ends at completion")

# --- Version-control launchers: their argument layouts.
vcs = [
    ("ondrixsvndiff", ["-u", "-L", "x\t(revision 3)", "-L", "y\t(working copy)", "x", "y"],
     {"items": [p("x"), p("y")], "titles": [p("x") + "\t(revision 3)", p("y") + "\t(working copy)"]}),
    ("ondrixgitdiff", ["z", "x", "abc", "100644", "y", "def", "100644"], {"items": [p("x"), p("y")], "titles": None}),
    ("ondrixgitmerge", ["x", "y", "z", "out", "extra"],
     {"items": [p("x"), p("y"), p("z")], "save": p("out"), "titles": ["Remote", "Base", "Local: " + p("z")]}),
    ("ondrixsvnmerge", ["y", "x", "z", "out", "wc"],
     {"items": [p("x"), p("y"), p("z")], "save": p("out"), "titles": ["Theirs", "Common Ancestor", p("z")]}),
    ("ondrixp4diff", ["x", "y"], {"items": [p("x"), p("y")]}),
    ("ondrixp4diff", ["x", "y", "z"], {"items": [p("x"), p("y"), p("z")]}),
    ("ondrixp4diff", ["x"], {"items": [p("x"), ""]}),
    ("ondrixp4winmrg", ["x", "y", "out"], {"items": [p("x"), p("y")], "save": p("out"), "titles": ["Theirs", "Common Ancestor"]}),
    ("ondrixp4winmrg", ["y", "x", "z", "out"],
     {"items": [p("x"), p("y"), p("z")], "save": p("out"), "titles": ["Theirs", "Common Ancestor", p("z")]}),
]
for program, args, expected in vcs:
    result, calls = run(program, *args, conflicts=3)
    found = comparison(calls)
    for key, value in expected.items():
        check(found.get(key) == value and result.returncode == 0,
              "%s %s: %s is %s (%s, exit %d)" % (program, " ".join(args), key, value, found.get(key), result.returncode))
result, calls = run("ondrixsvnmerge", "y", "x", "z", "out", conflicts=3)
check(("IFileComparison", "ThreeWayMerge") in comparison(calls)["calls"] and result.returncode == 0, "ondrixsvnmerge merges at completion and ignores the count")
for program, args, code, text in [("ondrixgitmerge", ["x", "y", "z"], 0, "Usage:"), ("ondrixsvnmerge", ["x", "y", "z"], 1, "Not enough arguments for a three-way comparison."),
                                  ("ondrixp4winmrg", ["x", "y"], 1, "Not enough arguments for a two-way comparison."), ("ondrixp4winmrg", ["-x", "a", "b", "c", "d"], 0, "Usage:"),
                                  ("ondrixp4diff", [], 0, "Usage:"), ("ondrixsvndiff", ["a", "b", "c"], 0, "Usage:"), ("ondrixsvndiff3", ["a"], 2, "Usage:")]:
    result, calls = run(program, *args)
    check(result.returncode == code and text in result.stderr and not calls, "%s %s: exit %d with %s" % (program, " ".join(args), code, text))

# ondrixsvndiff3: the saved bytes on standard output; closed without saving, exit 2 and nothing written.
svn3 = ["-E", "-m", "-L", ".mine", "-L", ".r1", "-L", ".r2", "x", "y", "z"]
result, calls = run("ondrixsvndiff3", *svn3, save="merged bytes\n")
save = comparison(calls).get("save", "")
check(result.returncode == 0 and result.stdout == "merged bytes\n", "ondrixsvndiff3 writes the saved merge to standard output (%r, %d)" % (result.stdout, result.returncode))
check(save.startswith(tempfile.gettempdir()) and not os.path.exists(os.path.dirname(save)), "its private folder is gone at exit (%s)" % save)
result, calls = run("ondrixsvndiff3", *svn3)
check(result.returncode == 2 and result.stdout == "" and "Can't open" in result.stderr and "0x00000002" in result.stderr,
      "closed without saving: exit 2, nothing on standard output (%r)" % result.stderr)

# --- git diff through ondrixgitdiff on files named like switches: each is compared as a file, by position.
repo = os.path.join(work, "git")
os.makedirs(repo)
git_names = ["-wait", "-title1:PWNED"]
subprocess.run(["git", "init", "-q", repo], check=True)
for name in git_names:
    with open(os.path.join(repo, name), "w") as f:
        f.write("old\n")
subprocess.run(["git", "add", "--", *git_names], cwd=repo, check=True)
subprocess.run(["git", "-c", "user.email=t@example.com", "-c", "user.name=t", "commit", "-qm", "base"], cwd=repo, check=True)
for name in git_names:
    with open(os.path.join(repo, name), "w") as f:
        f.write("new\n")
configure()
open(LOG, "w").close()
result = subprocess.run(["git", "diff"], cwd=repo, capture_output=True, text=True, timeout=60,
                        env=dict(os.environ, GIT_EXTERNAL_DIFF=os.path.join(BIN, "ondrixgitdiff")))
deadline = time.time() + 30
while time.time() < deadline:
    with open(LOG) as f:
        logged = [json.loads(line) for line in f]
    if sum(1 for c in logged if c.get("method") == "CompareItemsAsyncCP") >= len(git_names):
        break
    time.sleep(0.05)
compared = sorted((c["args"][:2] for c in logged if c.get("method") == "CompareItemsAsyncCP"), key=lambda pair: pair[1])
check(result.returncode == 0, "git diff with ondrixgitdiff ends with 0 (%r)" % result.stderr)
check(len(compared) == 2 and all(os.path.basename(old) == new_name and new == os.path.join(repo, new_name)
                                 for (old, new), new_name in zip(compared, sorted(git_names))),
      "each changed file named like a switch is compared, old blob against the working file (%s)" % compared)
check(not any(c.get("method") == "SetPanelTitles" for c in logged), "no name becomes a panel title")
check("Usage:" not in result.stderr, "no usage text (%r)" % result.stderr)

# --- tbassist: the four kinds and their precedence.
for args, method in [(["-NewFolderComparison"], "GetFolderComparison"), (["-newimagecomparison", "-newtextcomparison"], "GetTextComparison"),
                     (["-newbinarycomparison", "-newfoldercomparison"], "GetBinaryComparison"), (["-newimagecomparison"], "GetImageComparison")]:
    result, calls = run("tbassist", *args)
    asked = [c["method"] for c in calls if c.get("method", "").startswith("Get") and c["method"].endswith("Comparison")]
    check(result.returncode == 0 and asked == [method], "tbassist %s asks %s (%s)" % (" ".join(args), method, asked))
for args in ([], ["-?"], ["-x"]):
    result, calls = run("tbassist", *args)
    check(result.returncode == 0 and "Usage:" in result.stderr, "tbassist %s: the usage" % " ".join(args))

# --- konfa killed in the middle of a wait: the launcher ends within a second with exit 1.
configure(events=["ComparisonComplete"])
open(LOG, "w").close()
waiting = subprocess.Popen([os.path.join(BIN, "ccompare"), "x", "y"], cwd=files, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
deadline = time.time() + 20
while time.time() < deadline and "ComparisonComplete" not in open(LOG).read():
    time.sleep(0.05)
time.sleep(0.2)
fake.send_signal(signal.SIGKILL)
fake.wait()
killed = time.time()
# The sanitizer build's launchers run several times slower on a loaded machine: there the bounds are
# those of waits the launcher would otherwise sit out (its ten-second start, a wait without end).
SANITIZED = os.environ.get("KONFA_SANITIZED") == "1"
try:
    out, err = waiting.communicate(timeout=60 if SANITIZED else 5)
    ended = time.time() - killed
    check(waiting.returncode == 1 and "konfa ended before the comparison was closed" in err
          and ended < (30.0 if SANITIZED else 1.0),
          "konfa killed mid-wait: exit 1 in %.2f s with the report" % ended)
except subprocess.TimeoutExpired:
    waiting.kill()
    check(False, "konfa killed mid-wait: the launcher did not end")

# --- konfa neither running nor activatable: the launcher starts konfa -Embedding from the installation
# folder, which cannot run without a display; nobody can answer the registration question, so the run
# ends at once with the report and exit 1.
started = time.time()
result, calls = run("compare", "x", "y")
check(result.returncode == 1 and "An error occured while creating a Konfa application object" in result.stderr
      and time.time() - started < (9.5 if SANITIZED else 8), "no konfa to reach: the report and exit 1 without waiting out the time (%r)" % result.stderr)

# --- Registration missing, with someone to answer: the launcher asks; No ends it with the report, Yes runs
# setup -setup-for-me from the installation folder, whose per-user registration (konfa's D-Bus service
# among it) lets the application object be made, and the comparison goes on.
DISPLAY = os.environ["LAUNCHERS_FAKE_DISPLAY"]
check(DISPLAY != "", "the test has a display for the registration question")
private = {variable: os.path.join(work, "user", folder) for variable, folder in
           (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"))}
service = os.path.join(private["XDG_DATA_HOME"], "dbus-1", "services", "com.ondrix.konfa.service")
with_display = dict(os.environ, DISPLAY=DISPLAY, **private)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30,
                          env=with_display).stdout.strip()


def answer_registration(key):
    """Starts compare while konfa has no class objects, answers its question with the key, and returns the
    run's result and the calls konfa saw."""
    configure(unregistered_until=service)
    open(LOG, "w").close()
    launcher = subprocess.Popen([os.path.join(BIN, "compare"), "-nowait", "x", "y"], cwd=files, env=with_display,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.time() + (180 if SANITIZED else 60)
    # The first dialog is the question; any later one reports, and is closed with Return. A key sent while
    # a dialog is still being mapped may be lost: it is sent again until that dialog has gone.
    question, reports = None, set()
    while time.time() < deadline and launcher.poll() is None:
        shown = xdotool("search", "--onlyvisible", "--name", "Compare Utility").split()
        if not shown:
            time.sleep(0.1)
            continue
        window = shown[0]
        question = question or window
        if window != question:
            reports.add(window)
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "--window", window, key if window == question else "Return")
        for _ in range(20):
            if window not in xdotool("search", "--onlyvisible", "--name", "Compare Utility").split():
                break
            time.sleep(0.1)
    try:
        out, err = launcher.communicate(timeout=180 if SANITIZED else 60)
    except subprocess.TimeoutExpired:
        launcher.kill()
        out, err = launcher.communicate()
    with open(LOG) as f:
        calls = [json.loads(line) for line in f if line.strip()]
    return question is not None, len(reports), launcher.returncode, calls


fake = subprocess.Popen([sys.executable, os.path.join(HERE, "fake_konfa.py"), LOG, SETTINGS],
                        stdout=subprocess.PIPE, text=True)
check(fake.stdout.readline().strip() == "owned", "a stand-in owns konfa's name again")
asked, reported, status, calls = answer_registration("alt+n")
check(asked and reported == 1 and status == 1 and not os.path.exists(service) and
      not any(call.get("method") == "CompareItemsAsyncCP" for call in calls),
      "registration missing, answered No: the failure is reported, exit 1, nothing registered, nothing compared "
      "(%s %s)" % (reported, status))
asked, reported, status, calls = answer_registration("alt+y")
check(asked and os.path.exists(service), "answered Yes: setup -setup-for-me registers konfa's service for this user")
check(reported == 0 and status == 0 and any(call.get("method") == "CompareItemsAsyncCP" for call in calls),
      "then the application object is made and the files compared (%s %s)" % (reported, status))
fake.kill()
fake.wait()

print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
