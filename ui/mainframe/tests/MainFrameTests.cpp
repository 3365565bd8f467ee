#include "ui/mainframe/MainFrame.h"

#include "settings/KonfaConfig.h"
#include "ui/mainframe/tests/support/DialogDriver.h"

#include <wx/dnd.h>

#include <gtest/gtest.h>

#include <optional>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

struct MainFrameFixture : ::testing::Test {
    CKonfaConfig config;
    CMainFrame* frame = nullptr;

    void SetUp() override {
        frame = new CMainFrame(config, nullptr);
        frame->Show();
        Settle();
    }
    void TearDown() override {
        frame->Destroy();
        Settle();
    }

    // The drop arrives as a call posted to the frame, as the desktop's drop does; the answer is whether the
    // frame took the files.
    bool PostedDrop(const std::vector<std::string>& names) {
        auto* target = dynamic_cast<wxFileDropTarget*>(frame->GetDropTarget());
        EXPECT_NE(target, nullptr) << "the frame takes dropped files";
        if (target == nullptr)
            return false;
        wxArrayString list;
        for (const auto& name : names)
            list.Add(wxString::FromUTF8(name));
        std::optional<bool> taken;
        frame->CallAfter([&] { taken = target->OnDropFiles(40, 60, list); });
        for (int i = 0; i < 50 && !taken; ++i)
            Settle(1);
        EXPECT_TRUE(taken.has_value()) << "the posted drop ran";
        return taken.value_or(false);
    }
};

TEST_F(MainFrameFixture, DroppedFilesReachTheFrameWithEveryCharacterAndInOrder) {
    std::vector<std::vector<std::u16string>> drops;
    frame->onDropPaths = [&](const std::vector<std::u16string>& paths) { drops.push_back(paths); };
    const std::vector<std::string> names = {"/tmp/with space/a.txt",
                                            "/tmp/\xc3\xa9t\xc3\xa9 \xe2\x82\xac.txt", "/tmp/-dash",
                                            "/tmp/\xf0\x9f\x98\x80\"quote'.txt"};
    EXPECT_TRUE(PostedDrop(names));
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0],
              (std::vector<std::u16string>{u"/tmp/with space/a.txt", u"/tmp/\u00e9t\u00e9 \u20ac.txt",
                                           u"/tmp/-dash", u"/tmp/\U0001F600\"quote'.txt"}));

    EXPECT_TRUE(PostedDrop({"/tmp/one"}));
    ASSERT_EQ(drops.size(), 2u);
    EXPECT_EQ(drops[1], (std::vector<std::u16string>{u"/tmp/one"}));
}

TEST_F(MainFrameFixture, AnEmptyDropOrAFrameWithoutAHandlerTakesNothing) {
    int calls = 0;
    frame->onDropPaths = [&](const std::vector<std::u16string>&) { ++calls; };
    EXPECT_FALSE(PostedDrop({}));
    EXPECT_EQ(calls, 0);
    frame->onDropPaths = nullptr;
    EXPECT_FALSE(PostedDrop({"/tmp/a.txt", "/tmp/b.txt"}));
}

} // namespace
