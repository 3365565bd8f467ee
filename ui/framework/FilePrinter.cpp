// Printing a text comparison.
#include "ui/framework/FilePrinter.h"

#include "engine/text/ChangeRegions.h"
#include "engine/text/DiffTextLines.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/Colours.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/PrintTemplate.h"
#include "ui/framework/RichText.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

namespace ondrix::konfa {

namespace {

// Lays out and prints a comparison of two or three files in side-by-side columns. PrintBody does
// both jobs: without drawing it walks the rows and records where pages begin and where lines
// stand, and with drawing it resumes from one recorded page and paints until that page is full.
// BeginPrinting has to run first, because it makes the fonts, the line height and the page list
// that PrintPage relies on; EndPrinting throws the list away. Both passes must get the same device
// and options, or the recorded breaks no longer match what is drawn.
struct Region {
    std::array<uint64_t, 3> start{};
    std::array<uint64_t, 3> count{};
    bool change = false;
    // The longest side decides: counts of 2, 5 and 0 take 5 rows, and the shorter sides stay blank
    // beside the rest.
    uint64_t Rows() const { return std::max({count[0], count[1], count[2]}); }
};

// The comparison as aligned regions, in document order.
std::vector<Region> CollectRegions(const engine::DiffTextLines& result, bool threeWay) {
    std::vector<Region> regions;
    // A two-way comparison has one list of changes. The third side keeps count 0 and so adds no
    // rows.
    if (!threeWay) {
        for (const engine::ChangeRecord& record : result.changes[0]) {
            Region region;
            region.start = {record.start[0], record.start[1], 0};
            region.count = {record.count[0], record.count[1], 0};
            region.change = record.GetBlockState() != engine::DiffConstants::Unchanged;
            regions.push_back(region);
        }
        return regions;
    }
    ForEachChangeRegionPair(result, result.changes[0], result.changes[1], [&](Span span) {
        Region region;
        region.start = {span.leftStart, span.middleStart, span.rightStart};
        region.count = {span.leftCount, span.middleCount, span.rightCount};
        // A difference in either pair makes the region a change, which keeps compacting from
        // hiding it.
        region.change = span.leftState != engine::DiffConstants::Unchanged ||
                        span.rightState != engine::DiffConstants::Unchanged;
        regions.push_back(region);
    });
    return regions;
}

// The middle file's state here is the one against the first file; PrintBody asks separately for
// its state against the third.
int LineState(const engine::DiffTextLines& result, int side, uint64_t line) {
    // Side 0 against side 1, the others against the side before.
    return side == 0 ? result.GetLineState(0, 0, line) : result.GetLineState(side - 1, 1, line);
}

// The line without its ending, tabs expanded; positions (when asked) maps each unit of the line, and its end,
// to its place in the expanded text.
std::u16string LineText(const engine::Line& line, int tabSize, std::vector<size_t>* positions = nullptr) {
    // The minimum keeps the subtraction from wrapping when the ending is reported longer than the
    // text.
    size_t length = line.text.size() - std::min<size_t>(line.text.size(), line.GetLineEndingLength());
    std::u16string text;
    // One entry more than there are units, so that a span's exclusive end can be mapped too.
    if (positions != nullptr)
        positions->assign(length + 1, 0);
    for (size_t i = 0; i < length; ++i) {
        if (positions != nullptr)
            (*positions)[i] = text.size();
        char16_t c = line.text.data()[i];
        if (c == u'\t') {
            // Fills up to the next tab stop: with size 8, a tab at column 3 becomes 5 spaces and
            // one at column 8 becomes 8. The size must be at least 1 because of the division.
            size_t spaces = static_cast<size_t>(tabSize) - text.size() % static_cast<size_t>(tabSize);
            text.append(spaces, u' ');
        } else {
            text.push_back(c);
        }
    }
    if (positions != nullptr)
        (*positions)[length] = text.size();
    return text;
}

std::u16string Decimal(uint64_t value) {
    return platform::Utf8ToUtf16(std::to_string(value));
}

// Text widths from the advance of each character in each of the printer's fonts, measured once: shaping
// every line of a long comparison to find where it wraps takes seconds, adding up advances does not. Text
// with characters whose width depends on their neighbours (combining marks, surrogate pairs, scripts that
// join) is measured whole.
class AdvanceWidths {
public:
    explicit AdvanceWidths(ITextMeasurer& measurer) : m_measurer(measurer) {}

    // The font the measurer has selected, by its index among the printer's fonts.
    void SetFont(size_t font) { m_font = std::min<size_t>(font, m_advances.size() - 1); }

    // The width of each prefix of the text, or nothing when the text must be measured whole.
    bool PrefixWidths(const std::u16string& text, std::vector<double>& widths) {
        // Entry i is the width of the first i units, so any stretch of the text is the difference
        // of two entries. On a false return the array is only partly filled and must not be used.
        widths.assign(text.size() + 1, 0.0);
        for (size_t i = 0; i < text.size(); ++i) {
            double advance = Advance(text[i]);
            if (advance < 0)
                return false;
            widths[i + 1] = widths[i] + advance;
        }
        return true;
    }
    ITextMeasurer& Measurer() { return m_measurer; }

private:
    // Also the length of each advance table: 768 entries, one for each character below this value.
    static constexpr char16_t kCached = 0x0300; // below the combining marks
    // Answers -1 for a character that cannot be measured alone. A measured value is kept for the
    // selected font, so the measurer must have that same font selected when a character is first
    // seen.
    double Advance(char16_t c) {
        if (c >= kCached)
            return -1;
        std::vector<double>& advances = m_advances[m_font];
        // Tables are made when a font is first used; -2 marks a character not measured yet,
        // distinct from the -1 answer.
        if (advances.empty())
            advances.assign(kCached, -2);
        double& advance = advances[c];
        if (advance == -2) {
            // Eight in a row, so that rounding to whole units does not add up along a line.
            advance = m_measurer.MeasureText(std::u16string(8, c < 0x20 ? u' ' : c)).width / 8.0;
        }
        return advance;
    }

