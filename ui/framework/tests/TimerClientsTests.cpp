// The 50 ms poll's clients and the idle handlers: the timer runs exactly while a client is registered.
#include "ui/framework/TimerClients.h"

#include <wx/app.h>
#include <wx/timer.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace ondrix::konfa;

namespace {

// A client that finishes after a number of polls (never when negative) and may act while it is polled.
struct CountingClient : IdleHandler {
    int polls = 0;
    int finishAfter = -1;
    int idles = 0;
    bool wantsIdle = false;
    std::function<void()> duringPoll;
    bool OnTimer() override {
        ++polls;
        if (duringPoll)
            duringPoll();
        return finishAfter >= 0 && polls >= finishAfter;
    }
    bool OnIdle() override {
        ++idles;
        return wantsIdle;
    }
};

// The set drives a real wx timer, as the application's does; the calls it made are recorded too.
struct TimerClientsFixture : ::testing::Test {
    wxTimer timer;
    std::vector<bool> calls;
    TimerClients clients{[this](bool run) {
        calls.push_back(run);
        if (run)
            timer.Start(50);
        else
            timer.Stop();
    }};
    void TearDown() override { timer.Stop(); }
};

TEST_F(TimerClientsFixture, TheTimerRunsFromTheFirstClientToTheLastOneLeaving) {
    CountingClient a, b;
    EXPECT_FALSE(timer.IsRunning());
    clients.Add(&a);
    EXPECT_TRUE(timer.IsRunning());
    clients.Add(&b);
    clients.Add(&a); // a second registration is the same one
    EXPECT_EQ(clients.size(), 2u);
    EXPECT_EQ(calls, (std::vector<bool>{true})) << "the timer is started once";
    clients.Remove(&a);
    EXPECT_TRUE(timer.IsRunning()) << "a client is left";
    CountingClient stranger;
    clients.Remove(&stranger);
    EXPECT_TRUE(timer.IsRunning()) << "removing a client that is not registered changes nothing";
    clients.Remove(&b);
    EXPECT_FALSE(timer.IsRunning());
    clients.Remove(&b);
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
    // A new client makes a new timer.
    clients.Add(&b);
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_EQ(calls, (std::vector<bool>{true, false, true}));
    clients.Stop();
    EXPECT_FALSE(timer.IsRunning());
}

TEST_F(TimerClientsFixture, AClientThatFinishesLeavesAndTheLastOneStopsTheTimer) {
    CountingClient once, twice, always;
    once.finishAfter = 1;
    twice.finishAfter = 2;
    clients.Add(&once);
    clients.Add(&twice);
    clients.Add(&always);
    clients.Tick();
    EXPECT_FALSE(clients.Contains(&once)) << "finished after its first poll";
    EXPECT_TRUE(clients.Contains(&twice));
    clients.Tick();
    clients.Tick();
    EXPECT_EQ(once.polls, 1);
    EXPECT_EQ(twice.polls, 2);
    EXPECT_EQ(always.polls, 3);
    EXPECT_TRUE(timer.IsRunning());
    always.finishAfter = 0;
    clients.Tick();
    EXPECT_EQ(clients.size(), 0u);
    EXPECT_FALSE(timer.IsRunning()) << "the only client finished";
}

TEST_F(TimerClientsFixture, AClientMayRemoveAnotherOrItselfWhileItIsPolled) {
    CountingClient first, second;
    // The set orders by address: whichever is polled first removes the other, which is then not polled.
    CountingClient* early = &first < &second ? &first : &second;
    CountingClient* late = early == &first ? &second : &first;
    early->duringPoll = [&] { clients.Remove(late); };
    clients.Add(&first);
    clients.Add(&second);
    clients.Tick();
    EXPECT_EQ(early->polls, 1);
    EXPECT_EQ(late->polls, 0);
    early->duringPoll = [&] { clients.Remove(early); };
    clients.Tick();
    EXPECT_EQ(clients.size(), 0u);
    EXPECT_FALSE(timer.IsRunning());
}

TEST_F(TimerClientsFixture, TheRealTimerPollsItsClientsUntilTheyFinish) {
    CountingClient client;
    client.finishAfter = 3;
    timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { clients.Tick(); });
    clients.Add(&client);
    for (int i = 0; i < 2000 && timer.IsRunning(); ++i) {
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
    EXPECT_EQ(client.polls, 3);
    EXPECT_FALSE(timer.IsRunning());
}

TEST(IdleHandlersTests, IdleHandlersArePolledApartFromTimerClients) {
    IdleHandlers handlers;
    CountingClient quiet, busy;
    busy.wantsIdle = true;
    handlers.Add(&quiet);
    EXPECT_FALSE(handlers.OnIdle());
    handlers.Add(&busy);
    EXPECT_TRUE(handlers.OnIdle()) << "one handler wants more idle time";
    handlers.Remove(&busy);
    EXPECT_FALSE(handlers.OnIdle());
    EXPECT_EQ(quiet.idles, 3);
    EXPECT_EQ(busy.idles, 1);
    EXPECT_EQ(quiet.polls + busy.polls, 0) << "idle passes are not timer polls";
}

} // namespace
