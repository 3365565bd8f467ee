// The statistics and reports of the text view over real comparisons of files on disk.
#include "foundation/CharacterEncoding.h"
#include "foundation/ItemDescription.h"
#include "reports/ReportOptions.h"
#include "settings/SettingIds.h"
#include "ui/reports/ReportOptionsDialog.h"
#include "ui/textview/ViewStatistics.h"
#include "ui/textview/tests/support/TextViewFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

// The statistics and reports of the text view over real comparisons of files on disk: the change counts
// checked against what GNU diff and diff3 find in the same files, the statistics document read by an XML
// parser, and the reports the view writes checked by GNU patch and by xmllint against the report schema.

namespace ondrix::konfa {
namespace {

using testing::TextViewHarness;

// Reads the command's standard output to its end and hands back the result of pclose through
// status when the caller wants it. That result is a wait status and not a plain exit code, so the
// callers only compare it with 0. Standard error is not collected; a command whose messages should
// show in a test failure ends with 2>&1.
std::string RunShell(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    int result = ::pclose(pipe);
    if (status != nullptr)
        *status = result;
    return out;
}

// Single quotes make the shell take spaces and special characters in the path literally. The path
// itself must not contain a single quote.
std::string Quote(const std::u16string& path) {
    return "'" + platform::Utf16ToUtf8(path) + "'";
}

// The counts of the statistics document as "files type attribute=value ..." lines, read by Python's XML
// parser; the declaration names the encoding of the text handed over.
std::string ReadCounts(const ::konfa::testing::TempDir& dir, const std::u16string& xml) {
    std::string utf8 = platform::Utf16ToUtf8(xml);
    // The text goes to disk as UTF-8, so a declaration of ucs-2 would make the parser decode the
    // bytes wrongly. A document without this declaration is written as it is.
    const std::string declaration = "encoding=\"ucs-2\"";
    size_t at = utf8.find(declaration);
    if (at != std::string::npos)
        utf8.replace(at, declaration.size(), "encoding=\"utf-8\"");
    auto file = dir.Write("statistics.xml", utf8);
    // Each count becomes one line: the files of its summary, its type, then its other attributes
    // in the order the parser gives them. Callers compare these lines as text, so the attribute
    // order of the document matters too. A wrong root element or report type fails an assert,
    // which ends the script with a status other than 0.
    const char* script = R"PY(
import sys, xml.etree.ElementTree as E
ns = '{http://www.ondrix.com/2002/Konfa/Reporting}'
root = E.parse(sys.argv[1]).getroot()
assert root.tag == ns + 'report' and root.get('type') == 'FileComparisonStatistics'
for summary in root.iter(ns + 'changeSummary'):
    for count in summary:
        print(summary.get('files'), count.get('type'),
              ' '.join(k + '=' + v for k, v in count.attrib.items() if k != 'type'))
)PY";
    auto program = dir.Write("counts.py", script);
    int status = 0;
    std::string out =
        RunShell("/usr/bin/python3 " + program.string() + " " + file.string() + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

// The counts GNU diff finds between two files, in the statistics' order and form.
std::string DiffCounts(const std::u16string& a, const std::u16string& b, uint64_t linesA, uint64_t linesB) {
    // Normal diff output mixes command lines such as 5,6c6,7 with text lines that start with <, >
    // or ---. Only the command lines start with a digit, so grep leaves one line for each hunk.
    std::istringstream hunks(RunShell("diff " + Quote(a) + " " + Quote(b) + " | grep '^[0-9]'"));
    // The first index is the state, in the order of the names below: 0 unchanged, 1 changed, 2
    // inserted, 3 removed. The second index is the file.
    uint64_t blocks[4][2] = {}, lines[4][2] = {};
    // The last line of each file that is already counted. Diff numbers lines from 1, so 0 means
    // nothing has been counted yet.
    uint64_t consumedA = 0, consumedB = 0;
    // Counts the equal lines between the previous hunk and the next one, given the last line
    // before the next hunk in each file. Equal lines come in pairs, so both gaps must have the
    // same length. An empty gap adds no block, as when the files differ from their first line on.
    auto unchanged = [&](uint64_t untilA, uint64_t untilB) {
        EXPECT_EQ(untilA - consumedA, untilB - consumedB);
        if (untilA > consumedA) {
            ++blocks[0][0];
            ++blocks[0][1];
            lines[0][0] += untilA - consumedA;
            lines[0][1] += untilB - consumedB;
        }
    };
    std::string line;
    while (std::getline(hunks, line)) {
        uint64_t a1 = 0, a2 = 0, b1 = 0, b2 = 0;
        char kind = 0;
        size_t pos = 0;
        // Reads digits from pos and leaves pos on the first character after them, so the calls
        // below walk through the line from left to right.
        auto number = [&] {
            uint64_t v = 0;
            while (pos < line.size() && std::isdigit(static_cast<unsigned char>(line[pos])))
                v = v * 10 + static_cast<uint64_t>(line[pos++] - '0');
            return v;
        };
        // A range without a comma is a single line, so the end starts out equal to the start. From
        // 5,6c6,7 come a1=5, a2=6, kind c, b1=6 and b2=7.
        a1 = a2 = number();
        if (line[pos] == ',') {
            ++pos;
            a2 = number();
        }
        kind = line[pos++];
        b1 = b2 = number();
        if (pos < line.size() && line[pos] == ',') {
            ++pos;
            b2 = number();
        }
        if (kind == 'a') {
            unchanged(a1, b1 - 1);
            ++blocks[2][1];
            lines[2][1] += b2 - b1 + 1;
            consumedA = a1;
            consumedB = b2;
        } else if (kind == 'd') {
            // The mirror of an insertion: b1 is the unchanged line after which the removed lines
            // would stand. With 11,13d11 after 5,6c6,7 the gap is four lines in each file, 7 to 10
            // and 8 to 11, and three lines are removed.
            unchanged(a1 - 1, b1);
            ++blocks[3][0];
            lines[3][0] += a2 - a1 + 1;
            consumedA = a2;
            consumedB = b1;
        } else {
            // Both ranges of a change are real lines, so the gap ends one line before each of
            // them.
            unchanged(a1 - 1, b1 - 1);
            ++blocks[1][0];
            ++blocks[1][1];
            lines[1][0] += a2 - a1 + 1;
            lines[1][1] += b2 - b1 + 1;
            consumedA = a2;
            consumedB = b2;
        }
    }
    // Diff prints nothing for the equal lines after the last hunk, so the file lengths close the
    // count. Without any hunk this makes both files one unchanged block.
    unchanged(linesA, linesB);
    std::ostringstream out;
    const char* names[] = {"unchanged", "changed", "inserted", "removed"};
    // The rows follow the order of the statistics document, not the order of the indexes, because
    // the result is compared as text.
    for (int state : {0, 3, 2, 1}) {
        // An inserted or removed block exists in one file only, so the total adds both columns. An
        // unchanged or changed block is counted once in each column, so one column is already the
        // total. Lines are added over both files for every state: 12 unchanged lines on each side
        // read as lines=24.
        bool both = state == 2 || state == 3;
        out << "1,2 " << names[state] << " blocks1=" << blocks[state][0] << " blocks2=" << blocks[state][1]
            << " blocks=" << (both ? blocks[state][0] + blocks[state][1] : blocks[state][0])
            << " lines1=" << lines[state][0] << " lines2=" << lines[state][1]
            << " lines=" << lines[state][0] + lines[state][1] << "\n";
    }
    return out.str();
}

// Both ends are included: "same", 1, 4 gives the four lines "same 1" to "same 4", each with its
// line ending.
std::string Numbered(const char* prefix, int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i)
        text += std::string(prefix) + " " + std::to_string(i) + "\n";
    return text;
}

// Every kind of block: lines only the second file has at the start and end, a changed pair of equal
// length, a removal, an insertion in the middle, and a last line without its ending.
const std::string kLeft = Numbered("same", 1, 4) + "old a\nold b\n" + Numbered("same", 5, 8) +
                          Numbered("gone", 1, 3) + Numbered("same", 9, 12) + "last line";
// Against the left text GNU diff reports 0a1, 5,6c6,7, 11,13d11, 15a14,15 and 18c18,19. The last
// hunk is a change and not an insertion, because "last line" has an ending here and none on the
// left. That makes two changed blocks, two inserted and one removed, which the first test looks
// for by number.
const std::string kRight = "new head\n" + Numbered("same", 1, 4) + "new a\nnew b\n" + Numbered("same", 5, 8) +
                           Numbered("same", 9, 10) + "added 1\nadded 2\n" + Numbered("same", 11, 12) +
                           "last line\ntail\n";

// Only identical lines are equal, as for diff.
void MakeExact(TextViewHarness& h) {
    h.shell.settings.longs[longsetting::kIgnWhitespace] = 0;
    h.shell.settings.longs[longsetting::kIgnoreCase] = 0;
    h.shell.settings.longs[longsetting::kIgnoreLineEndings] = 0;
}

// GoogleTest builds a new fixture for each test and runs SetUp before the body, so the exact
// comparison is set before any file is opened.
struct ViewStatisticsTests : ::testing::Test {
    TextViewHarness h;
    void SetUp() override { MakeExact(h); }
};

TEST_F(ViewStatisticsTests, TwoWayCountsAreWhatGnuDiffFinds) {
    h.Open(kLeft, kRight);
    ASSERT_TRUE(h.view->HasStatistics());
    std::u16string title, xml;
    h.view->GetStatistics(title, xml);
    EXPECT_FALSE(title.empty());
    // The line counts come from the comparison itself, since diff does not tell how long the files
    // are. They matter only for the equal lines after the last hunk.
    std::string expected = DiffCounts(h.a, h.b, h.Result().lines[0].Size(), h.Result().lines[1].Size());
    // The whole output is compared, so a row too many or rows in another order fail as well.
    EXPECT_EQ(ReadCounts(h.dir, xml), expected) << platform::Utf16ToUtf8(xml);
    // The diff has every kind of block, so the comparison above covers each row.
    for (const char* kind : {"changed blocks1=2 blocks2=2 blocks=2", "inserted blocks1=0 blocks2=2 blocks=2",
                             "removed blocks1=1 blocks2=0 blocks=1"})
        EXPECT_NE(expected.find(kind), std::string::npos) << kind << "\n" << expected;
    // Two files: two details, the first pair's summary alone.
    std::string text = platform::Utf16ToUtf8(xml);
    EXPECT_NE(text.find("<kf:fileDetails file=\"2\">"), std::string::npos);
    EXPECT_EQ(text.find("<kf:fileDetails file=\"3\">"), std::string::npos);
    EXPECT_EQ(text.find("files=\"2,3\""), std::string::npos);
}

TEST_F(ViewStatisticsTests, FileDetailsNameEachFileWithItsFolderAndLocalTime) {
    h.Open("a\n", "b\n");
    struct stat status {};
    ASSERT_EQ(::stat(platform::Utf16ToUtf8(h.a).c_str(), &status), 0);
    // The modification time in units of 100 nanoseconds: seconds times 10,000,000 plus the
    // nanoseconds divided by 100. The constant moves it from the Unix epoch to the one
    // FormatItemTime counts from.
    uint64_t fileTime = static_cast<uint64_t>(status.st_mtime) * 10000000ull + 116444736000000000ull +
                        static_cast<uint64_t>(status.st_mtim.tv_nsec / 100);
    std::u16string title, xml;
    h.view->WriteStatisticsXml(title, xml);
    std::string text = platform::Utf16ToUtf8(xml);
    std::string folder = h.dir.Path().string();
    std::string details = "<kf:fileDetails file=\"1\"><kf:name>left.txt</kf:name><kf:location>";
    size_t at = text.find(details);
    ASSERT_NE(at, std::string::npos) << text;
    // Cuts out the text between the opening tag of the location, which ends the searched string,
    // and the next closing tag.
    std::string location =
        text.substr(at + details.size(), text.find("</kf:location>", at) - at - details.size());
    EXPECT_EQ(location.substr(0, folder.size()), folder);
    // One character more than the folder leaves room for a separator at the end, but not for the
    // file name.
    EXPECT_LE(location.size(), folder.size() + 1);
    std::string time = platform::Utf16ToUtf8(base::FormatItemTime(fileTime));
    // With an empty time the check below would only look for an empty element.
    ASSERT_FALSE(time.empty());
    EXPECT_NE(text.find("<kf:lastModified>" + time + "</kf:lastModified>"), std::string::npos) << text;
}

TEST_F(ViewStatisticsTests, ThreeWayCountsTheOuterFilesChangesAndConflictsAsDiff3Does) {
    // Base in the middle: the left file changes one block and removes one, the right file inserts two
    // blocks, and both change one line differently.
    std::string base = Numbered("base", 1, 20);
    std::string left = base, right = base;
    // Replaces the first occurrence only. The text must be present, because std::string::replace
    // throws for a position past the end. The line ending in the searched text keeps "base 1" from
    // matching at the start of "base 11".
    auto replace = [](std::string& text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
    };
    replace(left, "base 2\nbase 3\n", "left 2\nleft 3\n");
    replace(left, "base 6\nbase 7\nbase 8\n", "");
    replace(right, "base 11\n", "base 11\nright new 1\nright new 2\n");
    replace(right, "base 18\n", "base 18\nright new 3\n");
    replace(left, "base 14\n", "left 14\n");
    replace(right, "base 14\n", "right 14\n");
    h.Open(left, base, right);
    ASSERT_EQ(h.view->GetPanelCount(), 3);
    // diff3 of left, base, right: "====1" the left file alone differs, "====3" the right file alone, "===="
    // all three.
    std::istringstream hunks(RunShell("diff3 " + Quote(h.a) + " " + Quote(h.b) + " " + Quote(h.c)));
    // What diff3 should find here: one removal of 3 lines, two insertions with 3 lines together,
    // one change with 2 lines on each side, and one conflict.
    uint64_t removed = 0, removedLines = 0, inserted = 0, insertedLines = 0, changed = 0, changedLines = 0,
             conflicts = 0;
    std::string line, header;
    std::map<int, std::pair<uint64_t, uint64_t>> ranges; // file → (start, count)
    // Sorts the hunk read so far into one of the counts. For "====1" and "====3" the outer file is
    // compared with the middle one: no middle lines is an insertion, no outer lines a removal, and
    // anything else a change whose lines are added over both files, here 2 + 2 = 4. The first call
    // comes before any header and counts nothing.
    auto flush = [&] {
        if (header == "====1" || header == "====3") {
            uint64_t outer = ranges[header == "====1" ? 1 : 3].second, middle = ranges[2].second;
            if (middle == 0) {
                ++inserted;
                insertedLines += outer;
            } else if (outer == 0) {
                ++removed;
                removedLines += middle;
            } else {
                ++changed;
                changedLines += outer + middle;
            }
        } else if (header == "====") {
            ++conflicts;
        }
        ranges.clear();
    };
    while (std::getline(hunks, line)) {
        // The ranges of a hunk follow its header, so a hunk is complete only when the next header
        // arrives. The flush has to come before the header is overwritten.
        if (line.rfind("====", 0) == 0) {
            flush();
            // This takes range lines such as 3:12,13c. The text lines diff3 prints start with
            // spaces and fail the digit test.
            header = line;
        } else if (line.size() > 2 && std::isdigit(static_cast<unsigned char>(line[0])) && line[1] == ':') {
            int file = line[0] - '0';
            uint64_t a = std::stoull(line.substr(2)), b = a;
            size_t comma = line.find(',');
            if (comma != std::string::npos)
                b = std::stoull(line.substr(comma + 1));
            // A range ending in "a" is a position between lines and holds none: 2:11a becomes
            // start 11, count 0. One ending in "c" includes both ends: 3:12,13c becomes start 12,
            // count 2.
            ranges[file] = line.back() == 'a' ? std::make_pair(a, uint64_t(0)) : std::make_pair(a, b - a + 1);
        }
    }
    // No header follows the last hunk, so it is counted here.
    flush();
    // These fix the hunks the test is built on. Otherwise a diff3 run that printed nothing would
    // turn the expected text into rows of zeros.
    ASSERT_EQ(removed, 1u);
    ASSERT_EQ(inserted, 2u);
    ASSERT_EQ(changed, 1u);
    ASSERT_EQ(conflicts, 1u);
    std::u16string title, xml;
    h.view->WriteStatisticsXml(title, xml);
    std::string counts = ReadCounts(h.dir, xml);
    std::ostringstream expected;
    // The summary over all three files is expected to give 0 for unchanged, although the files
    // share many lines; the pair summaries carry those counts.
    expected << "1,2,3 unchanged blocks=0 lines=0\n"
             << "1,2,3 removed blocks=" << removed << " lines=" << removedLines << "\n"
             << "1,2,3 inserted blocks=" << inserted << " lines=" << insertedLines << "\n"
             << "1,2,3 changed blocks=" << changed << " lines=" << changedLines << "\n"
             << "1,2,3 conflicts count=" << conflicts << "\n";
    // One search for the joined text, so the five rows must follow each other directly in this
    // order.
    EXPECT_NE(counts.find(expected.str()), std::string::npos) << counts;
    // And each pair as GNU diff sees it.
    EXPECT_NE(counts.find(DiffCounts(h.a, h.b, h.Result().lines[0].Size(), h.Result().lines[1].Size())),
              std::string::npos)
        << counts;
    // DiffCounts labels its rows "1,2" whatever files it is given, so the rows for the second and
    // third file get their own label before the search. The new label has the same length and no
    // longer matches, which lets the loop move on and end.
    std::string pair23 = DiffCounts(h.b, h.c, h.Result().lines[1].Size(), h.Result().lines[2].Size());
    for (size_t at = 0; (at = pair23.find("1,2 ", at)) != std::string::npos;)
        pair23.replace(at, 4, "2,3 ");
    EXPECT_NE(counts.find(pair23), std::string::npos) << counts;
    EXPECT_NE(platform::Utf16ToUtf8(xml).find("<kf:fileDetails file=\"3\"><kf:name>third.txt</kf:name>"),
              std::string::npos);
}

TEST(ViewStatisticsFormat, WithoutAResultOnlyTheFrameIsWritten) {
    EXPECT_EQ(FormatFileComparisonStatisticsXml({}),
              u"<?xml version=\"1.0\" encoding=\"ucs-2\"?><kf:report "
              u"xmlns:kf=\"http://www.ondrix.com/2002/Konfa/Reporting\" "
              u"type=\"FileComparisonStatistics\"><kf:metaData>  </kf:metaData></kf:report>");
}

TEST(ViewStatisticsFormat, TextIsEscapedAndEmptyElementsAreSelfClosed) {
    FileComparisonStatistics statistics;
    // Set by hand, as no comparison runs here. The formatter works from the fields of this
    // structure alone.
    statistics.hasResult = true;
    statistics.threeWay = true;
    statistics.names[0] = u"a<&>\"b.txt";
    statistics.locations[0] = u"/tmp/x";
    statistics.conflicts = 0;
    std::string text = platform::Utf16ToUtf8(FormatFileComparisonStatisticsXml(statistics));
    EXPECT_NE(text.find("<kf:fileDetails file=\"1\"><kf:name>a&lt;&amp;&gt;&quot;b.txt</kf:name>"
                        "<kf:location>/tmp/x</kf:location><kf:lastModified/></kf:fileDetails>"),
              std::string::npos)
        << text;
    // The third file's name, location and time were left empty, so each becomes a self-closed
    // element, while the file itself is still listed.
    EXPECT_NE(text.find("<kf:fileDetails file=\"3\"><kf:name/><kf:location/><kf:lastModified/>"),
              std::string::npos);
    // No conflict count known reads as 0.
    EXPECT_NE(
        text.find("<kf:changeCount type=\"conflicts\" count=\"0\"/></kf:changeSummary></kf:changeSummaries>"
                  "  </kf:metaData></kf:report>"),
        std::string::npos)
        << text;
}

// The report dialog's stand-in, and what it was handed.
struct RecordingDialog : IReportOptionsDialog {
    // Keeps the keys in the order they are handed over. The tests compare the whole list, so the
    // order of the types counts.
    void AddGenerators(const ReportGeneratorList& list) override {
        for (const auto& generator : list)
            keys.push_back(generator->GetTypeKey());
    }
    void DoModal() override { ++shown; }
    bool WriteReport(const std::u16string&, int, std::shared_ptr<CharacterEncoding>,
                     const std::u16string&) override {
        return false;
    }
    std::vector<std::u16string> keys;
    int shown = 0;
};

struct SaveDialogs : ITextViewDialogs {
    int ShowSaveFileDialog(const std::u16string&, std::u16string& path, int& lineEnding,
                           std::shared_ptr<CharacterEncoding>& encoding, int) override {
        ++shown;
        // Path, line ending and encoding are passed by reference and serve as input and output, so
        // what was offered has to be kept before the answer overwrites it.
        offeredPath = path;
        offeredLineEnding = lineEnding;
        offeredEncoding = encoding;
        if (answer == 1) {
            path = newPath;
            lineEnding = newLineEnding;
        }
        return answer;
    }
    int ShowSaveFileUrlDialog(const std::u16string&, std::u16string&, int&,
                              std::shared_ptr<CharacterEncoding>&, int) override {
        return 2;
    }
    bool ShowFindDialog(bool, FindRequest&) override { return false; }
    bool ShowBookmarkCommentDialog(std::u16string&) override { return false; }
    bool ShowGoToLineDialog(int64_t&) override { return false; }
    int answer = 1;
    int shown = 0;
    std::u16string newPath;
    int newLineEnding = 2;
    std::u16string offeredPath;
    int offeredLineEnding = -1;
    std::shared_ptr<CharacterEncoding> offeredEncoding;
};

struct ViewReportTests : ::testing::Test {
    TextViewHarness h;
    SaveDialogs dialogs;

