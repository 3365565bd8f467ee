# The in-process library driven from Python through ctypes, checked against diff, diff3, git, iconv, patch.
"""Loads libkonfaip.so with ctypes alone (no C++) and checks what its text comparison object answers
against the real tools: GNU diff's hunks for two-way comparisons of files and of supplied texts,
git merge-file and diff3 for three-way merges, iconv for saved encodings, patch, html5lib and xmllint for
the reports. Usage: ctypes_client_test.py LIBRARY SOURCE_DIR"""

import atexit
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from ctypes import byref, c_int16, c_int32, c_void_p, cast

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from konfaip_client import (BSTR, E_FAIL, E_INVALIDARG, E_NOTIMPL, E_POINTER, E_UNEXPECTED, IID, S_FALSE, S_OK,
                            CLASS_E_CLASSNOTAVAILABLE, Library)

LIBRARY_PATH = sys.argv[1] if len(sys.argv) > 1 else None
SOURCE_DIR = sys.argv[2] if len(sys.argv) > 2 else None
FOLDER = tempfile.mkdtemp(prefix="konfaip-ctypes-")
# The files the cases write go when the script ends, whatever the outcome: what failed is in the output.
atexit.register(shutil.rmtree, FOLDER, ignore_errors=True)
# A script's process as a server or a cron job runs it: no display to draw on.
for name in ("DISPLAY", "WAYLAND_DISPLAY"):
    os.environ.pop(name, None)
# The library reads and writes settings in hives of its own here, never the user's.
os.environ["KONFA_USER_HIVE"] = os.path.join(FOLDER, "user.reg")
os.environ["KONFA_MACHINE_HIVE"] = os.path.join(FOLDER, "machine.reg")
lib = None


def write(name, data, mode="w"):
    path = os.path.join(FOLDER, name)
    with open(path, mode, newline="" if mode == "w" else None) as f:
        f.write(data)
    return path


def unique_lines(rng, count, tag):
    return ["%s line %d %d\n" % (tag, i, rng.randrange(10**9)) for i in range(count)]


def edit(rng, lines, edits, tag):
    """Replaces, removes or inserts runs of lines at distinct places, each with new unique lines."""
    result = list(lines)
    places = sorted(rng.sample(range(0, len(lines), 4), edits), reverse=True)
    for n, at in enumerate(places):
        kind = rng.choice(["replace", "remove", "insert"])
        new = ["%s new %d %d\n" % (tag, n, k) for k in range(rng.randint(1, 3))]
        if kind == "replace":
            result[at:at + rng.randint(1, 2)] = new
        elif kind == "remove":
            del result[at:at + rng.randint(1, 2)]
        else:
            result[at:at] = new
    return result


def diff_hunks(path0, path1):
    """GNU diff's normal-format hunks as (start0, count0, start1, count1), 0-based starts."""
    out = subprocess.run(["diff", path0, path1], capture_output=True, text=True).stdout
    hunks = []
    for line in out.splitlines():
        m = re.match(r"^(\d+)(?:,(\d+))?([acd])(\d+)(?:,(\d+))?$", line)
        if not m:
            continue
        a1, a2, kind, b1, b2 = m.group(1), m.group(2), m.group(3), m.group(4), m.group(5)
        a1, b1 = int(a1), int(b1)
        a2 = int(a2) if a2 else a1
        b2 = int(b2) if b2 else b1
        if kind == "a":
            hunks.append((a1, 0, b1 - 1, b2 - b1 + 1))
        elif kind == "d":
            hunks.append((a1 - 1, a2 - a1 + 1, b1, 0))
        else:
            hunks.append((a1 - 1, a2 - a1 + 1, b1 - 1, b2 - b1 + 1))
    return hunks


