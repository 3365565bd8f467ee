// Printing: rich text of headers and footers written and read back, laid out, and the print templates.
#include "engine/text/DiffTextLines.h"
#include "foundation/DisplayText.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "tests/support/TempDir.h"
#include "ui/framework/Colours.h"
#include "ui/framework/FilePrintout.h"
#include "ui/framework/PrintTemplate.h"
#include "ui/framework/RecordingCanvas.h"
#include "ui/framework/RichText.h"

#include <gtest/gtest.h>

#include <wx/generic/printps.h>
#include <wx/print.h>
#include <wx/printdlg.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

// Checks printing from the parts up: RTF written, read and laid out, template tags expanded, then
// whole comparisons paginated, drawn, previewed and turned into PDF. The printing tests build a
// DiffTextLines, hand it to a TestPrinter, call BeginPrinting to lay out the pages, and then
// PrintPage, which draws from that layout and so must come second. The canvas records each call,
// so the tests look for texts, fills and lines by position and colour. Most devices are an A4 page
// of 794 by 1123 units at 96 dpi, which is why 397, half the width, divides left from right.
extern char** environ;

namespace ondrix::konfa {
namespace {

using engine::DiffConstants;
using engine::DiffTextLines;
using engine::InlineSpan;
using engine::InlineSpanList;
using engine::Line;
using engine::LineChunkList;

// Runs a program with an argument vector and gives its exit status.
int RunProgram(const std::vector<std::string>& arguments) {
    // The array borrows the characters of arguments, which live until the call returns.
    // posix_spawnp asks for non-const pointers but doesn't change the strings.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // The argument array must end with a null pointer, since no count is passed along.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Looks the program up in PATH and reports trouble through its return value, not through
    // errno.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A program ended by a signal has no exit status; -1 keeps it apart from success, so callers
    // can simply compare with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- RTF ----

TEST(RichText, WrittenDocumentsReadBackTheSame) {
    RichTextDocument document;
    RichTextParagraph first;
    first.alignment = RichTextAlignment::Centre;
    RichTextRun plain;
    // Backslashes, braces and the tab all have a meaning in RTF, so this text survives only if
    // each one is written escaped.
    plain.text = u"Path C:\\dir\\{x}\tend";
    plain.face = u"DejaVu Sans";
    RichTextRun bold = plain;
    // The last character lies beyond the 16-bit range and is held as two UTF-16 units, so it has
    // to be written as two escapes and joined again on reading.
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
    // A paragraph without any runs must come back as well, or blank lines at the end of a header
    // would vanish.
    RichTextParagraph empty;
    document.paragraphs = {first, second, empty};

    std::u16string rtf = WriteRtf(document);
    for (char16_t c : rtf)
        ASSERT_LT(c, 0x80) << "written RTF is ASCII";
    EXPECT_EQ(ReadRtf(rtf), document);
    // Writing what was read gives the same RTF, character for character, so settings that are
    // loaded and saved again don't drift.
    EXPECT_EQ(WriteRtf(ReadRtf(rtf)), rtf);
}

TEST(RichText, FontNamesAndTextKeepTheirEscapedCharacters) {
    // A word processor writes names outside ASCII as \u escapes; a name may hold the table's own ";", and
    // text a CR, which RTF only carries escaped.
    RichTextDocument read =
        ReadRtf(u"{\\rtf1{\\fonttbl{\\f0\\fnil\\fcharset128 \\u-211?\\u-205? \\u26126?\\u26397?;}"
                u"{\\f1 Semi\\'3bcolon;}}\\f0 x\\f1 y}");
    ASSERT_EQ(read.paragraphs.size(), 1u);
    ASSERT_EQ(read.paragraphs[0].runs.size(), 2u);
    // RTF writes these numbers as signed 16-bit values: -211 is 65536 - 211 = 65325, or U+FF2D.
    // The "?" after each is the substitute for older readers and must be skipped.
    EXPECT_EQ(read.paragraphs[0].runs[0].face, u"\uFF2D\uFF33 \u660E\u671D");
    // \'3b is a semicolon given by its code, so it belongs to the name; only a bare ";" ends an
    // entry of the font table.
    EXPECT_EQ(read.paragraphs[0].runs[1].face, u"Semi;colon");
    // Each face holds something the font table would misread if it were written bare: a lone wide
    // space, the table's own separator, braces and a backslash, or a line break.
    for (const char16_t* face : {u"\u3000", u"A;B", u"Gr\u00FC\u00DFe {x} \\ y", u"two\r\nlines"}) {
        RichTextDocument document;
        RichTextRun run;
        run.text = u"te\rxt";
        run.face = face;
        document.paragraphs = {RichTextParagraph{}};
        document.paragraphs[0].runs = {run};
        EXPECT_EQ(ReadRtf(WriteRtf(document)), document) << platform::Utf16ToUtf8(face);
    }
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
    // The colour table starts with an empty entry 0, so \cf1 is the red one. Of the two spaces
    // after \cf0 the first only ends the control word and the second is text.
    RichTextDocument styled =
        ReadRtf(u"{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\qc\\b\\cf1 red\\b0\\cf0  "
                u"plain\\par\\pard next}");
    ASSERT_EQ(styled.paragraphs.size(), 2u);
    EXPECT_EQ(styled.paragraphs[0].alignment, RichTextAlignment::Centre);
    // \pard puts the paragraph's settings back to their defaults; without it the second paragraph
    // would stay centred like the first.
    EXPECT_EQ(styled.paragraphs[1].alignment, RichTextAlignment::Left);
    ASSERT_EQ(styled.paragraphs[0].runs.size(), 2u);
    EXPECT_TRUE(styled.paragraphs[0].runs[0].bold);
    EXPECT_EQ(styled.paragraphs[0].runs[0].colour, MakeRgb(255, 0, 0));
    EXPECT_FALSE(styled.paragraphs[0].runs[1].bold);
}

TEST(RichText, LayoutWrapsAndAligns) {
    RecordingCanvas canvas;
    std::u16string rtf = u"{\\rtf1\\qr right\\par\\pard\\qc centre words that wrap around\\par}";
    // The fourth argument chooses between drawing and only measuring. The box is 100 units wide,
    // too narrow for the centred sentence, so it wraps.
    Rect used = RenderRtfToCanvas(canvas, {10, 20, 110, 1000}, rtf, true, 96);
    EXPECT_GT(used.Height(), 2 * canvas.GetLineHeight() - 1) << "wrapped onto more than two lines";
    EXPECT_EQ(used.top, 20);
    // Measuring has to give the same rectangle as drawing, because a caller that places text by
    // its measured height relies on the two agreeing.
    Rect measured = RenderRtfToCanvas(canvas, {10, 20, 110, 1000}, rtf, false, 96);
    EXPECT_EQ(measured, used);
}

// ---- templates ----

struct TemplateFixture : ::testing::Test {
    // The language strings must be loaded before a template or a shortened path needs one, the
    // ellipsis for instance.
    void SetUp() override { base::SetCurrentResourceModule(base::LoadLanguageStrings(2057)); }
    std::u16string Ellipsis() { return base::MessageFormatter(stringid::kEllipsis).Str(); }
};

TEST_F(TemplateFixture, TagsAndThreeWayBlocks) {
    PrintTemplateValues values;
    // The empty third path is what makes this a two-way comparison to the template: blocks between
    // the IF3 tags are then dropped.
    values.paths = {u"/a/left.c", u"/a/right.c", u""};
    values.titles = {u"Title <T1/> <PAGE/>", u"", u""};
    values.page = 2;
    values.pageCount = 5;
    EXPECT_EQ(ExpandPrintTemplate(u"Page <PAGE/> of <NUMPAGES/>", values), u"Page 2 of 5");
    EXPECT_EQ(ExpandPrintTemplate(u"A<IF3> more <F3/></IF3>Z", values), u"AZ");
    // The cut runs from the first <IF3> to the last </IF3>, so "middle" goes too although it
    // stands outside both blocks.
    EXPECT_EQ(ExpandPrintTemplate(u"A<IF3>x</IF3>middle<IF3>y</IF3>Z", values), u"AZ");
    // A block that is never closed is dropped up to the end of the template.
    EXPECT_EQ(ExpandPrintTemplate(u"A<IF3>x never closed", values), u"A");
    // A value is put in as it is and not searched for tags again, so the <PAGE/> in the title
    // stays as text. A tag the expander doesn't know, such as <X/>, stays as well.
    EXPECT_EQ(ExpandPrintTemplate(u"<T1/>|<X/>|<F2/>", values), u"Title <T1/> <PAGE/>|<X/>|/a/right.c");
    values.paths[2] = u"/a/base.c";
    // With a third path the content of the block is kept and the tags themselves go, even a
    // closing one that has no partner.
    EXPECT_EQ(ExpandPrintTemplate(u"A<IF3> more <F3/></IF3>Z</IF3>", values), u"A more /a/base.cZ");
}

TEST_F(TemplateFixture, ValuesAreEscapedAndShortenedWholly) {
    PrintTemplateValues values;
    values.paths[0] = u"C:\\dir\\{braces}";
    // Each backslash and brace of the value gains a backslash in front. The "\{" of the path thus
    // becomes three backslashes and a brace, which RTF reads back as the two original characters.
    EXPECT_EQ(ExpandPrintTemplate(u"<F1/>", values), u"C:\\\\dir\\\\\\{braces\\}");

    // A long path of backslashes and non-ASCII letters: the shortened form reads back as the shortened
    // path, every character as itself, and no escape is cut.
    std::u16string path;
    // 25 times 6 characters make 150, well over the limit of 64 that the shortened form keeps to.
    for (int i = 0; i < 25; ++i)
        path += u"\\Gr\u00fc\u00dfe";
    values.paths[0] = path;
    std::u16string shortened = base::AbbreviateMiddle(path, 64, Ellipsis());
    ASSERT_EQ(shortened.size(), 64u);
    // <PF1/> stands for the shortened path and <F1/> for the whole one, side by side, so a mix-up
    // of the two shows at once.
    std::u16string rtf = u"{\\rtf1 <PF1/>\\par <F1/>\\par}";
    RichTextDocument read = ReadRtf(ExpandPrintTemplate(rtf, values));
    ASSERT_EQ(read.paragraphs.size(), 2u);
    // The expected text is shortened before any escaping. Cutting the escaped form instead could
    // split an escape and would count its extra characters towards the 64.
    EXPECT_EQ(read.paragraphs[0].runs.at(0).text, shortened);
    EXPECT_EQ(read.paragraphs[1].runs.at(0).text, path);
}

TEST_F(TemplateFixture, ValuesNeverRunOnIntoAControlWord) {
    PrintTemplateValues values;
    // All three values start with a digit and follow a control word in the template. Written
    // straight after \fs16 the time would make it \fs1612, so something has to end the control
    // word first.
    values.time = u"12/18/26 04:30";
    values.paths[0] = u"9 lives";
    values.page = 7;
    RichTextDocument read =
        ReadRtf(ExpandPrintTemplate(u"{\\rtf1\\fs16<TIME/>\\tab\\b<F1/>\\b0<PAGE/>\\\\<PAGE/>}", values));
    ASSERT_EQ(read.paragraphs.size(), 1u);
    const auto& runs = read.paragraphs[0].runs;
    // The bold path between two plain stretches makes three runs. Were the digits swallowed by \b
    // or \b0, the texts would be shorter and the boldness wrong.
    ASSERT_EQ(runs.size(), 3u);
    // \fs counts in half points, so the 16 is read as it stands and means 8 point.
    EXPECT_EQ(runs[0].halfPoints, 16);
    EXPECT_EQ(runs[0].text, u"12/18/26 04:30\t");
    EXPECT_EQ(runs[1].text, u"9 lives");
    EXPECT_EQ(runs[2].text, u"7\\7"); // after an escaped backslash nothing is added
}

// ---- printing ----

unsigned EndingLength(const std::u16string& line) {
    // The comparison wants to know how many characters at the end of a line belong to its line
    // break; these tests use only "\n", so the answer is 1 or 0.
    return !line.empty() && line.back() == u'\n' ? 1 : 0;
}

LineChunkList ToLines(const std::vector<std::u16string>& text) {
    LineChunkList lines;
    // The "\n" is added here, so the texts passed in must not carry one of their own.
    for (const std::u16string& line : text)
        lines.PushBack(Line(line + u"\n", EndingLength(line + u"\n")));
    return lines;
}

// Gives CFilePrinter a fixed comparison, fixed paths and, if a test sets them, syntax colours and
// the three-way mode. Most of the printer's other input comes from the configuration it shares
// with the test.
class TestPrinter : public CFilePrinter {
public:
    // The printer takes over the result, so a test that wants to look at the lines or their states
    // must do so before handing it in.
    TestPrinter(std::shared_ptr<const CKonfaConfig> config, std::unique_ptr<DiffTextLines> result)
        : CFilePrinter(std::move(config)), m_result(std::move(result)) {}
    const DiffTextLines* GetComparisonResult() const override { return m_result.get(); }
    std::u16string GetSummaryText() const override { return u"3 changes"; }
    std::u16string GetSidePath(int side) const override {
        return side == 0   ? u"/home/ann/Grüße/left.txt"
               : side == 1 ? u"/home/ann/right.txt"
                           : u"/home/ann/third.txt";
    }
    std::u16string GetSideBasename(int side) const override { return side == 0 ? u"left.txt" : u"right.txt"; }
    std::u16string GetSideTitle(int) const override { return u""; }
    bool IsThreeWayComparison() const override { return m_threeWay; }
    void SetThreeWay(bool threeWay) { m_threeWay = threeWay; }
    // A null pointer tells the printer that the side has no syntax colours. The right side is
    // always without them, which lets one page show both cases.
    const std::array<Colour, 256>* GetSyntaxColours(int side) const override {
        return side == 0 ? m_colours : nullptr;
    }
    void SetSyntaxColours(const std::array<Colour, 256>* colours) { m_colours = colours; }

private:
    // Only borrowed: the table belongs to the test and must live until the last page is drawn.
    const std::array<Colour, 256>* m_colours = nullptr;
    std::unique_ptr<DiffTextLines> m_result;
    // Has to be set by hand when the result holds three files, as nothing here derives it from the
    // result.
    bool m_threeWay = false;
};

std::unique_ptr<DiffTextLines> TwoPageComparison(int lines) {
    std::vector<std::u16string> left, right;
    for (int i = 0; i < lines; ++i) {
        std::string text = "line " + std::to_string(i + 1) + " of the text";
        left.push_back(platform::Utf8ToUtf16(text));
        right.push_back(platform::Utf8ToUtf16(i == 10 || i == 70 ? text + " changed" : text));
    }
    // Inserted after the loop, so the numbers in the texts stay the same on both sides; from here
    // on the right side runs one line ahead.
    right.insert(right.begin() + 40, u"an inserted line");
    auto result = std::make_unique<DiffTextLines>();
    result->lines[0] = ToLines(left);
    result->lines[1] = ToLines(right);
    // The lines of every side must be in place first, since this call works out their states from
    // them.
    result->RunComparison();
    return result;
}

struct PrintFixture : TemplateFixture {
    std::shared_ptr<CKonfaConfig> config;
    void SetUp() override {
        // The strings come first, then the configuration. Tests change settings through the shared
        // pointer before they create or start a printer.
        TemplateFixture::SetUp();
        config = std::make_shared<CKonfaConfig>();
    }
};

TEST_F(PrintFixture, PaginatesOnceAndDrawsEachPageFromItsRecord) {
    TestPrinter printer(config, TwoPageComparison(100));
    RecordingCanvas canvas;
    PrintDevice device{canvas, 96, 96, 1.0, {0, 0, 794, 1123}};
    PrintJobInfo job;
    // Lays out all pages, keeps them as records in the printer and sets lastPage in the job;
    // nothing has to be drawn for the checks below.
    printer.BeginPrinting(device, job, 100, false, 3, true, true);
    auto info = printer.GetPrintInfo();
    ASSERT_GE(info->pages.size(), 2u);
    EXPECT_EQ(job.lastPage, static_cast<int>(info->pages.size()));
    // Every line of each side has its place; the second page starts where the first ended.
    EXPECT_EQ(info->lineLocations[0].size(), 101u);
    EXPECT_EQ(info->lineLocations[1].size(), 102u);
    const auto& second = info->pages[1];
    // The base of a page is the position of the line it starts with, so a page can be drawn from
    // its own record without going through the ones before it.
    EXPECT_EQ(second.base, info->lineLocations[0][second.currentLine[0]].position);
    EXPECT_EQ(info->lineLocations[0].back().position,
              info->lineLocations[1].back().position); // both sides end on the same row
    // Only pages with changes: the changes lie on the first page and the second.
    EXPECT_EQ(printer.CountPrintedPages(true), 2);
    // Drops the page records, so anything a test wants from the layout has to be read before this
    // call.
    printer.EndPrinting();
    EXPECT_TRUE(printer.GetPrintInfo()->pages.empty());
}

std::unique_ptr<DiffTextLines> Compared(const std::vector<std::u16string>& left,
                                        const std::vector<std::u16string>& right) {
    auto result = std::make_unique<DiffTextLines>();
    result->lines[0] = ToLines(left);
    result->lines[1] = ToLines(right);
    result->RunComparison();
    return result;
}

std::vector<std::u16string> Numbered(int count, const std::u16string& prefix) {
    std::vector<std::u16string> lines;
    // Counts from 1, so the text at index 140 ends in "141"; keep that in mind when comparing
    // indexes with texts.
    for (int i = 1; i <= count; ++i)
        lines.push_back(prefix + platform::Utf8ToUtf16(std::to_string(i)));
    return lines;
}

// One page as the recording canvas saw it.
struct PrintedPageCalls {
    std::vector<DrawCall> texts;  // every text, with the clip in effect as its rect's bottom... see below
    std::vector<int> clipBottoms; // the bottom of the clip in effect for each text
    std::vector<DrawCall> lines;
};

std::vector<PrintedPageCalls> PrintAll(TestPrinter& printer, bool onlyChanges = false) {
    // Pagination gets a canvas of its own, and each page below a fresh one, so the calls of a page
    // hold only what that page drew.
    RecordingCanvas measure;
    PrintDevice device{measure, 96, 96, 1.0, {0, 0, 794, 1123}};
    PrintJobInfo job;
    // With onlyChanges set, lastPage counts just the pages that have changes, so the loop below
    // runs over those alone. There is no EndPrinting here: tests read the page records after this
    // function has returned.
    printer.BeginPrinting(device, job, 100, onlyChanges, 1, true, true);
    std::vector<PrintedPageCalls> pages;
    for (int page = 1; page <= job.lastPage; ++page) {
        RecordingCanvas canvas;
        PrintDevice pageDevice{canvas, 96, 96, 1.0, {0, 0, 794, 1123}};
        job.currentPage = page;
        printer.PrintPage(pageDevice, job, false, onlyChanges, 1, true, true);
        PrintedPageCalls calls;
        // Stands for "no clip": a bottom so large that every text lies above it.
        int clipBottom = 1 << 30;
        for (const DrawCall& call : canvas.Calls()) {
            // Clip calls and texts are recorded in the order they happen, so the latest clip is
            // the one a text was drawn under. An empty rectangle lifts the clip.
            if (call.kind == DrawCall::Kind::Clip)
                clipBottom = call.rect.IsEmpty() ? (1 << 30) : call.rect.bottom;
            if (call.kind == DrawCall::Kind::Text) {
                // Both vectors grow together, so the clip for texts[i] is always clipBottoms[i].
                calls.texts.push_back(call);
                calls.clipBottoms.push_back(clipBottom);
            }
            if (call.kind == DrawCall::Kind::Line)
                calls.lines.push_back(call);
        }
        pages.push_back(std::move(calls));
    }
    return pages;
}

// A layout asked to stop part way keeps the pages it had; one never asked lays out everything.
TEST_F(PrintFixture, ALayoutCancelledPartWayKeepsThePagesSoFar) {
    class CancellingPrinter : public TestPrinter {
    public:
        using TestPrinter::TestPrinter;
        // Counts each question and answers yes from number stopAt on. The method is const in the
        // base class, which is why the counter is mutable.
        bool IsLayoutCancelled() const override { return ++asked >= stopAt; }
        mutable int asked = 0;
        int stopAt = 1 << 30;
    };
    auto layOut = [&](int stopAt) {
        CancellingPrinter printer(config, TwoPageComparison(20000));
        printer.stopAt = stopAt;
        RecordingCanvas canvas;
        PrintDevice device{canvas, 96, 96, 1.0, {0, 0, 794, 1123}};
        PrintJobInfo job;
        printer.BeginPrinting(device, job, 100, false, 1, true, false);
        return std::make_pair(printer.GetPrintInfo()->pages.size(), printer.asked);
    };
    // The limit is far above the number of questions that ever come, so this run is never stopped
    // and serves as the measure for the other.
    const auto [allPages, askedInAll] = layOut(1 << 30);
    const auto [somePages, askedInSome] = layOut(3);
    // 20,000 rows are asked about about every thousand rows, and a stop at the third question ends there.
    EXPECT_GE(askedInAll, 15);
    // The layout must stop at the first yes; a further question would push the count to 4.
    EXPECT_EQ(askedInSome, 3);
    EXPECT_GT(somePages, 0u);
    // Three questions cover roughly 3,000 of the 20,000 rows, about 15 percent, so the pages fall
    // well below a quarter of the full number.
    EXPECT_LT(somePages * 4, allPages);
}

TEST_F(PrintFixture, WrappedLineSplitsAtWholeLinesAcrossPages) {
    // 50 short lines, then one line far longer than a column, which wraps over many printed lines and
    // does not fit on the rest of the first page.
    std::vector<std::u16string> left = Numbered(50, u"short "), right = left;
    std::u16string longLine;
    // Every word is different, w0, w1, w2 and so on, so a piece that is repeated or lost changes
    // the joined text.
    for (int i = 0; longLine.size() < 4000; ++i)
        longLine += platform::Utf8ToUtf16("w" + std::to_string(i) + " ");
    left.push_back(longLine);
    right.push_back(longLine);
    TestPrinter printer(config, Compared(left, right));
    std::vector<PrintedPageCalls> pages = PrintAll(printer);
    ASSERT_GE(pages.size(), 2u);
    // 88 is where the text area starts on this page size; the pieces are judged against it on both
    // pages.
    const int top = 88, lineHeight = printer.GetLineHeight();
    // What shows of the long line on each page: the pieces on the left side, within the clip and below the
    // top of the text area.
    std::u16string shown;
    int piecesOnFirst = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
        for (size_t i = 0; i < pages[p].texts.size(); ++i) {
            const DrawCall& text = pages[p].texts[i];
            // The left column lies below 300, and only pieces of the long line start with "w".
            if (text.rect.left > 300 || text.text.rfind(u"w", 0) != 0)
                continue; // the right side, line numbers and short lines
            // The split row may be drawn beyond the text area on either page and be cut off by the
            // clip. Only a piece that lies wholly inside counts as printed, as a half-visible line
            // would be unreadable on both pages.
            bool visible = text.rect.top >= top && text.rect.top + lineHeight <= pages[p].clipBottoms[i];
            if (visible) {
                shown += text.text;
                if (p == 0)
                    ++piecesOnFirst;
            }
        }
    }
    EXPECT_GT(piecesOnFirst, 0) << "the first page holds the part that fits";
    EXPECT_EQ(shown, longLine) << "every piece once, none repeated, none lost";
    auto info = printer.GetPrintInfo();
    EXPECT_LT(info->pages[1].y, top) << "the second page starts with the rest of the split row";
    // The part of the row above the top is what the first page has already shown. It must be a
    // whole number of lines, or the break would run through the middle of a line.
    EXPECT_EQ((top - info->pages[1].y) % lineHeight, 0);
}

TEST_F(PrintFixture, CompactedUnchangedBlocksShowTheOmittedRow) {
    CKonfaConfig& settings = *config;
    // Settings are held in arrays and found by name, so the index has to be looked up for each
    // one.
    settings.longs[static_cast<size_t>(settings.GetLongIndex(u"CompactUnchangedBlocks"))] = 1;
    settings.longs[static_cast<size_t>(settings.GetLongIndex(u"ShowOmittedLinesRow"))] = 1;
    // A change, 100 unchanged lines, a change.
    std::vector<std::u16string> left = Numbered(100, u"same "), right = left;
    left.insert(left.begin(), u"old first");
    right.insert(right.begin(), u"new first");
    left.push_back(u"old last");
    right.push_back(u"new last");
    TestPrinter printer(config, Compared(left, right));
    std::vector<PrintedPageCalls> pages = PrintAll(printer);
    ASSERT_EQ(pages.size(), 1u);
    // Numbered lines hold a space in their text and line numbers don't, so the search for a space
    // leaves the line numbers out.
    std::vector<std::u16string> leftTexts;
    for (const DrawCall& text : pages[0].texts)
        if (text.rect.left < 300 && text.text.find(u' ') != std::u16string::npos)
            leftTexts.push_back(text.text);
    // The two outer ones are the changed first and last lines. Of the 100 unchanged lines ten stay
    // next to each change as context, and one row stands for the other 100 - 20 = 80.
    ASSERT_EQ(leftTexts.size(), 1u + 10 + 1 + 10 + 1) << "10 lines, the omitted row, 10 lines";
    EXPECT_EQ(leftTexts[10], u"same 10");
    // Index 0 is "old first", so 1 to 10 are "same 1" to "same 10", the omitted row comes at 11,
    // and the text goes on with "same 91".
    EXPECT_EQ(leftTexts[11], u"80 unchanged lines not shown");
    EXPECT_EQ(leftTexts[12], u"same 91");
}

TEST_F(PrintFixture, OnlyPagesWithChangesAndTheirBrackets) {
    // Three pages of text with one removal on the third.
    std::vector<std::u16string> left = Numbered(170, u"line "), right = left;
    right.erase(right.begin() + 140, right.begin() + 143);
    TestPrinter printer(config, Compared(left, right));
    EXPECT_EQ(PrintAll(printer).size(), 3u);
    // The same printer is started again; the second layout replaces the first and doesn't add to
    // it.
    std::vector<PrintedPageCalls> pages = PrintAll(printer, true);
    ASSERT_EQ(pages.size(), 1u) << "only the page with the change";
    bool showsRemoval = false;
    for (const DrawCall& text : pages[0].texts)
        showsRemoval = showsRemoval || text.text == u"line 141";
    EXPECT_TRUE(showsRemoval);
    // The removal's bracket: lines over and under the removed lines on the left, a flat one on the right at
    // the height of their top.
    std::vector<int> horizontalLefts, horizontalRights;
    // A rule is horizontal when its top and bottom agree. The limits of 88 and 1000 keep to the
    // body of the page, and 397 is the middle between the two columns.
    for (const DrawCall& line : pages[0].lines)
        if (line.rect.top == line.rect.bottom && line.rect.top > 88 && line.rect.bottom < 1000)
            (line.rect.left < 397 ? horizontalLefts : horizontalRights).push_back(line.rect.top);
    ASSERT_EQ(horizontalLefts.size(), 2u);
    // Two rules around three removed lines stand exactly three line heights apart.
    EXPECT_EQ(horizontalLefts[1] - horizontalLefts[0], 3 * printer.GetLineHeight());
    ASSERT_EQ(horizontalRights.size(), 2u);
    // On the right nothing stands against the removed lines, so the top and the bottom of the
    // bracket fall together, level with the top of the removal.
    EXPECT_EQ(horizontalRights[0], horizontalRights[1]);
    EXPECT_EQ(horizontalRights[0], horizontalLefts[0]);
}

TEST_F(PrintFixture, ColumnsAndGapsFollowTheResolution) {
    struct Case {
        bool threeWay;
        int dpi;
    } cases[] = {{false, 600}, {false, 96}, {true, 96}, {true, 300}};
    for (const Case& c : cases) {
        std::vector<std::u16string> left = Numbered(5, u"left "), middle = Numbered(5, u"middle "),
                                    right = Numbered(5, u"right ");
        auto result = std::make_unique<DiffTextLines>();
        result->lines[0] = ToLines(left);
        result->lines[1] = ToLines(middle);
        // Without a third side the result is a plain two-way one, and the texts called "middle"
        // then print in the right-hand column.
        if (c.threeWay)
            result->lines[2] = ToLines(right);
        result->RunComparison();
        TestPrinter printer(config, std::move(result));
        printer.SetThreeWay(c.threeWay);
        RecordingCanvas canvas;
        // A4 is 8.27 by 11.69 inches, so these are the page's sizes in dots at the given
        // resolution, for example 4962 by 7014 at 600 dpi.
        int width = 827 * c.dpi / 100, height = 1169 * c.dpi / 100; // A4
        PrintDevice device{canvas, c.dpi, c.dpi, 1.0, {0, 0, width, height}};
        PrintJobInfo job;
        printer.BeginPrinting(device, job, 100, false, 3, false, false);
        printer.PrintPage(device, job, true, false, 3, false, false);
        Rect body = printer.GetPrintableRect(device);
        // The gap is a third of an inch at any resolution, 32 dots at 96 dpi and 200 at 600; a
        // fixed number of dots would nearly vanish on a fine printer.
        int columns = c.threeWay ? 3 : 2, gap = c.dpi / 3;
        // What the gaps leave is shared out evenly. Whole-number division drops the remainder,
        // just as the printer must for the positions to agree to the dot.
        int columnWidth = (body.Width() - (columns - 1) * gap) / columns;
        std::map<std::u16string, int> firstLeft;
        bool thirdPathInHeader = false;
        for (const DrawCall& call : canvas.CallsOf(DrawCall::Kind::Text)) {
            // emplace doesn't overwrite, so the map keeps the position of the first time a text
            // was drawn.
            firstLeft.emplace(call.text, call.rect.left);
            thirdPathInHeader = thirdPathInHeader || call.text == u"/home/ann/third.txt";
        }
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(firstLeft.at(u"left 1"), body.left);
        if (c.threeWay) {
            EXPECT_EQ(firstLeft.at(u"middle 1"), body.left + columnWidth + gap);
            EXPECT_EQ(firstLeft.at(u"right 1"), body.left + 2 * (columnWidth + gap));
        } else {
            EXPECT_EQ(firstLeft.at(u"middle 1"), body.left + columnWidth + gap);
            // The right-hand texts were never handed to the two-way result, so a match here would
            // mean that a third column had been drawn.
            EXPECT_EQ(firstLeft.count(u"right 1"), 0u);
        }
        EXPECT_EQ(thirdPathInHeader, c.threeWay) << "the three-way block of the header";
    }
}

TEST_F(PrintFixture, TallHeaderEndsWhereTheTextBegins) {
    CKonfaConfig& settings = *config;
    std::u16string header = u"{\\rtf1\\fs24 ";
    // Twelve lines at 12 point are far more than the margin above the text area can hold.
    for (int i = 1; i <= 12; ++i)
        header += u"header line " + platform::Utf8ToUtf16(std::to_string(i)) + u"\\par ";
    header += u"}";
    settings.strings[static_cast<size_t>(settings.GetStringIndex(u"FileComparisonHeaderRTF"))] = header;
    TestPrinter printer(config, Compared(Numbered(10, u"x "), Numbered(10, u"x ")));
    RecordingCanvas canvas;
    PrintDevice device{canvas, 96, 96, 1.0, {0, 0, 794, 1123}};
    PrintJobInfo job;
    printer.BeginPrinting(device, job, 100, false, 3, false, true);
    printer.PrintPage(device, job, true, false, 3, false, true);
    std::vector<int> tops;
    // The canvas receives the header word by word, so the word "header" turns up once for each of
    // the twelve lines.
    for (const DrawCall& call : canvas.CallsOf(DrawCall::Kind::Text))
        if (call.text == u"header")
            tops.push_back(call.rect.top);
    ASSERT_EQ(tops.size(), 12u);
    int step = tops[1] - tops[0];
    // The header is fixed at its lower edge and grows upwards. One that is too tall loses its
    // first lines off the page but doesn't push into the text.
    EXPECT_LT(tops[0], 0) << "starts above the page";
    // The last line's top plus one line step is the lower edge of the header, which must meet the
    // text area exactly.
    EXPECT_EQ(tops[11] + step, printer.GetPrintableRect(device).top)
        << "ends where the printable area begins";
}

TEST_F(PrintFixture, PrintPreviewCountsThePages) {
    // The preview and the print behind it each get a printer of their own, since each keeps the
    // layout of its job inside the printer.
    TestPrinter printer(config, TwoPageComparison(80)), previewPrinter(config, TwoPageComparison(80));
    wxPrintDialogData data;
    data.GetPrintData().SetPaperId(wxPAPER_A4);
    // The preview owns both printouts and the frame owns the preview, so nothing is deleted here.
    // The printers are locals, so the frame is closed before the test ends.
    auto* preview = new wxPrintPreview(new CFilePrintout(previewPrinter, FilePrintOptions{}),
                                       new CFilePrintout(printer, FilePrintOptions{}), &data);
    ASSERT_TRUE(preview->IsOk());
    // The preview counts the pages when its frame first shows one.
    auto* frame = new wxPreviewFrame(preview, nullptr, "preview", wxPoint(0, 0), wxSize(500, 600));
    // wxWidgets wants Initialize before Show: it creates the frame's canvas and control bar and
    // disables the other windows.
    frame->Initialize();
    frame->Show();
    wxYield();
    EXPECT_EQ(preview->GetMinPage(), 1);
    EXPECT_EQ(preview->GetMaxPage(), 2);
    EXPECT_TRUE(preview->SetCurrentPage(2));
    EXPECT_EQ(preview->GetCurrentPage(), 2);
    // Closing, not only destroying, lets the frame re-enable the other windows it disabled.
    frame->Close(true);
    // Lets the closing be worked off while the printers and the print data still exist.
    wxYield();
}

// A preview whose pages can be looked at: the picture it draws of the page it shows.
class PagePictures : public wxPostScriptPrintPreview {
public:
    using wxPostScriptPrintPreview::wxPostScriptPrintPreview;
    wxImage Picture(int page) {
        // RenderPage leaves its picture in a protected member, which is why this needs a derived
        // class. If rendering fails, the image returned is not valid and the caller's IsOk check
        // catches it.
        if (!RenderPage(page) || m_previewBitmap == nullptr)
            return {};
        return m_previewBitmap->ConvertToImage();
    }
};

// Dark (text and rule) pixels of the picture between two rows.
int DarkPixels(const wxImage& image, int top, int bottom) {
    int count = 0;
    // The limits are held inside the image, so a caller's rounded row can't read beyond it. A
    // pixel counts as dark when its three channels add up to less than 384, an average below 128.
    for (int y = std::max(top, 0); y < std::min(bottom, image.GetHeight()); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 3 * 128)
                ++count;
    return count;
}

TEST_F(PrintFixture, PrintPreviewDrawsEveryPageOfThePrintout) {
    TestPrinter printer(config, TwoPageComparison(300)), previewPrinter(config, TwoPageComparison(300));
    wxPrintDialogData data;
    data.GetPrintData().SetPaperId(wxPAPER_A4);
    auto* preview = new PagePictures(new CFilePrintout(previewPrinter, FilePrintOptions{}),
                                     new CFilePrintout(printer, FilePrintOptions{}), &data);
    ASSERT_TRUE(preview->IsOk());
    auto* frame = new wxPreviewFrame(preview, nullptr, "preview", wxPoint(0, 0), wxSize(700, 900));
    frame->Initialize();
    frame->Show();
    wxYield();
    preview->SetZoom(100);
    const int pages = preview->GetMaxPage();

    // The printout of the same paper has as many pages.
    TestPrinter pdfPrinter(config, TwoPageComparison(300));
    ::konfa::testing::TempDir dir;
    std::string pdf = (dir / "comparison.pdf").string();
    // PDF sizes are in points, 72 to the inch, so A4 becomes about 595 by 842. The printout must
    // come to the same number of pages as the preview, or the footer's page count would be wrong
    // in one of them.
    EXPECT_EQ(PrintComparisonToPdf(pdfPrinter, pdf, FilePrintOptions{}, 210 * 72 / 25.4, 297 * 72 / 25.4),
              pages);
    // Fatal, because the loop below asks for pages 1 to 5 by number.
    ASSERT_GE(pages, 5) << "300 lines a side";

    // Where the header, the body and the footer of a page lie, as a share of its height.
    RecordingCanvas canvas;
    PrintDevice device{canvas, kPageUnitsPerInch, kPageUnitsPerInch, 1.0, PageRectOfPaper(210, 297)};
    const Rect body = printer.GetPrintableRect(device);
    // The bounds are taken as shares of the page height because the preview picture has its own
    // size, which depends on the zoom and the screen.
    const double bodyTop = static_cast<double>(body.top) / device.page.Height();
    const double bodyBottom = static_cast<double>(body.bottom) / device.page.Height();
    std::vector<wxImage> pictures;
    // Every page forwards, then the first again and the last, as a reader pages through.
    for (int page : {1, 2, 3, 4, 5, 1, pages}) {
        SCOPED_TRACE(page);
        wxImage picture = preview->Picture(page);
        ASSERT_TRUE(picture.IsOk());
        const int height = picture.GetHeight();
        const int top = static_cast<int>(bodyTop * height), bottom = static_cast<int>(bodyBottom * height);
        EXPECT_GT(DarkPixels(picture, 0, top), 100) << "the header";
        // Four rows are left out at either end so that rounding can't count a row of the header or
        // the footer as body.
        EXPECT_GT(DarkPixels(picture, top + 4, bottom - 4), 2000) << "the body";
        EXPECT_GT(DarkPixels(picture, bottom, height), 50) << "the footer";
        pictures.push_back(picture);
    }
    // Each page shows its own lines; the first is the same when shown again.
    auto same = [](const wxImage& a, const wxImage& b) {
        // Image data is three bytes for each pixel, so width times height times three covers it
        // all; the sizes are compared first so that neither buffer is overrun.
        return a.GetSize() == b.GetSize() &&
               std::equal(a.GetData(), a.GetData() + a.GetWidth() * a.GetHeight() * 3, b.GetData());
    };
    EXPECT_FALSE(same(pictures[0], pictures[1]));
    EXPECT_FALSE(same(pictures[1], pictures[2]));
    // Index 5 is the second look at page 1. Going back must draw it just as before, without a
    // trace of the pages shown in between.
    EXPECT_TRUE(same(pictures[0], pictures[5]));
    frame->Close(true);
    wxYield();
}

TEST_F(PrintFixture, ChangedCharactersCarryTheHighlight) {
    auto result = std::make_unique<DiffTextLines>(0x20); // in-line comparison of changed lines
    result->lines[0] = ToLines({u"same", u"\tvalue = 10;", u"same"});
    result->lines[1] = ToLines({u"same", u"\tvalue = 12;", u"same"});
    result->RunComparison();
    ASSERT_NE(result->lines[0].At(1).GetSpans(1), nullptr) << "the engine compared the line's characters";
    TestPrinter printer(config, std::move(result));
    RecordingCanvas canvas;
    PrintDevice device{canvas, 96, 96, 1.0, {0, 0, 794, 1123}};
    PrintJobInfo job;
    printer.BeginPrinting(device, job, 100, false, 0, false, false);
    printer.PrintPage(device, job, false, false, 0, false, false);
    const CKonfaConfig& settings = *config;
    Colour changed =
        static_cast<Colour>(settings.longs[static_cast<size_t>(settings.GetLongIndex(u"ChangedBgnd"))]);
    // The text of the changed line on the left, and the changed fills.
    Rect text{};
    std::vector<Rect> fills;
    for (const DrawCall& call : canvas.Calls()) {
        // The text is found without its tab, since the tab is turned into spaces before drawing
        // and the line arrives as spaces and "value = 10;".
        if (call.kind == DrawCall::Kind::Text && call.text.find(u"value = 10;") != std::u16string::npos)
            text = call.rect;
        if (call.kind == DrawCall::Kind::FillRect && call.colour == changed && call.rect.left < 397)
            fills.push_back(call.rect);
    }
    // Of "10" and "12" only the second digit differs, so a single fill is expected in the left
    // column.
    ASSERT_EQ(fills.size(), 1u) << "only the changed digit, not the whole line";
    // After the expanded tab and "value = 1": well right of the text's start, one character wide.
    EXPECT_GT(fills[0].left, text.left);
    // Nine characters, "value = 1", and the spaces of the tab stand before the digit, so one
    // character must be much narrower than that stretch.
    EXPECT_LT(fills[0].Width(), fills[0].left - text.left) << "narrower than the text before it";
}

// The configuration keeps colours among its plain numbers, hence the lookup by name and the cast.
Colour SettingColour(const CKonfaConfig& settings, const char16_t* name) {
    return static_cast<Colour>(settings.longs[static_cast<size_t>(settings.GetLongIndex(name))]);
}

TEST_F(PrintFixture, SyntaxColoursPrintTheirRunsWhereTheSideHasThem) {
    // "int" of the left line in style 5, the rest in no style; the right side has no colour table.
    auto result = std::make_unique<DiffTextLines>();
    result->lines[0] = ToLines({u"int x = 1;"});
    result->lines[1] = ToLines({u"int x = 1;"});
    result->RunComparison();
    for (int side : {0, 1}) {
        Line& line = result->lines[static_cast<size_t>(side)].At(0);
        auto list = std::make_unique<InlineSpanList>();
        // One span covers the ten characters of the line as unchanged, so any split in the printed
        // text comes from the styles and not from the comparison.
        list->spans.push_back(InlineSpan{0, 10, DiffConstants::Unchanged});
        list->styleBuffer = std::make_unique<uint8_t[]>(10);
        // One style byte for each character: 5 for the three of "int" and 0 for the seven after
        // them.
        std::fill(list->styleBuffer.get(), list->styleBuffer.get() + 10, uint8_t{0});
        std::fill(list->styleBuffer.get(), list->styleBuffer.get() + 3, uint8_t{5});
        // The slot is numbered by the side compared with, so the left line keeps its spans under 1
        // and the right one under 0.
        line.Spans(side == 0 ? 1 : 0) = std::move(list);
    }
    std::array<Colour, 256> colours{};
    colours[5] = MakeRgb(0, 0, 200);
    TestPrinter printer(config, std::move(result));
    printer.SetSyntaxColours(&colours);
    RecordingCanvas canvas;
    PrintDevice device{canvas, 96, 96, 1.0, {0, 0, 794, 1123}};
    PrintJobInfo job;
    printer.BeginPrinting(device, job, 100, false, 0, false, false);
    printer.PrintPage(device, job, false, false, 0, false, false);
    const Colour plain = SettingColour(*config, u"UnchangedFgnd");
    // Kept in a local vector because the iterators found below point into it.
    std::vector<DrawCall> texts = canvas.CallsOf(DrawCall::Kind::Text);
    auto find = [&](const std::u16string& text) {
        return std::find_if(texts.begin(), texts.end(),
                            [&](const DrawCall& call) { return call.text == text; });
    };
    auto keyword = find(u"int"), rest = find(u" x = 1;"), whole = find(u"int x = 1;");
    ASSERT_NE(keyword, texts.end()) << "the styled run is drawn on its own";
    ASSERT_NE(rest, texts.end());
    EXPECT_EQ(keyword->colour, MakeRgb(0, 0, 200));
    // Style 0 has no colour in the table, so the run falls back to the colour of the line's state.
    EXPECT_EQ(rest->colour, plain);
    EXPECT_GT(rest->rect.left, keyword->rect.left) << "after the keyword's width";
    // The right side, without a table, prints its line whole in the state's colour.
    ASSERT_NE(whole, texts.end());
    EXPECT_GT(whole->rect.left, rest->rect.left);
    EXPECT_EQ(whole->colour, plain);
}

TEST_F(PrintFixture, TheMiddleFileOfThreeShowsBothOfItsStates) {
    // The middle file's second line is also in the first file but not in the third.
    auto result = std::make_unique<DiffTextLines>();
    result->lines[0] = ToLines({u"one", u"two", u"three"});
    result->lines[1] = ToLines({u"one", u"two", u"three"});
    result->lines[2] = ToLines({u"one", u"three"});
    result->RunComparison();
    // The first number picks the pair of files, the second the side within it. The middle file is
    // side 1 of the pair with the first file and side 0 of the pair with the third; line index 1
    // is "two".
    const int first = result->GetLineState(0, 1, 1), second = result->GetLineState(1, 0, 1);
    ASSERT_EQ(first, DiffConstants::Unchanged);
    ASSERT_NE(second, DiffConstants::Unchanged) << "the line is not in the third file";
    TestPrinter printer(config, std::move(result));
    printer.SetThreeWay(true);
    RecordingCanvas canvas;
    PrintDevice device{canvas, 96, 96, 1.0, {0, 0, 794, 1123}};
    PrintJobInfo job;
    printer.BeginPrinting(device, job, 100, false, 0, true, false);
    printer.PrintPage(device, job, false, false, 0, true, false);
    // Ordered so that the two low bits of a line state give the index of its background colour.
    const std::array<const char16_t*, 4> names = {u"UnchangedBgnd", u"ChangedBgnd", u"InsertedBgnd",
                                                  u"RemovedBgnd"};
    const Colour unchanged = SettingColour(*config, names[0]);
    const Colour other = SettingColour(*config, names[static_cast<size_t>(second & 3)]);
    const Colour blend = BlendColor(unchanged, other, 50);
    // If both colours were equal the blend would be the plain background, and the count below
    // would prove nothing.
    ASSERT_NE(blend, unchanged);
    Rect body = printer.GetPrintableRect(device);
    // Three columns share the width that two gaps of 96 / 3 = 32 leave, and the middle one starts
    // one column and one gap in.
    int gap = 96 / 3, width = (body.Width() - 2 * gap) / 3;
    int middleLeft = body.left + width + gap, middleRight = middleLeft + width;
    // The middle line's number and text stand on the blend; nothing in the first column does.
    int blended = 0, blendedOutside = 0;
    for (const DrawCall& call : canvas.CallsOf(DrawCall::Kind::FillRect))
        if (call.colour == blend)
            (call.rect.left >= middleLeft && call.rect.right <= middleRight ? blended : blendedOutside)++;
    EXPECT_EQ(blended, 2) << "the line number and the text of the middle line";
    EXPECT_EQ(blendedOutside, 0);
}

TEST_F(PrintFixture, TwoPageComparisonToPdf) {
    TestPrinter printer(config, TwoPageComparison(80));
    ::konfa::testing::TempDir dir;
    // With KEEP_PDF set the file goes to the path it names and stays for a look; otherwise it goes
    // away with the temporary folder.
    std::string pdf = getenv("KEEP_PDF") ? getenv("KEEP_PDF") : (dir / "comparison.pdf").string();
    ASSERT_EQ(PrintComparisonToPdf(printer, pdf, FilePrintOptions{}), 2);
    // Needs pdftotext in the PATH. If it is missing, RunProgram doesn't return 0 and the test
    // stops here.
    ASSERT_EQ(RunProgram({"pdftotext", "-layout", pdf, (dir / "all.txt").string()}), 0);
    std::string all = ::konfa::testing::TempDir::Read(dir / "all.txt");
    // pdftotext closes each page with a form feed, so two of them mean two pages.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\f'), 2) << all;
    for (int page = 1; page <= 2; ++page) {
        std::string out = (dir / ("page" + std::to_string(page) + ".txt")).string();
        // Extracts one page at a time with -f and -l, so a header or page number that is missing
        // on one page can't be covered by the other.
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
    // The last line belongs to the second page alone; finding it here as well would mean that rows
    // were printed twice.
    EXPECT_EQ(first.find("line 80 of the text"), std::string::npos);
}

} // namespace
} // namespace ondrix::konfa
