// A comparison printed through wx's print framework (printers and print preview).
#pragma once

#include "ui/framework/FilePrinter.h"

#include <wx/dcmemory.h>
#include <wx/print.h>

#include <memory>
#include <string>

// A comparison printed through wx's print framework (printers and print preview), and the same pages written
// to a PDF file through cairo without any print system. Every printed kind (text comparisons, folder rows)
// gives its pages through IPagePrinter; the page loop, the devices and the page range are shared here.

namespace ondrix::konfa {

class WxCanvas;

// What a printout prints: the pages are laid out once on a measuring device, then drawn one at a time.
class IPagePrinter {
public:
    virtual ~IPagePrinter() = default;
    // Lays the pages out and sets the job's last page.
    virtual void BeginPages(const PrintDevice& device, PrintJobInfo& job) = 0;
    virtual void PrintPage(const PrintDevice& device, const PrintJobInfo& job) = 0;
    virtual void EndPages() {}
};

// Pages are laid out in units of 1/96 inch on every device: printers, the print preview and PDF files.
inline constexpr int kPageUnitsPerInch = 96;

// The whole page of a paper size in millimetres, in page units.
Rect PageRectOfPaper(double widthMM, double heightMM);

// Where pages measure their text: a memory canvas of its own at full size, the same for every device, so
// that a zoomed preview, a printer and a PDF file lay the pages out alike.
class CPageMeasurer {
public:
    CPageMeasurer();
    ~CPageMeasurer();
    WxCanvas& Canvas() { return *m_canvas; }

private:
    std::unique_ptr<wxBitmap> m_bitmap;
    std::unique_ptr<wxMemoryDC> m_dc;
    std::unique_ptr<WxCanvas> m_canvas;
};

// The pages through wx's print framework, from the first page to the last (0: to the end). The pages are
// laid out once, when the framework prepares the job; a print preview then draws each page it shows as a
// job of its own (beginning and ending printing around it) from that one layout.
class CPagePrintout : public wxPrintout {
public:
    CPagePrintout(IPagePrinter& pages, int firstPage, int lastPage, const wxString& title);
    ~CPagePrintout() override;

    void OnPreparePrinting() override;
    void OnBeginPrinting() override;
    void OnEndPrinting() override;
    bool OnPrintPage(int page) override;
    bool HasPage(int page) override;
    void GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo) override;

private:
    // The paper in page units, from its size in millimetres (A4 when the framework does not know it).
    Rect PaperPageRect();
    void LayOutPages();
    // Logical units are page units on every printer and in the preview.
    PrintDevice MakeDevice(ICanvas& canvas);

    IPagePrinter& m_pages;
    int m_firstPage;
    int m_lastPage;
    CPageMeasurer m_measurer;
    PrintJobInfo m_job;
    bool m_prepared = false;
};

// Prints the pages from the first to the last (0: to the end) into a PDF of the given paper size (in
// points), laid out in page units as a printer lays them out. Returns the number of pages, or −1 when the
// file cannot be written.
int PrintPagesToPdf(IPagePrinter& pages, const std::string& path, int firstPage, int lastPage,
                    double widthPoints, double heightPoints);

struct FilePrintOptions {
    int textScalePercent = 100;
    bool onlyPagesWithChanges = false;
    int wrapOptions = 3;
    bool lineNumbers = true;
    bool separatorLines = true;
    bool headerAndFooter = true;
    // The pages printed, from 1; a last page of 0 prints up to the end.
    int firstPage = 1;
    int lastPage = 0;
};

// The text view's choices from the settings (FileTextScale, PrintPagesWithChanges, FilePrintWordWrap,
// FilePrintShowLineNumbers), with separator lines, header and footer.
FilePrintOptions GetFilePrintOptions(const CKonfaConfig& config);

// A text comparison's pages with the options.
class FilePagePrinter : public IPagePrinter {
public:
    FilePagePrinter(CFilePrinter& printer, const FilePrintOptions& options)
        : m_printer(printer), m_options(options) {}
    void BeginPages(const PrintDevice& device, PrintJobInfo& job) override;
    void PrintPage(const PrintDevice& device, const PrintJobInfo& job) override;
    void EndPages() override;

private:
    CFilePrinter& m_printer;
    FilePrintOptions m_options;
};

class CFilePrintout : public CPagePrintout {
public:
    CFilePrintout(CFilePrinter& printer, FilePrintOptions options, const wxString& title = "konfa");

private:
    // Made before the base class uses it (the base only keeps the reference until printing starts).
    FilePagePrinter m_filePages;
};

// Prints the pages of the options' range into a PDF of the given paper size (in points), laid out at 96
// units per inch. Returns the number of pages, or −1 when the file cannot be written.
int PrintComparisonToPdf(CFilePrinter& printer, const std::string& path, const FilePrintOptions& options,
                         double widthPoints = 595.0, double heightPoints = 842.0);

} // namespace ondrix::konfa