    ITextMeasurer& m_measurer;
    size_t m_font = 0;
    // One table for each of the four state fonts, indexed like m_fonts.
    std::array<std::vector<double>, 4> m_advances;
};

// The pieces of a line that fit a column of the given width, each at least one character (a surrogate pair
// stays whole). Word wrapping breaks after the last space that fits, when there is one.
std::vector<std::u16string> WrapText(AdvanceWidths& widths, const std::u16string& text, int width, bool wrap,
                                     bool anywhere) {
    // With wrapping off, or no room at all, the line stays in one piece and the caller's clipping
    // cuts it. Empty text still yields one piece, so an empty line takes up a printed line.
    if (!wrap || width <= 0 || text.empty())
        return {text};
    ITextMeasurer& canvas = widths.Measurer();
    std::vector<double> prefix;
    const bool summed = widths.PrefixWidths(text, prefix);
    // The width of text[start, start + length).
    auto measure = [&](size_t start, size_t length) {
        // The subtraction costs the same for any length, which matters because the search below
        // measures many candidates.
        return summed ? prefix[start + length] - prefix[start]
                      : static_cast<double>(canvas.MeasureText(text.substr(start, length)).width);
    };
    if (measure(0, text.size()) <= width)
        return {text};
    std::vector<std::u16string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        if (measure(start, text.size() - start) <= width) {
            pieces.push_back(text.substr(start));
            break;
        }
        // The longest prefix that fits: low fits (or is the one character that must go), high does not.
        size_t low = 1, high = text.size() - start;
        // Halves the range, relying on width growing with length. With 12 characters of width 10
        // and a column of 45, it tries 6, 3, 4 and 5 and stops at 4. Length 1 is taken without
        // measuring, so narrow columns still make progress.
        while (low + 1 < high) {
            size_t middle = (low + high) / 2;
            if (measure(start, middle) <= width)
                low = middle;
            else
                high = middle;
        }
        size_t length = low;
        // A piece that would end on the first half of a surrogate pair gives that half to the next
        // piece. The length test keeps the piece from becoming empty.
        char16_t last = text[start + length - 1];
        if (start + length < text.size() && length > 1 && last >= 0xD800 && last < 0xDC00)
            --length;
        if (!anywhere) {
            // Looks back from the last unit that fits. If 5 units of "ab cd ef" fit, the space at
            // index 2 shortens the piece to "ab ". A space before start belongs to an earlier
            // piece and is not used.
            size_t space = text.find_last_of(u' ', start + length - 1);
            if (space != std::u16string::npos && space >= start && space + 1 < start + length)
                length = space + 1 - start;
        }
        pieces.push_back(text.substr(start, length));
        // Spaces at a break stay in the piece, so the pieces joined together are the whole text.
        // PrintBody counts on this when it maps highlights and colours to pieces.
        start += length;
    }
    return pieces;
}

} // namespace

// Removes the temporary files that pages refer to before forgetting the pages, since their names
// are kept nowhere else in this list.
void CFilePrinter::PrintInfo::Clear() {
    for (const PrintedPage& page : pages)
        if (!page.temporaryFile.empty()) {
            std::error_code ignored;
            // The form with an error code is used because the destructor also comes through here,
            // and a file that cannot be removed should not stop the rest.
            std::filesystem::remove(platform::Utf16ToUtf8(page.temporaryFile), ignored);
        }
    pages.clear();
    for (auto& locations : lineLocations)
        locations.clear();
}

CFilePrinter::PrintInfo::~PrintInfo() {
    Clear();
}

CFilePrinter::CFilePrinter(std::shared_ptr<const CKonfaConfig> config) : m_config(std::move(config)) {}

CFilePrinter::~CFilePrinter() = default;

// Without global resources there is no font, and BeginPrinting then falls back to a plain
// monospace one.
std::optional<LogFont> CFilePrinter::GetScreenFont(int state) const {
    std::shared_ptr<CGlobalResources> resources = GetGlobalResources();
    return resources ? resources->GetStateFont(state) : std::nullopt;
}

std::u16string CFilePrinter::GetSideFileName(int) const {
    return {};
}

Rect CFilePrinter::GetPageRect(const PrintDevice& device) const {
    return device.page;
}

// Moves each page edge inwards by its margin. Settings are in inches, or in centimetres when the
// unit setting is 1: 2.54 at 600 dots per inch gives 600 units.
Rect CFilePrinter::GetPrintableRect(const PrintDevice& device) const {
    auto margin = [&](const char16_t* name) {
        int index = m_config->GetDoubleIndex(name);
        // A missing setting counts as 0.5 in whichever unit is set, as the fallback passes through
        // the same conversion.
        double inches = index >= 0 ? m_config->doubles[static_cast<size_t>(index)] : 0.5;
        return Long(u"FilePrintMarginUnits", 0) == 1 ? inches / 2.54 : inches;
    };
    Rect rect = GetPageRect(device);
    rect.left += static_cast<int>(margin(u"FileLeftMargin") * device.dpiX);
    rect.right -= static_cast<int>(margin(u"FileRightMargin") * device.dpiX);
    rect.top += static_cast<int>(margin(u"FileTopMargin") * device.dpiY);
    rect.bottom -= static_cast<int>(margin(u"FileBottomMargin") * device.dpiY);
    return rect;
}

