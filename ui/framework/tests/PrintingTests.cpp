#include "engine/text/DiffTextLines.h"
#include "foundation/DisplayText.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "tests/support/TempDir.h"
#include "ui/framework/FilePrintout.h"
#include "ui/framework/PrintTemplate.h"
#include "ui/framework/RecordingCanvas.h"
#include "ui/framework/RichText.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace ondrix::konfa {
namespace {

using engine::DiffTextLines;
using engine::Line;
using engine::LineChunkList;

// Runs a program with an argument vector and gives its exit status.
int RunProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- RTF ----

TEST(RichText, WrittenDocumentsReadBackTheSame) {
    RichTextDocument document;
    RichTextParagraph first;
    first.alignment = RichTextAlignment::Centre;
    RichTextRun plain;
    plain.text = u"Path C:\\dir\\{x}\tend";
    plain.face = u"DejaVu Sans";
    RichTextRun bold = plain;
    bold.text = u" Grüße \u65e5\u672c \U0001F600";
    bold.bold = true;
    bold.colour = MakeRgb(200, 10, 30);
    bold.halfPoints = 20;
    first.runs = {plain, bold};
    RichTextParagraph second;
    second.alignment = RichTextAlignment::Right;
    RichTextRun styled;
    styled.text = u"italic\nunderlined";
    styled.italic = true;
    styled.underline = true;
    second.runs = {styled};
    RichTextParagraph empty;
    document.paragraphs = {first, second, empty};

    std::u16string rtf = WriteRtf(document);
    for (char16_t c : rtf)
        ASSERT_LT(c, 0x80) << "written RTF is ASCII";
    EXPECT_EQ(ReadRtf(rtf), document);
    EXPECT_EQ(WriteRtf(ReadRtf(rtf)), rtf);
}

TEST(RichText, ReadsWhatOtherWritersWrite) {
    struct Case {
        std::u16string rtf;
        std::u16string text;
    } cases[] = {
        {u"{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs16 Page 1\\par}", u"Page 1\n"},
        {u"{\\rtf1 caf\\'e9 \\'80}", u"caf\u00e9 \u20ac\n"},
        {u"{\\rtf1\\uc1 \\u-10179?\\u-8704? x}", u"\U0001F600 x\n"},
        {u"{\\rtf1\\uc2 \\u8364\\'80\\'80 y}", u"\u20ac y\n"},
        {u"{\\rtf1{\\*\\generator Writer 1.0;}{\\info{\\title T}}a\\tab b\\line c}", u"a\tb\nc\n"},
        {u"{\\rtf1 one\\par two\\par}", u"one\ntwo\n"},
        {u"{\\rtf1 \\{braces\\} and \\\\ \\~x", u"{braces} and \\ \u00a0x\n"}, // unbalanced: forgiven
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadRtf(c.rtf).PlainText(), c.text) << platform::Utf16ToUtf8(c.rtf);
    RichTextDocument styled =
        ReadRtf(u"{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\qc\\b\\cf1 red\\b0\\cf0  "
                u"plain\\par\\pard next}");
    ASSERT_EQ(styled.paragraphs.size(), 2u);
    EXPECT_EQ(styled.paragraphs[0].alignment, RichTextAlignment::Centre);
    EXPECT_EQ(styled.paragraphs[1].alignment, RichTextAlignment::Left);
    ASSERT_EQ(styled.paragraphs[0].runs.size(), 2u);
    EXPECT_TRUE(styled.paragraphs[0].runs[0].bold);
    EXPECT_EQ(styled.paragraphs[0].runs[0].colour, MakeRgb(255, 0, 0));
    EXPECT_FALSE(styled.paragraphs[0].runs[1].bold);
}

TEST(RichText, LayoutWrapsAndAligns) {
    RecordingCanvas canvas;
    std::u16string rtf = u"{\\rtf1\\qr right\\par\\pard\\qc centre words that wrap around\\par}";
    Rect used = RenderRtfToCanvas(canvas, {10, 20, 110, 1000}, rtf, true, 96);
    EXPECT_GT(used.Height(), 2 * canvas.GetLineHeight() - 1) << "wrapped onto more than two lines";
    EXPECT_EQ(used.top, 20);
    Rect measured = RenderRtfToCanvas(canvas, {10, 20, 110, 1000}, rtf, false, 96);
    EXPECT_EQ(measured, used);
}

// ---- templates ----

struct TemplateFixture : ::testing::Test {
    void SetUp() override { base::SetCurrentResourceModule(base::LoadLanguageStrings(2057)); }
    std::u16string Ellipsis() { return base::MessageFormatter(320).Str(); }
};

TEST_F(TemplateFixture, TagsAndThreeWayBlocks) {
    PrintTemplateValues values;
    values.paths = {u"/a/left.c", u"/a/right.c", u""};
    values.titles = {u"Title <T1/> <PAGE/>", u"", u""};
    values.page = 2;
    values.pageCount = 5;
    EXPECT_EQ(ExpandPrintTemplate(u"Page <PAGE/> of <NUMPAGES/>", values), u"Page 2 of 5");
    EXPECT_EQ(ExpandPrintTemplate(u"A<IF3> more <F3/></IF3>Z", values), u"AZ");
    EXPECT_EQ(ExpandPrintTemplate(u"A<IF3>x</IF3>middle<IF3>y</IF3>Z", values), u"AZ");
    EXPECT_EQ(ExpandPrintTemplate(u"A<IF3>x never closed", values), u"A");
    EXPECT_EQ(ExpandPrintTemplate(u"<T1/>|<X/>|<F2/>", values), u"Title <T1/> <PAGE/>|<X/>|/a/right.c");
    values.paths[2] = u"/a/base.c";
    EXPECT_EQ(ExpandPrintTemplate(u"A<IF3> more <F3/></IF3>Z</IF3>", values), u"A more /a/base.cZ");
}

TEST_F(TemplateFixture, ValuesAreEscapedAndShortenedWholly) {
    PrintTemplateValues values;
    values.paths[0] = u"C:\\dir\\{braces}";
    EXPECT_EQ(ExpandPrintTemplate(u"<F1/>", values), u"C:\\\\dir\\\\\\{braces\\}");

    // A long path of backslashes and non-ASCII letters: the shortened form reads back as the shortened
    // path, every character as itself, and no escape is cut.
    std::u16string path;
    for (int i = 0; i < 25; ++i)
        path += u"\\Gr\u00fc\u00dfe";
    values.paths[0] = path;
    std::u16string shortened = base::AbbreviateMiddle(path, 64, Ellipsis());
    ASSERT_EQ(shortened.size(), 64u);
    std::u16string rtf = u"{\\rtf1 <PF1/>\\par <F1/>\\par}";
    RichTextDocument read = ReadRtf(ExpandPrintTemplate(rtf, values));
    ASSERT_EQ(read.paragraphs.size(), 2u);
    EXPECT_EQ(read.paragraphs[0].runs.at(0).text, shortened);
    EXPECT_EQ(read.paragraphs[1].runs.at(0).text, path);
}

TEST_F(TemplateFixture, ValuesNeverRunOnIntoAControlWord) {
    PrintTemplateValues values;
    values.time = u"12/18/26 04:30";
    values.paths[0] = u"9 lives";
    values.page = 7;
    RichTextDocument read =
        ReadRtf(ExpandPrintTemplate(u"{\\rtf1\\fs16<TIME/>\\tab\\b<F1/>\\b0<PAGE/>\\\\<PAGE/>}", values));
    ASSERT_EQ(read.paragraphs.size(), 1u);
    const auto& runs = read.paragraphs[0].runs;
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].halfPoints, 16);
    EXPECT_EQ(runs[0].text, u"12/18/26 04:30\t");
    EXPECT_EQ(runs[1].text, u"9 lives");
    EXPECT_EQ(runs[2].text, u"7\\7"); // after an escaped backslash nothing is added
}

