#!/usr/bin/python3
# Runs scripts/check-setting-ids over the source tree (which must pass) and over small trees made here
# that number a setting a second time, which it must refuse.
import os
import shutil
import subprocess
import sys
import tempfile

root = os.path.abspath(sys.argv[1])
checker = os.path.join(root, "scripts", "check-setting-ids")
tables = ["IntegerSettingsTable.h", "StringSettingsTable.h", "FloatingPointSettingsTable.h"]
failures = []


def run(tree):
    return subprocess.run(["/usr/bin/python3", checker, tree], capture_output=True, text=True)


def expect(name, tree, refused, message=None):
    result = run(tree)
    if (result.returncode != 0) != refused or (message and message not in result.stderr):
        failures.append(f"{name}: exit {result.returncode}\n{result.stdout}{result.stderr}")


expect("source tree", root, refused=False)

cases = [
    # (name, file, text, refused, message)
    ("local copy of an integer id", "ui/View.cpp", "constexpr int kWrapText = 213;\n", True, "ui/View.cpp:1"),
    ("copy named with Setting", "app/A.cpp", "namespace {\nconstexpr int kWrapTextSetting = 213;\n}\n", True,
     "app/A.cpp:2"),
    ("enumerator copy of a string id", "vfs/S.h", "enum Ids : int {\n    kP4Path = 215,\n};\n", True, "vfs/S.h:2"),
    ("copy of a floating-point id", "engine/E.h", "inline constexpr int NumericTolerance = 13;\n", True,
     "engine/E.h:1"),
    ("copy in another letter case", "reports/R.cpp", "void F() {\n    constexpr int kHideCrLf = 25;\n}\n", True,
     "reports/R.cpp:2"),
    ("same name, another number", "ui/Other.cpp", "constexpr int kWrapText = 7;\n", False, None),
    ("unrelated constant", "ui/Sizes.cpp", "constexpr int kIconSide = 16;\n", False, None),
]
for name, path, text, refused, message in cases:
    with tempfile.TemporaryDirectory() as tree:
        os.makedirs(os.path.join(tree, "engine"))
        for table in tables:
            shutil.copy(os.path.join(root, "engine", table), os.path.join(tree, "engine", table))
        os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
        with open(os.path.join(tree, path), "w") as f:
            f.write(text)
        expect(name, tree, refused, message)

# A table that gives one index twice, or one name in two tables, is refused too.
for name, table, row, message in [
    ("index given twice", "IntegerSettingsTable.h", "INTEGER_SETTING(213, WrapTextAgain, Value(0), 0)\n",
     "index 213"),
    ("name in two tables", "StringSettingsTable.h", "STRING_SETTING(300, WrapText, Empty(), 0)\n",
     "WrapText is in more than one row"),
]:
    with tempfile.TemporaryDirectory() as tree:
        os.makedirs(os.path.join(tree, "engine"))
        for t in tables:
            shutil.copy(os.path.join(root, "engine", t), os.path.join(tree, "engine", t))
        with open(os.path.join(tree, "engine", table), "a") as f:
            f.write(row)
        expect(name, tree, True, message)

for failure in failures:
    print(failure, file=sys.stderr)
sys.exit(1 if failures else 0)