int CFilePrinter::Long(const char16_t* name, int fallback) const {
    int index = m_config->GetLongIndex(name);
    return index >= 0 ? m_config->longs[static_cast<size_t>(index)] : fallback;
}

LogFont CFilePrinter::CreatePrinterFont(const PrintDevice& device, const LogFont& screenFont,
                                        int scalePercent) {
    LogFont font = screenFont;
    // Screen fonts are sized for the display; the page is laid out in its own units per inch.
    double factor = device.dpiY * scalePercent / 100.0 / GetDisplayDpi() * device.fontScale;
    font.height = static_cast<int32_t>(screenFont.height * factor);
    font.width = static_cast<int32_t>(screenFont.width * factor);
    return font;
}

// Prepares fonts and line height, lays out the whole document without drawing, and sets the job's
// last page from the result. The options must be repeated unchanged in each PrintPage call.
void CFilePrinter::BeginPrinting(const PrintDevice& device, PrintJobInfo& job, int textScalePercent,
                                 bool onlyPagesWithChanges, int wrapOptions, bool lineNumbers,
                                 bool separatorLines) {
    // Taken once, so that headers and footers on all pages show the same time.
    m_printTime = std::time(nullptr);
    for (int i = 0; i < 4; ++i) {
        LogFont screen;
        if (std::optional<LogFont> font = GetScreenFont(i))
            screen = *font;
        else {
            // Scales a height of 13 at 96 dpi to the display: 192 dpi gives -26. CreatePrinterFont
            // divides by the same dpi again.
            screen.height = -13 * GetDisplayDpi() / 96;
            screen.weight = kFontWeightNormal;
            screen.faceName = u"Monospace";
        }
        m_fonts[static_cast<size_t>(i)] = CreatePrinterFont(device, screen, textScalePercent);
    }
    // All states share the tallest font's height, so rows line up across columns. The floor of 10
    // also keeps PrintBody's remainder by the line height from dividing by zero.
    m_lineHeight = 10;
    for (const LogFont& font : m_fonts) {
        device.Measurer().SelectFont(font);
        m_lineHeight = std::max(m_lineHeight, device.Measurer().GetLineHeight());
    }
    // The layout pass appends its first page to the list, so pages of an earlier job must be gone
    // by now.
    m_printInfo->Clear();
    PrintBody(device, GetPrintableRect(device), false, 0, wrapOptions, lineNumbers, separatorLines);
    // A document without pages to print still counts as one page, and the result stays within the
    // job's maximum.
    job.lastPage = std::min(std::max(CountPrintedPages(onlyPagesWithChanges), 1), job.maxPage);
}

void CFilePrinter::EndPrinting() {
    m_printInfo->Clear();
}

// Depends on the flags that the layout pass sets as it closes each page, so it gives 0 before that
// pass.
int CFilePrinter::CountPrintedPages(bool onlyPagesWithChanges) const {
    if (!onlyPagesWithChanges)
        return static_cast<int>(m_printInfo->pages.size());
    return static_cast<int>(std::count_if(m_printInfo->pages.begin(), m_printInfo->pages.end(),
                                          [](const PrintedPage& page) { return page.hasChanges != 0; }));
}

std::u16string CFilePrinter::FormatPrintTime() const {
    std::tm local{};
    // The reentrant form fills the caller's structure instead of one shared by the whole process.
    localtime_r(&m_printTime, &local);
    char text[128];
    // Date and time follow the current locale. If they do not fit, the length is 0 and the text is
    // empty.
    size_t length = std::strftime(text, sizeof text, "%x %X", &local);
    return platform::Utf8ToUtf16(std::string(text, length));
}

std::u16string CFilePrinter::ExpandTemplate(const std::u16string& settingName, const PrintJobInfo& job,
                                            const std::u16string& time) const {
    int index = m_config->GetStringIndex(settingName);
    // An unknown setting gives an empty template, so nothing is expanded.
    if (index < 0)
        return {};
    PrintTemplateValues values;
    bool threeWay = IsThreeWayComparison();
    std::u16string noFile = base::MessageFormatter(stringid::kNoFile).Str();
    for (int side = 0; side < 3; ++side) {
        // For two files the third path and base name stay empty, and the placeholder below is not
        // applied to them.
        if (side < 2 || threeWay) {
            values.paths[side] = GetSidePath(side);
            values.basenames[side] = GetSideBasename(side);
        }
        if (side < 2) {
            if (values.paths[side].empty())
                values.paths[side] = noFile;
            if (values.basenames[side].empty())
                values.basenames[side] = noFile;
        }
        values.titles[side] = GetSideTitle(side);
    }
    values.page = job.currentPage;
    // This is the last page set by BeginPrinting, so with only changed pages printed the total
    // counts just those.
    values.pageCount = job.lastPage;
    values.time = time;
    values.summary = GetSummaryText();
    return ExpandPrintTemplate(m_config->GetString(index), values);
}

void CFilePrinter::PrintFooter(const PrintDevice& device, const PrintJobInfo& job, const Rect& area,
                               const std::u16string& time) {
    if (Long(u"ShowFilePrintFooter", 1) == 0)
        return;
    RenderRtfToCanvas(device.canvas, area, ExpandTemplate(u"FileComparisonFooterRTF", job, time), true,
                      device.dpiY, device.fontScale, device.measurer);
}

