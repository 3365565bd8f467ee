// The log console's real frame, fed from other threads through the program's mailbox.
#include "app/KonfaApp.h"
#include "app/LogConsole.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <chrono>
#include <functional>
#include <thread>

namespace ondrix::konfa {
namespace {

// Runs the event loop until the condition holds; the limit only keeps a broken build from hanging.
bool PumpUntil(const std::function<bool()>& condition) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        wxTheApp->ProcessPendingEvents();
        wxEventLoopBase::GetActive() ? wxEventLoopBase::GetActive()->YieldFor(wxEVT_CATEGORY_ALL)
                                     : wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

wxFrame* FindConsole() {
    for (wxWindow* window : wxTopLevelWindows)
        if (window->GetLabel() == "Ondrix Konfa Console")
            return dynamic_cast<wxFrame*>(window);
    return nullptr;
}

wxTextCtrl* ConsoleText(wxFrame* frame) {
    for (wxWindow* child : frame->GetChildren())
        if (auto* text = dynamic_cast<wxTextCtrl*>(child))
            return text;
    return nullptr;
}

TEST(LogConsoleWindow, ShownByTheFirstLineHiddenByItsCloseBoxAndShownAgainByTheNext) {
    WxUiMailbox mailbox;
    auto log = std::make_shared<LogThread>(&mailbox, [] { return CreateLogConsoleWindow(); });
    std::thread([&] { log->PostLogLine(u"first line from a worker"); }).join();
    ASSERT_TRUE(PumpUntil([] { return FindConsole() != nullptr && FindConsole()->IsShown(); }));
    wxFrame* frame = FindConsole();
    EXPECT_EQ(frame->GetPosition(), wxPoint(32, 32));
    EXPECT_EQ(frame->GetSize(), wxSize(640, 320));
    wxTextCtrl* text = ConsoleText(frame);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->IsMultiLine());
    EXPECT_TRUE(text->GetFont().IsFixedWidth());
    EXPECT_NE(text->GetValue().Find("first line from a worker"), wxNOT_FOUND);
    // The text fills the frame's client area.
    EXPECT_EQ(text->GetSize(), frame->GetClientSize());

    // The close box hides the frame; the window stays.
    frame->Close();
    ASSERT_TRUE(PumpUntil([&] { return !frame->IsShown(); }));
    EXPECT_EQ(FindConsole(), frame);

    std::thread([&] { log->PostLogLine(u"second line"); }).join();
    ASSERT_TRUE(PumpUntil([&] { return frame->IsShown(); }));
    wxString all = text->GetValue();
    EXPECT_NE(all.Find("first line from a worker"), wxNOT_FOUND);
    EXPECT_NE(all.Find("second line"), wxNOT_FOUND);
    EXPECT_LT(all.Find("first line"), all.Find("second line"));

    // At shut-down the window goes.
    log->Quit();
    ASSERT_TRUE(PumpUntil([] { return FindConsole() == nullptr; }));
}

} // namespace
} // namespace ondrix::konfa
