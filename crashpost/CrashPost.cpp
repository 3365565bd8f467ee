// crashpost DATA-FILE DUMP: the crash reporter konfa starts after a crash: asks whether to send the
// report, shows what it holds, sends it and deletes the crash files unless the upload failed.
#include "crashpost/TechnicalView.h"

#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "platform/crash/CrashHandler.h"
#include "platform/crash/CrashUpload.h"
#include "platform/registry/Registry.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <atomic>
#include <memory>
#include <thread>

namespace ondrix::konfa::crash {

namespace {

using platform::CrashUploadResult;

constexpr char16_t kSettingsKey[] = u"Software\\Ondrix\\Konfa\\7.0";
constexpr char16_t kDefaultReportAddress[] = u"https://www.ondrix.com/url/konfa/crash-report";

wxString Text(uint32_t id) {
    return wxString::FromUTF8(platform::Utf16ToUtf8(base::LoadResourceString(id)));
}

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
        std::u16string text(reinterpret_cast<const char16_t*>(data), size / 2);
        while (!text.empty() && text.back() == u'\0')
            text.pop_back();
        value = text;
    }
    RegCloseKey(key);
    return value;
}

// The upload with its bar and log; Cancel aborts it. Ends with the upload's result: a failure stays a
// failure however the dialog is closed.
class UploadDialog : public wxDialog {
public:
    UploadDialog(wxWindow* parent, std::u16string email, std::vector<std::filesystem::path> files)
        : wxDialog(parent, wxID_ANY, "Sending the Crash Report"), m_email(std::move(email)),
          m_files(std::move(files)) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        m_gauge = new wxGauge(this, 2338, 1000, wxDefaultPosition, wxSize(420, -1));
        m_log = new wxTextCtrl(this, 2337, wxString(), wxDefaultPosition, wxSize(420, 140),
                               wxTE_MULTILINE | wxTE_READONLY);
        m_button = new wxButton(this, wxID_CANCEL, "Cancel");
        sizer->Add(m_gauge, 0, wxEXPAND | wxALL, 10);
        sizer->Add(m_log, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
        sizer->Add(m_button, 0, wxALIGN_RIGHT | wxALL, 10);
        SetSizerAndFit(sizer);
        Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(); }, wxID_CANCEL);
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Finish(); });
        Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
            event.Skip();
            if (event.IsShown() && !m_worker.joinable())
                Begin();
        });
    }
    ~UploadDialog() override {
        m_cancel = true;
        if (m_worker.joinable())
            m_worker.join();
    }
    CrashUploadResult GetResult() const { return m_result; }

private:
    void Begin() {
        platform::CrashUploadOptions options;
        options.locator = platform::Utf16ToUtf8(ReadUserString(u"CrashReportAddress", kDefaultReportAddress));
        options.certificateAuthorities =
            platform::Utf16ToUtf8(ReadUserString(u"CrashReportCertificates", u""));
        options.onProgress = [this](int perMille) {
            CallAfter([this, perMille] { m_gauge->SetValue(perMille); });
        };
        options.onLog = [this](const std::string& line) {
            CallAfter([this, line] {
                if (!m_log->IsEmpty())
                    m_log->AppendText("\n");
                m_log->AppendText(wxString::FromUTF8(line));
            });
        };
        m_worker = std::thread([this, options] {
            CrashUploadResult result =
                platform::UploadCrashReport(options, m_email, m_files, platform::CrashFolder(), m_cancel);
            CallAfter([this, result] { Done(result); });
        });
    }
    void Done(CrashUploadResult result) {
        m_done = true;
        m_result = result;
        if (result == CrashUploadResult::Failed) {
            m_button->SetLabel("Close");
            m_button->Enable();
            return;
        }
        EndModal(wxID_OK);
    }
    void Finish() {
        if (!m_done) {
            m_cancel = true; // the worker ends the transfer and reports Cancelled
            m_button->Disable();
            return;
        }
        EndModal(wxID_OK);
    }

    std::u16string m_email;
    std::vector<std::filesystem::path> m_files;
    wxGauge* m_gauge;
    wxTextCtrl* m_log;
    wxButton* m_button;
    std::thread m_worker;
    std::atomic<bool> m_cancel{false};
    bool m_done = false;
    CrashUploadResult m_result = CrashUploadResult::Failed;
};