void CFilePrinter::PrintHeader(const PrintDevice& device, const PrintJobInfo& job, const Rect& area,
                               const std::u16string& time) {
    if (Long(u"ShowFilePrintHeader", 1) == 0)
        return;
    // Expanded once and rendered twice: the first pass only measures, the second draws at the
    // place worked out from that height.
    std::u16string rtf = ExpandTemplate(u"FileComparisonHeaderRTF", job, time);
    // The header ends where the printable area begins, however tall it is.
    Rect measured =
        RenderRtfToCanvas(device.canvas, area, rtf, false, device.dpiY, device.fontScale, device.measurer);
    Rect placed = area;
    // Aligns the header with the bottom of its strip: a strip ending at 300 and a header 80 high
    // start at 220. A header taller than the strip begins above it.
    placed.top = area.bottom - measured.Height();
    RenderRtfToCanvas(device.canvas, placed, rtf, true, device.dpiY, device.fontScale, device.measurer);
}

void CFilePrinter::PrintPage(const PrintDevice& device, const PrintJobInfo& job, bool headerAndFooter,
                             bool onlyPagesWithChanges, int wrapOptions, bool lineNumbers,
                             bool separatorLines) {
    std::u16string time = FormatPrintTime();
    // The header gets the margin above the printable area and the footer the margin below it, both
    // as wide as the printable area.
    Rect page = GetPageRect(device), printable = GetPrintableRect(device);
    if (headerAndFooter) {
        PrintHeader(device, job, {printable.left, page.top, printable.right, printable.top}, time);
        PrintFooter(device, job, {printable.left, printable.bottom, printable.right, page.bottom}, time);
    }
    // Job pages count from 1 and the list from 0; a page number of 0 or less is taken as the first
    // page.
    size_t index = static_cast<size_t>(std::max(job.currentPage - 1, 0));
    if (onlyPagesWithChanges) {
        size_t wanted = index;
        index = 0;
        // Finds the wanted page among those with changes. With flags 0, 1, 0, 1 and job page 2,
        // wanted starts at 1, drops to 0 at index 1 and matches at index 3. Pages without changes
        // do not lower it, because the flag is tested first.
        for (size_t i = 0; i < m_printInfo->pages.size(); ++i)
            if (m_printInfo->pages[i].hasChanges != 0 && wanted-- == 0) {
                index = i;
                break;
            }
    }
    PrintBody(device, printable, true, index, wrapOptions, lineNumbers, separatorLines);
}

