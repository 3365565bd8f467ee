// Diff text reports checked by GNU patch: for every style and context size, patch turns side 0 into
// side 1 byte for byte, on fixed cases (edits at the ends, empty files, missing final line endings,
// CR LF and mixed endings, UTF-16 input) and on random pairs. Context diffs without context lines are
// checked against GNU diff instead: patch refuses a pure removal in that form, GNU diff's own included.

#include "reports/DiffReport.h"
#include "reports/tests/ReportTestSupport.h"

#include "foundation/CharacterEncoding.h"
#include "foundation/CodePageConversion.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "settings/SettingDefaults.h"
#include "settings/SettingIds.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <random>

using namespace ondrix::konfa;
using konfa::testing::CompareFiles;
using konfa::testing::ExactSettings;
using konfa::testing::RunCommand;
using konfa::testing::TempDir;

namespace {

struct Style {
    const char* name;
    bool unified;
    bool context;
    int contextLines;
    const char* patchSwitch;
};

const Style kStyles[] = {
    {"normal", false, false, 3, "--normal"}, {"context1", false, true, 1, "-c"},
    {"context3", false, true, 3, "-c"},      {"unified0", true, false, 0, "-u"},
    {"unified1", true, false, 1, "-u"},      {"unified3", true, false, 3, "-u"},
};

class DiffReportTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ondrix::base::SetCurrentResourceModule(
            ondrix::base::LoadLanguageStrings(DefaultUserInterfaceLanguage()));
    }

    // Writes the report of a and b in the style; returns its bytes.
    std::string Report(const std::filesystem::path& a, const std::filesystem::path& b, const Style& style,
                       const std::filesystem::path& out, int lineEndingStyle = 2,
                       bool ignoreLineEndings = false,
                       std::shared_ptr<CharacterEncoding> encoding = nullptr) {
        auto settings = ExactSettings();
        settings->longs[longsetting::kIgnoreLineEndings] = ignoreLineEndings ? 1 : 0;
        auto source = CompareFiles(a, b, *settings);
        CReportGenerator_FileComparison_Diff generator(*source, *settings);
        generator.SetUnifiedFormat(style.unified);
        generator.SetIncludeContext(style.context);
        generator.SetContextLines(style.contextLines);
        generator.SetLineEndingStyle(lineEndingStyle);
        if (encoding) {
            generator.SetOutputEncoding(encoding);
        }
        generator.SetWriter(std::make_shared<ReportFileWriter_RAW>(out.u16string(), u"text/plain", u"utf-8"));
        CSilentReportProgress progress;
        EXPECT_TRUE(generator.Generate(progress)) << ondrix::platform::Utf16ToUtf8(progress.errorText);
        return TempDir::Read(out);
    }

    // Checks that patch makes b from a with the report; returns the report.
    std::string CheckPatch(const std::string& a, const std::string& b, const Style& style,
                           int lineEndingStyle = 2, bool ignoreLineEndings = false) {
        const auto pathA = dir.Write("a.txt", a);
        const auto pathB = dir.Write("b.txt", b);
        const auto diff = dir / "out.diff";
        const std::string report = Report(pathA, pathB, style, diff, lineEndingStyle, ignoreLineEndings);
        if (a == b) {
            EXPECT_EQ(report, "");
            return report;
        }
        const auto patched = dir / "patched.txt";
        std::filesystem::remove(patched);
        int status = 0;
        const std::string log =
            RunCommand(std::string("patch -s -f --binary ") + style.patchSwitch + " -o " + patched.string() +
                           " " + pathA.string() + " " + diff.string() + " 2>&1",
                       &status);
        EXPECT_EQ(status, 0) << style.name << "\n" << log << "\nreport:\n" << report;
        EXPECT_EQ(TempDir::Read(patched), b) << style.name << "\nreport:\n" << report;
        RunCommand("cmp -s " + patched.string() + " " + pathB.string(), &status);
        EXPECT_EQ(status, 0) << "cmp finds the patched file different";
        return report;
    }

    TempDir dir;
};

} // namespace

