// The application's printer settings.
#include "app/Printing.h"

#include "app/KonfaApp.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/mainframe/MainFrame.h"
#include "ui/mainframe/PrintDlg.h"

#include <wx/printdlg.h>

namespace ondrix::konfa {

namespace {


} // namespace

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

void ApplicationPrinter::Store(CKonfaConfig& config) {
    if (!m_applied)
        return;
    int32_t aspect = GetOrientation(config) == kLandscape ? 1 : 0;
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

} // namespace ondrix::konfa