// ---- printing ----

unsigned EndingLength(const std::u16string& line) {
    return !line.empty() && line.back() == u'\n' ? 1 : 0;
}

LineChunkList ToLines(const std::vector<std::u16string>& text) {
    LineChunkList lines;
    for (const std::u16string& line : text)
        lines.PushBack(Line(line + u"\n", EndingLength(line + u"\n")));
    return lines;
}

class TestPrinter : public CFilePrinter {
public:
    TestPrinter(std::shared_ptr<const CKonfaConfig> config, std::unique_ptr<DiffTextLines> result)
        : CFilePrinter(std::move(config)), m_result(std::move(result)) {}
    const DiffTextLines* GetComparisonResult() const override { return m_result.get(); }
    std::u16string GetSummaryText() const override { return u"3 changes"; }
    std::u16string GetSidePath(int side) const override {
        return side == 0 ? u"/home/ann/Grüße/left.txt" : side == 1 ? u"/home/ann/right.txt" : u"";
    }
    std::u16string GetSideBasename(int side) const override { return side == 0 ? u"left.txt" : u"right.txt"; }
    std::u16string GetSideTitle(int) const override { return u""; }
    bool IsThreeWayComparison() const override { return false; }

private:
    std::unique_ptr<DiffTextLines> m_result;
};

