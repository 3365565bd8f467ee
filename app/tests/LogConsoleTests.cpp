// The log console's lines from many threads, its batches, its text limit and its hidden window.
#include "app/LogConsole.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace ondrix::konfa {
namespace {

// A console window that keeps its text and counts what the log did to it; its later calls go through
// the test's mailbox, after whatever was posted before them.
struct RecordingWindow : ILogConsoleWindow {
    explicit RecordingWindow(IUiMailbox* mailbox = nullptr) : mailbox(mailbox) {}
    IUiMailbox* mailbox;
    std::u16string text;
    std::u16string everything; // all text ever appended, clears or not
    int appends = 0;
    int clears = 0;
    bool shown = false;
    size_t GetTextLength() const override { return text.size(); }
    void ClearText() override {
        text.clear();
        ++clears;
    }
    void AppendText(const std::u16string& more) override {
        text += more;
        everything += more;
        ++appends;
    }
    void ShowWindow() override { shown = true; }
    void CallAfterPaint(std::function<void()> call) override {
        ++laterCalls;
        mailbox->Post(std::move(call));
    }
    int laterCalls = 0;
};

struct Console {
    TestUiMailbox mailbox;
    RecordingWindow* window = nullptr;
    int windowsMade = 0;
    std::shared_ptr<LogThread> log = std::make_shared<LogThread>(&mailbox, [this] {
        auto made = std::make_unique<RecordingWindow>(&mailbox);
        window = made.get();
        ++windowsMade;
        return made;
    });
};

// The text of each line after its time stamp, in the order the window holds them.
std::vector<std::u16string> Texts(const std::u16string& text) {
    std::vector<std::u16string> texts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u'\n', start);
        std::u16string line = text.substr(start, end - start);
        size_t marker = line.find(u"#");
        texts.push_back(marker == std::u16string::npos ? line : line.substr(marker));
        start = end + 1;
    }
    return texts;
}

std::u16string Number(int n) {
    std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

TEST(LogConsole, LinesOfEightThreadsKeepEachThreadsOrder) {
    Console console;
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                console.log->PostLogLine(u"#" + Number(t) + u"." + Number(i));
            ++finished;
        });
    // The UI thread delivers while the threads post.
    int wakeUps = 0;
    while (finished.load() < kThreads)
        wakeUps += console.mailbox.Drain();
    for (auto& thread : threads)
        thread.join();
    wakeUps += console.mailbox.Drain();
    ASSERT_NE(console.window, nullptr);
    std::vector<std::u16string> texts = Texts(console.window->everything);
    ASSERT_EQ(texts.size(), size_t(kThreads * kLines));
    std::map<int, int> next;
    for (const auto& text : texts) {
        size_t dot = text.find(u'.');
        int thread = std::stoi(std::string(text.begin() + 1, text.begin() + dot));
        int index = std::stoi(std::string(text.begin() + dot + 1, text.end()));
        EXPECT_EQ(index, next[thread]) << "thread " << thread;
        next[thread] = index + 1;
    }
    // Each wake-up delivered at most one batch.
    EXPECT_LE(console.window->appends, wakeUps);
    EXPECT_EQ(console.windowsMade, 1);
    EXPECT_TRUE(console.window->shown);
}

TEST(LogConsole, LinesPostedBeforeTheWakeUpRunsArriveAsOneBatchInPostingOrder) {
    Console console;
    console.log->PostLogLine(u"#first");
    console.log->PostLogLine(u"#second");
    console.log->PostLogLine(u"#third");
    EXPECT_EQ(console.mailbox.Pending(), 1u);
    EXPECT_EQ(console.windowsMade, 0);
    console.mailbox.Drain();
    ASSERT_NE(console.window, nullptr);
    EXPECT_EQ(console.window->appends, 1);
    EXPECT_EQ(Texts(console.window->text), (std::vector<std::u16string>{u"#first", u"#second", u"#third"}));
}

