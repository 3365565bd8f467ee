// The plug-in host services of the program over a real job controller and a test mailbox: a worker
// thread finds its own job (status text, cancellation) and no other thread does; notices reach the status
// bar on the UI thread, also when a worker sends them, unless their context no longer wants them; after
// Detach nothing reaches the windows.

#include "app/PluginHostServices.h"

#include "documents/JobController.h"
#include "documents/UiMailbox.h"
#include "platform/Utf.h"
#include "vfs/FileSystemHost.h"
#include "vfs/SavedPasswords.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace ondrix::konfa {
namespace {

class NoticeContext : public CWhimperContext {
public:
    explicit NoticeContext(bool wanted) : m_wanted(wanted) {}
    bool IsWanted() override { return m_wanted; }

private:
    bool m_wanted;
};

class PluginHostServicesTest : public ::testing::Test {
protected:
    PluginHostServicesTest()
        : jobs(&mailbox), services(std::make_shared<ApplicationHostServices>(
                              &jobs, &mailbox,
                              ApplicationHostServices::Windows{
                                  [this](const std::u16string& text) { shown.push_back(text); },
                                  [this](const std::u16string& text) { messages.push_back(text); },
                                  [this](const std::u16string& text) { logged.push_back(text); }})) {}

    // Runs the body on a job's worker thread and waits for it to return.
    template <class Body> void RunInJob(Body body) {
        std::promise<void> done;
        jobs.StartJob(
            nullptr,
            [&](const std::shared_ptr<ComparisonInfo>& info) {
                body(info);
                done.set_value();
            },
            nullptr);
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    }

    TestUiMailbox mailbox;
    JobController jobs;
    std::shared_ptr<ApplicationHostServices> services;
    std::vector<std::u16string> shown;
    std::vector<std::u16string> messages;
    std::vector<std::u16string> logged;
};

TEST_F(PluginHostServicesTest, AWorkerFindsItsOwnJobAndOtherThreadsFindNone) {
    EXPECT_EQ(services->GetThreadJob(std::this_thread::get_id()), nullptr);
    EXPECT_TRUE(services->IsUiThread());
    RunInJob([&](const std::shared_ptr<ComparisonInfo>& info) {
        EXPECT_FALSE(services->IsUiThread());
        // Only the thread itself can name its job.
        EXPECT_EQ(services->GetThreadJob(std::thread::id()), nullptr);
        std::shared_ptr<IHostJob> job = services->GetThreadJob(std::this_thread::get_id());
        ASSERT_NE(job, nullptr);
        job->SetStatusText(u"Extracting member 3 of 9");
        EXPECT_EQ(info->GetStatusText(), u"Extracting member 3 of 9");
        EXPECT_FALSE(job->IsCancelled());
        info->Abandon();
        EXPECT_TRUE(job->IsCancelled());
    });
    // A thread of no job.
    std::thread other([&] { EXPECT_EQ(services->GetThreadJob(std::this_thread::get_id()), nullptr); });
    other.join();
}

TEST_F(PluginHostServicesTest, TheHostAnswersAbandonedForTheCallingThreadsJob) {
    platform::ComPtr<CFileSystemHost> host(new CFileSystemHost(services, nullptr));
    VARIANT_BOOL abandoned = VARIANT_TRUE;
    EXPECT_EQ(host->get_Abandoned(&abandoned), S_OK);
    EXPECT_EQ(abandoned, VARIANT_FALSE);
    RunInJob([&](const std::shared_ptr<ComparisonInfo>& info) {
        VARIANT_BOOL answer = VARIANT_TRUE;
        host->get_Abandoned(&answer);
        EXPECT_EQ(answer, VARIANT_FALSE);
        info->Abandon();
        host->get_Abandoned(&answer);
        EXPECT_EQ(answer, VARIANT_TRUE);
        platform::Bstr text(u"Downloading the archive");
        host->put_StatusText(text.Get());
        EXPECT_EQ(info->GetStatusText(), u"Downloading the archive");
    });
    // Without a job, on the UI thread, the text goes to the main status bar.
    platform::Bstr text(u"Opened");
    host->put_StatusText(text.Get());
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"Opened"}));
}

TEST_F(PluginHostServicesTest, ANoticeFromAWorkerReachesTheStatusBarOnTheUiThreadAsOneLine) {
    WhimperNotification notice;
    notice.title = u"Credentials";
    notice.text = u"FTP: Login incorrect.\n\n  Check the saved passwords.";
    RunInJob([&](const std::shared_ptr<ComparisonInfo>&) { services->SendNotification(notice); });
    EXPECT_TRUE(shown.empty());
    mailbox.Drain();
    EXPECT_EQ(shown, (std::vector<std::u16string>{
                         u"Credentials: FTP: Login incorrect. Check the saved passwords."}));

    // A notice whose context no longer wants it is dropped; one without a heading is its text.
    notice.context = std::make_shared<NoticeContext>(false);
    services->SendNotification(notice);
    notice.context = std::make_shared<NoticeContext>(true);
    notice.title.clear();
    notice.text = u"No Secret Service:\npasswords are not kept.";
    services->SendNotification(notice);
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown.back(), u"No Secret Service: passwords are not kept.");
}