std::unique_ptr<DiffTextLines> TwoPageComparison(int lines) {
    std::vector<std::u16string> left, right;
    for (int i = 0; i < lines; ++i) {
        std::string text = "line " + std::to_string(i + 1) + " of the text";
        left.push_back(platform::Utf8ToUtf16(text));
        right.push_back(platform::Utf8ToUtf16(i == 10 || i == 70 ? text + " changed" : text));
    }
    right.insert(right.begin() + 40, u"an inserted line");
    auto result = std::make_unique<DiffTextLines>();
    result->lines[0] = ToLines(left);
    result->lines[1] = ToLines(right);
    result->RunComparison();
    return result;
}

struct PrintFixture : TemplateFixture {
    std::shared_ptr<CKonfaConfig> config;
    void SetUp() override {
        TemplateFixture::SetUp();
        config = std::make_shared<CKonfaConfig>();
    }
};

TEST_F(PrintFixture, PaginatesOnceAndDrawsEachPageFromItsRecord) {
    TestPrinter printer(config, TwoPageComparison(100));
    RecordingCanvas canvas;
    PrintDevice device{canvas, 96, 96, 1.0, {0, 0, 794, 1123}};
    PrintJobInfo job;
    printer.BeginPrinting(device, job, 100, false, 3, true, true);
    auto info = printer.GetPrintInfo();
    ASSERT_GE(info->pages.size(), 2u);
    EXPECT_EQ(job.lastPage, static_cast<int>(info->pages.size()));
    // Every line of each side has its place; the second page starts where the first ended.
    EXPECT_EQ(info->lineLocations[0].size(), 101u);
    EXPECT_EQ(info->lineLocations[1].size(), 102u);
    const auto& second = info->pages[1];
    EXPECT_EQ(second.base, info->lineLocations[0][second.currentLine[0]].position);
    EXPECT_EQ(info->lineLocations[0].back().position,
              info->lineLocations[1].back().position); // both sides end on the same row
    // Only pages with changes: the changes lie on the first page and the second.
    EXPECT_EQ(printer.CountPrintedPages(true), 2);
    printer.EndPrinting();
    EXPECT_TRUE(printer.GetPrintInfo()->pages.empty());
}

TEST_F(PrintFixture, TwoPageComparisonToPdf) {
    TestPrinter printer(config, TwoPageComparison(80));
    ::konfa::testing::TempDir dir;
    std::string pdf = getenv("KEEP_PDF") ? getenv("KEEP_PDF") : (dir / "comparison.pdf").string();
    ASSERT_EQ(PrintComparisonToPdf(printer, pdf, FilePrintOptions{}), 2);
    ASSERT_EQ(RunProgram({"pdftotext", "-layout", pdf, (dir / "all.txt").string()}), 0);
    std::string all = ::konfa::testing::TempDir::Read(dir / "all.txt");
    EXPECT_EQ(std::count(all.begin(), all.end(), '\f'), 2) << all;
    for (int page = 1; page <= 2; ++page) {
        std::string out = (dir / ("page" + std::to_string(page) + ".txt")).string();
        ASSERT_EQ(RunProgram({"pdftotext", "-layout", "-f", std::to_string(page), "-l", std::to_string(page),
                              pdf, out}),
                  0);
        std::string text = ::konfa::testing::TempDir::Read(out);
        // Header: both paths, the first with its non-ASCII folder as itself; footer: the page count.
        EXPECT_NE(text.find("/home/ann/Grüße/left.txt"), std::string::npos) << text;
        EXPECT_NE(text.find("/home/ann/right.txt"), std::string::npos) << text;
        EXPECT_NE(text.find("Page " + std::to_string(page) + " of 2"), std::string::npos) << text;
    }
    std::string first = ::konfa::testing::TempDir::Read(dir / "page1.txt");
    EXPECT_NE(first.find("line 11 of the text"), std::string::npos) << first;
    EXPECT_NE(first.find("changed"), std::string::npos) << first;
    std::string second = ::konfa::testing::TempDir::Read(dir / "page2.txt");
    EXPECT_NE(second.find("line 80 of the text"), std::string::npos);
    EXPECT_EQ(first.find("line 80 of the text"), std::string::npos);
}

} // namespace
} // namespace ondrix::konfa