TEST(LogConsole, ALineKeepsNoPasswordOfALocation) {
    Console console;
    console.log->PostLogLine(u"#svn+ssh://bob:pa55@host/repo/a.c and ftp://alice:secret@127.0.0.1/f failed");
    console.mailbox.Drain();
    ASSERT_NE(console.window, nullptr);
    EXPECT_EQ(
        Texts(console.window->text),
        (std::vector<std::u16string>{u"#svn+ssh://bob@host/repo/a.c and ftp://alice@127.0.0.1/f failed"}));
}

TEST(LogConsole, PastTheTextLimitTheNextBatchStartsAFreshText) {
    Console console;
    const std::u16string filler(1000, u'x');
    // Lines until the text has grown past the limit; each batch is one line.
    while (console.window == nullptr || console.window->text.size() <= LogThread::kTextLimit) {
        console.log->PostLogLine(u"#" + filler);
        console.mailbox.Drain();
    }
    EXPECT_EQ(console.window->clears, 0);
    const size_t before = console.window->text.size();
    EXPECT_GT(before, LogThread::kTextLimit);
    console.log->PostLogLine(u"#fresh");
    console.mailbox.Drain();
    EXPECT_EQ(console.window->clears, 1);
    EXPECT_EQ(Texts(console.window->text), (std::vector<std::u16string>{u"#fresh"}));
    // At the limit itself nothing is cleared: only more than it.
    Console exact;
    exact.log->PostLogLine(u"#a");
    exact.mailbox.Drain();
    exact.window->text.assign(LogThread::kTextLimit, u'y');
    exact.log->PostLogLine(u"#b");
    exact.mailbox.Drain();
    EXPECT_EQ(exact.window->clears, 0);
}

TEST(LogConsole, ABatchLongerThanTheLimitIsShownWhole) {
    Console console;
    const std::u16string filler(3000, u'z');
    for (int i = 0; i < 6; ++i)
        console.log->PostLogLine(u"#" + Number(i) + filler);
    console.mailbox.Drain();
    EXPECT_EQ(Texts(console.window->text).size(), 6u);
    EXPECT_GT(console.window->text.size(), LogThread::kTextLimit);
    // It went in over several slices, none of which started the text afresh.
    EXPECT_GT(console.window->appends, 1);
    EXPECT_EQ(console.window->clears, 0);
}

TEST(LogConsole, ALongBatchGoesInSlicesOfWholeLinesWithTheToolkitsTurnBetween) {
    Console console;
    constexpr int kLines = 2000;
    for (int i = 0; i < kLines; ++i)
        console.log->PostLogLine(u"#" + Number(i));
    // The wake-up appends one slice and leaves the rest for after a paint.
    ASSERT_TRUE(console.mailbox.RunOne());
    ASSERT_NE(console.window, nullptr);
    EXPECT_EQ(console.window->appends, 1);
    EXPECT_TRUE(console.window->shown);
    EXPECT_LE(console.window->text.size(), LogThread::kSliceCharacters);
    EXPECT_EQ(console.window->text.back(), u'\n');
    EXPECT_EQ(console.mailbox.Pending(), 1u);
    // Every slice waits for the toolkit; the first slices of a later batch wait for this one to be in.
    console.log->PostLogLine(u"#late");
    console.mailbox.Drain();
    std::vector<std::u16string> texts = Texts(console.window->everything);
    ASSERT_EQ(texts.size(), size_t(kLines + 1));
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ(texts[i], u"#" + Number(i));
    EXPECT_EQ(texts.back(), u"#late");
    EXPECT_EQ(console.window->laterCalls, console.window->appends - 1);
    // The limit is looked at when a batch starts: the long batch went in whole and the late line, a
    // batch of its own, started the text afresh.
    EXPECT_EQ(console.window->clears, 1);
    EXPECT_EQ(Texts(console.window->text), (std::vector<std::u16string>{u"#late"}));
}

TEST(LogConsole, ALineLongerThanASliceIsAppendedWhole) {
    Console console;
    const std::u16string longLine(LogThread::kSliceCharacters * 2, u'w');
    console.log->PostLogLine(u"#short");
    console.log->PostLogLine(u"#" + longLine);
    console.log->PostLogLine(u"#after");
    console.mailbox.Drain();
    EXPECT_EQ(Texts(console.window->text),
              (std::vector<std::u16string>{u"#short", u"#" + longLine, u"#after"}));
    EXPECT_EQ(console.window->appends, 3);
}

