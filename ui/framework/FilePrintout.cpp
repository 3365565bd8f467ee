// A comparison printed through wx's print framework (printers and print preview).
#include "ui/framework/FilePrintout.h"

#include "settings/KonfaConfig.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/WxCanvas.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <wx/dcgraph.h>
#include <wx/graphics.h>

#include <algorithm>
#include <memory>

namespace ondrix::konfa {

namespace {

// A setting the configuration does not know gives a negative index, and the caller's fallback is
// used instead of reading the list.
int LongSetting(const CKonfaConfig& config, const char16_t* name, int fallback) {
    int index = config.GetLongIndex(name);
    return index >= 0 ? config.longs[static_cast<size_t>(index)] : fallback;
}

// A PDF page is measured in points, 72 to the inch.
constexpr double kPointsPerInch = 72.0;
constexpr double kMillimetresPerInch = 25.4;

} // namespace

// Only four options come from the settings. The page range, the separator lines and the header and
// footer switch keep the defaults of FilePrintOptions unless the caller changes them.
FilePrintOptions GetFilePrintOptions(const CKonfaConfig& config) {
    FilePrintOptions options;
    options.textScalePercent = LongSetting(config, u"FileTextScale", 100);
    options.onlyPagesWithChanges = LongSetting(config, u"PrintPagesWithChanges", 0) != 0;
    options.wrapOptions = LongSetting(config, u"FilePrintWordWrap", 3);
    options.lineNumbers = LongSetting(config, u"FilePrintShowLineNumbers", 1) != 0;
    return options;
}

// The wrap, line number and separator options passed here must be the same ones PrintPage passes
// later, because a page is drawn from the start recorded during this layout.
void FilePagePrinter::BeginPages(const PrintDevice& device, PrintJobInfo& job) {
    m_printer.BeginPrinting(device, job, m_options.textScalePercent, m_options.onlyPagesWithChanges,
                            m_options.wrapOptions, m_options.lineNumbers, m_options.separatorLines);
}

void FilePagePrinter::PrintPage(const PrintDevice& device, const PrintJobInfo& job) {
    m_printer.PrintPage(device, job, m_options.headerAndFooter, m_options.onlyPagesWithChanges,
                        m_options.wrapOptions, m_options.lineNumbers, m_options.separatorLines);
}

void FilePagePrinter::EndPages() {
    m_printer.EndPrinting();
}

Rect PageRectOfPaper(double widthMM, double heightMM) {
    return {0, 0, static_cast<int>(widthMM * kPageUnitsPerInch / kMillimetresPerInch),
            static_cast<int>(heightMM * kPageUnitsPerInch / kMillimetresPerInch)};
}

// Each object is built on the one before it: the canvas works through the memory DC, which needs a
// bitmap selected into it before it can measure text.
CPageMeasurer::CPageMeasurer()
    : m_bitmap(std::make_unique<wxBitmap>(8, 8)), m_dc(std::make_unique<wxMemoryDC>(*m_bitmap)),
      m_canvas(std::make_unique<WxCanvas>(*m_dc)) {}

CPageMeasurer::~CPageMeasurer() = default;

CPagePrintout::CPagePrintout(IPagePrinter& pages, int firstPage, int lastPage, const wxString& title)
    : wxPrintout(title), m_pages(pages), m_firstPage(firstPage), m_lastPage(lastPage) {}

CPagePrintout::~CPagePrintout() = default;

Rect CPagePrintout::PaperPageRect() {
    int widthMM = 0, heightMM = 0;
    GetPageSizeMM(&widthMM, &heightMM);
    // Without a usable paper size the layout falls back to A4, so the page never has an empty
    // width or height.
    if (widthMM <= 0 || heightMM <= 0) {
        widthMM = 210;
        heightMM = 297;
    }
    return PageRectOfPaper(widthMM, heightMM);
}

// Fitting sets the scale of the printout's current DC so that page units cover the paper. It
// therefore has to run for each page, before anything is drawn.
PrintDevice CPagePrintout::MakeDevice(ICanvas& canvas) {
    Rect page = PaperPageRect();
    FitThisSizeToPaper(wxSize(page.Width(), page.Height()));
    PrintDevice device{canvas, kPageUnitsPerInch, kPageUnitsPerInch};
    device.measurer = &m_measurer.Canvas();
    device.page = page;
    return device;
}

void CPagePrintout::LayOutPages() {
    // The pages are counted on the measuring canvas: a preview asks for them before it has a device
    // context.
    PrintDevice device{m_measurer.Canvas(), kPageUnitsPerInch, kPageUnitsPerInch};
    // This must be the same rectangle MakeDevice uses, or the page breaks counted here would not
    // match the pages drawn.
    device.page = PaperPageRect();
    m_job = PrintJobInfo{};
    m_pages.BeginPages(device, m_job);
    m_prepared = true;
}

void CPagePrintout::OnPreparePrinting() {
    LayOutPages();
}

void CPagePrintout::OnBeginPrinting() {
    // A printout printed again after its job ended lays its pages out anew.
    if (!m_prepared)
        LayOutPages();
}

void CPagePrintout::OnEndPrinting() {
    // The preview ends printing after every page it draws; its layout lasts as long as the preview.
    if (IsPreview())
        return;
    if (m_prepared)
        m_pages.EndPages();
    // Clearing the flag makes OnBeginPrinting lay the pages out again if the same printout is
    // reused.
    m_prepared = false;
}

// Returning false tells wx to cancel the job, which happens here without a DC or a finished
// layout.
bool CPagePrintout::OnPrintPage(int page) {
    if (GetDC() == nullptr || !m_prepared)
        return false;
    WxCanvas canvas(*GetDC());
    PrintDevice device = MakeDevice(canvas);
    m_job.currentPage = page;
    m_pages.PrintPage(device, m_job);
    return true;
}

bool CPagePrintout::HasPage(int page) {
    return page >= 1 && page <= m_job.lastPage;
}

// The requested range is held within the pages laid out, and an end of 0 or less means the last
// page. With 10 pages, 3 to 0 becomes 3 to 10, and 12 to 15 becomes 10 to 10. The clamps need
// lastPage to be at least 1.
void CPagePrintout::GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo) {
    *minPage = 1;
    *maxPage = m_job.lastPage;
    *pageFrom = std::clamp(m_firstPage, 1, m_job.lastPage);
    *pageTo = m_lastPage <= 0 ? m_job.lastPage : std::clamp(m_lastPage, *pageFrom, m_job.lastPage);
}

