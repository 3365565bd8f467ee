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

int LongSetting(const CKonfaConfig& config, const char16_t* name, int fallback) {
    int index = config.GetLongIndex(name);
    return index >= 0 ? config.longs[static_cast<size_t>(index)] : fallback;
}

// A PDF page is measured in points; pages are laid out at 96 units per inch, as on a plain display.
constexpr int kPdfUnitsPerInch = 96;

} // namespace

FilePrintOptions GetFilePrintOptions(const CKonfaConfig& config) {
    FilePrintOptions options;
    options.textScalePercent = LongSetting(config, u"FileTextScale", 100);
    options.onlyPagesWithChanges = LongSetting(config, u"PrintPagesWithChanges", 0) != 0;
    options.wrapOptions = LongSetting(config, u"FilePrintWordWrap", 3);
    options.lineNumbers = LongSetting(config, u"FilePrintShowLineNumbers", 1) != 0;
    return options;
}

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

CPagePrintout::CPagePrintout(IPagePrinter& pages, int firstPage, int lastPage, const wxString& title)
    : wxPrintout(title), m_pages(pages), m_firstPage(firstPage), m_lastPage(lastPage),
      m_measureBitmap(std::make_unique<wxBitmap>(8, 8)),
      m_measureDC(std::make_unique<wxMemoryDC>(*m_measureBitmap)),
      m_measurer(std::make_unique<WxCanvas>(*m_measureDC)) {}

CPagePrintout::~CPagePrintout() = default;

PrintDevice CPagePrintout::MakeDevice(ICanvas& canvas) {
    MapScreenSizeToPaper();
    int ppiX = 96, ppiY = 96;
    GetPPIScreen(&ppiX, &ppiY);
    if (ppiX <= 0 || ppiY <= 0)
        ppiX = ppiY = 96;
    wxRect paper = GetLogicalPaperRect();
    PrintDevice device{canvas, ppiX, ppiY};
    device.measurer = m_measurer.get();
    device.page = {paper.GetLeft(), paper.GetTop(), paper.GetRight() + 1, paper.GetBottom() + 1};
    return device;
}

void CPagePrintout::OnPreparePrinting() {
    // The pages are counted on the measuring canvas: a preview asks for them before it has a device
    // context. Only the paper's size matters here, in screen units as the pages are drawn.
    int ppiX = 96, ppiY = 96, printerX = 0, printerY = 0;
    GetPPIScreen(&ppiX, &ppiY);
    GetPPIPrinter(&printerX, &printerY);
    if (ppiX <= 0 || ppiY <= 0)
        ppiX = ppiY = 96;
    wxRect paper = GetPaperRectPixels();
    PrintDevice device{*m_measurer, ppiX, ppiY};
    if (paper.IsEmpty() || printerX <= 0 || printerY <= 0)
        device.page = {0, 0, 827 * ppiX / 100, 1169 * ppiY / 100}; // A4 when the paper is not known
    else
        device.page = {0, 0, static_cast<int>(static_cast<int64_t>(paper.GetWidth()) * ppiX / printerX),
                       static_cast<int>(static_cast<int64_t>(paper.GetHeight()) * ppiY / printerY)};
    m_pages.BeginPages(device, m_job);
    m_prepared = true;
}

void CPagePrintout::OnEndPrinting() {
    if (m_prepared)
        m_pages.EndPages();
    m_prepared = false;
}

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

void CPagePrintout::GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo) {
    *minPage = 1;
    *maxPage = m_job.lastPage;
    *pageFrom = std::clamp(m_firstPage, 1, m_job.lastPage);
    *pageTo = m_lastPage <= 0 ? m_job.lastPage : std::clamp(m_lastPage, *pageFrom, m_job.lastPage);
}

int PrintPagesToPdf(IPagePrinter& pages, const std::string& path, int firstPage, int lastPage,
                    double widthPoints, double heightPoints) {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_pdf_surface_create(path.c_str(), widthPoints, heightPoints), &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return -1;
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), &cairo_destroy);
    int printed = 0;
    {
        wxGCDC dc(wxGraphicsRenderer::GetCairoRenderer()->CreateContextFromNativeContext(cr.get()));
        double scale = 72.0 / kPdfUnitsPerInch;
        dc.SetUserScale(scale, scale);
        WxCanvas canvas(dc);
        PrintDevice device{canvas, kPdfUnitsPerInch, kPdfUnitsPerInch};
        device.page = {0, 0, static_cast<int>(widthPoints / scale), static_cast<int>(heightPoints / scale)};
        PrintJobInfo job;
        pages.BeginPages(device, job);
        int first = std::max(firstPage, 1);
        int last = lastPage <= 0 ? job.lastPage : std::min(lastPage, job.lastPage);
        for (int page = first; page <= last; ++page) {
            job.currentPage = page;
            pages.PrintPage(device, job);
            cairo_show_page(cr.get());
            ++printed;
        }
        pages.EndPages();
    }
    cairo_surface_finish(surface.get());
    return cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS ? printed : -1;
}

CFilePrintout::CFilePrintout(CFilePrinter& printer, FilePrintOptions options, const wxString& title)
    : CPagePrintout(m_filePages, options.firstPage, options.lastPage, title), m_filePages(printer, options) {}

int PrintComparisonToPdf(CFilePrinter& printer, const std::string& path, const FilePrintOptions& options,
                         double widthPoints, double heightPoints) {
    FilePagePrinter pages(printer, options);
    return PrintPagesToPdf(pages, path, options.firstPage, options.lastPage, widthPoints, heightPoints);
}

} // namespace ondrix::konfa