TEST_F(DiffReportTests, PatchAppliesFixedCases) {
    const struct {
        const char* name;
        std::string a, b;
    } cases[] = {
        {"edit", "a\nb\nc\n", "a\nx\nc\n"},
        {"insert at start", "a\nb\n", "new\na\nb\n"},
        {"remove at start", "a\nb\nc\n", "b\nc\n"},
        {"append", "a\nb\n", "a\nb\nc\nd\n"},
        {"remove at end", "a\nb\nc\n", "a\n"},
        {"empty side 0", "", "a\nb\n"},
        {"empty side 1", "a\nb\n", ""},
        {"equal", "a\nb\n", "a\nb\n"},
        {"both empty", "", ""},
        {"no final newline on side 0", "a\nb\nc", "a\nb\nc\n"},
        {"no final newline on side 1", "a\nb\nc\n", "a\nb\nc"},
        {"no final newline on both, change before", "a\nb\nc", "x\nb\nc"},
        {"no final newline, last line changed", "a\nb", "a\nc"},
        {"CR LF", "a\r\nb\r\nc\r\n", "a\r\nx\r\nc\r\nd\r\n"},
        {"mixed endings", "a\r\nb\nc\r\nd\n", "a\nb\r\nc\r\nz\n"},
        {"ending alone changes", "a\nb\nc\n", "a\nb\r\nc\n"},
        {"far apart", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n", "1\nX\n3\n4\n5\n6\n7\n8\n9\n10\nY\n12\n"},
    };
    for (const auto& c : cases) {
        for (const Style& style : kStyles) {
            SCOPED_TRACE(std::string(c.name) + " / " + style.name);
            CheckPatch(c.a, c.b, style);
        }
    }
}

// Bytes that do not decode, lone CRs inside and at the end of lines, byte-order marks that differ,
// missing final line endings and CR LF: patch rebuilds the second file byte for byte in every style.
TEST_F(DiffReportTests, PatchRebuildsEveryByte) {
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        const char* name;
        std::string a, b;
    } cases[] = {
        {"undecodable bytes changed", "caf\xE9\nline2\n", "caf\xE8\nline2\n"},
        {"undecodable bytes in context", "a\n\xA7 one\nb\nc\n", "a\n\xA7 one\nB\nc\n"},
        {"undecodable bytes inserted", "a\nb\n", "a\n\xFF\xFE\x80\nb\n"},
        {"lone CR inside a changed line", "a\nb\rc\nd\n", "a\nb\rC\nd\n"},
        {"lone CR inside a context line", "x\ry\nz\n", "x\ry\nZ\n"},
        {"lone CR pieces both changed", "p\rq\rr\ns\n", "p\rQ\rr\ns\n"},
        {"insertion inside a physical line", "a\rb\nc\n", "a\rX\rb\nc\n"},
        {"removal inside a physical line", "a\rX\rb\nc\n", "a\rb\nc\n"},
        {"CR LF file whose last line ends in CR", "a\r\nb\r\nc\r", "a\r\nB\r\nc\r"},
        {"last CR line grows", "a\r\nb\r", "a\r\nb\r\nc\r\n"},
        {"lone CR becomes CR LF", "a\rb\n", "a\r\nb\n"},
        {"all lines end in CR", "a\rb\rc\rd\r", "a\rB\rc\rd\r"},
        {"lone CR then no final newline", "1\n2\n3\rtail", "1\nX\n3\rtail"},
        {"byte-order mark added", "a\nb\nc\n", bom + "a\nb\nc\n"},
        {"byte-order mark removed", bom + "a\nb\nc\n", "a\nb\nc\n"},
        {"byte-order mark on both", bom + "a\nb\nc\n", bom + "a\nB\nc\n"},
        {"byte-order mark added, later change", "a\nb\nc\nd\ne\nf\ng\nh\n", bom + "a\nb\nc\nd\ne\nf\ng\nH\n"},
        {"no final newline, equal text", "a\nb", "a\nb\n"},
        {"a byte-order mark alone made", "", bom},
        {"a byte-order mark alone removed", bom, ""},
        {"lines removed down to the mark", bom + "x\ny\n", bom},
        {"lines added after the mark", bom, bom + "x\n"},
        {"CR LF with undecodable bytes", "\xE9t\xE9\r\nb\r\n", "\xE9t\xE9\r\nb\r\nc\xE0\r\n"},
        {"CR LF, last line without an ending changed", "a\r\nb\r\nc", "a\r\nb\r\nC"},
    };
    // The report's own lines end in LF (style 2) or in CR LF (style 0, which patch reads with --binary).
    for (const int lineEndingStyle : {2, 0}) {
        for (const auto& c : cases) {
            for (const Style& style : kStyles) {
                SCOPED_TRACE(std::string(c.name) + " / " + style.name + " / report line ending style " +
                             std::to_string(lineEndingStyle));
                CheckPatch(c.a, c.b, style, lineEndingStyle);
            }
        }
    }
}

