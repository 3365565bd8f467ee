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

CFilePrintout::CFilePrintout(CFilePrinter& printer, FilePrintOptions options, const wxString& title)
    : wxPrintout(title), m_printer(printer), m_options(options),
      m_measureBitmap(std::make_unique<wxBitmap>(8, 8)),
      m_measureDC(std::make_unique<wxMemoryDC>(*m_measureBitmap)),
      m_measurer(std::make_unique<WxCanvas>(*m_measureDC)) {}

CFilePrintout::~CFilePrintout() = default;

PrintDevice CFilePrintout::MakeDevice(ICanvas& canvas) {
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

void CFilePrintout::OnPreparePrinting() {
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
    m_printer.BeginPrinting(device, m_job, m_options.textScalePercent, m_options.onlyPagesWithChanges,
                            m_options.wrapOptions, m_options.lineNumbers, m_options.separatorLines);
    m_prepared = true;
}

void CFilePrintout::OnEndPrinting() {
    if (m_prepared)
        m_printer.EndPrinting();
    m_prepared = false;
}

bool CFilePrintout::OnPrintPage(int page) {
    if (GetDC() == nullptr || !m_prepared)
        return false;
    WxCanvas canvas(*GetDC());
    PrintDevice device = MakeDevice(canvas);
    m_job.currentPage = page;
    m_printer.PrintPage(device, m_job, m_options.headerAndFooter, m_options.onlyPagesWithChanges,
                        m_options.wrapOptions, m_options.lineNumbers, m_options.separatorLines);
    return true;
}

bool CFilePrintout::HasPage(int page) {
    return page >= 1 && page <= m_job.lastPage;
}

void CFilePrintout::GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo) {
    *minPage = 1;
    *maxPage = m_job.lastPage;
    *pageFrom = std::clamp(m_options.firstPage, 1, m_job.lastPage);
    *pageTo =
        m_options.lastPage <= 0 ? m_job.lastPage : std::clamp(m_options.lastPage, *pageFrom, m_job.lastPage);
}

int PrintComparisonToPdf(CFilePrinter& printer, const std::string& path, const FilePrintOptions& options,
                         double widthPoints, double heightPoints) {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_pdf_surface_create(path.c_str(), widthPoints, heightPoints), &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return -1;
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), &cairo_destroy);
    int pages = 0;
    {
        wxGCDC dc(wxGraphicsRenderer::GetCairoRenderer()->CreateContextFromNativeContext(cr.get()));
        double scale = 72.0 / kPdfUnitsPerInch;
        dc.SetUserScale(scale, scale);
        WxCanvas canvas(dc);
        PrintDevice device{canvas, kPdfUnitsPerInch, kPdfUnitsPerInch};
        device.page = {0, 0, static_cast<int>(widthPoints / scale), static_cast<int>(heightPoints / scale)};
        PrintJobInfo job;
        printer.BeginPrinting(device, job, options.textScalePercent, options.onlyPagesWithChanges,
                              options.wrapOptions, options.lineNumbers, options.separatorLines);
        int first = std::max(options.firstPage, 1);
        int last = options.lastPage <= 0 ? job.lastPage : std::min(options.lastPage, job.lastPage);
        for (int page = first; page <= last; ++page) {
            job.currentPage = page;
            printer.PrintPage(device, job, options.headerAndFooter, options.onlyPagesWithChanges,
                              options.wrapOptions, options.lineNumbers, options.separatorLines);
            cairo_show_page(cr.get());
            ++pages;
        }
        printer.EndPrinting();
    }
    cairo_surface_finish(surface.get());
    return cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS ? pages : -1;
}

} // namespace ondrix::konfa