class Comparison:
    """A text comparison object with its other interfaces."""

    def __init__(self):
        self.text = lib.create("TextComparison", "ITextComparison")
        self.compare = self.text.query("IComparison")[1]
        self.merge = self.text.query("IThreeWayMerge")[1]
        self.report = self.text.query("IReport")[1]
        self.save = self.text.query("ISaveTextFile")[1]

    def release(self):
        for o in (self.compare, self.merge, self.report, self.save, self.text):
            o.release()

    def files(self, *paths):
        third = paths[2] if len(paths) > 2 else None
        hr, errors = self.compare.out_object("Compare", "IComparisonErrors", lib.bstr(paths[0]), lib.bstr(paths[1]),
                                             lib.bstr(third))
        assert hr == S_OK
        return errors

    def contents(self, *texts):
        for n, t in enumerate(texts):
            assert self.text.put_FileContent(n, lib.bstr(t)) == S_OK
        hr, errors = self.text.out_object("CompareFileContent", "IComparisonErrors")
        assert hr == S_OK
        return errors

    def changes(self, pair=0):
        hr, count = self.text.out_value("get_NumberOfChanges", c_int32, pair)
        records = []
        for i in range(count):
            start = [self.text.out_value("get_ChangeStartLine", c_int32, i, side, pair)[1] for side in (0, 1)]
            length = [self.text.out_value("get_ChangeLength", c_int32, i, side, pair)[1] for side in (0, 1)]
            kind = self.text.out_value("get_ChangeType", c_int32, i, pair)[1]
            records.append((start[0], length[0], start[1], length[1], kind))
        return records

    def hunks(self, pair=0):
        return [r[:4] for r in self.changes(pair) if r[4] != 0]

    def lines(self, file):
        count = self.text.out_value("get_NumberOfLines", c_int32, file)[1]
        return [self.text.out_text("get_FullLineData", file, i)[1] for i in range(count)]

    def content(self, file):
        return self.text.out_text("get_FileContent", file)[1]


def errors_of(errors, file=None):
    description = BSTR()
    code = c_int32()
    if file is None:
        hr = errors.GetAllErrors(byref(description), byref(code))
    else:
        hr = errors.GetError(file, byref(description), byref(code))
    assert hr == S_OK
    return code.value, lib.text(description.value)


