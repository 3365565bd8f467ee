// Printing a folder comparison: the rows shown, page by page, with a header and footer.
#include "ui/folderview/FolderPrinter.h"

#include "documents/FolderComparisonDoc.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "ui/folderview/FolderComparisonView.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/PrintTemplate.h"
#include "ui/framework/RichText.h"
#include "ui/framework/WxCanvas.h"

#include <algorithm>

namespace ondrix::konfa {

namespace {

// Lays a folder comparison out on pages and draws it. BeginPrinting must run first: it fixes the
// options, print time, font factor, row height and rows per page that PrintPage relies on, and
// gives the job its last page. PrintPage then draws one page's header, footer and rows, finding
// the rows from the page number alone, so no page depends on another having been drawn. Rows are
// read from the view's list at drawing time, and settings come from the config with a fallback for
// names it does not have.
int LongSetting(const CKonfaConfig& config, const char16_t* name, int fallback) {
    const int index = config.GetLongIndex(name);
    return index >= 0 ? config.longs[static_cast<size_t>(index)] : fallback;
}

// Screen pixels in the device's units (the gaps around the rows are a few pixels of the screen).
int ScreenPixels(int pixels, int deviceDpi) {
    // Multiplies before dividing, so only one rounding happens: 3 pixels at 600 dpi on a 96 dpi
    // display give 1800 / 96 = 18 units. The inner max prevents a division by zero; the outer one
    // keeps a gap from vanishing on a coarse device.
    return std::max(1, pixels * deviceDpi / std::max(1, GetDisplayDpi()));
}

} // namespace

FolderPrintOptions GetFolderPrintOptions(const CKonfaConfig& config) {
    FolderPrintOptions options;
    // Held to 10..1000, so a stored 0 or negative number cannot turn the font factor into zero or
    // a negative scale.
    options.textScalePercent = std::clamp(LongSetting(config, u"FolderTextScale", 100), 10, 1000);
    options.lineNumbers = LongSetting(config, u"FolderPrintShowLineNumbers", 1) != 0;
    return options;
}

CFolderPrinter::CFolderPrinter(CFolderComparisonView& view, const CKonfaConfig& config)
    : m_view(view), m_config(config) {}

int CFolderPrinter::Long(const char16_t* name, int fallback) const {
    return LongSetting(m_config, name, fallback);
}

Rect CFolderPrinter::GetPrintArea(const PrintDevice& device) const {
    const bool centimetres = Long(u"FolderPrintMarginUnits", 0) == 1;
    auto margin = [&](const char16_t* name, double fallback) {
        const int index = m_config.GetDoubleIndex(name);
        const double value = index >= 0 ? m_config.doubles[static_cast<size_t>(index)] : fallback;
        // The limits apply after the conversion, so 0 and 20 are inches whichever unit is stored.
        // A stored 2.54 in centimetres becomes 1 inch, which moves an edge by 600 units at 600
        // dpi.
        return std::clamp(centimetres ? value / 2.54 : value, 0.0, 20.0);
    };
    Rect area = device.page;
    area.left += static_cast<int>(device.dpiX * margin(u"FolderLeftMargin", 0.5));
    area.right -= static_cast<int>(device.dpiX * margin(u"FolderRightMargin", 0.5));
    area.top += static_cast<int>(device.dpiY * margin(u"FolderTopMargin", 0.75));
    area.bottom -= static_cast<int>(device.dpiY * margin(u"FolderBottomMargin", 0.75));
    // Margins wider than the paper leave a sliver, never a turned-over rectangle.
    area.right = std::max(area.right, area.left + 1);
    area.bottom = std::max(area.bottom, area.top + 1);
    return area;
}

Rect CFolderPrinter::GetRowsArea(const PrintDevice& device) const {
    Rect rows = GetPrintArea(device);
    const int gapX = ScreenPixels(3, device.dpiX);
    const int gapY = ScreenPixels(3, device.dpiY);
    rows.left += gapX;
    rows.right -= gapX;
    rows.top += gapY;
    rows.bottom -= gapY;
    // The print area may be a single unit wide, and taking a gap from both sides would turn it
    // over, so width and height are held to at least one unit again.
    rows.right = std::max(rows.right, rows.left + 1);
    rows.bottom = std::max(rows.bottom, rows.top + 1);
    return rows;
}

void CFolderPrinter::BeginPrinting(const PrintDevice& device, PrintJobInfo& job,
                                   const FolderPrintOptions& options) {
    m_options = options;
    // Taken once for the job, so the pages agree on the time however long printing lasts.
    m_printTime = std::time(nullptr);
    // Screen fonts are sized for the display; the page is laid out in its own units per inch.
    m_fontFactor =
        device.dpiY * options.textScalePercent / 100.0 / std::max(1, GetDisplayDpi()) * device.fontScale;
    CFolderListBox& list = m_view.GetList();
    // The height starts at the equivalent of 17 screen pixels and only grows: each state font is
    // measured at its printed size and the tallest line wins. This floor does not follow the text
    // scale, so a small scale shrinks the text but not the rows below it.
    m_rowHeight = ScreenPixels(17, device.dpiY);
    for (LogFont font : list.GetStateFonts()) {
        // At 600 dpi, 100 percent, a 96 dpi display and a fontScale of 1 the factor is 6.25, so a
        // height of 12 becomes 75. The loop works on a copy, which leaves the list's own fonts
        // alone.
        font.height = static_cast<int32_t>(font.height * m_fontFactor);
        font.width = static_cast<int32_t>(font.width * m_fontFactor);
        device.Measurer().SelectFont(font);
        m_rowHeight = std::max(m_rowHeight, device.Measurer().GetLineHeight());
    }
    // Only whole rows count. At least one is taken even on a tiny page, because the page count
    // below divides by this.
    m_rowsPerPage = std::max(1, GetRowsArea(device).Height() / m_rowHeight);
    const size_t rows = list.GetResults()->rows.size();
    // Rounds up: 101 rows at 50 a page give (101 + 49) / 50 = 3 pages. An empty list still gives
    // one page.
    const int pages = static_cast<int>(std::max<size_t>(1, (rows + static_cast<size_t>(m_rowsPerPage) - 1) /
                                                               static_cast<size_t>(m_rowsPerPage)));
    job.lastPage = std::min(pages, job.maxPage);
}

std::u16string CFolderPrinter::FormatPrintTime() const {
    std::tm local{};
    localtime_r(&m_printTime, &local);
    char text[128];
    // Date and time follow the C library's current locale. If the text does not fit, strftime
    // returns 0 and the string comes out empty, so the buffer's undefined contents are not read.
    const size_t length = std::strftime(text, sizeof text, "%x %X", &local);
    return platform::Utf8ToUtf16(std::string(text, length));
}

std::u16string CFolderPrinter::ExpandTemplate(const char16_t* settingName, const PrintJobInfo& job,
                                              const std::u16string& time) const {
    const int index = m_config.GetStringIndex(settingName);
    CFolderComparisonDoc* document = m_view.GetFolderDocument();
    if (index < 0 || document == nullptr) {
        return {};
    }
    const bool threeWay = m_view.IsThreeWay();
    const std::u16string noFolder = base::MessageFormatter(stringid::kNoFolder).Str();
    PrintTemplateValues values;
    for (int side = 0; side < 3; ++side) {
        const size_t at = static_cast<size_t>(side);
        if (side < 2 || threeWay) {
            values.paths[at] = document->GetFolders()[at];
            values.basenames[at] = document->GetFolderBasename(side);
        }
        // The placeholder is for the first two sides only; in a two-way comparison the third path
        // and basename stay empty.
        if (side < 2) {
            if (values.paths[at].empty())
                values.paths[at] = noFolder;
            if (values.basenames[at].empty())
                values.basenames[at] = noFolder;
        }
        values.titles[at] = document->GetSideTitles()[at];
    }
    values.page = job.currentPage;
    values.pageCount = job.lastPage;
    values.time = time;
    values.summary = document->GetSummaryText();
    return ExpandPrintTemplate(m_config.GetString(index), values);
}

void CFolderPrinter::PrintHeader(const PrintDevice& device, const PrintJobInfo& job, const Rect& band,
                                 const std::u16string& time) {
    if (Long(u"ShowFolderPrintHeader", 1) == 0)
        return;
    const std::u16string rtf = ExpandTemplate(u"FolderComparisonHeaderRTF", job, time);
    // The header ends where the print area begins, however tall it is.
    const Rect measured =
        RenderRtfToCanvas(device.canvas, band, rtf, false, device.dpiY, device.fontScale, device.measurer);
    Rect placed = band;
    // With a band from 0 to 450 and a text 100 high, drawing starts at 350. A text taller than the
    // band starts above it and does not run down into the rows.
    placed.top = band.bottom - measured.Height();
    RenderRtfToCanvas(device.canvas, placed, rtf, true, device.dpiY, device.fontScale, device.measurer);
}

void CFolderPrinter::PrintFooter(const PrintDevice& device, const PrintJobInfo& job, const Rect& band,
                                 const std::u16string& time) {
    if (Long(u"ShowFolderPrintFooter", 1) == 0)
        return;
    // No measuring pass is needed here: the footer starts at the band's top, right under the print
    // area, and grows down into the margin.
    RenderRtfToCanvas(device.canvas, band, ExpandTemplate(u"FolderComparisonFooterRTF", job, time), true,
                      device.dpiY, device.fontScale, device.measurer);
}

void CFolderPrinter::PrintPage(const PrintDevice& device, const PrintJobInfo& job) {
    const std::u16string time = FormatPrintTime();
    const Rect area = GetPrintArea(device);
    // Header and footer live in the page margins, so a margin of zero leaves its band no height.
    PrintHeader(device, job, {area.left, device.page.top, area.right, area.top}, time);
    PrintFooter(device, job, {area.left, area.bottom, area.right, device.page.bottom}, time);
    PrintRows(device, job);
}

void CFolderPrinter::PrintRows(const PrintDevice& device, const PrintJobInfo& job) {
    const Rect area = GetPrintArea(device);
    const int lineX = ScreenPixels(1, device.dpiX);
    const int lineY = ScreenPixels(1, device.dpiY);
    const Colour black = MakeRgb(0, 0, 0);
    // A rule above and below the rows.
    device.canvas.DrawLine(area.left + lineX, area.top + lineY, area.right - lineX, area.top + lineY, black,
                           1);
    device.canvas.DrawLine(area.left + lineX, area.bottom - lineY, area.right - lineX, area.bottom - lineY,
                           black, 1);
    const Rect rows = GetRowsArea(device);
    CFolderListBox& list = m_view.GetList();
    const std::vector<ResultNode*>& shown = list.GetResults()->rows;
    // Page numbers start at 1: page 3 at 50 rows a page begins at index 100. Anything below 1
    // counts as the first page.
    const size_t first =
        static_cast<size_t>(std::max(job.currentPage - 1, 0)) * static_cast<size_t>(m_rowsPerPage);
    wxDC* dc = nullptr;
    if (auto* wx = dynamic_cast<WxCanvas*>(&device.canvas))
        dc = &wx->GetDC();
    // The second condition ends a part-filled last page, and leaves the page without rows if the
    // list has shrunk since the pages were counted.
    for (size_t j = 0; j < static_cast<size_t>(m_rowsPerPage) && first + j < shown.size(); ++j) {
        const int top = rows.top + static_cast<int>(j) * m_rowHeight;
        // The row number runs through the whole list, so the first row of page 3 at 50 a page is
        // number 101.
        list.PrintRow(device.canvas, dc, *shown[first + j],
                      Rect{rows.left, top, rows.right, top + m_rowHeight}, static_cast<int>(first + j + 1),
                      m_options.lineNumbers, m_fontFactor);
    }
}

CFolderPrintout::CFolderPrintout(CFolderPrinter& printer, FolderPrintOptions options, const wxString& title)
    : CPagePrintout(m_folderPages, options.firstPage, options.lastPage, title),
      m_folderPages(printer, options) {}

int PrintFolderComparisonToPdf(CFolderPrinter& printer, const std::string& path,
                               const FolderPrintOptions& options, double widthPoints, double heightPoints) {
    // Beginning these pages replaces the layout kept in printer, so one CFolderPrinter serves one
    // job at a time.
    FolderPagePrinter pages(printer, options);
    return PrintPagesToPdf(pages, path, options.firstPage, options.lastPage, widthPoints, heightPoints);
}

} // namespace ondrix::konfa
