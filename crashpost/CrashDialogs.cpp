// The crash reporter's dialogs and the uploader that sends to the report address of the user's settings.
#include "crashpost/CrashDialogs.h"

#include "crashpost/TechnicalView.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "platform/crash/CrashHandler.h"
#include "platform/registry/Registry.h"
#include "ui/mainframe/DialogTexts.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/hyperlink.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace ondrix::konfa::crash {

namespace {

// Asks the user whether to send a crash report, shows what it holds and sends it. The crash dialog
// leads to the details and these to the technical view, each opened modally over the one before.
// Sending opens the upload dialog, whose worker thread runs the uploader and hands progress, log
// lines and the result back to the interface thread through CallAfter. The atomic m_cancel carries
// the wish to stop the other way. Outcomes are read with GetResult, since the upload dialog ends
// with wxID_OK whether the report was sent, failed or cancelled.
constexpr char16_t kSettingsKey[] = u"Software\\Ondrix\\Konfa\\7.0";
constexpr char16_t kDefaultReportAddress[] = u"https://www.ondrix.com/url/konfa/crash-report";
constexpr int kCrashDialog = 50;
constexpr int kReportingDetailsDialog = 83;
constexpr int kTechnicalInformationDialog = 99;
constexpr int kUploadDialog = 101;
constexpr int kBannerText = 2014;
constexpr int kBannerTitle = 2015;
constexpr int kBorder = 12;

// An empty string from the language table counts as missing and gives way to the English fallback,
// so a gap in a translation does not leave a control blank.
wxString Text(uint32_t id, const char* fallback) {
    std::u16string text = base::LoadResourceString(id);
    return text.empty() ? wxString::FromUTF8(fallback) : wxString::FromUTF8(platform::Utf16ToUtf8(text));
}

// Item 0 is used for a dialog's title, other items for its controls: Label(kUploadDialog, 0, ...)
// is the title of dialog 101.
wxString Label(int dialog, int item, const char* fallback) {
    return Text(DialogTextId(dialog, item), fallback);
}

// Gives the fallback when the key does not open, the value cannot be read or it is not a string. A
// stored string wins even when it is empty.
std::u16string ReadUserString(const char16_t* name, const char16_t* fallback) {
    HKEY key = nullptr;
    std::u16string value = fallback;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != 0)
        return value;
    uint8_t data[4096];
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, data, &size) == 0 &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // The size comes back in bytes, so it is halved for UTF-16 units: "abc" stored with its
        // terminator is 8 bytes, 4 units, and the loop below cuts it to 3.
        std::u16string text(reinterpret_cast<const char16_t*>(data), size / 2);
        // A registry string may be stored with no terminator, one or several. Any left in would
        // become part of the address or path.
        while (!text.empty() && text.back() == u'\0')
            text.pop_back();
        value = text;
    }
    // Reached whether or not the value was read, so a key that was opened is closed on both ways.
    RegCloseKey(key);
    return value;
}

// The white strip at a dialog's top: its bold title (2015) over a line of text (2014), both from the
// dialog's texts.
wxPanel* MakeBanner(wxDialog* dialog, int templateId, const char* title, const char* text, int width) {
    auto* banner = new wxPanel(dialog, wxID_ANY);
    // Background and text colours are set together: under a dark theme the default light text
    // would be lost on white.
    banner->SetBackgroundColour(*wxWHITE);
    banner->SetForegroundColour(*wxBLACK);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* heading = new wxStaticText(banner, kBannerTitle, Label(templateId, kBannerTitle, title));
    heading->SetFont(heading->GetFont().Bold().Scaled(1.15f));
    heading->SetForegroundColour(*wxBLACK);
    auto* line = new wxStaticText(banner, kBannerText, Label(templateId, kBannerText, text));
    line->SetForegroundColour(*wxBLACK);
    // Wrap counts in pixels, hence the conversion. It has to come before the dialog is fitted, so
    // that the fit uses the height of the wrapped text.
    line->Wrap(dialog->FromDIP(width));
    sizer->Add(heading, 0, wxLEFT | wxRIGHT | wxTOP, dialog->FromDIP(kBorder));
    sizer->Add(line, 0, wxALL, dialog->FromDIP(kBorder));
    banner->SetSizer(sizer);
    return banner;
}