TEST(LogConsole, QuitDuringABatchAppendsNoMoreOfIt) {
    // The window goes with Quit: what it was given is kept outside it.
    struct OutlivedWindow : RecordingWindow {
        OutlivedWindow(IUiMailbox* mailbox, std::u16string& all) : RecordingWindow(mailbox), all(all) {}
        void AppendText(const std::u16string& more) override {
            RecordingWindow::AppendText(more);
            all += more;
        }
        std::u16string& all;
    };
    TestUiMailbox mailbox;
    std::u16string all;
    auto log = std::make_shared<LogThread>(&mailbox,
                                           [&] { return std::make_unique<OutlivedWindow>(&mailbox, all); });
    for (int i = 0; i < 2000; ++i)
        log->PostLogLine(u"#" + Number(i));
    ASSERT_TRUE(mailbox.RunOne());
    const size_t firstSlice = Texts(all).size();
    ASSERT_GT(firstSlice, 0u);
    ASSERT_LT(firstSlice, 2000u);
    ASSERT_EQ(mailbox.Pending(), 1u);
    log->Quit();
    mailbox.Drain();
    EXPECT_EQ(log->GetWindow(), nullptr);
    EXPECT_EQ(Texts(all).size(), firstSlice);
}

TEST(LogConsole, EveryBatchShowsTheWindowAgainWithAllLinesSoFar) {
    Console console;
    console.log->PostLogLine(u"#one");
    console.mailbox.Drain();
    ASSERT_TRUE(console.window->shown);
    console.window->shown = false; // the user closed it
    console.log->PostLogLine(u"#two");
    console.mailbox.Drain();
    EXPECT_TRUE(console.window->shown);
    EXPECT_EQ(Texts(console.window->text), (std::vector<std::u16string>{u"#one", u"#two"}));
    EXPECT_EQ(console.windowsMade, 1);
}

TEST(LogConsole, ALineCarriesTheLocalDateAndTimeBeforeItsText) {
    Console console;
    console.log->PostLogLine(u"#stamped");
    console.mailbox.Drain();
    const std::u16string& text = console.window->text;
    size_t marker = text.find(u" #stamped\n");
    ASSERT_NE(marker, std::u16string::npos);
    EXPECT_GT(marker, 8u); // a date and a time came first
    EXPECT_EQ(text.back(), u'\n');
    EXPECT_EQ(LogThread::FormatLogLine(u"12/03/2024 09:15:33", u"text"), u"12/03/2024 09:15:33 text\n");
}

TEST(LogConsole, LinesAfterQuitStayPendingAndAreNeverShown) {
    Console console;
    console.log->PostLogLine(u"#before");
    console.mailbox.Drain();
    console.log->Quit();
    EXPECT_EQ(console.log->GetWindow(), nullptr);
    console.log->PostLogLine(u"#after");
    EXPECT_EQ(console.mailbox.Drain(), 0);
    EXPECT_EQ(console.log->PendingCount(), 1u);
    EXPECT_EQ(console.windowsMade, 1);
}

TEST(LogConsole, AWakeUpThatOutlivesTheLogDoesNothing) {
    TestUiMailbox mailbox;
    int made = 0;
    {
        auto log = std::make_shared<LogThread>(&mailbox, [&made] {
            ++made;
            return std::make_unique<RecordingWindow>();
        });
        log->PostLogLine(u"#orphan");
    }
    EXPECT_EQ(mailbox.Drain(), 1);
    EXPECT_EQ(made, 0);
}

TEST(LogConsole, TheApplicationLogTakesLinesOnlyWhileItIsSet) {
    Console console;
    PostApplicationLogLine(u"#lost");
    SetApplicationLog(console.log);
    PostApplicationLogLine(u"#kept");
    SetApplicationLog(nullptr);
    PostApplicationLogLine(u"#lost too");
    console.mailbox.Drain();
    ASSERT_NE(console.window, nullptr);
    EXPECT_EQ(Texts(console.window->text), (std::vector<std::u16string>{u"#kept"}));
}

} // namespace
} // namespace ondrix::konfa