    void SetUp() override {
        MakeExact(h);
        h.dialogs = &dialogs;
    }
    // Only forms the path inside the test's folder and creates nothing, so a test can check that a
    // refused report left no file.
    std::u16string Output(const std::string& name) { return platform::Utf8ToUtf16((h.dir / name).string()); }
    // Whether GNU patch turns the first file (or the text given) into the second with the report.
    void ExpectPatchMakesRight(const std::u16string& report, const char* patchSwitch,
                               const std::u16string& from = {}) {
        std::u16string patched = Output("patched.txt");
        int status = 0;
        // The -o switch writes the result to another file and leaves the input alone, -f keeps
        // patch from asking questions, and --binary keeps line endings as they are. The comparison
        // below is with the exact bytes of the right file, so a given starting text must belong to
        // a report that leads to that file.
        std::string log =
            RunShell(std::string("patch -s -f --binary ") + patchSwitch + " -o " + Quote(patched) + " " +
                         Quote(from.empty() ? h.a : from) + " " + Quote(report) + " 2>&1",
                     &status);
        EXPECT_EQ(status, 0) << log << ::konfa::testing::TempDir::Read(platform::Utf16ToUtf8(report));
        EXPECT_EQ(::konfa::testing::TempDir::Read(platform::Utf16ToUtf8(patched)), kRight);
    }
    void ExpectValidXmlReport(const std::u16string& report) {
        int status = 0;
        // The schema comes from the source tree. xmllint ends with 0 only if the report is well
        // formed and valid, and its messages go into the failure text.
        std::string log = RunShell("xmllint --noout --schema " +
                                       (::konfa::testing::SourceDir() / "resources/KfReport.xsd").string() +
                                       " " + Quote(report) + " 2>&1",
                                   &status);
        EXPECT_EQ(status, 0) << log;
    }
};

TEST_F(ViewReportTests, TheDialogIsGivenEveryTypeThatCanDescribeTheComparison) {
    h.Open(kLeft, kRight);
    RecordingDialog two;
    h.view->SetReportDialogFactory([&] {
        // The factory gives its dialog away in a unique_ptr, so the test could not look at it
        // afterwards. This one passes each call on to the recorder on the test's stack, which is
        // still there for the checks.
        struct Forward : IReportOptionsDialog {
            RecordingDialog& to;
            explicit Forward(RecordingDialog& d) : to(d) {}
            void AddGenerators(const ReportGeneratorList& list) override { to.AddGenerators(list); }
            void DoModal() override { to.DoModal(); }
            bool WriteReport(const std::u16string&, int, std::shared_ptr<CharacterEncoding>,
                             const std::u16string&) override {
                return false;
            }
        };
        return std::make_unique<Forward>(two);
    });
    CommandState state{33185};
    ASSERT_TRUE(h.view->OnUpdateCommand(state));
    EXPECT_TRUE(state.enabled);
    ASSERT_TRUE(h.view->OnCommand(33185));
    EXPECT_EQ(two.shown, 1);
    EXPECT_EQ(two.keys, (std::vector<std::u16string>{u"diff", u"html", u"htmlslideshow", u"xml"}));
}

TEST_F(ViewReportTests, ThreeFilesHaveNoDiff) {
    h.Open("a\nb\n", "a\n", "a\nc\n");
    RecordingDialog dialog;
    std::vector<std::shared_ptr<CReportGenerator>> generators;
    h.view->FillReportGenerators(dialog, generators);
    EXPECT_EQ(dialog.keys, (std::vector<std::u16string>{u"html", u"htmlslideshow", u"xml"}));
    // The diff type is missing from the list for three files, and asking for it by key is refused
    // as well, before any file is created.
    EXPECT_FALSE(h.view->WriteReport(u"diff", 2, nullptr, Output("three.diff")));
    EXPECT_FALSE(std::filesystem::exists(h.dir / "three.diff"));
    ASSERT_TRUE(h.view->WriteReport(u"xml", 2, nullptr, Output("three.xml")));
    ExpectValidXmlReport(Output("three.xml"));
    // The slide show of three files: its summary names the third and its first slide has a picture.
    ASSERT_TRUE(h.view->WriteReport(u"htmlslideshow", 2, nullptr, Output("three.html")));
    EXPECT_NE(::konfa::testing::TempDir::Read(h.dir / "three.html").find("File 3"), std::string::npos);
    // The pictures go into a folder beside the page, named after it with "_files" added, and the
    // slides are numbered from 2.
    EXPECT_TRUE(std::filesystem::exists(h.dir / "three_files" / "three_2.png"));
}

TEST_F(ViewReportTests, WithoutAComparisonTheCommandIsOffAndWritesNothing) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "konfa");
    // Built directly instead of through the harness's Open, so this view never gets a comparison.
    auto* view = new CFileComparisonView(frame, h.shell.settings);
    view->SetDialogs(&dialogs);
    CommandState state{33185};
    ASSERT_TRUE(view->OnUpdateCommand(state));
    EXPECT_FALSE(state.enabled);
    // Sent although the command is disabled, to show that the handler itself does nothing without
    // a comparison.
    view->OnCommand(33185);
    EXPECT_EQ(dialogs.shown, 0);
    EXPECT_FALSE(view->WriteReport(u"html", 2, nullptr, Output("none.html")));
    EXPECT_FALSE(std::filesystem::exists(h.dir / "none.html"));
    EXPECT_FALSE(view->HasStatistics());
    std::u16string title, xml;
    view->WriteStatisticsXml(title, xml);
    EXPECT_EQ(xml, FormatFileComparisonStatisticsXml({}));
    // wxWidgets puts off the deletion of a top-level window and deletes its children along with
    // it, so neither the frame nor the view is deleted here.
    frame->Destroy();
    TextViewHarness::Settle();
}