// A link that opens nothing by itself: its click is the dialog's.
wxHyperlinkCtrl* MakeLink(wxWindow* parent, int id, const wxString& text, std::function<void()> onClick) {
    auto* link = new wxHyperlinkCtrl(parent, id, text, "about:blank", wxDefaultPosition, wxDefaultSize,
                                     wxHL_DEFAULT_STYLE & ~wxHL_CONTEXTMENU);
    // The handler does not call Skip, so the event counts as handled and wxWidgets does not go on
    // to open the placeholder URL in a browser.
    link->Bind(wxEVT_HYPERLINK, [onClick = std::move(onClick)](wxHyperlinkEvent&) { onClick(); });
    return link;
}

// The button row: the dialog's own buttons in the desktop's order.
wxSizer* MakeButtons(wxButton* affirmative, wxButton* cancel) {
    auto* buttons = new wxStdDialogButtonSizer();
    if (affirmative != nullptr)
        buttons->SetAffirmativeButton(affirmative);
    if (cancel != nullptr)
        buttons->SetCancelButton(cancel);
    // Realize arranges the buttons for the platform and must follow the Set calls. Either button
    // may be null: the upload has only a cancel button, the two information dialogs only an
    // affirmative one.
    buttons->Realize();
    return buttons;
}

} // namespace

// The settings are read when the uploader runs, not when it is made, so a change made while the
// crash dialog is open still counts. In the upload dialog that is on the worker thread.
CrashUploader SettingsUploader() {
    return [](const std::u16string& email, const std::vector<std::filesystem::path>& files,
              const std::function<void(int)>& onProgress,
              const std::function<void(const std::string&)>& onLog, const std::atomic<bool>& cancel) {
        platform::CrashUploadOptions options;
        options.locator = platform::Utf16ToUtf8(ReadUserString(u"CrashReportAddress", kDefaultReportAddress));
        options.certificateAuthorities =
            platform::Utf16ToUtf8(ReadUserString(u"CrashReportCertificates", u""));
        options.onProgress = onProgress;
        options.onLog = onLog;
        return platform::UploadCrashReport(options, email, files, platform::CrashFolder(), cancel);
    };
}

UploadDialog::UploadDialog(wxWindow* parent, std::u16string email, std::vector<std::filesystem::path> files,
                           CrashUploader uploader)
    : wxDialog(parent, wxID_ANY, Label(kUploadDialog, 0, "Sending the Crash Report")),
      m_email(std::move(email)), m_files(std::move(files)), m_uploader(std::move(uploader)) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* label =
        new wxStaticText(this, wxID_ANY, Label(kUploadDialog, 2338, "The report is being sent to Ondrix."));
    // The range of 1000 matches the per mille that the uploader reports: 420 fills 42% of the bar.
    m_gauge = new wxGauge(this, 2338, 1000, wxDefaultPosition, FromDIP(wxSize(440, -1)));
    m_log = new wxTextCtrl(this, 2337, wxString(), wxDefaultPosition, FromDIP(wxSize(440, 150)),
                           wxTE_MULTILINE | wxTE_READONLY);
    m_button = new wxButton(this, wxID_CANCEL, Text(stringid::kCrashUploadCancel, "Cancel"));
    sizer->Add(label, 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(kBorder));
    sizer->Add(m_gauge, 0, wxEXPAND | wxALL, FromDIP(kBorder));
    sizer->Add(m_log, 1, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(kBorder));
    sizer->Add(MakeButtons(nullptr, m_button), 0, wxEXPAND | wxALL, FromDIP(kBorder));
    SetSizerAndFit(sizer);
    CentreOnParent();
    // Takes the place of wxDialog's own handling, which would end the dialog at once while the
    // worker is still sending. Esc arrives here too, as it presses the wxID_CANCEL button.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(); }, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Finish(); });
    // The event also comes when the dialog is hidden, hence IsShown. A thread that has finished
    // stays joinable until it is joined, so showing the dialog again does not start a second
    // upload.
    Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        event.Skip();
        if (event.IsShown() && !m_worker.joinable())
            Begin();
    });
}

// The flag is raised before the join, so that an uploader which heeds it ends early; the join
// waits until it has returned. This must happen before the members go, because the worker uses
// them and destroying a joinable std::thread terminates the process.
UploadDialog::~UploadDialog() {
    m_cancel = true;
    if (m_worker.joinable())
        m_worker.join();
}