// Random pairs of short lines ending in LF, CR LF or a lone CR, some with bytes that do not decode,
// each side with or without a byte-order mark and a final line ending.
TEST_F(DiffReportTests, PatchRebuildsRandomAwkwardPairs) {
    std::mt19937 random(2828);
    const char* const endings[] = {"\n", "\r\n", "\r", "\r"};
    for (int round = 0; round < 60; ++round) {
        std::vector<std::string> a;
        const int count = static_cast<int>(random() % 25);
        for (int i = 0; i < count; ++i) {
            std::string line(1, static_cast<char>('a' + random() % 4));
            if (random() % 5 == 0) {
                line += static_cast<char>(0xE0 + random() % 4);
            }
            a.push_back(line + endings[random() % 4]);
        }
        std::vector<std::string> b = a;
        const int edits = 1 + static_cast<int>(random() % 5);
        for (int e = 0; e < edits; ++e) {
            const size_t at = b.empty() ? 0 : random() % (b.size() + 1);
            const std::string line =
                std::string(1, static_cast<char>('a' + random() % 4)) + endings[random() % 4];
            switch (random() % 4) {
            case 0:
                b.insert(b.begin() + static_cast<long>(at), line);
                break;
            case 1:
                if (at < b.size()) {
                    b.erase(b.begin() + static_cast<long>(at));
                }
                break;
            case 2:
                if (at < b.size()) {
                    b[at] = line; // the text or only the ending changes
                }
                break;
            default:
                if (at < b.size()) {
                    b[at] = "changed\xE9" + std::string(endings[random() % 4]);
                }
            }
        }
        auto join = [&random](const std::vector<std::string>& lines) {
            std::string text = random() % 4 == 0 ? "\xEF\xBB\xBF" : "";
            for (const std::string& line : lines) {
                text += line;
            }
            if (random() % 4 == 0 && !text.empty() && text.back() == '\n') {
                text.pop_back();
                if (!text.empty() && text.back() == '\r') {
                    text.pop_back();
                }
            }
            return text;
        };
        const std::string fileA = join(a);
        const std::string fileB = join(b);
        for (const Style& style : kStyles) {
            SCOPED_TRACE("round " + std::to_string(round) + " / " + style.name);
            CheckPatch(fileA, fileB, style);
        }
    }
}

// Files of several thousand lines, whose line records the engine keeps in several blocks: lone CRs,
// CR LF and changes on both sides of the blocks' borders.
TEST_F(DiffReportTests, PatchRebuildsLargeFilesWithLoneCrs) {
    std::string a;
    std::string b;
    for (int i = 0; i < 12000; ++i) {
        const char* ending = i % 7 == 0 ? "\r" : i % 11 == 0 ? "\r\n" : "\n";
        const std::string line = "line " + std::to_string(i);
        a += line + ending;
        const bool edited = (i >= 4090 && i <= 4100) || (i >= 8188 && i <= 8194 && i % 2 == 0) || i == 11999;
        b += (edited ? line + " edited" : line) + ending;
        if (i == 6000) {
            b += "inserted\r";
        }
    }
    for (const Style& style : kStyles) {
        SCOPED_TRACE(style.name);
        CheckPatch(a, b, style);
    }
}

