// Printing a text comparison from its window.
#include "app/TextViewPrinting.h"

#include "app/Printing.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/ApplicationServices.h"
#include "ui/framework/FilePrintout.h"
#include "ui/framework/UiText.h"
#include "ui/mainframe/MessageBox.h"
#include "ui/mainframe/ModalDialog.h"
#include "ui/mainframe/PrintDlg.h"
#include "ui/textview/TextViewPrinter.h"

#include <wx/paper.h>
#include <wx/print.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace ondrix::konfa {

namespace {

// Sends a text comparison to a printer, a PDF file or a preview frame, choosing the route from the
// print kind, the settings and the dialog's answer. Answers from the print dialog are stored in
// the settings first, and the job's options are then read back from there. Page printers are made
// on first use and kept, one for jobs and one for the pages a preview shows. The preview frame is
// held by a weak reference, since the user may close it at any time.
void ShowPrintFailure(wxWindow* parent, const std::u16string& reason) {
    ShowMessageBox(parent, ToWx(base::MessageFormatter(stringid::kPrintFailed).Arg(reason).Str()),
                   MB_OK | MB_ICONWARNING, stringid::kPrintFailed);
}

// The shared pointer is built on an empty owner, so it points at the settings but never deletes
// them.
std::unique_ptr<CTextViewPrinter> MakePrinter(CFileComparisonView& view, CKonfaConfig& config) {
    // The settings outlive every view; the printer only borrows them.
    std::shared_ptr<const CKonfaConfig> settings(std::shared_ptr<void>(), &config);
    return std::make_unique<CTextViewPrinter>(view, settings);
}

} // namespace

TextViewPrinting::TextViewPrinting(CFileComparisonView& view, CKonfaConfig& config)
    : m_view(view), m_config(config) {}

TextViewPrinting::~TextViewPrinting() {
    // A preview still open draws from this view's comparison: it goes first.
    if (wxPreviewFrame* frame = m_preview.get()) {
        frame->Hide();
        // Deleted directly, because Destroy would put the deletion off until idle time, when the
        // page printers the frame draws with are already gone.
        delete frame;
    }
}

CTextViewPrinter& TextViewPrinting::Printer() {
    if (!m_printer)
        m_printer = MakePrinter(m_view, m_config);
    return *m_printer;
}

CTextViewPrinter& TextViewPrinting::PreviewPrinter() {
    if (!m_previewPrinter)
        m_previewPrinter = MakePrinter(m_view, m_config);
    return *m_previewPrinter;
}

bool TextViewPrinting::Print(ITextViewDialogs::PrintKind kind) {
    // Applied before the routes part, so the preview gets the orientation as well.
    GetApplicationServices().SetPrinterOrientationFromSettings();
    if (kind == ITextViewDialogs::PrintKind::Preview)
        return ShowPreview();
    FilePrintOptions options = GetFilePrintOptions(m_config);
    // Only direct printing takes this from the settings; after the dialog, its own choice decides.
    bool toFile = kind == ITextViewDialogs::PrintKind::Direct && PrintsToFileWithoutDialog(m_config);
    if (kind == ITextViewDialogs::PrintKind::Dialog) {
        CPrintDlg dialog(&m_view);
        LoadPrintSettings(dialog, m_config, PrintSource::TextComparison);
        // Three answers store the settings, but only IDOK goes on to print. Keeping the settings
        // alone returns false, as no pages went anywhere.
        int answer = dialog.DoModal();
        if (answer == IDOK || answer == CPrintDlg::kKeepSettings ||
            answer == CPrintDlg::kKeepSettingsAndPreview)
            StorePrintSettings(dialog, m_config, PrintSource::TextComparison);
        if (answer == CPrintDlg::kKeepSettingsAndPreview)
            return ShowPreview();
        if (answer != IDOK)
            return false;
        // Read again because the dialog has just changed the settings. The page range and the file
        // choice come from the dialog itself and apply to this job.
        options = GetFilePrintOptions(m_config);
        options.firstPage = dialog.firstPage;
        options.lastPage = dialog.lastPage;
        toFile = dialog.printToFile != 0;
    }
    if (toFile) {
        std::optional<std::u16string> path = ChoosePrintFile(&m_view);
        if (!path)
            return false;
        return PrintToPdf(*path, options);
    }
    ApplicationPrinter& application = GetApplicationPrinter();
    // A copy, so that a cancelled or failed job leaves the application's printer choice unchanged.
    wxPrintDialogData data(application.GetPrintData());
    CFilePrintout printout(
        Printer(), options,
        ToWx(m_view.GetDocument() != nullptr ? m_view.GetDocument()->GetTitle() : std::u16string(u"konfa")));
    wxPrinter printer(&data);
    // The desktop's dialog chooses the printer (its own "Print to File" writes PDF or PostScript too);
    // printing without a dialog goes to the printer chosen last.
    bool printed = printer.Print(&m_view, &printout, kind == ITextViewDialogs::PrintKind::Dialog);
    // The printer chosen is remembered only after a successful job. A cancel returns false without
    // a message; only a real error shows one.
    if (printed)
        application.GetPrintData() = printer.GetPrintDialogData().GetPrintData();
    else if (wxPrinter::GetLastError() == wxPRINTER_ERROR)
        ShowPrintFailure(&m_view, u"");
    return printed;
}

// There is one preview per view: a second request raises the open frame and does not lay out its
// pages again.
bool TextViewPrinting::ShowPreview() {
    if (wxPreviewFrame* open = m_preview.get()) {
        open->Raise();
        return true;
    }
    FilePrintOptions options = GetFilePrintOptions(m_config);
    ApplicationPrinter& application = GetApplicationPrinter();
    wxPrintDialogData data(application.GetPrintData());
    // The preview owns both printouts: the first draws the pages on screen, the second serves its
    // Print button. Each has its own page printer, so printing does not disturb the pages shown.
    auto* preview = new wxPrintPreview(new CFilePrintout(PreviewPrinter(), options),
                                       new CFilePrintout(Printer(), options), &data);
    if (!preview->IsOk()) {
        // No frame has taken the preview over yet, so it is deleted here, and its printouts with
        // it.
        delete preview;
        ShowPrintFailure(&m_view, u"");
        return false;
    }
    wxWindow* top = wxGetTopLevelParent(&m_view);
    auto* frame = new wxPreviewFrame(preview, top, MessageText(stringid::kPrintPreviewTitle),
                                     wxDefaultPosition, top != nullptr ? top->GetSize() : wxDefaultSize);
    frame->SetName("konfa-print-preview");
    // Builds the frame's canvas and controls, so it must come before Show. Non-modal leaves the
    // comparison usable meanwhile.
    frame->InitializeWithModality(wxPreviewFrame_NonModal);
    frame->Show();
    m_preview = frame;
    return true;
}

// Uses the job printer, so an open preview keeps its pages.
bool TextViewPrinting::PrintToPdf(const std::u16string& path, const FilePrintOptions& options) {
    return WritePdfFile(&m_view, path, [&](const std::string& partial, double width, double height) {
        return PrintComparisonToPdf(Printer(), partial, options, width, height);
    });
}

} // namespace ondrix::konfa