TEST_F(ViewReportTests, DiffReportsApplyWithGnuPatch) {
    h.Open(kLeft, kRight);
    // Normal form with the default options; the key is found without regard to case.
    ASSERT_TRUE(h.view->WriteReport(u"DIFF", 2, nullptr, Output("normal.diff")));
    ExpectPatchMakesRight(Output("normal.diff"), "--normal");
    // The settings' options: unified with one line of context.
    h.shell.settings.longs[160] = 1;
    h.shell.settings.longs[161] = 1;
    ASSERT_TRUE(h.view->WriteReport(u"diff", 2, nullptr, Output("unified.diff")));
    EXPECT_NE(::konfa::testing::TempDir::Read(h.dir / "unified.diff").find("\n@@ -"), std::string::npos);
    ExpectPatchMakesRight(Output("unified.diff"), "-u");
    // The report describes the text as edited in the view, not the file on disk.
    h.Panel(0)->SetSelection({0, 0, 0}, {0, 0, 0}, true, false);
    h.Panel(0)->TypeText(u"typed\n");
    // Back to the normal form, since the edited report is applied with the --normal switch.
    h.shell.settings.longs[160] = 0;
    ASSERT_TRUE(h.view->WriteReport(u"diff", 2, nullptr, Output("edited.diff")));
    // The file on disk lacks the typed line, so patch would start from the wrong text. The edited
    // side is written to a file of its own and used as the input.
    std::u16string edited =
        platform::Utf8ToUtf16(h.dir.Write("edited.txt", platform::Utf16ToUtf8(h.SideText(0))).string());
    // Makes sure the typing reached the text; without it the check below would repeat the first
    // one.
    ASSERT_EQ(::konfa::testing::TempDir::Read(platform::Utf16ToUtf8(edited)).rfind("typed\n", 0), 0u);
    ExpectPatchMakesRight(Output("edited.diff"), "--normal", edited);
}