// Told to ignore line endings, the engine pairs a line ending in a lone CR with one ending in LF, and a
// last line without an ending with one that has an ending; the report still cannot use them as one
// context line, since they end different physical lines or only one of them ends in LF.
TEST_F(DiffReportTests, PatchAppliesWhenLineEndingsAreIgnored) {
    const struct {
        const char* name;
        std::string a, b;
    } cases[] = {
        {"lone CR against LF", "a\rb\nc\nd\n", "a\nb\nc\nD\n"},
        {"LF against lone CR", "x\ny\nz\n", "x\ry\nz\nw\n"},
        // A last line without an ending is paired with one that has an ending.
        {"last line gains its ending, lines added", "a\nb", "a\nb\nc\n"},
        {"last line loses its ending, lines removed", "a\nb\nc\n", "a\nb"},
        {"CR LF, last line gains its ending", "one\r\ntwo\r\nthree\r\nfour",
         "one\r\ntwo\r\nthree\r\nfour\r\nfive"},
        {"last line gains its ending alone", "a\nb", "a\nb\n"},
    };
    for (const auto& c : cases) {
        for (const Style& style : kStyles) {
            SCOPED_TRACE(std::string(c.name) + " / " + style.name);
            CheckPatch(c.a, c.b, style, 2, true);
        }
    }
}

// A real text file turned into the awkward shapes: lines in Latin-1 (undecodable as UTF-8), runs of
// lines ended by lone CRs, CR LF stretches and a byte-order mark, then edited at random; the edited copy
// comes back from the original and the report.
TEST_F(DiffReportTests, PatchRebuildsEditedRealFile) {
    std::string text = TempDir::Read("/usr/share/common-licenses/GPL-3");
    if (text.empty()) {
        GTEST_SKIP() << "no /usr/share/common-licenses/GPL-3 to start from";
    }
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t lf = text.find('\n', at);
        const size_t end = lf == std::string::npos ? text.size() : lf;
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::mt19937 random(28);
    auto shape = [&random](std::vector<std::string> source, bool withMark) {
        std::string out = withMark ? "\xEF\xBB\xBF" : "";
        for (size_t i = 0; i < source.size(); ++i) {
            std::string line = source[i];
            if (random() % 13 == 0 && !line.empty()) {
                line[random() % line.size()] = static_cast<char>(0xA0 + random() % 0x60);
            }
            const unsigned ending = random() % 10;
            out += line + (ending == 0 ? "\r" : ending == 1 ? "\r\n" : "\n");
        }
        return out;
    };
    for (int round = 0; round < 6; ++round) {
        std::vector<std::string> a(lines.begin() + round * 100, lines.begin() + round * 100 + 120);
        std::vector<std::string> b = a;
        for (int e = 0; e < 8; ++e) {
            const size_t at = random() % b.size();
            switch (random() % 3) {
            case 0:
                b.insert(b.begin() + static_cast<long>(at), "inserted \xE9 line " + std::to_string(e));
                break;
            case 1:
                b.erase(b.begin() + static_cast<long>(at));
                break;
            default:
                b[at] += " changed";
            }
        }
        std::mt19937 copy = random;
        const std::string fileA = shape(a, round % 2 == 0);
        random = copy; // the same endings and bytes where the lines are the same
        std::string fileB = shape(b, round % 3 == 0);
        if (round == 5) {
            fileB.pop_back(); // no final line ending
        }
        for (const Style& style : kStyles) {
            SCOPED_TRACE("round " + std::to_string(round) + " / " + style.name);
            CheckPatch(fileA, fileB, style);
        }
    }
}

TEST_F(DiffReportTests, PatchAppliesRandomPairs) {
    std::mt19937 random(17);
    auto makeFile = [&random](std::vector<std::string>& lines) {
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i) {
            text += lines[i];
            const int ending = static_cast<int>(random() % 4);
            if (i + 1 < lines.size() || ending != 3) {
                text += ending == 0 ? "\r\n" : "\n";
            }
        }
        return text;
    };
    for (int round = 0; round < 40; ++round) {
        std::vector<std::string> a;
        const int count = static_cast<int>(random() % 30);
        for (int i = 0; i < count; ++i) {
            a.push_back(std::string(1, static_cast<char>('a' + random() % 6)));
        }
        std::vector<std::string> b = a;
        const int edits = static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e) {
            const size_t at = b.empty() ? 0 : random() % (b.size() + 1);
            switch (random() % 3) {
            case 0:
                b.insert(b.begin() + static_cast<long>(at),
                         std::string(1, static_cast<char>('a' + random() % 6)));
                break;
            case 1:
                if (at < b.size()) {
                    b.erase(b.begin() + static_cast<long>(at));
                }
                break;
            default:
                if (at < b.size()) {
                    b[at] = "changed";
                }
            }
        }
        const std::string fileA = makeFile(a);
        const std::string fileB = makeFile(b);
        for (const Style& style : kStyles) {
            SCOPED_TRACE("round " + std::to_string(round) + " / " + style.name);
            CheckPatch(fileA, fileB, style);
        }
    }
}