class TwoWayComparisons(unittest.TestCase):
    def test_files_and_supplied_texts_give_gnu_diffs_hunks(self):
        rng = random.Random(7)
        for case in range(25):
            first = unique_lines(rng, rng.randint(5, 60), "c%d" % case)
            second = edit(rng, first, rng.randint(1, max(1, len(first) // 8)), "c%d" % case)
            p0, p1 = write("a%d.txt" % case, "".join(first)), write("b%d.txt" % case, "".join(second))
            expected = diff_hunks(p0, p1)
            by_file = Comparison()
            errors = by_file.files(p0, p1)
            self.assertEqual(errors_of(errors), (0, ""), case)
            errors.release()
            self.assertEqual(by_file.hunks(), expected, case)
            self.assertEqual(by_file.lines(0), first)
            self.assertEqual(by_file.lines(1), second)
            self.assertEqual(by_file.text.out_value("get_NumberOfLines", c_int32, 2), (S_OK, 0))
            self.assertEqual(by_file.text.out_value("get_NumberOfChanges", c_int32, 1), (S_OK, 0))
            by_file.release()
            by_text = Comparison()
            by_text.contents("".join(first), "".join(second)).release()
            self.assertEqual(by_text.hunks(), expected, case)
            self.assertEqual(by_text.content(1), "".join(second))
            by_text.release()

    def test_line_lengths_leave_out_the_line_ending(self):
        c = Comparison()
        c.contents("abc\r\nde\rf\nlast", "abc\r\n")
        cases = [(0, 3, 5, "abc", "abc\r\n"), (1, 2, 3, "de", "de\r"), (2, 1, 2, "f", "f\n"), (3, 4, 4, "last", "last")]
        for line, length, full, data, full_data in cases:
            self.assertEqual(c.text.out_value("get_LineLength", c_int32, 0, line), (S_OK, length))
            self.assertEqual(c.text.out_value("get_FullLineLength", c_int32, 0, line), (S_OK, full))
            self.assertEqual(c.text.out_text("get_LineData", 0, line), (S_OK, data))
            self.assertEqual(c.text.out_text("get_FullLineData", 0, line), (S_OK, full_data))
        for file, line in ((-1, 0), (3, 0), (0, 4), (0, -1)):
            self.assertEqual(c.text.out_value("get_LineLength", c_int32, file, line)[0], E_INVALIDARG)
        self.assertEqual(lib.error_info()[0], IID["ITextComparison"])
        c.release()

    def test_null_pointers_and_bad_numbers_are_refused_with_error_information(self):
        c = Comparison()
        self.assertEqual(c.text.put_FileContent(0, None), E_POINTER)
        self.assertEqual(lib.error_info(), (IID["ITextComparison"], "A required output argument was missing."))
        self.assertEqual(c.compare.Compare(lib.bstr("x"), lib.bstr("y"), None, None), E_POINTER)
        self.assertEqual(lib.error_info()[0], IID["IComparison"])
        self.assertEqual(c.text.get_NumberOfLines(0, None), E_POINTER)
        self.assertEqual(c.text.out_value("get_NumberOfLines", c_int32, 3)[0], E_INVALIDARG)
        self.assertEqual(c.text.out_value("get_NumberOfChanges", c_int32, 2)[0], E_INVALIDARG)
        self.assertEqual(c.text.out_value("get_ChangeType", c_int32, 0, 0)[0], E_INVALIDARG)
        self.assertEqual(c.merge.ThreeWayMerge(None), E_POINTER)
        self.assertEqual(lib.error_info()[0], IID["IThreeWayMerge"])
        c.release()


class Errors(unittest.TestCase):
    def test_missing_and_unreadable_files_are_listed_per_file(self):
        present = write("present.txt", "x\n")
        missing = os.path.join(FOLDER, "no-such-file.txt")
        c = Comparison()
        errors = c.files(present, missing)
        code, text = errors_of(errors, 1)
        self.assertEqual(code & 0xFFFFFFFF, 0x80070002)
        self.assertTrue(text.startswith("(0x80070002) : "), text)
        self.assertNotIn("\n", text)
        self.assertEqual(errors_of(errors, 0), (0, ""))
        self.assertEqual(errors_of(errors, 2), (0, ""))
        self.assertEqual(errors_of(errors)[0] & 0xFFFFFFFF, 0x80070002)
        description = BSTR()
        self.assertEqual(errors.GetError(0, None, byref(c_int32())), E_POINTER)
        self.assertEqual(errors.GetError(0, byref(description), None), E_POINTER)
        self.assertIsNone(description.value)
        errors.release()
        errors = c.files(missing, FOLDER)
        code, text = errors_of(errors)
        self.assertEqual(code, E_FAIL)
        self.assertEqual(len(text.split("\n")), 2, text)
        self.assertNotEqual(errors_of(errors, 1)[0], 0)
        errors.release()
        c.release()


def merge_file(ours, base, theirs, *options):
    paths = [write("m-ours.txt", ours), write("m-base.txt", base), write("m-theirs.txt", theirs)]
    return subprocess.run(["git", "merge-file", "-p", *options, *paths], capture_output=True, text=True)


class ThreeWayMerges(unittest.TestCase):
    def merged(self, ours, base, theirs):
        c = Comparison()
        c.contents(ours, base, theirs)
        hr, actions = c.merge.out_object("get_ThreeWayMergeActions", "IThreeWayMergeActions")
        self.assertEqual(hr, S_OK)
        listed = []
        for i in range(actions.out_value("get_Count", c_int32)[1]):
            action = actions.out_object("get_Item", "IThreeWayMergeAction", i)[1]
            values = {name: action.out_value("get_" + name, c_int32)[1]
                      for name in ("type", "MergeFromLine", "MergeFromCount", "MergeToLine", "MergeToCount")}
            values["source"] = action.out_value("get_MergeSourceFile", c_int16)[1]
            values["conflict"] = [(action.out_value("get_ConflictLine", c_int32, f)[1],
                                   action.out_value("get_ConflictCount", c_int32, f)[1]) for f in range(3)]
            listed.append(values)
            action.release()
        self.assertEqual(actions.out_object("get_Item", "IThreeWayMergeAction", len(listed))[0], E_INVALIDARG)
        actions.release()
        hr, conflicts = c.merge.out_value("ThreeWayMerge", c_int32)
        self.assertEqual(hr, S_OK)
        text = c.content(1)
        self.assertEqual(c.content(0), ours)
        self.assertEqual(c.content(2), theirs)
        c.release()
        return text, conflicts, listed

    def apply(self, base, ours, theirs, actions):
        """The merge the action list describes, done here on the ancestor's lines."""
        lines = base.splitlines(keepends=True)
        sources = {0: ours.splitlines(keepends=True), 2: theirs.splitlines(keepends=True)}
        for a in actions:
            if a["type"] == 0:
                source = sources[a["source"]][a["MergeFromLine"]:a["MergeFromLine"] + a["MergeFromCount"]]
                lines[a["MergeToLine"]:a["MergeToLine"] + a["MergeToCount"]] = source
        return "".join(lines)

    def test_clean_merges_equal_git_merge_file_and_diff3(self):
        rng = random.Random(11)
        for case in range(20):
            base = unique_lines(rng, 40, "m%d" % case)
            ours, theirs = list(base), list(base)
            # Edits in separate halves, each away from the middle, so that the merge is clean.
            if case % 2:
                ours[10] = "same %d\n" % case
                theirs[10] = "same %d\n" % case
            ours[2:4] = ["ours %d\n" % case]
            del theirs[30]
            theirs[20:20] = ["theirs %d a\n" % case, "theirs %d b\n" % case]
            ours, base, theirs = "".join(ours), "".join(base), "".join(theirs)
            text, conflicts, actions = self.merged(ours, base, theirs)
            git = merge_file(ours, base, theirs)
            self.assertEqual(git.returncode, 0)
            diff3 = subprocess.run(["diff3", "-m", write("d-o", ours), write("d-b", base), write("d-t", theirs)],
                                   capture_output=True, text=True)
            self.assertEqual(conflicts, 0)
            self.assertEqual(text, git.stdout, case)
            if case % 2 == 0:
                # diff3 brackets a change both files made alike; git merges it.
                self.assertEqual(text, diff3.stdout, case)
            self.assertEqual(self.apply(base, ours, theirs, actions), text)
            self.assertEqual([a["type"] for a in actions], [0] * len(actions))

    def test_edits_the_default_options_hide_merge_as_git_merges_them(self):
        """The default options ignore the amount of white space and line endings; the merge keeps such
        edits all the same: clean merges are git's byte for byte, and git's conflicts are conflicts."""
        f = "int f(void)\n{\n  if(a)\n    b();\n  return 0;\n}\n"
        ten = "".join("line %d\n" % i for i in range(10))
        cases = [(f.replace("  ", "    "), f, f.replace("int f", "int g")),
                 (ten.replace("line 3\n", "line 3\r\n"), ten.rstrip("\n"), ten.replace("line 7", "LINE 7")),
                 (ten, ten.rstrip("\n"), ten),
                 (f.replace("  ", "    "), f, f.replace("  ", "\t")),
                 (ten.replace("line 4\n", "LINE 4\r\n"), ten, ten.replace("line 4\n", "LINE 4\n"))]
        for ours, base, theirs in cases:
            paths = [write("h-ours.txt", ours), write("h-base.txt", base), write("h-theirs.txt", theirs)]
            git = subprocess.run(["git", "merge-file", "-p", *paths], capture_output=True)
            text, conflicts, actions = self.merged(ours, base, theirs)
            self.assertEqual(conflicts > 0, git.returncode > 0, (ours, theirs))
            if git.returncode == 0:
                self.assertEqual(text.encode(), git.stdout, (ours, theirs))
                self.assertEqual(self.apply(base, ours, theirs, actions), text)

    def test_conflicts_lie_where_diff3_finds_them_and_the_rest_merges_as_git_does(self):
        rng = random.Random(5)
        for case in range(15):
            base = unique_lines(rng, 40, "k%d" % case)
            ours, theirs = list(base), list(base)
            ours[5] = "ours conflict %d\n" % case
            theirs[5] = "theirs conflict %d\n" % case
            ours[20:20] = ["ours only %d\n" % case]
            theirs[33] = "theirs only %d\n" % case
            if case % 3 == 0:
                ours[25:27] = ["ours two %d\n" % case]
                theirs[26] = "theirs two %d\n" % case
            ours, base, theirs = "".join(ours), "".join(base), "".join(theirs)
            text, conflicts, actions = self.merged(ours, base, theirs)
            # diff3's conflicts (====): the ancestor's ranges, file 2 in its order of mine, older, yours.
            out = subprocess.run(["diff3", write("e-o", ours), write("e-b", base), write("e-t", theirs)],
                                 capture_output=True, text=True).stdout
            expected = []
            lines = out.splitlines()
            for i, line in enumerate(lines):
                if line == "====":
                    for follow in lines[i + 1:]:
                        m = re.match(r"^2:(\d+)(?:,(\d+))?([ac])$", follow)
                        if m:
                            start = int(m.group(1))
                            end = int(m.group(2)) if m.group(2) else start
                            expected.append((start - 1, end - start + 1) if m.group(3) == "c" else (start, 0))
                            break
            found = [a["conflict"][1] for a in actions if a["type"] == 1]
            self.assertEqual(conflicts, len(expected), case)
            # The ancestor's positions of a conflict are shifted by the merges before it: compare unshifted.
            shift = 0
            unshifted = []
            for a in actions:
                if a["type"] == 0:
                    shift += a["MergeFromCount"] - a["MergeToCount"]
                else:
                    unshifted.append((a["conflict"][1][0] - shift, a["conflict"][1][1]))
            self.assertEqual(unshifted, expected, case)
            # Outside the conflicts the merge is git's; inside them file 1 keeps the ancestor's lines.
            git = merge_file(ours, base, theirs, "--diff3").stdout
            resolved = re.sub(r"<<<<<<< [^\n]*\n.*?\n\|\|\|\|\|\|\| [^\n]*\n(.*?)=======\n.*?>>>>>>> [^\n]*\n", r"\1",
                              git, flags=re.S)
            self.assertEqual(text, resolved, case)
            self.assertEqual(self.apply(base, ours, theirs, actions), text)
            self.assertTrue(all(a["source"] == -1 and a["MergeFromCount"] == -1 for a in actions if a["type"] == 1))
            self.assertEqual(len(found), conflicts)


class TwoWayMerge(unittest.TestCase):
    def test_merging_a_two_way_comparison_takes_file_zero_into_file_one(self):
        c = Comparison()
        c.contents("a\nx1\nc\nd\ny1\n", "a\nb\nc\nd\ne\nf\n")
        self.assertEqual(c.merge.out_value("ThreeWayMerge", c_int32), (S_OK, 0))
        self.assertEqual(c.content(1), "a\nx1\nc\nd\ny1\n")
        c.release()


class Saving(unittest.TestCase):
    def encoding(self, member, *args):
        encodings = lib.create("Encodings", "IEncodings")
        hr, e = encodings.out_object(member, "IEncoding", *args)
        encodings.release()
        self.assertEqual(hr, S_OK)
        return e

    def test_save_as_writes_each_encoding_byte_exact(self):
        text = "Grüße, naïve café\r\nsecond line\nthird\r\nno ending"
        c = Comparison()
        c.contents(text, "")
        cases = [
            ("CreateUTF8Encoding", (0,), "UTF-8", b""),
            ("CreateUTF8Encoding", (-1,), "UTF-8", b"\xef\xbb\xbf"),
            ("CreateUCS2Encoding", (-1, -1), "UTF-16LE", b"\xff\xfe"),
            ("CreateUCS2Encoding", (0, 0), "UTF-16BE", b""),
            ("CreateEncoding", (1252, 0), "CP1252", b""),
        ]
        for member, args, iconv_name, mark in cases:
            e = self.encoding(member, *args)
            path = os.path.join(FOLDER, "saved-%s-%d.txt" % (iconv_name, len(mark)))
            self.assertEqual(c.save.SaveAs(0, lib.bstr(path), e.pointer), S_OK, iconv_name)
            e.release()
            with open(path, "rb") as saved:
                data = saved.read()
            self.assertTrue(data.startswith(mark), iconv_name)
            expected = subprocess.run(["iconv", "-f", "UTF-8", "-t", iconv_name], input=text.encode("utf-8"),
                                      capture_output=True).stdout
            self.assertEqual(data[len(mark):], expected, iconv_name)
        c.release()

    def test_a_failed_save_leaves_the_old_file_whole_and_bad_arguments_are_refused(self):
        c = Comparison()
        c.contents("a character 1252 cannot hold: \u4e2d\n", "")
        path = write("kept.txt", "the old content\n")
        e = self.encoding("CreateEncoding", 1252, 0)
        hr = c.save.SaveAs(0, lib.bstr(path), e.pointer)
        self.assertLess(hr, 0)
        self.assertEqual(lib.error_info()[0], IID["ISaveTextFile"])
        self.assertEqual(open(path).read(), "the old content\n")
        self.assertEqual(c.save.SaveAs(3, lib.bstr(path), e.pointer), E_INVALIDARG)
        self.assertEqual(c.save.SaveAs(0, lib.bstr(path), None), E_INVALIDARG)
        self.assertEqual(c.save.SaveAs(0, lib.bstr(os.path.join(FOLDER, "no", "such", "f")), e.pointer) < 0, True)
        self.assertEqual(open(path).read(), "the old content\n")
        e.release()
        c.release()


class Reports(unittest.TestCase):
    def compared(self):
        rng = random.Random(3)
        first = unique_lines(rng, 80, "r")
        second = edit(rng, first, 8, "r")
        p0, p1 = write("r0.txt", "".join(first)), write("r1.txt", "".join(second))
        c = Comparison()
        c.files(p0, p1).release()
        return c, p0, p1

    def test_the_diff_report_patches_file_one_into_file_two(self):
        c, p0, p1 = self.compared()
        out = os.path.join(FOLDER, "report.diff")
        self.assertEqual(c.report.Report(lib.bstr("diff"), 2, lib.bstr(out)), S_OK)
        patched = os.path.join(FOLDER, "patched.txt")
        subprocess.run(["patch", "-s", "-o", patched, p0, out], check=True)
        self.assertEqual(open(patched).read(), open(p1).read())
        c.release()

    def test_line_ending_styles_and_the_report_encoding(self):
        c, _, _ = self.compared()
        xml = os.path.join(FOLDER, "styles.xml")
        for style, ending in ((0, b"\r\n"), (1, b"\r"), (2, b"\n"), (3, b"\r\n")):
            self.assertEqual(c.report.Report2(lib.bstr("xml"), style, None, lib.bstr(xml)), S_OK)
            with open(xml, "rb") as f:
                first = f.read().split(b">", 1)[1][:2]
            self.assertTrue(first.startswith(ending), (style, first))
        c.release()

    def test_html_parses_strictly_and_xml_validates_against_the_schema(self):
        c, _, _ = self.compared()
        html = os.path.join(FOLDER, "report.html")
        self.assertEqual(c.report.Report(lib.bstr("Html"), 0, lib.bstr(html)), S_OK)
        import html5lib
        html5lib.HTMLParser(strict=True).parse(open(html, "rb").read())
        xml = os.path.join(FOLDER, "report.xml")
        self.assertEqual(c.report.Report(lib.bstr("XML"), 2, lib.bstr(xml)), S_OK)
        self.assertFalse(open(xml, "rb").read().startswith(b"\xef\xbb\xbf"))
        subprocess.run(["xmllint", "--noout", "--schema", os.path.join(SOURCE_DIR, "resources", "KfReport.xsd"), xml],
                       check=True, capture_output=True)
        for name in ("xmlx", "", None):
            self.assertEqual(c.report.Report(lib.bstr(name), 2, lib.bstr(xml)), E_INVALIDARG)
            self.assertEqual(lib.error_info()[0], IID["IReport"])
        c.release()

    def test_the_slide_show_draws_its_pictures_without_a_display(self):
        # A script's process has no display (this one runs without DISPLAY): the pictures are drawn all the same,
        # each page with changes a PNG of the slide size with the changed lines' colours.
        self.assertNotIn("DISPLAY", os.environ)
        c, _, _ = self.compared()
        out = os.path.join(FOLDER, "slides.html")
        self.assertEqual(c.report.Report(lib.bstr("HtmlSlideShow"), 2, lib.bstr(out)), S_OK)
        folder = os.path.join(FOLDER, "slides_files")
        pictures = sorted(n for n in os.listdir(folder) if n.endswith(".png"))
        self.assertGreaterEqual(len(pictures), 1)
        summary = open(out, encoding="utf-8").read()
        self.assertIn("slides_files/" + pictures[0][:-4] + ".html", summary)
        import html5lib
        from PIL import Image
        for name in pictures:
            html5lib.HTMLParser(strict=True).parse(open(os.path.join(folder, name[:-4] + ".html"), "rb").read())
            image = Image.open(os.path.join(folder, name)).convert("RGB")
            self.assertEqual(image.size, (1024, 768))
            colours = set(image.getdata())
            # The default colours of inserted, removed and changed lines: every page holds a change.
            self.assertTrue(colours & {(0xD1, 0xE8, 0xCF), (0xF3, 0xE6, 0xD8), (0xDA, 0xCD, 0xE6)}, name)
            # Text was drawn: many shades of the anti-aliased glyphs, not only flat fills.
            self.assertGreater(len(colours), 20, name)
        c.release()


class PreferencesAndFilters(unittest.TestCase):
    def test_settings_by_name_with_and_without_the_type_prefix(self):
        prefs = lib.create("Preferences", "IPreferences")
        longs = prefs.out_object("get_Longs", "ILongPreferences")[1]
        strings = prefs.out_object("get_Strings", "IStringPreferences")[1]
        doubles = prefs.out_object("get_Doubles", "IDoublePreferences")[1]
        hr, value = longs.out_value("get_Item", c_int32, lib.bstr("IgnoreCase"))
        self.assertEqual(hr, S_OK)
        self.assertEqual(longs.put_Item(lib.bstr("clIgnoreCase"), 1 - value), S_OK)
        self.assertEqual(longs.out_value("get_Item", c_int32, lib.bstr("csIgnoreCase")), (S_OK, 1 - value))
        for bad in ("ignorecase", "CLIgnoreCase", "PatternFilterSchemes", "", None):
            self.assertEqual(longs.out_value("get_Item", c_int32, lib.bstr(bad))[0], E_INVALIDARG, bad)
        self.assertEqual(strings.put_Item(lib.bstr("DefaultEncoding"), lib.bstr("2::0::65001::1")), S_OK)
        self.assertEqual(strings.out_text("get_Item", lib.bstr("DefaultEncoding")), (S_OK, "2::0::65001::1"))
        self.assertEqual(prefs.LoadFromFile(lib.bstr("x")), E_NOTIMPL)
        self.assertEqual(prefs.SaveToFile(lib.bstr("x")), E_NOTIMPL)
        for o in (longs, strings, doubles, prefs):
            o.release()

    def test_filters_from_old_style_strings_are_stored_by_name(self):
        prefs = lib.create("Preferences", "IPreferences")
        filters = prefs.out_object("get_Filters", "IFilters")[1]
        count = filters.out_value("get_Count", c_int32)[1]
        f = lib.create("Filter", "IFilter")
        f.put_Name(lib.bstr("Build output"))
        self.assertEqual(f.InitializeFromExcludePattern(lib.bstr("*.o; *.tmp, build\\")), S_OK)
        patterns = []
        for i in range(f.out_value("get_Count", c_int32)[1]):
            p = f.out_object("get_Item", "IFilterPattern", i)[1]
            patterns.append((p.out_value("get_Filter", c_int32)[1], p.out_value("get_Match", c_int32)[1],
                             p.out_text("get_Pattern")[1]))
            p.release()
        self.assertEqual(patterns, [(0, 2, "*"), (1, 0, "*.o"), (1, 0, "*.tmp"), (1, 1, "build")])
        self.assertEqual(filters.out_value("Store", c_int32, f.pointer), (S_OK, count))
        f.put_Name(lib.bstr("BUILD OUTPUT"))
        self.assertEqual(filters.out_value("Store", c_int32, f.pointer), (S_OK, count))
        self.assertEqual(filters.out_value("get_Count", c_int32)[1], count + 1)
        self.assertEqual(filters.MakeActive(count), S_OK)
        first = filters.out_object("get_Item", "IFilter", 0)[1]
        self.assertEqual(first.out_text("get_Name")[1], "BUILD OUTPUT")
        first.release()
        pattern = lib.create("FilterPattern", "IFilterPattern")
        self.assertEqual(filters.out_value("Store", c_int32, pattern.pointer)[0], E_UNEXPECTED)
        self.assertEqual(filters.out_object("get_Item", "IFilter", count + 1)[0], E_INVALIDARG)
        for o in (pattern, f, filters, prefs):
            o.release()


class ClientEncoding:
    """An IEncoding written here: only its persistent name is ever read, and it can fail."""

    def __init__(self, name, fails=False):
        from ctypes import CFUNCTYPE, POINTER, c_uint32
        self.name, self.fails = name, fails
        query = CFUNCTYPE(c_int32, c_void_p, c_void_p, POINTER(c_void_p))(lambda this, iid, out: self._query(out))
        count = CFUNCTYPE(c_uint32, c_void_p)(lambda this: 1)
        refused = CFUNCTYPE(c_int32, c_void_p, c_void_p)(lambda this, out: E_NOTIMPL)
        persistent = CFUNCTYPE(c_int32, c_void_p, POINTER(c_void_p))(lambda this, out: self._name(out))
        self._functions = [query, count, count, refused, refused, refused, refused, persistent]
        self.table = (c_void_p * 8)(*[cast(f, c_void_p) for f in self._functions])
        self.object = (c_void_p * 1)(cast(self.table, c_void_p))
        self.pointer = cast(self.object, c_void_p)

    def _query(self, out):
        out[0] = None
        return -2147467262  # E_NOINTERFACE: it is nothing but an IEncoding

    def _name(self, out):
        if self.fails:
            return E_FAIL
        out[0] = lib.bstr(self.name)
        lib._strings.pop()  # the library frees it
        return S_OK


class Encodings(unittest.TestCase):
    def test_the_collection_and_encodings_from_clients(self):
        encodings = lib.create("Encodings", "IEncodings")
        count = encodings.out_value("get_Count", c_int32)[1]
        self.assertGreater(count, 28)
        self.assertEqual(encodings.out_object("get_Item", "IEncoding", count)[0], E_INVALIDARG)
        self.assertEqual(encodings.out_object("get_Item", "IEncoding", -1)[0], E_INVALIDARG)
        five = [encodings.out_object("get_Item", "IEncoding", 5)[1] for _ in range(2)]
        self.assertNotEqual(five[0].pointer.value, five[1].pointer.value)
        self.assertEqual(five[0].out_text("get_PersistentName"), five[1].out_text("get_PersistentName"))
        utf8 = encodings.out_object("CreateUTF8Encoding", "IEncoding", -1)[1]
        self.assertTrue(utf8.out_text("get_PersistentName")[1].endswith("::65001::1"))
        for o in five + [utf8, encodings]:
            o.release()

        # A client's encoding: an unknown name reads as the user's ANSI encoding, a failing read as the
        # default; both still compare. Latin-1 bytes then read as they are, not as UTF-8.
        p0 = write("enc0.txt", b"caf\xe9\n", "wb")
        p1 = write("enc1.txt", b"caf\xe9\n", "wb")
        for encoding in (ClientEncoding("2::1033::1252::0"), ClientEncoding("nonsense"), ClientEncoding("", True)):
            c = Comparison()
            hr, errors = c.text.out_object("CompareWithEncoding", "IComparisonErrors", lib.bstr(p0), encoding.pointer,
                                           lib.bstr(p1), None, None, None)
            self.assertEqual(hr, S_OK)
            errors.release()
            self.assertEqual(c.text.out_value("get_NumberOfLines", c_int32, 0), (S_OK, 1))
            c.release()


class Module(unittest.TestCase):
    def test_only_creatable_classes_have_class_objects_and_unloading_waits_for_objects(self):
        for name in ("Encoding", "Filters", "ComparisonErrors"):
            self.assertEqual(lib.class_object(name)[0], CLASS_E_CLASSNOTAVAILABLE)
        hr, one = lib.class_object("TextComparison")
        hr, two = lib.class_object("TextComparison")
        self.assertEqual(one.pointer.value, two.pointer.value)
        one.release()
        two.release()
        encodings = lib.create("Encodings", "IEncodings")
        e = encodings.out_object("get_Item", "IEncoding", 1)[1]
        encodings.release()
        self.assertEqual(lib.dll.DllCanUnloadNow(), S_FALSE)
        self.assertEqual(e.out_value("get_Codepage", c_int32), (S_OK, 65001))
        e.release()
        self.assertEqual(lib.dll.DllCanUnloadNow(), S_OK)


if __name__ == "__main__":
    lib = Library(LIBRARY_PATH)
    unittest.main(argv=sys.argv[:1], verbosity=2)