TEST_F(ViewReportTests, XmlAndHtmlReportsAreWhatTheReportsExpect) {
    h.Open(kLeft, kRight);
    // Line ending 0 writes CR LF and 2 writes LF, as the searches for "\r\n" in the two XML
    // reports show. The key is again given in another case.
    ASSERT_TRUE(h.view->WriteReport(u"Xml", 0, nullptr, Output("report.xml")));
    ExpectValidXmlReport(Output("report.xml"));
    std::string xml = ::konfa::testing::TempDir::Read(h.dir / "report.xml");
    EXPECT_NE(xml.find("\r\n"), std::string::npos);
    EXPECT_NE(xml.find("left.txt"), std::string::npos);
    // In another encoding and line ending.
    auto latin = std::make_shared<CharacterEncoding>(u"Western", 0, 1252, false);
    ASSERT_TRUE(h.view->WriteReport(u"xml", 2, latin, Output("latin.xml")));
    std::string latinXml = ::konfa::testing::TempDir::Read(h.dir / "latin.xml");
    EXPECT_EQ(latinXml.find("\r\n"), std::string::npos);
    // An XML declaration stands at the very start of a document, so only the first 80 bytes are
    // searched.
    EXPECT_NE(latinXml.substr(0, 80).find("encoding=\"Windows-1252\""), std::string::npos)
        << latinXml.substr(0, 80);
    ExpectValidXmlReport(Output("latin.xml"));
    // HTML, as a page and as one web archive.
    ASSERT_TRUE(h.view->WriteReport(u"html", 2, nullptr, Output("report.html")));
    int status = 0;
    std::string log = RunShell("xmllint --html --noout " + Quote(Output("report.html")) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_NE(::konfa::testing::TempDir::Read(h.dir / "report.html").find("old a"), std::string::npos);
    // The type is html in both calls. The file extension, in capitals here, is what makes the
    // report a web archive.
    ASSERT_TRUE(h.view->WriteReport(u"html", 2, nullptr, Output("report.MHT")));
    std::string archive = ::konfa::testing::TempDir::Read(h.dir / "report.MHT");
    EXPECT_NE(archive.find("multipart/related"), std::string::npos) << archive.substr(0, 200);
    // A type the view does not have writes nothing.
    EXPECT_FALSE(h.view->WriteReport(u"pdf", 2, nullptr, Output("report.pdf")));
    EXPECT_FALSE(std::filesystem::exists(h.dir / "report.pdf"));
}

TEST_F(ViewReportTests, SlideShowPicturesArePrintedPagesInTheChangeColours) {
    // 120 lines with one changed line near the end: with only pages with changes, one slide, whose picture
    // shows the changed line's background; with every page, the first slide shows none of it.
    std::string a, b;
    for (int i = 1; i <= 120; ++i) {
        a += "line " + std::to_string(i) + "\n";
        b += i == 110 ? std::string("line one hundred and ten\n") : "line " + std::to_string(i) + "\n";
    }
    h.Open(a, b);
    // The script checks that the pictures are exactly 257 by 300 pixels, so these two values and
    // the script must change together.
    h.shell.settings.longs[longsetting::kReportHtmlSlideShow_SlideWidth] = 257;
    h.shell.settings.longs[longsetting::kReportHtmlSlideShow_SlideHeight] = 300;
    ASSERT_TRUE(h.view->WriteReport(u"htmlslideshow", 2, nullptr, Output("changes.html")));
    // Turned off only after the first report, which relies on the setting being on.
    h.shell.settings.longs[longsetting::kReportHtmlSlideShow_OnlyPagesWithChanges] = 0;
    ASSERT_TRUE(h.view->WriteReport(u"HtmlSlideShow", 2, nullptr, Output("all.html")));
    const std::string script = R"PY(
import sys, os
from PIL import Image
folder = sys.argv[1]
changed = (0xDA, 0xCD, 0xE6)
def colours(path):
    img = Image.open(path).convert('RGB')
    assert img.size == (257, 300), img.size
    return img, {img.getpixel((x, y)) for x in range(0, 257, 3) for y in range(0, 300, 2)}
slides = sorted(os.listdir(folder + '/changes_files'))
assert slides == ['changes_2.html', 'changes_2.png'], slides
img, seen = colours(folder + '/changes_files/changes_2.png')
assert changed in seen, sorted(seen)[:20]
assert (0, 0, 0) in seen or any(sum(c) < 200 for c in seen), 'no text drawn'
pages = sorted(n for n in os.listdir(folder + '/all_files') if n.endswith('.png'))
assert len(pages) >= 2, pages
img, seen = colours(folder + '/all_files/all_2.png')
assert changed not in seen
print('ok')
)PY";
    const auto path = h.dir / "slides.py";
    {
        // The stream is closed at the end of this inner block, so the whole script is on disk
        // before Python starts.
        std::ofstream out(path);
        out << script;
    }
    int status = 0;
    // The script prints "ok" after its last assert. Standard error is joined to the output, so a
    // failed assert shows its trace in the comparison.
    EXPECT_EQ(RunShell("/usr/bin/python3 " + Quote(path.u16string()) + " " + Quote(h.dir.Path().u16string()) +
                           " 2>&1",
                       &status),
              "ok\n");
}