// The layout pass ignores pageIndex and fills the page list and line locations. The drawing pass
// reads them and computes rows the same way, so anything that affects row height must stay common
// to both.
void CFilePrinter::PrintBody(const PrintDevice& device, Rect body, bool draw, size_t pageIndex,
                             int wrapOptions, bool lineNumbers, bool separatorLines) {
    const engine::DiffTextLines* result = GetComparisonResult();
    // Without a result no page is recorded, and the count in BeginPrinting falls back to one.
    if (result == nullptr)
        return;
    ICanvas& canvas = device.canvas;
    ITextMeasurer& measurer = device.Measurer();
    AdvanceWidths advances(measurer);
    const int X = device.dpiX, Y = device.dpiY;
    // Insets are applied in both passes so that the body has one size. At 600 dpi each step is 50
    // units, twice above and twice below, with the rule in between.
    if (separatorLines) {
        body.top += Y / 12;
        body.bottom -= Y / 12;
        if (draw) {
            canvas.DrawLine(body.left, body.top, body.right, body.top, 0, 1);
            canvas.DrawLine(body.left, body.bottom, body.right, body.bottom, 0, 1);
        }
        body.top += Y / 12;
        body.bottom -= Y / 12;
    }
    const bool threeWay = IsThreeWayComparison();
    const int columns = threeWay ? 3 : 2;
    // A third of an inch separates the columns and leaves room for the brackets drawn at the end.
    const int gap = X / 3;
    // The gaps come off first: a body of 4600 with gaps of 200 gives two columns of 2200 or three
    // of 1400.
    const int width = (body.Width() - (columns - 1) * gap) / columns;
    std::array<int, 3> numberWidth{};
    for (int side = 0; side < columns && lineNumbers; ++side) {
        size_t s = static_cast<size_t>(side);
        // Stands in for the longest line number: 1234 lines are measured as "5555". Every state
        // font is tried because the number is drawn in the font of its line.
        std::u16string fives(Decimal(result->lines[s].Size()).size(), u'5');
        for (const LogFont& font : m_fonts) {
            measurer.SelectFont(font);
            numberWidth[s] = std::max(numberWidth[s], measurer.MeasureText(fives).width);
        }
        numberWidth[s] += X / 32;
    }
    auto columnLeft = [&](int side) { return body.left + side * (width + gap); };
    const std::array<const char16_t*, 4> background = {u"UnchangedBgnd", u"ChangedBgnd", u"InsertedBgnd",
                                                       u"RemovedBgnd"};
    const std::array<const char16_t*, 4> foreground = {u"UnchangedFgnd", u"ChangedFgnd", u"InsertedFgnd",
                                                       u"RemovedFgnd"};
    auto backgroundOf = [&](int state) {
        // Masking keeps the index inside the four-entry table whatever state comes in.
        return static_cast<Colour>(Long(background[static_cast<size_t>(state & 3)], 0xFFFFFF));
    };
    auto foregroundOf = [&](int state) {
        return static_cast<Colour>(Long(foreground[static_cast<size_t>(state & 3)], 0));
    };
    // With expansion off the size is 1, so a tab becomes a single space; the lower bound protects
    // the division in LineText.
    const int tabSize = Long(u"ExpandTabs", 1) != 0 ? std::max(1, Long(u"TabExpandVal", 8)) : 1;
    // Bit 0 turns wrapping on and bit 1 allows breaks inside words. Bit 1 has no effect alone, as
    // WrapText returns early without wrapping.
    const bool wrap = (wrapOptions & 1) != 0, anywhere = (wrapOptions & 2) != 0;
    const bool compact = Long(u"CompactUnchangedBlocks", 0) != 0;
    const uint64_t context = static_cast<uint64_t>(std::max(0, Long(u"CompactUnchangedBlocksContext", 10)));
    const bool omittedRowText = Long(u"ShowOmittedLinesRow", 0) != 0;
    const int lineHeight = m_lineHeight;
    const int omittedHeight = omittedRowText ? lineHeight : 4;

    // Paints the columns to the bottom of the body, so the space below the last row is coloured
    // too. Strips are at most 600 units high: a body of 1500 takes 600, 600 and 300.
    if (draw)
        for (int side = 0; side < columns; ++side)
            for (int top = body.top; top < body.bottom; top += 600)
                canvas.FillRect(
                    {columnLeft(side), top, columnLeft(side) + width, std::min(top + 600, body.bottom)},
                    backgroundOf(0));

    std::vector<Region> regions = CollectRegions(*result, threeWay);
    PrintInfo& info = *m_printInfo;
    PrintedPage page;
    if (draw) {
        // A page that was not laid out gets its column background and nothing more.
        if (pageIndex >= info.pages.size())
            return;
        // A copy of the record made by the layout pass: where to resume, and how document
        // positions map onto this page.
        page = info.pages[pageIndex];
    } else {
        page.y = body.top;
        info.pages.push_back(page);
        // One entry beyond the last line holds the end of the document, for changes that start
        // after the final line.
        for (size_t s = 0; s < 3; ++s)
            info.lineLocations[s].assign(result->lines[s].Size() + 1, {});
    }

    // The rows of an unchanged region that compacting leaves out: [first, end).
    auto omittedRange = [&](uint64_t r) -> std::pair<uint64_t, uint64_t> {
        const Region& region = regions[r];
        if (!compact || region.change)
            return {0, 0};
        // Context is kept only next to a change, so the document's first region keeps none at its
        // start and its last region none at its end. With context 10, a middle region of 50 rows
        // leaves out [10, 40).
        uint64_t keepStart = r == 0 ? 0 : context, keepEnd = r + 1 == regions.size() ? 0 : context;
        // When the kept rows already cover the region there is nothing to leave out, and the
        // subtraction below would wrap around.
        if (region.Rows() <= keepStart + keepEnd)
            return {0, 0};
        return {keepStart, region.Rows() - keepEnd};
    };

    // A half-open range of units in the expanded text, not in the original line.
    struct Highlight {
        size_t begin;
        size_t end;
        int state;
    };
    // One side's part of a row, rebuilt in each pass. A side that has run out of lines in this
    // region stays absent and draws nothing.
    struct SideRow {
        bool present = false;
        int state = 0;
        // The middle file of a three-way comparison: its state against the third file.
        int secondState = -1;
        uint64_t line = 0;
        std::vector<std::u16string> segments;
        // The changed characters of a changed line, in the expanded text (against the third file: colours
        // already blended with the first state's).
        std::vector<Highlight> highlights;
        std::vector<std::pair<Highlight, Colour>> secondHighlights;
        // The syntax colour of each unit of the expanded text (0: the state's text colour); empty without.
        std::vector<Colour> textColours;
    };
    // A changed state counts as unchanged for the line's background: its changed characters carry the
    // highlight.
    auto plainBackground = [&](int state) {
        return backgroundOf(state == engine::DiffConstants::Changed ? 0 : state);
    };
    // The changes of a line against one neighbour as highlights in the expanded text.
    auto highlightsOf = [](const engine::InlineSpanList* spans, int state, const std::u16string& text,
                           const std::vector<size_t>& positions) {
        std::vector<Highlight> out;
        // A changed line without spans is highlighted over its whole text, so it does not end up
        // looking unchanged.
        if (spans == nullptr || spans->spans.empty()) {
            out.push_back({0, text.size(), state});
            return out;
        }
        for (const engine::InlineSpan& span : spans->spans) {
            uint64_t begin = span.begin, end = span.end;
            if (span.state == engine::DiffConstants::Unchanged || begin >= end)
                continue;
            // Spans may reach into the line ending, which LineText removed; the last entry of
            // positions stands for the end of the visible text.
            begin = std::min<uint64_t>(begin, positions.size() - 1);
            end = std::min<uint64_t>(end, positions.size() - 1);
            out.push_back({positions[begin], positions[end], span.state});
        }
        return out;
    };

    // Where the next row stands on this page. It can lie above the body when the page continues a
    // row begun on the one before.
    int y = page.y;
    // The height laid out since the start of the document, ignoring page breaks. A row at position
    // p stands on a page at p - page.base + page.y.
    int position = page.base;
    uint64_t rowsLaidOut = 0;
    bool hasChanges = false;
    bool complete = false;
    // Starts the next page with this row (drawing ends here); rowTop is where the row will stand on it.
    auto breakPage = [&](uint64_t r, uint64_t row, int rowTop) {
        // While drawing, the next page is already recorded, so reaching a break simply ends the
        // loops.
        if (draw) {
            complete = true;
            return;
        }
        // Settles the page being closed before the next is appended, and starts the flag afresh
        // for it.
        info.pages.back().hasChanges = hasChanges ? 1 : 0;
        hasChanges = false;
        PrintedPage next;
        next.y = rowTop;
        // Together with y this ties document positions to the new page: the row at base stands at
        // rowTop.
        next.base = position;
        next.region = r;
        next.row = row;
        // A side shorter than the row number points just past its lines in this region.
        for (size_t s = 0; s < 3; ++s)
            next.currentLine[s] = regions[r].start[s] + std::min(row, regions[r].count[s]);
        info.pages.push_back(next);
        y = rowTop;
    };

    for (uint64_t r = page.region; r < regions.size() && !complete; ++r) {
        const Region& region = regions[r];
        auto [omitFirst, omitEnd] = omittedRange(r);
        // Only the page's first region starts in the middle; later ones begin at row 0. The row is
        // advanced in the body, since a page break has to visit the same row again.
        for (uint64_t row = (r == page.region ? page.row : 0); row < region.Rows() && !complete;) {
            // A long layout asks now and then whether it is still wanted; what is laid out so far stays.
            if (!draw && (++rowsLaidOut % 1024) == 0 && IsLayoutCancelled()) {
                complete = true;
                break;
            }
            // The whole omitted range is handled as one short row, and the walk then jumps to its
            // end.
            if (row >= omitFirst && row < omitEnd) {
                // A marker at the very top of a page is placed even if it does not fit; breaking
                // there would repeat without end.
                if (y + omittedHeight > body.bottom && y > body.top) {
                    breakPage(r, row, body.top);
                    continue;
                }
                if (draw) {
                    canvas.SetClip(body);
                    canvas.FillRect({body.left, y, body.right, y + omittedHeight},
                                    static_cast<Colour>(Long(u"CollapsedRowBgnd", 0xE0E0E0)));
                    if (omittedRowText) {
                        uint64_t omitted = omitEnd - omitFirst;
                        std::u16string text =
                            base::MessageFormatter(omitted == 1 ? stringid::kOneUnchangedLineNotShown
                                                                : stringid::kUnchangedLinesNotShown)
                                .Arg(static_cast<uint64_t>(omitted))
                                .Str();
                        measurer.SelectFont(m_fonts[0]);
                        int textWidth = measurer.MeasureText(text).width;
                        canvas.SelectFont(m_fonts[0]);
                        canvas.SetTextColour(static_cast<Colour>(Long(u"CollapsedRowFgnd", 0)));
                        canvas.DrawText(body.left + (body.Width() - textWidth) / 2, y, text);
                    }
                    canvas.ResetClip();
                }
                y += omittedHeight;
                // Advances together with y, so brackets further down the page keep their mapping.
                position += omittedHeight;
                row = omitEnd;
                continue;
            }

            // Lay the row out: each side's line, wrapped to its column.
            std::array<SideRow, 3> sides;
            int height = 0;
            for (int side = 0; side < columns; ++side) {
                size_t s = static_cast<size_t>(side);
                if (row >= region.count[s])
                    continue;
                SideRow& sideRow = sides[s];
                sideRow.present = true;
                sideRow.line = region.start[s] + row;
                sideRow.state = LineState(*result, side, sideRow.line);
                // Selected before wrapping because widths depend on the state's font; the advance
                // table chosen below must be for the same one.
                measurer.SelectFont(m_fonts[static_cast<size_t>(sideRow.state & 3)]);
                const engine::Line& line = result->lines[s].At(sideRow.line);
                std::vector<size_t> positions;
                std::u16string text = LineText(line, tabSize, &positions);
                // Against the neighbour: side 0 against side 1 (the line's next slot), the others against the
                // side before (its previous slot). Without spans the whole line is changed.
                const engine::InlineSpanList* spans = line.GetSpans(side == 0 ? 1 : 0);
                if (sideRow.state == engine::DiffConstants::Changed)
                    sideRow.highlights = highlightsOf(spans, sideRow.state, text, positions);
                if (threeWay && side == 1) {
                    // The middle file against the third: its inserted and removed seen from the other side.
                    sideRow.secondState = result->GetLineState(1, 0, sideRow.line);
                    if (sideRow.secondState == engine::DiffConstants::Changed)
                        for (const Highlight& highlight :
                             highlightsOf(line.GetSpans(1), sideRow.secondState, text, positions)) {
                            // The second pair sees the middle file from the other side, so
                            // inserted takes index 3, the removed colour, and removed takes index
                            // 2, the inserted colour.
                            int swapped = highlight.state == engine::DiffConstants::Inserted ? 3
                                          : highlight.state == engine::DiffConstants::Removed
                                              ? 2
                                              : highlight.state;
                            // Mixed half and half with the first state's plain background, since
                            // these highlights are painted over the first ones.
                            sideRow.secondHighlights.push_back(
                                {highlight,
                                 BlendColor(plainBackground(sideRow.state), backgroundOf(swapped), 50)});
                        }
                }
                // Colours do not affect size, so the layout pass skips them.
                if (const std::array<Colour, 256>* colours = draw ? GetSyntaxColours(side) : nullptr;
                    colours != nullptr && spans != nullptr && spans->styleBuffer) {
                    // Styles count units of the original line and may cover its ending, so they
                    // are limited to the units that positions can map.
                    uint64_t styled = std::min<uint64_t>(spans->GetStyleLength(), positions.size() - 1);
                    for (uint64_t i = 0; i < styled; ++i) {
                        uint8_t style = spans->styleBuffer[i];
                        // A style the table gives no colour keeps the state's text colour.
                        if (style == 0 || (*colours)[style] == 0)
                            continue;
                        if (sideRow.textColours.empty())
                            sideRow.textColours.assign(text.size(), 0);
                        // A tab's colour spreads over all the spaces it became, because
                        // positions[i + 1] lies after the last of them.
                        for (size_t k = positions[i]; k < positions[i + 1] && k < text.size(); ++k)
                            sideRow.textColours[k] = (*colours)[style];
                    }
                }
                advances.SetFont(static_cast<size_t>(sideRow.state & 3));
                // The text gets what the line number leaves, less a scaled reserve of 15.
                sideRow.segments =
                    WrapText(advances, text, width - numberWidth[s] - ScaleSize(15), wrap, anywhere);
                // The side with the most pieces sets the row's height: 3 pieces beside 1 make
                // three printed lines.
                height = std::max(height, static_cast<int>(sideRow.segments.size()) * lineHeight);
                if (sideRow.state != 0)
                    hasChanges = true;
            }
            int rowBottom = y + height;
            bool split = false;
            if (rowBottom > body.bottom) {
                // Only whole printed lines of the row fit; the page breaks inside it.
                int fits = body.bottom - y;
                // Drops the part of a line that would be cut: with 130 units left and lines of 40,
                // 120 remain. On a continued row y lies above the body, so the count includes
                // lines already printed.
                fits -= fits % lineHeight;
                int fitEnd = y + fits;
                // Nothing new would be visible, so the row moves to the next page, unless it
                // already stands at or above the top of this one.
                if (fitEnd <= std::max(y, body.top) || fits <= 0) {
                    if (y > body.top) {
                        breakPage(r, row, body.top);
                        continue;
                    }
                    // Not even one line fits an empty page: print what there is rather than loop.
                } else {
                    rowBottom = fitEnd;
                    // Remembered until the visible part is drawn; the break itself follows after
                    // the sides.
                    split = true;
                }
            }
            for (int side = 0; side < columns; ++side) {
                size_t s = static_cast<size_t>(side);
                const SideRow& sideRow = sides[s];
                if (!sideRow.present)
                    continue;
                if (!draw) {
                    // A continued row starts above the body and is not recorded again, so its
                    // location stays that of its first printed line.
                    if (y >= body.top)
                        info.lineLocations[s][sideRow.line] = {position, height, 0};
                    continue;
                }
                int left = columnLeft(side), textLeft = left + numberWidth[s];
                int sideHeight = static_cast<int>(sideRow.segments.size()) * lineHeight;
                // Hides the lines of a continued row that the previous page printed, and those
                // left for the next page.
                canvas.SetClip({left, body.top, left + width, std::min(rowBottom, body.bottom)});
                // A changed line keeps the plain background; its changed characters carry the highlight. The
                // middle file of three shows both of its states half and half.
                bool changed = sideRow.state == engine::DiffConstants::Changed;
                // The second state is -1 for sides other than the middle of three, which therefore
                // do not count as having two.
                bool twoStates = sideRow.secondState >= 0 && sideRow.secondState != sideRow.state;
                Colour numberBackground =
                    twoStates ? BlendColor(backgroundOf(sideRow.state), backgroundOf(sideRow.secondState), 50)
                              : backgroundOf(sideRow.state);
                Colour textBackground =
                    sideRow.secondState >= 0
                        ? BlendColor(plainBackground(sideRow.state), plainBackground(sideRow.secondState), 50)
                        : plainBackground(sideRow.state);
                // The number's background is one line high, as continuation pieces carry no
                // number.
                if (textLeft > left)
                    canvas.FillRect({left, y, textLeft, y + lineHeight}, numberBackground);
                canvas.FillRect({textLeft, y, left + width, y + sideHeight}, textBackground);
                if (changed || !sideRow.secondHighlights.empty()) {
                    // Laying out the other sides may have left another font selected, and the
                    // offsets below must match this line's font.
                    measurer.SelectFont(m_fonts[static_cast<size_t>(sideRow.state & 3)]);
                    size_t offset = 0;
                    for (size_t k = 0; k < sideRow.segments.size(); ++k) {
                        const std::u16string& segment = sideRow.segments[k];
                        int top = y + static_cast<int>(k) * lineHeight;
                        auto fill = [&](const Highlight& highlight, Colour colour) {
                            // Cuts the highlight to this piece: [8, 14) against a piece of 10
                            // units at offset 10 leaves [10, 14), measured as units 0 to 4 of the
                            // piece.
                            size_t begin = std::max(highlight.begin, offset);
                            size_t end = std::min(highlight.end, offset + segment.size());
                            if (begin >= end)
                                return;
                            int x1 = measurer.MeasureText(segment.substr(0, begin - offset)).width;
                            int x2 = measurer.MeasureText(segment.substr(0, end - offset)).width;
                            canvas.FillRect({textLeft + x1, top, textLeft + x2, top + lineHeight}, colour);
                        };
                        // First the state against one neighbour, then the blended ones on top;
                        // where they overlap, the blend shows.
                        for (const Highlight& highlight : sideRow.highlights)
                            fill(highlight, backgroundOf(highlight.state));
                        for (const auto& [highlight, colour] : sideRow.secondHighlights)
                            fill(highlight, colour);
                        offset += segment.size();
                    }
                }
                canvas.SelectFont(m_fonts[static_cast<size_t>(sideRow.state & 3)]);
                canvas.SetTextColour(foregroundOf(sideRow.state));
                // Lines are counted from 0 and shown from 1. A row continued from the previous
                // page has its number there already.
                if (lineNumbers && y >= body.top)
                    canvas.DrawText(left, y, Decimal(sideRow.line + 1));
                // Narrows the clip to the text column, so that text cannot run over the number.
                canvas.SetClip({textLeft, body.top, left + width, std::min(rowBottom, body.bottom)});
                size_t offset = 0;
                for (size_t k = 0; k < sideRow.segments.size(); ++k) {
                    const std::u16string& segment = sideRow.segments[k];
                    int top = y + static_cast<int>(k) * lineHeight;
                    if (sideRow.textColours.empty()) {
                        canvas.DrawText(textLeft, top, segment);
                    } else {
                        // Runs of one syntax colour, each at the width of the text before it.
                        for (size_t begin = 0; begin < segment.size();) {
                            Colour colour =
                                sideRow.textColours[std::min(offset + begin, sideRow.textColours.size() - 1)];
                            size_t end = begin + 1;
                            // Extends the run while the colour stays the same, so that one call
                            // draws several characters.
                            while (
                                end < segment.size() &&
                                sideRow.textColours[std::min(offset + end, sideRow.textColours.size() - 1)] ==
                                    colour)
                                ++end;
                            canvas.SetTextColour(colour != 0 ? colour : foregroundOf(sideRow.state));
                            // Measured on the canvas, which has this line's font selected, and
                            // over the whole text before the run, so rounding does not add up from
                            // run to run.
                            int x = begin == 0 ? 0 : canvas.MeasureText(segment.substr(0, begin)).width;
                            canvas.DrawText(textLeft + x, top, segment.substr(begin, end - begin));
                            begin = end;
                        }
                    }
                    offset += segment.size();
                }
                canvas.ResetClip();
            }
            if (split) {
                // The next page draws this row again, shifted up by what this page printed.
                breakPage(r, row, body.top - (rowBottom - y));
                continue;
            }
            y += height;
            position += height;
            ++row;
        }
    }
    if (!draw) {
        // The last page has no break after it to settle its flag, so it is done here.
        info.pages.back().hasChanges = hasChanges ? 1 : 0;
        for (auto& locations : info.lineLocations)
            locations.back() = {position, 0, 0};
        return;
    }

    // Brackets over each change on both sides of a gap, joined across it.
    canvas.SetClip(body);
    // Pair 0 joins the first two columns and pair 1 the second and third.
    for (int pair = 0; pair < (threeWay ? 2 : 1); ++pair) {
        int gapLeft = columnLeft(pair) + width, gapRight = columnLeft(pair + 1);
        int leftText = columnLeft(pair) + numberWidth[static_cast<size_t>(pair)];
        int rightText = columnLeft(pair + 1) + width;
        // How far a bracket reaches into the gap from either side: a gap of 200 gives 12.
        int q = gap / 16;
        for (const engine::ChangeRecord& record : result->changes[static_cast<size_t>(pair)]) {
            if (record.GetBlockState() == engine::DiffConstants::Unchanged)
                continue;
            std::array<int, 2> top{}, bottom{};
            for (int k = 0; k < 2; ++k) {
                const auto& locations = info.lineLocations[static_cast<size_t>(pair + k)];
                // Change records are packed: copy their fields before taking references to them.
                uint64_t start = record.start[k], count = record.count[k];
                // Limited to the extra end entry, so a record that starts after the last line
                // still has a location.
                uint64_t first = std::min<uint64_t>(start, locations.size() - 1);
                uint64_t last = std::min<uint64_t>(start + count, locations.size() - 1);
                // From document to page: position 5000 with base 4800 and y 100 stands at 300.
                // Lines on other pages fall outside the body.
                top[k] = locations[first].position - page.base + page.y;
                // The lower edge of the last changed line, including its wrapped pieces; a side
                // without lines takes its top here.
                bottom[k] = last > first ? locations[last - 1].position + locations[last - 1].height -
                                               page.base + page.y
                                         : top[k];
            }
            // A side without lines stands flat at the height of the other side's lines.
            for (int k = 0; k < 2; ++k)
                if (record.count[k] == 0)
                    top[k] = bottom[k] = top[1 - k];
            // Changes wholly above or below this page are skipped; one that crosses an edge is
            // drawn in part, cut by the clip.
            if (std::max(bottom[0], bottom[1]) < body.top || std::min(top[0], top[1]) > body.bottom)
                continue;
            canvas.DrawLine(leftText, top[0], gapLeft + q, top[0], 0, 1);
            canvas.DrawLine(gapLeft + q, top[0], gapLeft + q, bottom[0] + 1, 0, 1);
            canvas.DrawLine(leftText, bottom[0], gapLeft + q, bottom[0], 0, 1);
            canvas.DrawLine(gapRight - q, top[1], rightText, top[1], 0, 1);
            canvas.DrawLine(gapRight - q, top[1], gapRight - q, bottom[1] + 1, 0, 1);
            canvas.DrawLine(gapRight - q, bottom[1], rightText, bottom[1], 0, 1);
            // Joins the middles of the two brackets, so the line slants when the sides stand at
            // different heights.
            canvas.DrawSmoothLine(gapLeft + q, (top[0] + bottom[0]) / 2.0, gapRight - q,
                                  (top[1] + bottom[1]) / 2.0, 0, 1.0);
        }
    }
    canvas.ResetClip();
}

} // namespace ondrix::konfa
