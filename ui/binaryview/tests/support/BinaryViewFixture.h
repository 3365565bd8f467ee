// A real binary document over files on disk, shown by the real binary view in a frame.
#pragma once

#include "documents/BinaryComparisonDoc.h"
#include "documents/JobController.h"
#include "documents/UiMailbox.h"
#include "documents/tests/DocumentTestSupport.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"
#include "ui/binaryview/BinaryComparisonView.h"
#include "ui/binaryview/BinaryPanel.h"
#include "ui/framework/ApplicationServices.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"

#include <wx/app.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <algorithm>
#include <memory>
#include <string>

// A real binary document over files on disk, shown by the real binary view in a frame, with the language
// texts, the global resources and application services that answer nothing.

namespace ondrix::konfa::testing {

class BinaryViewHarness {
public:
    BinaryViewHarness() {
        SetGlobalResources(
            std::make_shared<CGlobalResources>(settings(), base::GetResourceDirectory() / "artwork", 0));
        SetApplicationServices(std::make_shared<NullApplicationServices>());
        document =
            std::make_unique<CBinaryComparisonDoc>(DocumentServices{&jobs, &user, &shell, &stubFrame, &box});
        document->SetAutoDelete(false);
    }
    ~BinaryViewHarness() {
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
    // Shows the view, then compares the files (the third may be empty) at once.
    void OpenPaths(const std::u16string& first, const std::u16string& second, const std::u16string& third,
                   int width = 1000, int height = 600) {
        if (frame == nullptr) {
            wxSize screen = wxGetDisplaySize();
            width = std::min(width, screen.GetWidth() - 20);
            height = std::min(height, screen.GetHeight() - 40);
            frame = new wxFrame(nullptr, wxID_ANY, "konfa", wxPoint(0, 0), wxSize(width, height));
            view = new CBinaryComparisonView(frame, shell.settings);
            auto* sizer = new wxBoxSizer(wxVERTICAL);
            sizer->Add(view, 1, wxEXPAND);
            frame->SetSizer(sizer);
            frame->SetClientSize(width, height);
            frame->Show();
            frame->Layout();
            document->AddView(view);
            Settle();
        }
        document->CompareWithOptions(first, second, third, request::Synchronous, view->GetBarOptions());
        Settle();
        view->RecalcLayout();
        view->ApplyOptionsBar();
        Settle();
    }
    CBinaryPanel* Panel(int side) { return view->GetBinaryPanel(side); }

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
    std::unique_ptr<CBinaryComparisonDoc> document;
    wxFrame* frame = nullptr;
    CBinaryComparisonView* view = nullptr;

private:
    std::shared_ptr<CKonfaConfig> m_settings;
};

} // namespace ondrix::konfa::testing