// The report dialog as the command opens it, with the user's steps scripted: the page of a type shown, OK,
// and the save dialog's answer.
struct ScriptedReportDialog : CReportOptionsDialog {
    using CReportOptionsDialog::CReportOptionsDialog;
    // Takes the place of the modal loop. The dialog is set up by hand first, as no window is shown
    // that would do it, then the page is chosen and the report written. It returns IDCANCEL
    // whatever happened; the outcome stays in written.
    int DoModal() override {
        OnInitDialog();
        SelectReportType(type);
        written = WriteSelectedReport();
        return IDCANCEL;
    }
    std::u16string type;
    bool written = false;
};

struct ScriptedReports {
    // The command's dialog, which writes the type to the path (nothing chosen: the save dialog cancelled).
    void Install(CFileComparisonView& view, CKonfaConfig& settings, JobControllerBase* jobs) {
        // The factory and the inner callbacks keep this object, the view and the settings by
        // address, so all of them must outlive the commands. Type and path are read when the
        // command runs, which lets a test change them between two commands without installing
        // again.
        view.SetReportDialogFactory([this, &view, &settings, jobs] {
            return std::make_unique<CReportOptionsDialogRunner>(
                &view, settings, jobs,
                [this](wxWindow* parent, CKonfaConfig& config, JobControllerBase* controller) {
                    auto* dialog = new ScriptedReportDialog(parent, config, controller);
                    dialog->type = type;
                    dialog->SetSaveDialog([this](wxWindow*, const std::u16string&,
                                                 const std::u16string& initial, const std::u16string&,
                                                 std::u16string& chosen, int& style,
                                                 std::shared_ptr<CharacterEncoding>&) {
                        // The suggested name and line ending are recorded even when the answer is
                        // to cancel.
                        ++shown;
                        offeredPath = initial;
                        offeredStyle = style;
                        if (path.empty())
                            return IDCANCEL;
                        chosen = path;
                        return IDOK;
                    });
                    return dialog;
                });
        });
    }
    std::u16string type;
    std::u16string path;
    int shown = 0;
    std::u16string offeredPath;
    int offeredStyle = -1;
};

