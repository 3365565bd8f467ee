// The application's printer settings.
#include "app/Printing.h"

#include "app/KonfaApp.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/mainframe/MainFrame.h"
#include "ui/mainframe/PrintDlg.h"

#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "platform/Utf.h"
#include "ui/framework/UiText.h"
#include "ui/mainframe/MessageBox.h"
#include "ui/mainframe/ModalDialog.h"

#include <wx/paper.h>
#include <wx/printdlg.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace ondrix::konfa {

// Keeps one printer state for the whole program and draws paper sizes, PDF output and the page
// setup dialog from it. The stored orientation enters that state once, through ApplySettings, and
// goes back through Store when it differs. WritePdfFile reads the shared print data as it stands,
// so settings have to be applied before it is called. The CKonfaApp methods join this state to the
// program's configuration and do without it when there is none.
std::pair<double, double> PaperPoints(const wxPrintData& data) {
    double width = 595.0, height = 842.0;
    if (wxPrintPaperType* paper = wxThePrintPaperDatabase != nullptr
                                      ? wxThePrintPaperDatabase->FindPaperType(data.GetPaperId())
                                      : nullptr) {
        wxSize millimetres = paper->GetSizeMM();
        if (millimetres.x > 0 && millimetres.y > 0) {
            // There are 72 points to an inch of 25.4 mm: 210 mm gives 210 * 72 / 25.4, about 595.3
            // points.
            width = millimetres.x * 72.0 / 25.4;
            height = millimetres.y * 72.0 / 25.4;
        }
    }
    if (data.GetOrientation() == wxLANDSCAPE)
        std::swap(width, height);
    return {width, height};
}

// The output grows under the target's name plus ".part" (report.pdf.part for report.pdf), in the
// same directory, so the rename needs no copy across file systems. A result of 0 pages counts as
// success; a negative one, or a failed rename, leads to the cleanup and the message.
bool WritePdfFile(
    wxWindow* parent, const std::u16string& path,
    const std::function<int(const std::string& partialPath, double width, double height)>& write) {
    std::filesystem::path target(platform::Utf16ToUtf8(path));
    std::filesystem::path partial = target;
    partial += ".part";
    auto [width, height] = PaperPoints(GetApplicationPrinter().GetPrintData());
    int pages = write(partial.string(), width, height);
    std::error_code error;
    if (pages >= 0) {
        std::filesystem::rename(partial, target, error);
        if (!error)
            return true;
    } else {
        // Cairo keeps its reason to itself: the system's answer to writing there says why.
        FILE* probe = std::fopen(partial.string().c_str(), "ab");
        // A probe that opens has no errno to give, so EIO stands in as the reason.
        error = std::error_code(probe == nullptr ? errno : EIO, std::generic_category());
        if (probe != nullptr)
            std::fclose(probe);
    }
    // Opening for append creates an absent file, so the removal comes after the probe. Its own
    // error code keeps the reason to be shown from being overwritten.
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    ShowMessageBox(parent,
                   ToWx(base::MessageFormatter(stringid::kFileWriteError)
                            .Arg(path)
                            .Arg(platform::Utf8ToUtf16(error.message()))
                            .Str()),
                   MB_OK | MB_ICONWARNING, stringid::kFileWriteError);
    return false;
}

// SetOrientation does not set m_applied, so an orientation set before the first call here is
// replaced by the stored one; one set afterwards stays.
void ApplicationPrinter::ApplySettings(const CKonfaConfig& config) {
    if (m_applied)
        return;
    SetOrientation(config.longs[longsetting::kPrinterAspect] != 0 ? kLandscape : kPortrait);
    m_applied = true;
}

void ApplicationPrinter::SetOrientation(int orientation) {
    m_data.SetOrientation(orientation == kLandscape ? wxLANDSCAPE : wxPORTRAIT);
}

int ApplicationPrinter::GetOrientation(const CKonfaConfig& config) {
    ApplySettings(config);
    return m_data.GetOrientation() == wxLANDSCAPE ? kLandscape : kPortrait;
}

// Before the settings were applied, m_data holds just its defaults, and storing those would
// overwrite the user's saved choice.
void ApplicationPrinter::Store(CKonfaConfig& config) {
    if (!m_applied)
        return;
    int32_t aspect = GetOrientation(config) == kLandscape ? 1 : 0;
    // A stored 2 loads as landscape and is written back as 1.
    if (config.longs[longsetting::kPrinterAspect] != aspect)
        config.SetLong(longsetting::kPrinterAspect, aspect);
}

ApplicationPrinter& GetApplicationPrinter() {
    static ApplicationPrinter printer;
    return printer;
}

void CKonfaApp::SetPrinterOrientationFromSettings() {
    if (m_config)
        GetApplicationPrinter().ApplySettings(*m_config);
}

void CKonfaApp::SetDevModeOrientation(int orientation) {
    GetApplicationPrinter().SetOrientation(orientation);
}

int CKonfaApp::GetDevModeOrientation() {
    return m_config ? GetApplicationPrinter().GetOrientation(*m_config) : kPortrait;
}

void CKonfaApp::OnFilePrintSetup() {
    // Applied before the dialog copies the print data; a first ApplySettings after it would undo
    // the orientation the user picks.
    SetPrinterOrientationFromSettings();
    ApplicationPrinter& printer = GetApplicationPrinter();
    wxPageSetupDialogData data(printer.GetPrintData());
    wxPageSetupDialog dialog(GetMainFrame(), &data);
    if (dialog.ShowModal() == wxID_OK)
        printer.GetPrintData() = dialog.GetPageSetupDialogData().GetPrintData();
}

void CKonfaApp::StorePrinterOrientation() {
    if (m_config)
        GetApplicationPrinter().Store(*m_config);
}

bool PrintsToFileWithoutDialog(const CKonfaConfig& config) {
    return config.longs[longsetting::kPrintToFile] != 0;
}

std::optional<std::u16string> ChoosePrintFile(wxWindow* parent) {
    // The overwrite question is asked here because the rename in WritePdfFile replaces an existing
    // file without asking.
    CKonfaFileDialog chooser(false, MessageText(stringid::kPrintFileExtension),
                             MessageText(stringid::kPrintFileName), wxFD_OVERWRITE_PROMPT,
                             MessageText(stringid::kPrintFileFilter), parent);
    chooser.SetTitle(MessageText(stringid::kPrintToFileTitle));
    if (chooser.DoModal() != IDOK)
        return std::nullopt;
    return FromWx(chooser.GetPath());
}

} // namespace ondrix::konfa
