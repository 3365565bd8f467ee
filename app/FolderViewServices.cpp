// What a folder comparison view asks of the application: the desktop's menus and printing.
#include "app/FolderViewServices.h"

#include "app/Printing.h"
#include "app/ShellMenus.h"
#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "settings/KonfaConfig.h"
#include "ui/folderview/FolderComparisonView.h"
#include "ui/folderview/FolderPrinter.h"
#include "ui/framework/ApplicationServices.h"
#include "ui/framework/UiText.h"
#include "ui/mainframe/DialogTexts.h"
#include "ui/mainframe/MessageBox.h"
#include "ui/mainframe/ModalDialog.h"
#include "ui/mainframe/PrintDlg.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <wx/print.h>
#include <wx/weakref.h>

#include <memory>

namespace ondrix::konfa {

namespace {

// The folder view's printing through the print dialog of the folder settings, the desktop's printers, a
// PDF file or a preview frame.
class FolderViewPrinting : public IFolderViewPrinting {
public:
    // Both references are kept, not copied, so the view and the settings must outlive this object.
    FolderViewPrinting(CFolderComparisonView& view, CKonfaConfig& config)
        : m_view(view), m_config(config), m_printer(view, config) {}
    // The weak reference is null once the user has closed the preview or its parent window has
    // taken it down, and then nothing is left to delete.
    ~FolderViewPrinting() override {
        // A preview still open draws from this printer: it goes first.
        if (wxPreviewFrame* frame = m_preview.get()) {
            frame->Hide();
            delete frame;
        }
    }

    // True when the rows were printed, the PDF was written or a preview is showing. False covers a
    // cancelled dialog as well as a failure, so a caller cannot tell the two apart from the
    // result.
    bool Print(Kind kind) override {
        GetApplicationServices().SetPrinterOrientationFromSettings();
        if (kind == Kind::Preview)
            return ShowPreview();
        FolderPrintOptions options = GetFolderPrintOptions(m_config);
        // Only direct printing takes this choice from the settings; after the dialog, its own
        // check box decides.
        bool toFile = kind == Kind::Direct && PrintsToFileWithoutDialog(m_config);
        if (kind == Kind::Dialog) {
            CPrintDlg dialog(&m_view);
            LoadPrintSettings(dialog, m_config, PrintSource::FolderComparison);
            const int answer = dialog.DoModal();
            // A cancelled dialog stores nothing. Storing comes before the preview below, because
            // ShowPreview reads its options back from the settings.
            if (answer == IDOK || answer == CPrintDlg::kKeepSettings ||
                answer == CPrintDlg::kKeepSettingsAndPreview)
                StorePrintSettings(dialog, m_config, PrintSource::FolderComparison);
            if (answer == CPrintDlg::kKeepSettingsAndPreview)
                return ShowPreview();
            // Keeping the settings without printing ends here too: they are already stored, but
            // the result is false.
            if (answer != IDOK)
                return false;
            // The options read above predate the dialog, so they are read again. The page range is
            // filled in afterwards, since this assignment would overwrite it.
            options = GetFolderPrintOptions(m_config);
            options.firstPage = dialog.firstPage;
            options.lastPage = dialog.lastPage;
            toFile = dialog.printToFile != 0;
        }
        if (toFile) {
            std::optional<std::u16string> path = ChoosePrintFile(&m_view);
            if (!path)
                return false;
            // The callback borrows the options and the printer by reference, so it is valid only
            // until Print returns.
            return WritePdfFile(&m_view, *path, [&](const std::string& partial, double width, double height) {
                return PrintFolderComparisonToPdf(m_printer, partial, options, width, height);
            });
        }
        ApplicationPrinter& application = GetApplicationPrinter();
        // This is a copy of the application's print data: what the desktop's dialog changes in it
        // reaches later print jobs only through the assignment after a successful print.
        wxPrintDialogData data(application.GetPrintData());
        CFolderPrintout printout(m_printer, options, ToWx(Title()));
        wxPrinter printer(&data);
        // The desktop's dialog chooses the printer; printing without a dialog goes to the printer chosen
        // last.
        const bool printed = printer.Print(&m_view, &printout, kind == Kind::Dialog);
        // wxPrinter also returns false when the user cancels; only a real error gets a message.
        if (printed)
            application.GetPrintData() = printer.GetPrintDialogData().GetPrintData();
        else if (wxPrinter::GetLastError() == wxPRINTER_ERROR)
            ShowMessageBox(&m_view, ToWx(base::MessageFormatter(stringid::kPrintFailed).Arg(u"").Str()),
                           MB_OK | MB_ICONWARNING, stringid::kPrintFailed);
        return printed;
    }

private:
    std::u16string Title() const {
        return m_view.GetDocument() != nullptr ? m_view.GetDocument()->GetTitle() : std::u16string(u"konfa");
    }