TEST_F(ViewReportTests, TheReportCommandWritesThePageShownToTheChosenFile) {
    h.Open(kLeft, kRight);
    ScriptedReports reports;
    reports.Install(*h.view, h.shell.settings, &h.jobs);
    reports.type = u"diff";
    reports.path = Output("changes.patch");
    ASSERT_TRUE(h.view->OnCommand(33185));
    EXPECT_EQ(reports.shown, 1);
    // The suggestion is a bare file name with the extension of the type shown, without a folder.
    EXPECT_EQ(platform::Utf16ToUtf8(reports.offeredPath), "Report.diff");
    // LF, what files here have, so patch applies it as it is.
    EXPECT_EQ(reports.offeredStyle, 2);
    ExpectPatchMakesRight(Output("changes.patch"), "--normal");

    reports.type = u"xml";
    reports.path = Output("changes.xml");
    h.view->OnCommand(33185);
    ExpectValidXmlReport(Output("changes.xml"));

    reports.type = u"html";
    reports.path = Output("changes.htm");
    h.view->OnCommand(33185);
    EXPECT_NE(::konfa::testing::TempDir::Read(h.dir / "changes.htm").find("<html"), std::string::npos);

    // Cancelled: nothing is written.
    reports.path.clear();
    h.view->OnCommand(33185);
    // Four commands, one save dialog each, the cancelled one included.
    EXPECT_EQ(reports.shown, 4);
    // The type is still html, so this is the name a cancelled report would have been offered
    // under.
    EXPECT_FALSE(std::filesystem::exists(h.dir / "Report.html"));
    // Neither the reports written nor the cancelled one put a message before the user.
    EXPECT_TRUE(h.services->asked.empty());
}

TEST_F(ViewReportTests, AFailedReportIsShownAndLeavesNoFile) {
    h.Open(kLeft, kRight);
    // A folder where the file would go.
    std::filesystem::create_directory(h.dir / "taken.html");
    ScriptedReports reports;
    reports.Install(*h.view, h.shell.settings, &h.jobs);
    reports.type = u"html";
    reports.path = Output("taken.html");
    h.view->OnCommand(33185);
    // The failed report must neither replace nor remove the folder that was there before.
    EXPECT_TRUE(std::filesystem::is_directory(h.dir / "taken.html"));
    // Exactly one message tells the user of the failure.
    EXPECT_EQ(h.services->asked.size(), 1u);
}

} // namespace
} // namespace ondrix::konfa
