// The application's printer settings.
#pragma once

#include <wx/cmndata.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

class wxWindow;

// The application's printer settings: the orientation every print starts from, taken from the settings
// once and stored back at exit, so an orientation chosen in a print dialog survives the run.

namespace ondrix::konfa {

class CKonfaConfig;

inline constexpr int kPortrait = 1;
inline constexpr int kLandscape = 2;

class ApplicationPrinter {
public:
    // Takes the stored orientation (non-zero: landscape) into the printer settings, once.
    void ApplySettings(const CKonfaConfig& config);
    void SetOrientation(int orientation);
    // The printer settings' orientation, after the stored one was taken in.
    int GetOrientation(const CKonfaConfig& config);
    // At exit: when the stored orientation was taken in, the printer settings' one goes back into the
    // settings (1 landscape, 0 portrait) when it differs.
    void Store(CKonfaConfig& config);
    wxPrintData& GetPrintData() { return m_data; }
    bool IsApplied() const { return m_applied; }

private:
    wxPrintData m_data;
    bool m_applied = false;
};

// The one the program prints with.
ApplicationPrinter& GetApplicationPrinter();

// The paper of the printer settings in points, turned for landscape (A4 when the paper is not known).
std::pair<double, double> PaperPoints(const wxPrintData& data);
// Writes a PDF of the application printer's paper to the path: write makes it at a partial path beside
// it (given the paper's width and height in points, it returns the pages written or -1), which is then
// renamed over the path, so a failure never leaves a half-written file. A failure is shown over the parent.
bool WritePdfFile(
    wxWindow* parent, const std::u16string& path,
    const std::function<int(const std::string& partialPath, double width, double height)>& write);

// Asks for the PDF file a print to file writes, over the parent; nothing when the user cancels.
std::optional<std::u16string> ChoosePrintFile(wxWindow* parent);

// Whether a print without the print dialog goes to a file rather than to the desktop's printer: the print
// dialog's Print to File choice, which it keeps in the settings, makes the file the printer chosen last, and
// each such print asks for its file as a file printer does.
bool PrintsToFileWithoutDialog(const CKonfaConfig& config);

} // namespace ondrix::konfa