    bool ShowPreview() {
        // One preview per view: a second request raises the open frame, which keeps the options it
        // was created with.
        if (wxPreviewFrame* open = m_preview.get()) {
            open->Raise();
            return true;
        }
        const FolderPrintOptions options = GetFolderPrintOptions(m_config);
        wxPrintDialogData data(GetApplicationPrinter().GetPrintData());
        // The first printout draws the pages on screen, the second serves the preview's own Print
        // button. wxPrintPreview owns and deletes both, hence two separate heap objects.
        auto* preview = new wxPrintPreview(new CFolderPrintout(m_printer, options),
                                           new CFolderPrintout(m_printer, options), &data);
        // No frame has taken over the preview yet, so it is deleted here, and its printouts go
        // with it.
        if (!preview->IsOk()) {
            delete preview;
            ShowMessageBox(&m_view, ToWx(base::MessageFormatter(stringid::kPrintFailed).Arg(u"").Str()),
                           MB_OK | MB_ICONWARNING, stringid::kPrintFailed);
            return false;
        }
        wxWindow* top = wxGetTopLevelParent(&m_view);
        auto* frame = new wxPreviewFrame(preview, top, MessageText(stringid::kPrintPreviewTitle),
                                         wxDefaultPosition, top != nullptr ? top->GetSize() : wxDefaultSize);
        frame->SetName("konfa-print-preview");
        // wxWidgets builds the frame's canvas and control bar in this call, so it must precede
        // Show. Non-modal leaves the comparison usable meanwhile.
        frame->InitializeWithModality(wxPreviewFrame_NonModal);
        frame->Show();
        m_preview = frame;
        return true;
    }

    CFolderComparisonView& m_view;
    CKonfaConfig& m_config;
    CFolderPrinter m_printer;
    // Does not own the frame, which deletes itself when closed; the reference then turns null and
    // the next request builds a new preview.
    wxWeakRef<wxPreviewFrame> m_preview;
};

// A plug-in's item shows its own properties window; a local one, or one whose plug-in has none, the
// desktop's file manager's.
void ShowItemProperties(wxWindow& owner, const std::u16string& path) {
    auto registry =
        std::dynamic_pointer_cast<VirtualFileSystemRegistry>(base::GetVirtualFileSystemRegistry());
    if (registry && registry->IsPluginFileSystemUrl(path)) {
        try {
            // False means the plug-in showed no window, and control falls through to the file
            // manager. An exception is reported and ends the request, so no second window follows
            // the message.
            if (registry->ShowItemProperties(path, nullptr))
                return;
        } catch (const base::FileException& failure) {
            ShowMessageBox(&owner, ToWx(failure.GetShortMessage(stringid::kErrorShort)), MB_OK | MB_ICONERROR,
                           0);
            return;
        }
    }
    ShowItemPropertiesInFileManager(path);
}

} // namespace

// The view receives the printing object, which refers back to the view and to config, so config
// must stay alive as long as the view can print.
void InstallFolderViewServices(CFolderComparisonView& view, CKonfaConfig& config) {
    view.SetShellMenuShower(&ShowShellContextMenu);
    view.SetPropertiesShower([&view](const std::u16string& path) { ShowItemProperties(view, path); });
    view.SetPrinting(std::make_unique<FolderViewPrinting>(view, config));
}

} // namespace ondrix::konfa
