// What a report generator tells while it writes, and how it learns of a cancellation.
#pragma once

#include "platform/Errors.h"

#include <string>

namespace ondrix::konfa {

// What a report generator tells while it writes, and how it learns of a cancellation. The progress
// dialogs implement it; generators call it between their steps.
class CReportProgress {
public:
    virtual ~CReportProgress() = default;

    // Whether the user cancelled; a shown implementation lets pending messages through first.
    virtual bool IsCancelled() = 0;
    // Level 0 is the bar of the report being written, level 1 the overall bar; a non-empty text
    // replaces the progress text where there is one.
    virtual void SetProgress(int level, int percent, const std::u16string& text) = 0;
    // A failure of the report; the generator then returns false.
    virtual void ReportError(const std::u16string& text, HRESULT code) = 0;
};

// The progress of reports written without a window: never cancelled, no bars; errors are kept for the
// caller to show.
class CSilentReportProgress : public CReportProgress {
public:
    bool IsCancelled() override { return false; }
    void SetProgress(int, int, const std::u16string&) override {}
    void ReportError(const std::u16string& text, HRESULT code) override {
        errorText = text;
        errorCode = code;
        failed = true;
    }

    bool failed = false;
    std::u16string errorText;
    HRESULT errorCode = S_OK;
};

} // namespace ondrix::konfa
