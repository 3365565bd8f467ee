// The update check: its document reader, and its transfers and thread against an https server on loopback
// with a certificate made for the test.
#include "app/UpdateCheck.h"

#include "foundation/StringTable.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "tests/support/ScriptServer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace ondrix::konfa {
namespace {

TEST(UpdateCheck, TokensAreSplitAtLineFeedsBlanksAndCommasKeepingCarriageReturns) {
    EXPECT_EQ(SplitUpdateCheckTokens("4989\nhttps://a/b\n2024-03-14\n"),
              (std::vector<std::string>{"4989", "https://a/b", "2024-03-14"}));
    EXPECT_EQ(SplitUpdateCheckTokens(",,4989, \n https://a/b,,2024-03-14"),
              (std::vector<std::string>{"4989", "https://a/b", "2024-03-14"}));
    EXPECT_EQ(SplitUpdateCheckTokens("4989\r\nx\r\n"), (std::vector<std::string>{"4989\r", "x\r"}));
    EXPECT_TRUE(SplitUpdateCheckTokens(" ,\n").empty());
}

TEST(UpdateCheck, OnlyANewerBuildWithAnHttpsPageIsAnOffer) {
    struct Case {
        const char* document;
        uint32_t build; // 0: no offer
    } cases[] = {
        {"4989\nhttps://konfa.example/4989\n2024-03-14", 4989},
        {"4989,https://konfa.example/4989,2024-03-14", 4989},
        {"4989 https://konfa.example/4989 x", 4989},    // the date is only required to be there
        {"4989abc https://konfa.example/4989 x", 4989}, // leading digits, as the number is read
        {"4988\nhttps://konfa.example/4988\n2024-03-14", 0},
        {"1\nhttps://konfa.example/1\n2024-03-14", 0},
        {"4989\nhttps://konfa.example/4989", 0}, // two tokens
        {"4989\nhttp://konfa.example/4989\n2024-03-14", 0},
        {"4989\nHTTPS://konfa.example/4989\n2024-03-14", 0},
        {"4989\nftp://konfa.example/4989\n2024-03-14", 0},
        {"4989\njavascript:alert(1)\n2024-03-14", 0},
        {"build\nhttps://konfa.example\n2024-03-14", 0},
        {"-4989\nhttps://konfa.example\n2024-03-14", 0},
        {"4294967295\nhttps://konfa.example\n2024-03-14", 4294967295u},
        {"4294967296\nhttps://konfa.example\n2024-03-14", 0}, // overflows
        {"99999999999999999999999\nhttps://konfa.example\n2024-03-14", 0},
    };
    for (const auto& c : cases) {
        auto offer = ReadUpdateDocument(c.document, 4988);
        EXPECT_EQ(offer ? offer->build : 0u, c.build) << c.document;
    }
    auto offer = ReadUpdateDocument("5000\nhttps://konfa.example/\xE9t\xE9\n2024-03-14", 4988);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->page, u"https://konfa.example/\u00E9t\u00E9");
    // A document longer than the limit is not read at all.
    std::string big = "5000\nhttps://konfa.example/\n2024-03-14\n" + std::string(kUpdateDocumentLimit, ' ');
    EXPECT_FALSE(ReadUpdateDocument(big, 4988));
}

// The https server of update_server.py, and the paths it was asked for.
struct UpdateServer : ::konfa::testing::ScriptServer {
    UpdateServer() : ScriptServer(KONFA_UPDATE_SERVER) {}
    UpdateFetchOptions Options(const std::string& path) const {
        UpdateFetchOptions options;
        options.address = HttpsAddress(path);
        options.certificateAuthorities = Certificate();
        return options;
    }
};

TEST(UpdateCheck, FetchesOverHttpsWithTheTrustedCertificateOnlyAndOnlyWhole2xxAnswers) {
    UpdateServer server;
    std::atomic<bool> stop{false};
    auto newer = FetchUpdateDocument(server.Options("/newer"), stop);
    ASSERT_TRUE(newer);
    auto offer = ReadUpdateDocument(*newer, kOwnBuildNumber);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->build, 4989u);
    EXPECT_EQ(offer->page, u"https://konfa.example/builds/4989");
    // Redirects are followed over https only.
    EXPECT_TRUE(FetchUpdateDocument(server.Options("/to-https"), stop));
    EXPECT_FALSE(FetchUpdateDocument(server.Options("/to-http"), stop));
    EXPECT_FALSE(FetchUpdateDocument(server.Options("/error"), stop));
    EXPECT_FALSE(FetchUpdateDocument(server.Options("/big"), stop));
    EXPECT_FALSE(FetchUpdateDocument(server.Options("/missing"), stop));
    // Without the test's certificate the server is not trusted; an http: address is never asked.
    UpdateFetchOptions untrusted = server.Options("/newer");
    untrusted.certificateAuthorities = "/dev/null";
    EXPECT_FALSE(FetchUpdateDocument(untrusted, stop));
    UpdateFetchOptions plain = server.Options("/newer");
    plain.address.replace(0, 5, "http");
    EXPECT_FALSE(FetchUpdateDocument(plain, stop));
}