// What a plug-in says reaches the status bar and the job's progress without a location's password.
TEST_F(PluginHostServicesTest, NoticesStatusAndProgressTextsShowNoPassword) {
    WhimperNotification notice;
    notice.title = u"Credentials";
    notice.text = u"FTP: ftp://alice:secret@127.0.0.1:2121/f.txt was refused.";
    services->SendNotification(notice);
    services->SetMainStatusText(u"Reading ftp://alice:secret@127.0.0.1:2121/f.txt");
    mailbox.Drain();
    EXPECT_EQ(shown,
              (std::vector<std::u16string>{u"Credentials: FTP: ftp://alice@127.0.0.1:2121/f.txt was refused.",
                                           u"Reading ftp://alice@127.0.0.1:2121/f.txt"}));
    std::u16string progress;
    RunInJob([&](const std::shared_ptr<ComparisonInfo>& info) {
        services->GetThreadJob(std::this_thread::get_id())->SetStatusText(u"Listing ftp://alice:secret@h/d/");
        progress = info->GetStatusText();
    });
    EXPECT_EQ(progress, u"Listing ftp://alice@h/d/");
}

TEST_F(PluginHostServicesTest, ArchiveWarningsGoToTheLogConsoleFromAnyThread) {
    WhimperNotification notice;
    notice.key = u"archive";
    notice.text = u"The archive /tmp/a.zip stopped listing:\nerror 84";
    RunInJob([&](const std::shared_ptr<ComparisonInfo>&) { services->SendNotification(notice); });
    EXPECT_EQ(logged, (std::vector<std::u16string>{u"The archive /tmp/a.zip stopped listing: error 84"}));
    mailbox.Drain();
    EXPECT_TRUE(shown.empty());
}

TEST_F(PluginHostServicesTest, CredentialsAPlugInHandsOverAreSavedAndFoundAgain) {
    SetSavedCredentialsList({{stPerforce, u"p4:1666", u"bert", u"b-pass"}});
    platform::ComPtr<CFileSystemHost> host(new CFileSystemHost(services, nullptr));
    platform::Bstr server(u"FTP.example.org:2121");
    platform::Bstr user(u"anna");
    platform::Bstr password(u"a-pass");
    EXPECT_EQ(host->SetCredentials(stDefault, server.Get(), user.Get(), password.Get()), S_OK);
    // Stored with the default type, after what was there; found again in other letter case.
    std::vector<SavedCredentials> expected = {{stPerforce, u"p4:1666", u"bert", u"b-pass"},
                                              {stDefault, u"FTP.example.org:2121", u"anna", u"a-pass"}};
    EXPECT_EQ(GetSavedCredentialsList(), expected);
    struct Case {
        ServerType type;
        const char16_t* server;
        const char16_t* user;
        const char16_t* password; // null: nothing found
    } cases[] = {
        {stDefault, u"ftp.example.org:2121", u"", u"a-pass"},
        {stDefault, u"ftp.example.org:2121", u"ANNA", u"a-pass"},
        {stDefault, u"ftp.example.org:2121", u"carl", nullptr},
        {stPerforce, u"", u"anyone", u"b-pass"},
        {stDefault, u"", u"", nullptr},
    };
    for (const Case& c : cases) {
        platform::Bstr hint(c.server);
        platform::Bstr userHint(c.user);
        BSTR foundUser = nullptr;
        BSTR foundPassword = nullptr;
        BSTR foundServer = nullptr;
        HRESULT hr = host->GetCredentials(c.type, hint.Get(), userHint.Get(), &foundUser, &foundPassword,
                                          &foundServer);
        if (c.password == nullptr) {
            EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) << platform::Utf16ToUtf8(c.server);
            continue;
        }
        ASSERT_EQ(hr, S_OK) << platform::Utf16ToUtf8(c.server);
        EXPECT_EQ(std::u16string(foundPassword, SysStringLen(foundPassword)), c.password);
        SysFreeString(foundUser);
        SysFreeString(foundPassword);
        SysFreeString(foundServer);
    }
    SetSavedCredentialsList({});
}

TEST_F(PluginHostServicesTest, ThePreferencesOpenOnThePageAskedForFromAnyThread) {
    std::vector<std::u16string> pages;
    auto withPreferences = std::make_shared<ApplicationHostServices>(
        &jobs, &mailbox,
        ApplicationHostServices::Windows{
            nullptr, [this](const std::u16string& text) { messages.push_back(text); }, nullptr, nullptr,
            [&pages](const std::u16string& page) { pages.push_back(page); }});
    withPreferences->ShowPreferencesDialog(u"Application:Passwords");
    RunInJob(
        [&](const std::shared_ptr<ComparisonInfo>&) { withPreferences->ShowPreferencesDialog(u"Other"); });
    mailbox.Drain();
    EXPECT_EQ(pages, (std::vector<std::u16string>{u"Application:Passwords", u"Other"}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(PluginHostServicesTest, AfterDetachNothingReachesTheJobsOrTheWindows) {
    WhimperNotification notice;
    notice.text = u"late";
    std::promise<void> posted;
    std::promise<void> finish;
    jobs.StartJob(
        nullptr,
        [&](const std::shared_ptr<ComparisonInfo>&) {
            services->SendNotification(notice);
            posted.set_value();
            finish.get_future().wait();
            EXPECT_EQ(services->GetThreadJob(std::this_thread::get_id()), nullptr);
        },
        nullptr);
    ASSERT_EQ(posted.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    services->Detach();
    finish.set_value();
    jobs.WaitForJobs();
    mailbox.Drain();
    services->SetMainStatusText(u"after");
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(services->IsUiThread());
}

} // namespace
} // namespace ondrix::konfa