TEST_F(DiffReportTests, UnifiedHunksEqualGnuDiff) {
    const struct {
        std::string a, b;
    } cases[] = {
        {"a\nb\nc\n", "a\nx\nc\n"},
        {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n", "1\nX\n3\n4\n5\n6\n7\n8\n9\n10\nY\n12\n"},
        {"1\n2\n3\n4\n", "1\n2\n3\n4\n5\n"},
        {"1\n2\n3\n4\n5\n6\n7\n8\n9\n", "1\n2\n3\n4\nnew\n5\n6\n7\n8\n9\n"},
        {"1\n2\n3", "1\n2\n4"},
    };
    for (int k : {0, 1, 3}) {
        for (const auto& c : cases) {
            const auto pathA = dir.Write("a.txt", c.a);
            const auto pathB = dir.Write("b.txt", c.b);
            const Style style{"unified", true, false, k, "-u"};
            std::string ours = Report(pathA, pathB, style, dir / "ours.diff");
            std::string theirs =
                RunCommand("diff -U " + std::to_string(k) + " " + pathA.string() + " " + pathB.string());
            // The two header lines name times differently; the hunks must be the same bytes.
            auto hunks = [](const std::string& text) {
                size_t at = 0;
                for (int i = 0; i < 2; ++i) {
                    at = text.find('\n', at) + 1;
                }
                return text.substr(at);
            };
            EXPECT_EQ(hunks(ours), hunks(theirs)) << "context " << k << "\n" << c.a << "---\n" << c.b;
        }
    }
    // The documented edge: a pure insertion after line 4 with no context names side 0's range 4,0.
    const auto a = dir.Write("a.txt", "1\n2\n3\n4\n5\n");
    const auto b = dir.Write("b.txt", "1\n2\n3\n4\nnew\n5\n");
    const std::string ours = Report(a, b, {"unified", true, false, 0, "-u"}, dir / "o.diff");
    EXPECT_NE(ours.find("@@ -4,0 +5 @@\n+new\n"), std::string::npos) << ours;
}

TEST_F(DiffReportTests, ContextWithoutContextLinesEqualsGnuDiff) {
    const struct {
        std::string a, b;
    } cases[] = {
        {"a\nb\nc\n", "a\n"},
        {"a\nb\nc\nd\n", "a\nd\n"},
        {"a\n", "a\nb\nc\n"},
        {"a\nb\nc\n", "a\nx\nc\n"},
        {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n", "1\nX\n3\n4\n5\n6\n7\n8\n9\n10\nY\n12\n"},
    };
    for (const auto& c : cases) {
        const auto pathA = dir.Write("a.txt", c.a);
        const auto pathB = dir.Write("b.txt", c.b);
        const std::string ours = Report(pathA, pathB, {"context0", false, true, 0, "-c"}, dir / "c0.diff");
        const std::string theirs = RunCommand("diff -C 0 " + pathA.string() + " " + pathB.string());
        EXPECT_EQ(ours.substr(ours.find("\n***************\n")),
                  theirs.substr(theirs.find("\n***************\n")))
            << c.a << "---\n"
            << c.b;
    }
}

TEST_F(DiffReportTests, NormalStyleCommands) {
    const auto a = dir.Write("a.txt", "a\nb\nc\n");
    EXPECT_EQ(Report(a, dir.Write("b.txt", "a\nx\nc\n"), kStyles[0], dir / "1.diff"), "2c2\n< b\n---\n> x\n");
    EXPECT_EQ(Report(a, dir.Write("b.txt", "new\na\nb\nc\n"), kStyles[0], dir / "2.diff"), "0a1\n> new\n");
    EXPECT_EQ(Report(a, dir.Write("b.txt", "c\n"), kStyles[0], dir / "3.diff"), "1,2d0\n< a\n< b\n");
    // Header and command lines take the report's style; the lines keep their own.
    EXPECT_EQ(Report(a, dir.Write("b.txt", "a\nx\r\nc\n"), kStyles[0], dir / "4.diff", 0),
              "2c2\r\n< b\n---\r\n> x\r\n");
}

// Command, header and prefix texts are written in the report's encoding, also where it does not write
// ASCII as ASCII (EBCDIC, UTF-16); the compared lines keep the bytes of their side.
TEST_F(DiffReportTests, ReportTextsAreInTheReportsEncoding) {
    const auto a = dir.Write("a.txt", "a\nb\nc\n");
    const auto b = dir.Write("b.txt", "a\nx\nc\n");
    for (const uint32_t codePage : {37u, 1200u, 1252u, 65001u}) {
        SCOPED_TRACE(codePage);
        auto encode = [codePage](std::u16string_view text) {
            std::string bytes;
            ondrix::base::EncodeToCodePage(codePage, text, bytes);
            return bytes;
        };
        EXPECT_EQ(Report(a, b, kStyles[0], dir / "n.diff", 2, false, GetEncoding(codePage, false)),
                  encode(u"2c2\n< ") + "b\n" + encode(u"---\n> ") + "x\n");
        const std::string unified =
            Report(a, b, kStyles[5], dir / "u.diff", 2, false, GetEncoding(codePage, false));
        const std::string hunk = encode(u"@@ -1,3 +1,3 @@\n ") + "a\n" + encode(u"-") + "b\n" + encode(u"+") +
                                 "x\n" + encode(u" ") + "c\n";
        ASSERT_GE(unified.size(), hunk.size());
        EXPECT_EQ(unified.substr(unified.size() - hunk.size()), hunk);
        EXPECT_EQ(unified.substr(0, encode(u"--- ").size()), encode(u"--- "));
    }
}

TEST_F(DiffReportTests, Utf16SidesGiveAUtf8Diff) {
    // Both sides in UTF-16 with byte-order marks; the report is UTF-8, and applies to the sides
    // transcoded to UTF-8.
    const std::string a8 = "caf\xC3\xA9\nline \xF0\x9F\x98\x80\nend\n";
    const std::string b8 = "caf\xC3\xA9\nline \xF0\x9F\x98\x81\nend\nmore\n";
    const auto a8Path = dir.Write("a8.txt", a8);
    const auto b8Path = dir.Write("b8.txt", b8);
    RunCommand("iconv -f UTF-8 -t UTF-16 " + a8Path.string() + " > " + (dir / "a16.txt").string());
    RunCommand("iconv -f UTF-8 -t UTF-16 " + b8Path.string() + " > " + (dir / "b16.txt").string());
    for (const Style& style : kStyles) {
        const auto diff = dir / "u.diff";
        const std::string report = Report(dir / "a16.txt", dir / "b16.txt", style, diff);
        EXPECT_NE(report.find("\xF0\x9F\x98\x81"), std::string::npos) << report;
        int status = 0;
        RunCommand(std::string("patch -s -f ") + style.patchSwitch + " -o " + (dir / "p.txt").string() + " " +
                       a8Path.string() + " " + diff.string() + " 2>&1",
                   &status);
        EXPECT_EQ(status, 0) << style.name;
        EXPECT_EQ(TempDir::Read(dir / "p.txt"), b8) << style.name;
    }
}

TEST_F(DiffReportTests, CancelledReportLeavesNoFile) {
    class Cancelling : public CSilentReportProgress {
    public:
        bool IsCancelled() override { return true; }
    };
    const auto a = dir.Write("a.txt", "a\nb\n");
    const auto b = dir.Write("b.txt", "a\nc\n");
    auto settings = ExactSettings();
    auto source = CompareFiles(a, b, *settings);
    for (const Style& style : kStyles) {
        CReportGenerator_FileComparison_Diff generator(*source, *settings);
        generator.SetUnifiedFormat(style.unified);
        generator.SetIncludeContext(style.context);
        generator.SetWriter(
            std::make_shared<ReportFileWriter_RAW>((dir / "c.diff").u16string(), u"text/plain", u""));
        Cancelling progress;
        EXPECT_FALSE(generator.Generate(progress));
        EXPECT_TRUE(progress.failed);
        EXPECT_EQ(progress.errorCode, E_ABORT);
        EXPECT_FALSE(std::filesystem::exists(dir / "c.diff"));
    }
}