void UploadDialog::Begin() {
    // The uploader calls this on the worker thread, where controls must not be touched. CallAfter
    // queues the change for the interface thread.
    auto onProgress = [this](int perMille) { CallAfter([this, perMille] { m_gauge->SetValue(perMille); }); };
    // The line is captured by value, because the caller's string may be gone by the time the
    // queued call runs.
    auto onLog = [this](const std::string& line) { CallAfter([this, line] { Log(line); }); };
    // The callbacks are captured by value, since Begin returns and its locals end while the thread
    // still runs.
    m_worker = std::thread([this, onProgress, onLog] {
        CrashUploadResult result = m_uploader(m_email, m_files, onProgress, onLog, m_cancel);
        // Queued after the progress and log calls the uploader made on this thread, so Done finds
        // the log complete.
        CallAfter([this, result] { Done(result); });
    });
}

void UploadDialog::Log(const std::string& line) {
    // The break goes before each further line and not after it, so the log does not end in an
    // empty row.
    if (!m_log->IsEmpty())
        m_log->AppendText("\n");
    m_log->AppendText(wxString::FromUTF8(line));
}

// Runs on the interface thread. Sent and Cancelled close the dialog straight away; a failure keeps
// it open, so that the log can be read, and turns the button into Close.
void UploadDialog::Done(CrashUploadResult result) {
    m_done = true;
    m_result = result;
    if (result == CrashUploadResult::Failed) {
        // The title says it, so the user (and whoever watches the window) sees the outcome.
        SetTitle(Text(stringid::kCrashReportNotSent, "The Crash Report Was Not Sent"));
        m_button->SetLabel(Text(stringid::kCrashUploadClose, "&Close"));
        // Finish may have disabled the button, when the user cancelled but the transfer ended as a
        // failure.
        m_button->Enable();
        m_button->SetFocus();
        return;
    }
    // EndModal is only valid for a dialog run with ShowModal. One opened with Show, as the gallery
    // does, stays open.
    if (IsModal())
        EndModal(wxID_OK);
}

// Until the result is in, this only asks the worker to stop, and the dialog stays until Done
// closes it. After a failure it closes the dialog and leaves m_result alone. m_done needs no lock,
// as only the interface thread uses it.
void UploadDialog::Finish() {
    if (!m_done) {
        m_cancel = true; // the worker ends the transfer and reports Cancelled
        m_button->Disable();
        return;
    }
    if (IsModal())
        EndModal(wxID_OK);
}

TechnicalInformationDialog::TechnicalInformationDialog(wxWindow* parent,
                                                       const std::vector<std::filesystem::path>& files)
    : wxDialog(parent, wxID_ANY, Label(kTechnicalInformationDialog, 0, "Technical Information"),
               wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(
        MakeBanner(this, kTechnicalInformationDialog, "The files of the report",
                   "Each file is shown in lines of 64 bytes: the offset, then the bytes as characters.", 600),
        0, wxEXPAND);
    // The whole text is made here, before the window appears; the line limit per file keeps it
    // bounded. Wrapping is off and the font fixed in width, so each block of 64 bytes stays one
    // row with its columns aligned.
    auto* view = new wxTextCtrl(
        this, 2165, wxString::FromUTF8(platform::Utf16ToUtf8(FormatTechnicalView(files))), wxDefaultPosition,
        FromDIP(wxSize(660, 380)), wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP | wxHSCROLL);
    view->SetFont(wxFont(wxFontInfo(9).FaceName(Text(stringid::kCrashViewFontFace, "Monospace"))));
    // Puts the caret at the start, so the view opens at the first file.
    view->SetInsertionPoint(0);
    sizer->Add(view, 1, wxEXPAND | wxALL, FromDIP(kBorder));
    auto* close = new wxButton(this, wxID_OK, Text(stringid::kCrashUploadClose, "&Close"));
    close->SetDefault();
    sizer->Add(MakeButtons(close, nullptr), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(kBorder));
    // There is no wxID_CANCEL button, so Esc is tied to Close.
    SetEscapeId(wxID_OK);
    SetSizerAndFit(sizer);
    CentreOnParent();
}

