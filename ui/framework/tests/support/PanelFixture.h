// A shown frame filled by a panel view over a generated comparison.
#pragma once

#include "foundation/StringTable.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/tests/support/TestPanelView.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <memory>

namespace ondrix::konfa {

// A shown frame filled by a panel view over a generated comparison, with the recording application
// services installed.
struct PanelViewFixture : ::testing::Test {
    std::shared_ptr<CKonfaConfig> config;
    // Exists from construction on and is kept here as well as installed, so a test can look at
    // what was recorded.
    std::shared_ptr<RecordingApplicationServices> services = std::make_shared<RecordingApplicationServices>();
    // The view is built on a reference to this object, so it has to outlive the frame; TearDown
    // destroys the frame first.
    std::unique_ptr<TestComparison> comparison;
    // Stays null until Make runs, which TearDown checks for tests that never open a window.
    wxFrame* frame = nullptr;
    TestPanelView* view = nullptr;

    void SetUp() override {
        // The language texts first: the settings' default fonts come from them, as at start-up.
        base::SetCurrentResourceModule(base::LoadLanguageStrings(2057));
        config = std::make_shared<CKonfaConfig>();
        SetGlobalResources(
            std::make_shared<CGlobalResources>(config, base::GetResourceDirectory() / "artwork", 0));
        SetApplicationServices(services);
    }
    // The windows go first, while the services and resources they may use are still installed.
    void TearDown() override {
        if (frame != nullptr) {
            frame->Destroy();
            Settle();
        }
        SetApplicationServices(nullptr);
        SetGlobalResources(nullptr);
    }

    // Each round handles the pending events and then waits 5 ms, so the default of six rounds
    // takes at least 30 ms.
    static void Settle(int rounds = 6) {
        for (int i = 0; i < rounds; ++i) {
            wxTheApp->Yield(true);
            wxMilliSleep(5);
        }
    }

    // Takes over the comparison and builds the window on it. Call it once per test: a second call
    // would free the comparison the first view still refers to.
    void Make(std::unique_ptr<TestComparison> made, int width = 900, int height = 600) {
        comparison = std::move(made);
        frame = new wxFrame(nullptr, wxID_ANY, "panels", wxPoint(0, 0), wxSize(width, height));
        view = new TestPanelView(frame, *config, *comparison);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(view, 1, wxEXPAND);
        frame->SetSizer(sizer);
        // The constructor's size includes the frame's decorations; this makes the client area
        // itself the requested size.
        frame->SetClientSize(width, height);
        frame->Show();
        frame->Layout();
        Settle();
        // Laid out again once the window is shown and has its real size, and only then are the
        // extents of the panels updated.
        view->RecalcLayout();
        for (int side = 0; side < 3; ++side)
            view->GetTestPanel(side)->UpdateExtents();
        Settle();
    }
    void MakeGenerated(int64_t lines, int64_t period, bool threeWay, int width = 900, int height = 600) {
        Make(std::make_unique<TestComparison>(lines, period, threeWay), width, height);
    }
    // Valid only after Make, since view is null before it.
    TestTextPanel* Panel(int side) const { return view->GetTestPanel(side); }
};

} // namespace ondrix::konfa