class TechnicalInformationDialog : public wxDialog {
public:
    TechnicalInformationDialog(wxWindow* parent, const std::vector<std::filesystem::path>& files)
        : wxDialog(parent, wxID_ANY, "Technical Information", wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        auto* view = new wxTextCtrl(
            this, 2165, wxString::FromUTF8(platform::Utf16ToUtf8(FormatTechnicalView(files))),
            wxDefaultPosition, wxSize(640, 400), wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP | wxHSCROLL);
        view->SetFont(wxFont(wxFontInfo(9).Family(wxFONTFAMILY_TELETYPE)));
        sizer->Add(view, 1, wxEXPAND | wxALL, 10);
        sizer->Add(CreateStdDialogButtonSizer(wxOK), 0, wxEXPAND | wxALL, 10);
        SetSizerAndFit(sizer);
    }
};

class CrashDialog : public wxDialog {
public:
    explicit CrashDialog(std::vector<std::filesystem::path> files)
        : wxDialog(nullptr, wxID_ANY, "Ondrix Konfa"), m_files(std::move(files)) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        auto* title = new wxStaticText(this, 2015, "Konfa closed unexpectedly");
        title->SetFont(title->GetFont().Bold());
        sizer->Add(title, 0, wxALL, 10);
        auto* text = new wxStaticText(
            this, 2014, "A report of what happened was made. Sending it helps Ondrix find the fault.");
        sizer->Add(text, 0, wxLEFT | wxRIGHT, 10);
        m_email = new wxTextCtrl(this, 2099, Text(stringid::kCrashReportEmailCue), wxDefaultPosition,
                                 wxSize(360, -1));
        sizer->Add(m_email, 0, wxEXPAND | wxALL, 10);
        auto* details = new wxStaticText(this, 2268, Text(stringid::kCrashReportContents));
        details->Wrap(420);
        sizer->Add(details, 0, wxLEFT | wxRIGHT, 10);
        auto* technical = new wxButton(this, 2103, "Technical information...");
        sizer->Add(technical, 0, wxALL, 10);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->AddStretchSpacer();
        auto* send = new wxButton(this, wxID_OK, "Send Report");
        send->SetDefault();
        buttons->Add(send, 0, wxRIGHT, 10);
        buttons->Add(new wxButton(this, wxID_CANCEL, "Don't Send"), 0);
        sizer->Add(buttons, 0, wxEXPAND | wxALL, 10);
        SetSizerAndFit(sizer);
        Centre();
        technical->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            TechnicalInformationDialog dialog(this, m_files);
            dialog.ShowModal();
        });
        Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { Send(); }, wxID_OK);
    }
    CrashUploadResult GetResult() const { return m_result; }

private:
    void Send() {
        FindWindow(wxID_OK)->Disable();
        FindWindow(wxID_CANCEL)->Disable();
        UploadDialog upload(this, platform::Utf8ToUtf16(m_email->GetValue().utf8_string()), m_files);
        upload.ShowModal();
        m_result = upload.GetResult();
        EndModal(wxID_OK);
    }

    std::vector<std::filesystem::path> m_files;
    wxTextCtrl* m_email;
    // Declining counts as cancelled: the files go.
    CrashUploadResult m_result = CrashUploadResult::Cancelled;
};

class CApp : public wxApp {
public:
    bool OnInit() override { return true; }
    // The whole run; 2 when the arguments were refused.
    int OnRun() override {
        base::SetCurrentResourceModule(base::LoadLanguageStrings(2057));
        std::vector<std::string> arguments;
        for (int i = 1; i < argc; ++i)
            arguments.push_back(argv[i].utf8_string());
        if (arguments.empty())
            return 0;
        std::string refusal;
        auto files = platform::AcceptCrashFiles(arguments, platform::CrashFolder(), refusal);
        if (!files) {
            wxMessageBox(wxString::FromUTF8(refusal), "Ondrix Konfa", wxOK | wxICON_ERROR);
            return 2;
        }
        CrashDialog dialog(*files);
        dialog.ShowModal();
        if (dialog.GetResult() != CrashUploadResult::Failed)
            for (const auto& file : *files) {
                std::error_code error;
                std::filesystem::remove(file, error);
            }
        return 0;
    }
};

} // namespace

} // namespace ondrix::konfa::crash

wxIMPLEMENT_APP(ondrix::konfa::crash::CApp);