// Keeps its own copy of the paths, because the link below uses them long after the constructor has
// returned.
ReportingDetailsDialog::ReportingDetailsDialog(wxWindow* parent,
                                               const std::vector<std::filesystem::path>& files)
    : wxDialog(parent, wxID_ANY, Label(kReportingDetailsDialog, 0, "Reporting Details")), m_files(files) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(MakeBanner(this, kReportingDetailsDialog, "What the report holds",
                          "Nothing leaves this computer until you choose Send Report.", 420),
               0, wxEXPAND);
    auto* details = new wxStaticText(this, 2268, Text(stringid::kCrashReportContents, ""));
    details->Wrap(FromDIP(420));
    sizer->Add(details, 0, wxALL, FromDIP(kBorder));
    sizer->Add(MakeLink(this, 2103, Label(kReportingDetailsDialog, 2103, "Show the technical information"),
                        [this] {
                            // The dialog lives on the stack: ShowModal returns only once it is
                            // closed, and the file view is built afresh at each click.
                            TechnicalInformationDialog dialog(this, m_files);
                            dialog.ShowModal();
                        }),
               0, wxLEFT | wxRIGHT, FromDIP(kBorder));
    auto* close = new wxButton(this, wxID_OK, Text(stringid::kCrashUploadClose, "&Close"));
    sizer->Add(MakeButtons(close, nullptr), 0, wxEXPAND | wxALL, FromDIP(kBorder));
    SetEscapeId(wxID_OK);
    SetSizerAndFit(sizer);
    CentreOnParent();
}

CrashDialog::CrashDialog(std::vector<std::filesystem::path> files, CrashUploader uploader)
    : wxDialog(nullptr, wxID_ANY, Label(kCrashDialog, 0, "Ondrix Konfa")), m_files(std::move(files)),
      m_uploader(std::move(uploader)) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(
        MakeBanner(this, kCrashDialog, "Konfa closed unexpectedly",
                   "Konfa met a fault it could not recover from, and a report of what happened was made.",
                   420),
        0, wxEXPAND);
    auto* question =
        new wxStaticText(this, 2237, Label(kCrashDialog, 2237, "Please send the report to Ondrix."));
    question->SetFont(question->GetFont().Bold());
    sizer->Add(question, 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(kBorder));
    auto* emailLabel = new wxStaticText(this, wxID_ANY,
                                        Label(kCrashDialog, 2099,
                                              "It helps Ondrix find and mend the fault. If Ondrix may ask "
                                              "you about it, give your e-mail address:"));
    emailLabel->Wrap(FromDIP(420));
    sizer->Add(emailLabel, 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(kBorder));
    m_email = new wxTextCtrl(this, 2099, Text(stringid::kCrashReportEmailCue, ""), wxDefaultPosition,
                             FromDIP(wxSize(420, -1)));
    sizer->Add(m_email, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(kBorder));
    sizer->Add(MakeLink(this, 2052, Label(kCrashDialog, 2052, "What does the report hold?"),
                        [this] {
                            ReportingDetailsDialog dialog(this, m_files);
                            dialog.ShowModal();
                        }),
               0, wxLEFT | wxRIGHT | wxTOP, FromDIP(kBorder));
    auto* send = new wxButton(this, wxID_OK, Label(kCrashDialog, 1, "&Send Report"));
    send->SetDefault();
    auto* decline = new wxButton(this, wxID_CANCEL, Label(kCrashDialog, 2, "&Don't Send"));
    sizer->Add(MakeButtons(send, decline), 0, wxEXPAND | wxALL, FromDIP(kBorder));
    SetSizerAndFit(sizer);
    Centre();
    // Replaces the default handling of wxID_OK, which would close the dialog before anything was
    // sent. wxID_CANCEL keeps its default, so declining leaves m_result as Cancelled.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Send(); }, wxID_OK);
}

// Both buttons are disabled first, so the choice cannot be made twice. The result is copied before
// EndModal, because the application reads it once ShowModal returns and keeps the crash files only
// if it is Failed.
void CrashDialog::Send() {
    FindWindow(wxID_OK)->Disable();
    FindWindow(wxID_CANCEL)->Disable();
    UploadDialog upload(this, platform::Utf8ToUtf16(m_email->GetValue().utf8_string()), m_files, m_uploader);
    upload.ShowModal();
    m_result = upload.GetResult();
    EndModal(wxID_OK);
}

} // namespace ondrix::konfa::crash
