// The notification bar: its queue, fade, size, check box and clicks.
#include "ui/mainframe/WhimperWindow.h"

#include "ui/framework/DisplayMetrics.h"
#include "ui/mainframe/tests/support/DialogDriver.h"

#include <wx/app.h>
#include <wx/time.h>
#include <wx/utils.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

// Writes down what the bar tells it, and can refuse its notice.
struct RecordingContext : CWhimperContext {
    std::vector<std::string>* log;
    std::string name;
    bool wanted = true;
    RecordingContext(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
    void OnDismissed(bool suppress) override {
        log->push_back(name + (suppress ? " dismissed+" : " dismissed"));
    }
    void OnClicked() override { log->push_back(name + " clicked"); }
    bool IsWanted() override { return wanted; }
};

WhimperNotification Notice(const std::u16string& key, std::shared_ptr<CWhimperContext> context = nullptr,
                           bool offerSuppress = false) {
    WhimperNotification notice;
    notice.title = u"Title " + key;
    notice.text = u"Text of " + key;
    notice.key = key;
    notice.imageIndex = 0;
    notice.context = std::move(context);
    notice.offerSuppress = offerSuppress;
    return notice;
}

TEST(WhimperFade, FadesInHoldsFadesOutAndEnds) {
    struct Case {
        double seconds;
        std::optional<int> alpha;
        bool dismiss;
    };
    const Case cases[] = {{0, 0, false},
                          {0.25, 112, false},
                          {0.5, 225, false},
                          {0.6, std::nullopt, false},
                          {20.4, std::nullopt, false},
                          {20.5, 225, false},
                          {20.75, 112, false},
                          {21, 0, false},
                          {21.01, std::nullopt, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        WhimperFadeStep step = WhimperFadeAt(c.seconds);
        EXPECT_EQ(step.alpha, c.alpha);
        EXPECT_EQ(step.dismiss, c.dismiss);
    }
}

TEST(WhimperFade, SizeKeepsRoomForThePictureAndTheBox) {
    struct Case {
        WhimperMeasures measures;
        bool box;
        WhimperSize size;
    };
    const Case cases[] = {
        {{50, 20, 80, 15, 14}, false, {216, 128}},    // short texts: at least the picture's height
        {{50, 20, 80, 15, 14}, true, {216, 150}},     // c + 136 with the box
        {{250, 40, 256, 120, 14}, false, {392, 206}}, // a long text makes it taller
        {{250, 40, 256, 120, 14}, true, {392, 234}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WhimperWindowSize(c.measures, c.box), c.size);
}

TEST(WhimperAddress, OnlyHttpsAndFileAddressesOpen) {
    EXPECT_TRUE(IsOpenableNoticeAddress(u"https://konfa.example/4989"));
    EXPECT_TRUE(IsOpenableNoticeAddress(u"HTTPS://konfa.example/"));
    EXPECT_TRUE(IsOpenableNoticeAddress(u"file:///usr/share/doc/konfa/index.html"));
    EXPECT_FALSE(IsOpenableNoticeAddress(u"http://konfa.example/"));
    EXPECT_FALSE(IsOpenableNoticeAddress(u"javascript:alert(1)"));
    EXPECT_FALSE(IsOpenableNoticeAddress(u"; rm -rf ~"));
}

// Lets the toolkit handle input until the condition holds, within a generous limit for a loaded machine.
bool WaitUntil(const std::function<bool()>& condition) {
    const wxLongLong limit = wxGetLocalTimeMillis() + 60000;
    while (!condition()) {
        if (wxGetLocalTimeMillis() > limit)
            return false;
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
    return true;
}

struct WhimperWindowTest : ::testing::Test {
    std::vector<std::string> log;
    CWhimperWindow* bar = nullptr;

    void SetUp() override {
        bar = new CWhimperWindow([] { return nullptr; });
    }
    void TearDown() override {
        bar->Destroy();
        Settle();
    }
    std::shared_ptr<RecordingContext> Context(const std::string& name) {
        return std::make_shared<RecordingContext>(&log, name);
    }
    std::vector<std::u16string> Keys() const {
        std::vector<std::u16string> keys;
        for (const WhimperNotification& notice : bar->Queue())
            keys.push_back(notice.key);
        return keys;
    }
    // Lets the timer run the shown notice to its end, tick by tick.
    int TicksToEnd() {
        int ticks = 0;
        while (bar->IsShowing() && bar->Queue().size() == queuedAtStart && ticks < 2000) {
            bar->AdvanceFade();
            ++ticks;
        }
        return ticks;
    }
    size_t queuedAtStart = 0;
};

TEST_F(WhimperWindowTest, ShowsNoticesInOrderAndDropsDuplicatesAndUnwantedOnes) {
    auto unwanted = Context("d");
    unwanted->wanted = false;
    bar->Notify(Notice(u"a", Context("a")));
    bar->Notify(Notice(u"b", Context("b")));
    bar->Notify(Notice(u"a", Context("a2"))); // the shown notice's key
    bar->Notify(Notice(u"c", Context("c")));
    bar->Notify(Notice(u"b", Context("b2"))); // a queued notice's key
    bar->Notify(Notice(u"d", unwanted));
    EXPECT_EQ(Keys(), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    EXPECT_TRUE(bar->IsShowing());
    EXPECT_TRUE(bar->IsShown());
    Settle();

    for (const char* expected : {"a dismissed", "b dismissed", "c dismissed"}) {
        queuedAtStart = bar->Queue().size();
        // The toolkit's own timer may have run the first notice some ticks while the test waited.
        const double before = bar->Elapsed() / kWhimperTickSeconds;
        const int ticks = TicksToEnd();
        // About 21 seconds of 33 ms ticks.
        EXPECT_NEAR(ticks + before, 21.0 / kWhimperTickSeconds, 2);
        EXPECT_EQ(log.back(), expected);
    }
    EXPECT_FALSE(bar->IsShowing());
    EXPECT_FALSE(bar->IsShown());
    EXPECT_EQ(log.size(), 3u);
    // Once gone, the same key may come again.
    bar->Notify(Notice(u"a", Context("a3")));
    EXPECT_EQ(Keys(), (std::vector<std::u16string>{u"a"}));
}

TEST_F(WhimperWindowTest, TheBoxTellsTheContextAndStartsUncheckedForTheNextNotice) {
    bar->Notify(Notice(u"a", Context("a"), true));
    bar->Notify(Notice(u"b", Context("b"), true));
    bar->Notify(Notice(u"c", Context("c"), false));
    Settle();
    ASSERT_TRUE(bar->SuppressButton()->IsShown());
    // The box sits in the text column at the bottom, one line high.
    const wxRect box = bar->SuppressButton()->GetRect();
    const wxSize size = bar->GetClientSize();
    EXPECT_EQ(box.x, 120);
    EXPECT_EQ(box.width, size.x - 132);
    EXPECT_EQ(box.GetBottom() + 1, size.y - 14);
    EXPECT_LT(box.height, 40);
    // A real click on the box is the program test's (app/tests/update_check_test.py).
    bar->SuppressButton()->Toggle();
    EXPECT_TRUE(bar->IsShowing()); // a click on the box is not a click on the notice
    bar->Dismiss();
    EXPECT_EQ(log.back(), "a dismissed+");
    EXPECT_FALSE(bar->SuppressButton()->IsChecked());
    EXPECT_TRUE(bar->SuppressButton()->IsShown());
    bar->Dismiss();
    EXPECT_EQ(log.back(), "b dismissed");
    // Without the box, even a checked one left over says no.
    bar->SuppressButton()->SetChecked(true);
    EXPECT_FALSE(bar->SuppressButton()->IsShown());
    bar->Dismiss();
    EXPECT_EQ(log.back(), "c dismissed");
}

TEST_F(WhimperWindowTest, AClickDismissesAndActsOnlyWithAContext) {
    bar->Notify(Notice(u"plain"));
    bar->Notify(Notice(u"a", Context("a")));
    Settle();
    ClickWindow(bar);
    Settle();
    EXPECT_EQ(Keys(), (std::vector<std::u16string>{u"plain", u"a"})); // no context: the click does nothing
    bar->Dismiss();
    Settle();
    ClickWindow(bar);
    ASSERT_TRUE(WaitUntil([this] { return !log.empty() && log.back() == "a clicked"; }));
    EXPECT_EQ(log, (std::vector<std::string>{"a dismissed", "a clicked"}));
    EXPECT_FALSE(bar->IsShowing());
}

TEST_F(WhimperWindowTest, SitsAtTheBottomRightOfTheWorkAreaAndWrapsLongTexts) {
    WhimperNotification shortNotice = Notice(u"short");
    WhimperNotification longNotice = Notice(u"long");
    longNotice.text = u"";
    for (int i = 0; i < 40; ++i)
        longNotice.text += u"word ";
    bar->Notify(shortNotice);
    const wxRect shortRect = bar->GetRect();
    bar->Dismiss();
    bar->Notify(longNotice);
    const wxRect longRect = bar->GetRect();
    const Rect area = GetMonitorWorkArea(Rect{});
    EXPECT_EQ(longRect.GetRight() + 1, area.right - 32);
    EXPECT_EQ(longRect.GetBottom() + 1, area.bottom - 32);
    EXPECT_GE(shortRect.height, 128);
    EXPECT_GT(longRect.height, shortRect.height);
    EXPECT_LE(longRect.width, ScaleSize(256) + 136);
}

} // namespace
