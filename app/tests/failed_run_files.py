"""What becomes of a script's work folders when it ends: they go, whatever the outcome, so that /tmp keeps
nothing a test made. A failed run (a failed check, or an exception that ended the script) first copies them,
with their pictures of the screen and logs, into the folder KONFA_FAILED_TEST_FILES names (the build tree's
failed-test-files/TEST, given to every test ctest runs) and says where. Run by hand, without that variable, a
failed run keeps its folders where they are and says so.

The window scripts import it from app/tests (konfa_desktop registers the folders tempfile.mkdtemp makes)."""

import atexit
import os
import shutil
import sys

_folders = []
_failed = []
_ended_by_exception = []


def remove_at_exit(path, failed):
    """The folder goes when the script ends; failed() says then whether the run failed."""
    if not _folders:
        atexit.register(_end)
    _folders.append(path)
    _failed.append(failed)


def _note_exception(kind, value, trace):
    _ended_by_exception.append(kind)
    _previous_hook(kind, value, trace)


_previous_hook = sys.excepthook
sys.excepthook = _note_exception


def _removable(path):
    """Folders a script left without rights (unreadable-folder cases) are given them back."""
    for top, folders, _ in os.walk(path):
        for name in folders:
            folder = os.path.join(top, name)
            if not os.path.islink(folder):
                try:
                    os.chmod(folder, os.stat(folder).st_mode | 0o700)
                except OSError:
                    pass


def _end():
    failed = bool(_ended_by_exception) or any(f() for f in _failed)
    target = os.environ.get("KONFA_FAILED_TEST_FILES")
    for path in dict.fromkeys(_folders):
        if not os.path.isdir(path):
            continue
        if failed and not target:
            print("the failed run's files stay in " + path, flush=True)
            continue
        if failed:
            _removable(path)
            copy = os.path.join(target, os.path.basename(path.rstrip("/")))
            try:
                shutil.copytree(path, copy, symlinks=True, dirs_exist_ok=True)
            except (shutil.Error, OSError) as e:
                print("some of the failed run's files could not be copied: %s" % e, flush=True)
            print("the failed run's files from %s are copied to %s" % (path, copy), flush=True)
        _removable(path)
        shutil.rmtree(path, ignore_errors=True)
