// A real text document over files on disk, shown by the real text view in a frame.
#pragma once

#include "documents/FileComparisonDoc.h"
#include "engine/text/DiffTextLines.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/tests/support/ViewHarness.h"
#include "ui/textview/FileComparisonView.h"
#include "ui/textview/FilePanel.h"

#include <wx/gdicmn.h>

#include <deque>
#include <string>
#include <vector>

// A real text document over files on disk, shown by the real text view in a frame, with the application
// services answering message boxes from a script.

namespace ondrix::konfa::testing {

class ScriptedServices : public NullApplicationServices {
public:
    int ShowMessageBox(const std::u16string& text, int flags, int) override {
        asked.push_back(text);
        (void)flags;
        if (answers.empty())
            return kAnswerNo;
        int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void SetMainIndicator(bool on, uint64_t value, const std::u16string& text) override {
        indicatorOn = on;
        indicatorValue = value;
        indicatorText = text;
    }
    void SetMainStatusText(const std::u16string& text) override { statusTexts.push_back(text); }
    std::vector<std::u16string> asked;
    std::deque<int> answers;
    std::vector<std::u16string> statusTexts;
    bool indicatorOn = false;
    uint64_t indicatorValue = 0;
    std::u16string indicatorText;
};

class TextViewHarness : public ViewHarness<CFileComparisonDoc, CFileComparisonView, ScriptedServices> {
public:
    // Shows the view, then compares the files (the third may be empty).
    void Open(const std::string& left, const std::string& right, const std::string& third = "",
              int width = 900, int height = 560) {
        // Each comparison has files of its own; the first ones are left.txt, right.txt and third.txt.
        std::string suffix = m_opened == 0 ? "" : std::to_string(m_opened);
        ++m_opened;
        a = Write("left" + suffix + ".txt", left);
        b = Write("right" + suffix + ".txt", right);
        c = third.empty() ? u"" : Write("third" + suffix + ".txt", third);
        OpenPaths(a, b, c, width, height);
    }
    void OpenPaths(const std::u16string& first, const std::u16string& second, const std::u16string& third,
                   int width = 900, int height = 560) {
        ShowView(width, height, [this](CFileComparisonView& shown) { shown.SetDialogs(dialogs); });
        document->Compare(first, second, third, request::Synchronous);
        Settle();
        view->RecalcLayout();
        view->RecalculateLayout();
        Settle();
    }

    engine::DiffTextLines& Result() { return *document->GetComparisonResult(); }
    CFilePanel* Panel(int side) { return view->GetFilePanel(side); }
    std::u16string SideText(int side) {
        std::u16string text;
        auto& lines = Result().lines[static_cast<size_t>(side)];
        for (uint64_t i = 0; i < lines.Size(); ++i)
            text += lines.At(i).text.str();
        return text;
    }

    ITextViewDialogs* dialogs = nullptr;
    std::u16string a, b, c;

private:
    int m_opened = 0;
};

} // namespace ondrix::konfa::testing
