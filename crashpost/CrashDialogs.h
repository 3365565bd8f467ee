// The crash reporter's dialogs: the crash dialog, the reporting details, the technical view and the upload.
#pragma once

#include "platform/crash/CrashUpload.h"

#include <wx/dialog.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class wxButton;
class wxGauge;
class wxTextCtrl;

// The crash reporter's dialogs. Each has a white banner at its top (a bold title over a line of text), and
// takes its texts from the language table under its template: the crash dialog 50, the reporting details
// 83, the technical information 99 and the upload 101. The crash dialog offers the e-mail field and a link
// to the reporting details, which link to the technical information; Send Report runs the upload dialog,
// whose result the crash dialog keeps.

namespace ondrix::konfa::crash {

using platform::CrashUploadResult;

// How the upload dialog sends: given the e-mail address, the files, progress and log callbacks (called on
// the uploading thread) and the cancel flag; returns the result.
using CrashUploader = std::function<CrashUploadResult(
    const std::u16string& email, const std::vector<std::filesystem::path>& files,
    const std::function<void(int perMille)>& onProgress, const std::function<void(const std::string&)>& onLog,
    const std::atomic<bool>& cancel)>;

// The uploader that sends to the report address of the user's settings (CrashReportAddress, with
// CrashReportCertificates as the trusted authorities when set) from the private crash folder.
CrashUploader SettingsUploader();

// The upload with its bar and log, started when the dialog shows; Cancel, Esc and the close box abort it
// while it runs and close the dialog once it has ended. A failure stays a failure however the dialog is
// closed; the title then says the report was not sent.
class UploadDialog : public wxDialog {
public:
    UploadDialog(wxWindow* parent, std::u16string email, std::vector<std::filesystem::path> files,
                 CrashUploader uploader);
    ~UploadDialog() override;
    CrashUploadResult GetResult() const { return m_result; }

private:
    void Begin();
    void Log(const std::string& line);
    void Done(CrashUploadResult result);
    void Finish();

    std::u16string m_email;
    std::vector<std::filesystem::path> m_files;
    CrashUploader m_uploader;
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
    TechnicalInformationDialog(wxWindow* parent, const std::vector<std::filesystem::path>& files);
};

class ReportingDetailsDialog : public wxDialog {
public:
    ReportingDetailsDialog(wxWindow* parent, const std::vector<std::filesystem::path>& files);

private:
    std::vector<std::filesystem::path> m_files;
};

class CrashDialog : public wxDialog {
public:
    CrashDialog(std::vector<std::filesystem::path> files, CrashUploader uploader);
    // Declining counts as cancelled: the files go.
    CrashUploadResult GetResult() const { return m_result; }

private:
    void Send();

    std::vector<std::filesystem::path> m_files;
    CrashUploader m_uploader;
    wxTextCtrl* m_email;
    CrashUploadResult m_result = CrashUploadResult::Cancelled;
};

} // namespace ondrix::konfa::crash
