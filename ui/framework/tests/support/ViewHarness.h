// A real comparison document over files on disk, shown by a real comparison view in a frame.
#pragma once

#include "documents/JobController.h"
#include "documents/UiMailbox.h"
#include "documents/tests/DocumentTestSupport.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"
#include "ui/framework/ApplicationServices.h"
#include "ui/framework/GlobalResources.h"

#include <wx/app.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

// What the text, binary and image view harnesses share: the language texts, the global resources, the
// application services (of the Services class), a document of the Document class with the stub shell,
// frame, user and mailbox, and a frame that shows a view of the View class over it.

namespace ondrix::konfa::testing {

template <class Document, class View, class Services = NullApplicationServices> class ViewHarness {
public:
    ViewHarness() {
        SetGlobalResources(
            std::make_shared<CGlobalResources>(settings(), base::GetResourceDirectory() / "artwork", 0));
        SetApplicationServices(services);
        document = std::make_unique<Document>(DocumentServices{&jobs, &user, &shell, &stubFrame, &box});
        document->SetAutoDelete(false);
    }
    ~ViewHarness() {
        if (frame != nullptr) {
            frame->Destroy();
            Settle();
        }
        document.reset();
        SetApplicationServices(nullptr);
        SetGlobalResources(nullptr);
        base::SetCurrentResourceModule(nullptr);
    }
    ViewHarness(const ViewHarness&) = delete;
    ViewHarness& operator=(const ViewHarness&) = delete;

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
    // The first time: a frame of the size (fitted to the screen, which is smaller in logical pixels at a
    // device scale of 2) with a new view, which `prepare` may set up before it is shown and added to the
    // document.
    void ShowView(int width, int height, const std::function<void(View&)>& prepare = {}) {
        if (frame != nullptr)
            return;
        wxSize screen = wxGetDisplaySize();
        width = std::min(width, screen.GetWidth() - 20);
        height = std::min(height, screen.GetHeight() - 40);
        frame = new wxFrame(nullptr, wxID_ANY, "konfa", wxPoint(0, 0), wxSize(width, height));
        view = new View(frame, shell.settings);
        if (prepare)
            prepare(*view);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(view, 1, wxEXPAND);
        frame->SetSizer(sizer);
        frame->SetClientSize(width, height);
        frame->Show();
        frame->Layout();
        document->AddView(view);
        Settle();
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
    std::shared_ptr<Services> services = std::make_shared<Services>();
    std::unique_ptr<Document> document;
    wxFrame* frame = nullptr;
    View* view = nullptr;

private:
    std::shared_ptr<CKonfaConfig> m_settings;
};

} // namespace ondrix::konfa::testing