// Runs one check of the thread against the path; the offers it made.
std::vector<UpdateOffer> CheckOnce(UpdateServer& server, const std::string& path, int frequency = 3) {
    std::mutex mutex;
    std::vector<UpdateOffer> offers;
    CUpdateCheckThread::Delegate delegate;
    delegate.frequency = [frequency] { return frequency; };
    delegate.fetchOptions = [&server, path] { return server.Options(path); };
    delegate.onOffer = [&](const UpdateOffer& offer) {
        std::lock_guard lock(mutex);
        offers.push_back(offer);
    };
    CUpdateCheckThread thread(std::move(delegate));
    EXPECT_TRUE(thread.Start());
    thread.RequestCheck();
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (thread.CompletedChecks() == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(thread.CompletedChecks(), 1);
    EXPECT_TRUE(thread.Stop(std::chrono::seconds(10)));
    std::lock_guard lock(mutex);
    return offers;
}

TEST(UpdateCheck, TheThreadOffersOnlyANewerBuildFromAGoodDocument) {
    UpdateServer server;
    auto offers = CheckOnce(server, "/newer");
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].build, 4989u);
    EXPECT_EQ(CheckOnce(server, "/commas").size(), 1u);
    for (const char* path : {"/older", "/http-page", "/two-tokens", "/big", "/error", "/to-http"})
        EXPECT_TRUE(CheckOnce(server, path).empty()) << path;
}

TEST(UpdateCheck, WithTheFrequencyZeroNoRequestIsMade) {
    UpdateServer server;
    EXPECT_TRUE(CheckOnce(server, "/off", 0).empty());
    // The next request reaches the server; the one before it never did.
    EXPECT_TRUE(CheckOnce(server, "/marker").empty());
    server.WaitForLine([](const std::string& line) { return line == "/marker"; });
    EXPECT_EQ(server.WaitForLine([](const std::string& line) { return line == "/off" || line == "/marker"; }),
              "/marker");
}

TEST(UpdateCheck, StoppingAbortsACheckThatTheServerStalls) {
    UpdateServer server;
    std::atomic<int> offers{0};
    CUpdateCheckThread::Delegate delegate;
    delegate.frequency = [] { return 3; };
    delegate.fetchOptions = [&server] { return server.Options("/stall"); };
    delegate.onOffer = [&](const UpdateOffer&) { ++offers; };
    CUpdateCheckThread thread(std::move(delegate));
    ASSERT_TRUE(thread.Start());
    thread.RequestCheck();
    ASSERT_EQ(server.WaitForLine([](const std::string& line) { return line == "/stall"; }), "/stall");
    // The bound is what shut-down allows; the transfer's own low-speed time-out is far longer.
    EXPECT_TRUE(thread.Stop(std::chrono::seconds(3)));
    EXPECT_EQ(offers.load(), 0);
}

TEST(UpdateCheck, TheNoticeNamesTheBuildAndItsBoxDecidesWhetherLaterNoticesAreWanted) {
    base::SetCurrentResourceModule(base::LoadLanguageStrings(2057));
    auto config = std::make_shared<CKonfaConfig>();
    WhimperNotification notice = MakeUpdateNotification({4989, u"https://konfa.example/4989"}, config);
    EXPECT_EQ(notice.key, u"updatecheck");
    EXPECT_TRUE(notice.offerSuppress);
    EXPECT_FALSE(notice.title.empty());
    EXPECT_NE(notice.text.find(u"4989"), std::u16string::npos);
    ASSERT_TRUE(notice.context);
    EXPECT_TRUE(notice.context->IsWanted());
    notice.context->OnDismissed(true);
    EXPECT_EQ(config->longs[longsetting::kUpdatesAvailableTrayIconEnabled], 0);
    EXPECT_FALSE(MakeUpdateNotification({4990, u"https://konfa.example/"}, config).context->IsWanted());
    notice.context->OnDismissed(false);
    EXPECT_EQ(config->longs[longsetting::kUpdatesAvailableTrayIconEnabled], 1);
    base::SetCurrentResourceModule(nullptr);
}

} // namespace
} // namespace ondrix::konfa
