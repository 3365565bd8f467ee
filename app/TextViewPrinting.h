// Printing a text comparison from its window.
#pragma once

#include "ui/textview/FileComparisonView.h"

#include <wx/weakref.h>

#include <memory>
#include <string>

class wxPreviewFrame;

// Printing a text comparison from its window: the program's print dialog, then the printer through the
// desktop's print dialog, or a PDF file written without any print system; a print preview in a frame of
// its own, closed before the window it shows goes.

namespace ondrix::konfa {

class CKonfaConfig;
class CTextViewPrinter;
struct FilePrintOptions;

class TextViewPrinting {
public:
    TextViewPrinting(CFileComparisonView& view, CKonfaConfig& config);
    ~TextViewPrinting();

    // True when the pages went to a printer or a file, or the preview shows.
    bool Print(ITextViewDialogs::PrintKind kind);
    bool ShowPreview();
    // Writes the pages to a PDF: into a file beside the target first, renamed over it only once every page
    // is written, so that a failed print leaves no partial file. False with the reason shown.
    bool PrintToPdf(const std::u16string& path, const FilePrintOptions& options);
    wxPreviewFrame* GetPreviewFrame() const { return m_preview.get(); }

private:
    CTextViewPrinter& Printer();
    // The preview's own printer: its pages stay laid out while the preview shows them, whatever the
    // printer of a job started meanwhile (from the preview's Print button too) lays out and clears.
    CTextViewPrinter& PreviewPrinter();

    CFileComparisonView& m_view;
    CKonfaConfig& m_config;
    std::unique_ptr<CTextViewPrinter> m_printer;
    std::unique_ptr<CTextViewPrinter> m_previewPrinter;
    wxWeakRef<wxPreviewFrame> m_preview;
};

} // namespace ondrix::konfa