// Returns the number of pages written, or -1 if cairo reports an error on the surface before or
// after the drawing.
int PrintPagesToPdf(IPagePrinter& pages, const std::string& path, int firstPage, int lastPage,
                    double widthPoints, double heightPoints) {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_pdf_surface_create(path.c_str(), widthPoints, heightPoints), &cairo_surface_destroy);
    // Cairo reports a failed creation through the status of the surface it returns, not through a
    // null pointer.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return -1;
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), &cairo_destroy);
    int printed = 0;
    {
        // The inner block destroys the wx drawing context before the surface is finished below.
        wxGCDC dc(wxGraphicsRenderer::GetCairoRenderer()->CreateContextFromNativeContext(cr.get()));
        // Drawing happens in page units, and this scale turns kPageUnitsPerInch of them into 72
        // points.
        double scale = kPointsPerInch / kPageUnitsPerInch;
        dc.SetUserScale(scale, scale);
        WxCanvas canvas(dc);
        // Measured and laid out as on a printer of the same paper.
        CPageMeasurer measurer;
        PrintDevice device{canvas, kPageUnitsPerInch, kPageUnitsPerInch};
        device.measurer = &measurer.Canvas();
        // Points go back to millimetres to share the printer's page calculation: 612 points is
        // 215.9 mm, or 8.5 inches.
        device.page = PageRectOfPaper(widthPoints * kMillimetresPerInch / kPointsPerInch,
                                      heightPoints * kMillimetresPerInch / kPointsPerInch);
        PrintJobInfo job;
        pages.BeginPages(device, job);
        // Unlike GetPageInfo, a first page past the end is not pulled back: the loop does not run
        // and the count stays 0.
        int first = std::max(firstPage, 1);
        int last = lastPage <= 0 ? job.lastPage : std::min(lastPage, job.lastPage);
        for (int page = first; page <= last; ++page) {
            job.currentPage = page;
            pages.PrintPage(device, job);
            // Ends the current PDF page and starts a blank one; without it the pages would be
            // drawn over each other.
            cairo_show_page(cr.get());
            ++printed;
        }
        pages.EndPages();
    }
    // Finishing writes out the rest of the file, so the status is read afterwards to catch write
    // errors too.
    cairo_surface_finish(surface.get());
    return cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS ? printed : -1;
}

// The base class is constructed before m_filePages, so its constructor may keep the reference but
// must not call through it.
CFilePrintout::CFilePrintout(CFilePrinter& printer, FilePrintOptions options, const wxString& title)
    : CPagePrintout(m_filePages, options.firstPage, options.lastPage, title), m_filePages(printer, options) {}

int PrintComparisonToPdf(CFilePrinter& printer, const std::string& path, const FilePrintOptions& options,
                         double widthPoints, double heightPoints) {
    FilePagePrinter pages(printer, options);
    return PrintPagesToPdf(pages, path, options.firstPage, options.lastPage, widthPoints, heightPoints);
}

} // namespace ondrix::konfa
