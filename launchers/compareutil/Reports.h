// How a launcher tells its user what went wrong: a message dialog, or standard error for ccompare.
#pragma once

#include "platform/Errors.h"

#include <string>
#include <utility>

namespace compareutil {

inline constexpr const char* kReportCaption = "Ondrix Konfa Command Line Compare Utility v7.0";

enum class ReportKind { Information, Error, Warning };

class Reporter {
public:
    virtual ~Reporter() = default;
    // A report of the conversation or of the command line.
    virtual void Report(const std::string& text, ReportKind kind) = 0;
    // The usage text (ccompare writes it to standard output).
    virtual void Usage(const std::string& text) = 0;
    // A yes/no question; false when nobody can answer it.
    virtual bool Ask(const std::string& question) = 0;
};

// compare, the version-control launchers and tbassist: a small GTK message dialog with no owner, or
// standard error when there is no display to show it on.
class DialogReporter : public Reporter {
public:
    explicit DialogReporter(std::string caption = kReportCaption) : m_caption(std::move(caption)) {}
    void Report(const std::string& text, ReportKind kind) override;
    void Usage(const std::string& text) override;
    bool Ask(const std::string& question) override;

private:
    std::string m_caption;
};

// ccompare: "Ondrix Konfa Command Line Compare Utility v7.0\n\n<text>\n" on standard error (the usage on
// standard output); the registration question still asks in a dialog.
class ConsoleReporter : public Reporter {
public:
    void Report(const std::string& text, ReportKind kind) override;
    void Usage(const std::string& text) override;
    bool Ask(const std::string& question) override;
};

// The system's text for a code without its line break; "IDispatch error #n" or "Unknown error 0x…" when
// there is none.
std::string ErrorText(HRESULT code);
// "An error occured while <activity>\n\n<text of the code>".
std::string FailureReport(HRESULT code, const std::string& activity);

} // namespace compareutil
