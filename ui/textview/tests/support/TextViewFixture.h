// A real text document over files on disk, shown by the real text view in a frame.
#pragma once

#include "documents/FileComparisonDoc.h"
#include "documents/JobController.h"
#include "documents/UiMailbox.h"
#include "documents/tests/DocumentTestSupport.h"
#include "engine/text/DiffTextLines.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"
#include "ui/framework/ApplicationServices.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/textview/FileComparisonView.h"
#include "ui/textview/FilePanel.h"

#include <wx/app.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/gdicmn.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>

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

class TextViewHarness {
public:
    TextViewHarness() {
        base::SetCurrentResourceModule(base::LoadLanguageStrings(2057));
        SetGlobalResources(
            std::make_shared<CGlobalResources>(settings(), base::GetResourceDirectory() / "artwork", 0));
        SetApplicationServices(services);
        document =
            std::make_unique<CFileComparisonDoc>(DocumentServices{&jobs, &user, &shell, &stubFrame, &box});
        document->SetAutoDelete(false);
    }
    ~TextViewHarness() {
        if (frame != nullptr) {
            frame->Destroy();
            Settle();
        }
        document.reset();
        SetApplicationServices(nullptr);
        SetGlobalResources(nullptr);
        base::SetCurrentResourceModule(nullptr);
    }
    std::shared_ptr<CKonfaConfig> settings() {
        if (!m_settings)
            m_settings = std::shared_ptr<CKonfaConfig>(&shell.settings, [](CKonfaConfig*) {});
        return m_settings;
    }

    static void Settle(int rounds = 6) {
        for (int i = 0; i < rounds; ++i) {
            wxTheApp->Yield(true);
            wxMilliSleep(5);
        }
    }

    std::u16string Write(const std::string& name, const std::string& bytes) {
        return platform::Utf8ToUtf16(dir.Write(name, bytes).string());
    }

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
        if (frame == nullptr) {
            // The window fits the screen, which is smaller in logical pixels at a device scale of 2.
            wxSize screen = wxGetDisplaySize();
            width = std::min(width, screen.GetWidth() - 20);
            height = std::min(height, screen.GetHeight() - 40);
            frame = new wxFrame(nullptr, wxID_ANY, "konfa", wxPoint(0, 0), wxSize(width, height));
            view = new CFileComparisonView(frame, shell.settings);
            view->SetDialogs(dialogs);
            auto* sizer = new wxBoxSizer(wxVERTICAL);
            sizer->Add(view, 1, wxEXPAND);
            frame->SetSizer(sizer);
            frame->SetClientSize(width, height);
            frame->Show();
            frame->Layout();
            document->AddView(view);
            Settle();
        }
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

    // The language texts come first, as at start-up: the settings below take their default fonts from them.
    struct LanguageTexts {
        LanguageTexts() { base::SetCurrentResourceModule(base::LoadLanguageStrings(2057)); }
    } languageTexts;
    ::konfa::testing::TempDir dir;
    ::konfa::testing::ScopedLocalFileSystem fileSystem;
    TestUiMailbox box;
    JobController jobs{&box};
    ScriptedUser user;
    StubShell shell;
    StubFrame stubFrame;
    std::shared_ptr<ScriptedServices> services = std::make_shared<ScriptedServices>();
    std::unique_ptr<CFileComparisonDoc> document;
    wxFrame* frame = nullptr;
    CFileComparisonView* view = nullptr;
    ITextViewDialogs* dialogs = nullptr;
    std::u16string a, b, c;

private:
    std::shared_ptr<CKonfaConfig> m_settings;
    int m_opened = 0;
};

} // namespace ondrix::konfa::testing
