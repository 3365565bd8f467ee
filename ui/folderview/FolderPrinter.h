// Printing a folder comparison: the rows shown, page by page, with a header and footer.
#pragma once

#include "ui/framework/FilePrinter.h"
#include "ui/framework/FilePrintout.h"

#include <wx/print.h>

#include <ctime>
#include <memory>
#include <string>

// Printing a folder comparison: the rows the list shows (open folders' rows, no hidden ones), page by page,
// drawn as the list draws them with the columns stretched to the page, an optional number before each row,
// and the header and footer templates of the folder settings. Pages are made of row numbers of the list, so
// a list that changes while a preview is open prints what it shows then, never a row that has gone.

namespace ondrix::konfa {

class CFolderComparisonView;
class CKonfaConfig;
class WxCanvas;

struct FolderPrintOptions {
    int textScalePercent = 100;
    bool lineNumbers = true;
    // The pages printed, from 1; a last page of 0 prints up to the end.
    int firstPage = 1;
    int lastPage = 0;
};

// The folder printing's choices from the settings (FolderTextScale, FolderPrintShowLineNumbers).
FolderPrintOptions GetFolderPrintOptions(const CKonfaConfig& config);

class CFolderPrinter {
public:
    CFolderPrinter(CFolderComparisonView& view, const CKonfaConfig& config);

    // Takes the print time and the row height, and counts the pages (the job's last page).
    void BeginPrinting(const PrintDevice& device, PrintJobInfo& job, const FolderPrintOptions& options);
    void PrintPage(const PrintDevice& device, const PrintJobInfo& job);

    // The page less the folder margins (inches, or centimetres when FolderPrintMarginUnits is 1).
    Rect GetPrintArea(const PrintDevice& device) const;
    // The band of the page the rows are drawn in: the print area less a small gap each side.
    Rect GetRowsArea(const PrintDevice& device) const;
    int GetRowHeight() const { return m_rowHeight; }
    int GetRowsPerPage() const { return m_rowsPerPage; }
    // The print time as headers and footers show it.
    std::u16string FormatPrintTime() const;

private:
    std::u16string ExpandTemplate(const char16_t* settingName, const PrintJobInfo& job,
                                  const std::u16string& time) const;
    void PrintHeader(const PrintDevice& device, const PrintJobInfo& job, const Rect& band,
                     const std::u16string& time);
    void PrintFooter(const PrintDevice& device, const PrintJobInfo& job, const Rect& band,
                     const std::u16string& time);
    void PrintRows(const PrintDevice& device, const PrintJobInfo& job);
    int Long(const char16_t* name, int fallback) const;

    CFolderComparisonView& m_view;
    const CKonfaConfig& m_config;
    FolderPrintOptions m_options;
    std::time_t m_printTime = 0;
    int m_rowHeight = 20;
    int m_rowsPerPage = 1;
    double m_fontFactor = 1.0;
};

// The folder rows' pages with the options.
class FolderPagePrinter : public IPagePrinter {
public:
    FolderPagePrinter(CFolderPrinter& printer, const FolderPrintOptions& options)
        : m_printer(printer), m_options(options) {}
    void BeginPages(const PrintDevice& device, PrintJobInfo& job) override {
        m_printer.BeginPrinting(device, job, m_options);
    }
    void PrintPage(const PrintDevice& device, const PrintJobInfo& job) override {
        m_printer.PrintPage(device, job);
    }

private:
    CFolderPrinter& m_printer;
    FolderPrintOptions m_options;
};

// The folder rows through wx's print framework (printers and print preview).
class CFolderPrintout : public CPagePrintout {
public:
    CFolderPrintout(CFolderPrinter& printer, FolderPrintOptions options, const wxString& title = "konfa");

private:
    // Made before the base class uses it (the base only keeps the reference until printing starts).
    FolderPagePrinter m_folderPages;
};

// Prints the pages of the options' range into a PDF of the given paper size (in points), laid out at 96
// units per inch. Returns the number of pages, or −1 when the file cannot be written.
int PrintFolderComparisonToPdf(CFolderPrinter& printer, const std::string& path,
                               const FolderPrintOptions& options, double widthPoints = 595.0,
                               double heightPoints = 842.0);

} // namespace ondrix::konfa
