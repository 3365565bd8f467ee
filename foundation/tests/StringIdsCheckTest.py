#!/usr/bin/python3
# Runs scripts/check-string-ids over the source tree (which must pass) and over small trees made here
# that write a string id by number outside foundation/StringIds.h, which it must refuse.
import os
import shutil
import subprocess
import sys
import tempfile

root = os.path.abspath(sys.argv[1])
checker = os.path.join(root, "scripts", "check-string-ids")
failures = []


def run(tree):
    return subprocess.run(["/usr/bin/python3", checker, tree], capture_output=True, text=True)


def expect(name, tree, refused, message=None):
    result = run(tree)
    if (result.returncode != 0) != refused or (message and message not in result.stderr):
        failures.append(f"{name}: exit {result.returncode}\n{result.stdout}{result.stderr}")


def make_tree(tree, header=None):
    os.makedirs(os.path.join(tree, "foundation"))
    if header is None:
        shutil.copy(os.path.join(root, "foundation", "StringIds.h"), os.path.join(tree, "foundation", "StringIds.h"))
    else:
        with open(os.path.join(tree, "foundation", "StringIds.h"), "w") as f:
            f.write(header)


expect("source tree", root, refused=False)

cases = [
    # (name, file, text, refused, message)
    ("number passed to Text", "ui/View.cpp", 'void F() {\n    Show(Text(625, u"Search text not found"));\n}\n',
     True, "ui/View.cpp:2: string id 625 is written by number; use stringid::kSearchTextNotFound"),
    ("number in a ternary", "documents/D.cpp",
     "auto t = base::MessageFormatter(n == 1 ? 726 : 727).Arg(n).Str();\n", True, "documents/D.cpp:1: string id 727"),
    ("number passed to LoadResourceString", "folderscan/R.cpp", "return base::LoadResourceString(730);\n", True,
     "string id 730"),
    ("number without a name yet", "app/A.cpp", "auto t = MessageText(99999);\n", True,
     "use a name for it in foundation/StringIds.h"),
    ("IDS_ enumerator", "vfs/M.h", "enum : uint32_t {\n    IDS_VFS_OPEN_FAILED = 338,\n};\n", True,
     "vfs/M.h:2: IDS_VFS_OPEN_FAILED = 338"),
    ("local constant looked up by name", "reports/W.cpp",
     "namespace {\nconstexpr uint32_t kOpenFailed = 338;\n}\nauto t = base::MessageFormatter(kOpenFailed).Str();\n",
     True, "reports/W.cpp:2: kOpenFailed = 338"),
    ("local constant in a ternary", "ui/L.cpp",
     "constexpr uint32_t kOne = 305;\nconstexpr uint32_t kMany = 308;\nauto t = MessageFormatter(n == 1 ? kOne : kMany);\n",
     True, "ui/L.cpp:2: kMany = 308"),
    ("name from the header", "ui/Good.cpp",
     'auto t = Text(stringid::kSearchTextNotFound, u"Search text not found");\n', False, None),
    ("constant passed after the id", "documents/B.cpp",
     "constexpr size_t kUrlLength = 90;\nauto t = MessageFormatter(stringid::kEllipsis).Arg(Cut(u, kUrlLength));\n",
     False, None),
    ("unrelated number in a call", "ui/Sizes.cpp", "auto s = ScaleSize(320);\nconstexpr int kIconSide = 16;\n", False,
     None),
    ("tests make up their own tables", "ui/tests/T.cpp", "auto t = Text(625, u\"x\");\n", False, None),
]
for name, path, text, refused, message in cases:
    with tempfile.TemporaryDirectory() as tree:
        make_tree(tree)
        os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
        with open(os.path.join(tree, path), "w") as f:
            f.write(text)
        expect(name, tree, refused, message)

# A header that gives one number or one name twice is refused too.
for name, header, message in [
    ("number named twice", "inline constexpr uint32_t kA = 5;\ninline constexpr uint32_t kB = 5;\n",
     "5 is named both kA and kB"),
    ("name given twice", "inline constexpr uint32_t kA = 5;\ninline constexpr uint32_t kA = 6;\n", "kA is given twice"),
]:
    with tempfile.TemporaryDirectory() as tree:
        make_tree(tree, header)
        expect(name, tree, True, message)

for failure in failures:
    print(failure, file=sys.stderr)
sys.exit(1 if failures else 0)
