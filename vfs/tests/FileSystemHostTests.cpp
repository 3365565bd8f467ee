// The host object a connected plug-in receives.
#include "settings/SettingIds.h"
#include "vfs/tests/VfsTestSupport.h"

#include "foundation/RegistryHelpers.h"
#include "vfs/FileSystemHost.h"

#include <thread>

using namespace konfa::testing;
using ondrix::base::FileException;
using ondrix::base::GENERIC_READ;
using ondrix::konfa::CContinueOperation;
using ondrix::konfa::CFileSystemHost;
using ondrix::konfa::CUrlCollection;
using ondrix::konfa::DefaultIntegerSettings;
using ondrix::konfa::IHostJob;
using ondrix::konfa::IPluginHostServices;
using ondrix::konfa::SavedCredential;
using ondrix::konfa::WhimperNotification;
using ondrix::platform::Bstr;
using ondrix::platform::ComPtr;

namespace {

// Calls the host object's COM interfaces directly and compares the answers with what fake
// application services recorded. RecordingServices plays the application and owns one
// RecordingJob; the fixture builds hosts over those services, and the tests then read the fakes'
// fields. Status text and cancellation are routed by calling thread: the UI thread reaches
// mainStatus, the thread named in jobThread reaches the job. A worker must therefore enter its id
// in jobThread, under m_lock, before it calls the host, and the test joins it before reading the
// results.
class RecordingJob : public IHostJob {
public:
    void SetStatusText(const std::u16string& text) override {
        // The text arrives on a worker thread; the test reads the field without the lock, which
        // holds only because it joins that worker first.
        std::lock_guard lock(m_lock);
        status = text;
    }
    bool IsCancelled() const override { return cancelled; }

    std::mutex m_lock;
    std::u16string status;
    // Atomic because the test's thread sets it while a worker asks through IsCancelled, which
    // takes no lock.
    std::atomic<bool> cancelled{false};
};

// An application as the host sees it: one worker thread runs a job, the test's thread is the UI thread.
class RecordingServices : public IPluginHostServices {
public:
    HWND GetMainWindow() override { return mainWindow; }
    // Gives out the job only to the thread whose id is in jobThread. A default-constructed id
    // equals no running thread's id, so until a worker enters its own, each lookup returns null.
    std::shared_ptr<IHostJob> GetThreadJob(std::thread::id thread) override {
        std::lock_guard lock(m_lock);
        return thread == jobThread ? job : nullptr;
    }
    bool IsUiThread() override { return std::this_thread::get_id() == uiThread; }
    // Takes no lock, unlike the job's status: the tests expect text from the UI thread here and
    // none from the workers.
    void SetMainStatusText(const std::u16string& text) override { mainStatus = text; }
    void SendNotification(const WhimperNotification& notice) override { notices.push_back(notice); }
    void ShowPreferencesDialog(const std::u16string& page) override { preferencesPage = page; }
    // Knows one server, and only under stDefault. An empty user is answered with "anna"; a given
    // user comes back unchanged, so "bob" would get the same password under the name "bob".
    std::optional<SavedCredential> FindSavedCredentials(ServerType type, const std::u16string& server,
                                                        const std::u16string& user) override {
        if (type == stDefault && server == u"ftp.example.org") {
            return SavedCredential{user.empty() ? u"anna" : user, u"p\u00E4ss", u"ftp.example.org"};
        }
        return std::nullopt;
    }
    void StoreSavedCredentials(const std::u16string& server, const std::u16string& user,
                               const std::u16string& password) override {
        // The fields are filled as user, password, server, while the parameters begin with the
        // server. All three are strings, so a swapped order would still compile.
        stored = {user, password, server};
    }

    std::mutex m_lock;
    // Compared by value only; no window stands behind it.
    HWND mainWindow = reinterpret_cast<HWND>(0x1234);
    // Taken when the object is built, so the thread that constructs the fixture counts as the UI
    // thread.
    std::thread::id uiThread = std::this_thread::get_id();
    std::thread::id jobThread;
    // Kept as the concrete type so that tests can set cancelled and read status, which IHostJob
    // does not offer.
    std::shared_ptr<RecordingJob> job = std::make_shared<RecordingJob>();
    std::u16string mainStatus;
    std::vector<WhimperNotification> notices;
    std::u16string preferencesPage;
    SavedCredential stored;
};

class FileSystemHostTest : public RegistryTest {
protected:
    // Each call builds a new host, but all of them share the fixture's services and settings, so
    // what one host stores the next one sees. The default name gives the configuration name
    // Konfa7.FTPFS.
    ComPtr<CFileSystemHost> MakeHost(const std::u16string& name = u"Konfa7.FTPFS.1") {
        ComPtr<CFileSystemHost> host(new CFileSystemHost(m_services, m_settings));
        host->Initialise(name, kTestRoot);
        return host;
    }

    std::shared_ptr<RecordingServices> m_services = std::make_shared<RecordingServices>();
};

} // namespace

// A last part is dropped only if it follows a dot and consists of one or more digits.
// "Konfa7.X.12" loses ".12", while "1a", an empty last part and a lone "7" without a dot stay as
// they are.
TEST_F(FileSystemHostTest, ConfigurationNameDropsAFinalVersionNumber) {
    struct Case {
        std::u16string name;
        std::u16string configName;
    } cases[] = {
        {u"Konfa7.FTPFS.1", u"Konfa7.FTPFS"},
        {u"Konfa7.P4FS.1", u"Konfa7.P4FS"},
        {u"Konfa7.FTPFS", u"Konfa7.FTPFS"},
        {u"Konfa.Archive", u"Konfa.Archive"},
        {u"Konfa7.X.1a", u"Konfa7.X.1a"},
        {u"Konfa7.X.", u"Konfa7.X."},
        {u"Konfa7.X.12", u"Konfa7.X"},
        {u"7", u"7"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeHost(c.name)->GetConfigName(), c.configName);
    }
}

TEST_F(FileSystemHostTest, ConfigurationValuesLiveUnderTheRootAndTheConfigurationName) {
    ComPtr<IHostConfig> config(MakeHost().Get());
    Bstr key(u"UseProxy");
    // Starts at 7 so that the 0 below proves the failed read wrote to it.
    int32_t number = 7;
    EXPECT_EQ(config->get_Long(key.Get(), &number), E_FAIL);
    EXPECT_EQ(number, 0);
    ASSERT_EQ(config->put_Long(key.Get(), -5), S_OK);
    EXPECT_EQ(config->get_Long(key.Get(), &number), S_OK);
    EXPECT_EQ(number, -5);
    uint32_t raw = 0;
    // Reads past the host, straight from the registry, to pin down the key path and the stored
    // form. A negative number is kept as its 32-bit pattern: 4294967296 - 5 = 4294967291 =
    // 0xFFFFFFFB.
    EXPECT_TRUE(ondrix::base::RegGetDword(HKEY_CURRENT_USER,
                                          u"Software\\Ondrix\\Konfa\\7.0\\Konfa7.FTPFS\\UseProxy", raw));
    EXPECT_EQ(raw, 0xFFFFFFFBu);

    Bstr text(u"Proxy");
    Bstr value(u"proxy.example.org:8080");
    ASSERT_EQ(config->put_String(text.Get(), value.Get()), S_OK);
    Bstr read;
    EXPECT_EQ(config->get_String(text.Get(), &read), S_OK);
    EXPECT_EQ(read.ToString(), u"proxy.example.org:8080");
    // A string is not a number of 4 bytes and a number is not a string.
    EXPECT_EQ(config->get_Long(text.Get(), &number), E_FAIL);
    // The variable still holds the proxy text from the read above, so the null check after this
    // call shows that a failure leaves no stale string behind.
    EXPECT_EQ(config->get_String(key.Get(), &read), E_FAIL);
    EXPECT_TRUE(read.IsNull());

    Bstr ratio(u"Ratio");
    double d = 1;
    EXPECT_EQ(config->get_Double(ratio.Get(), &d), E_FAIL);
    EXPECT_EQ(d, 0);
    // 0.125 is a power of two and has an exact binary form, so the comparison below can be exact.
    ASSERT_EQ(config->put_Double(ratio.Get(), 0.125), S_OK);
    EXPECT_EQ(config->get_Double(ratio.Get(), &d), S_OK);
    EXPECT_EQ(d, 0.125);
    // Eight bytes are too long for a number.
    EXPECT_EQ(config->get_Long(ratio.Get(), &number), E_FAIL);
    EXPECT_EQ(config->get_Double(key.Get(), &d), E_FAIL);
    // The value exists, so the missing out pointer alone accounts for the error.
    EXPECT_EQ(config->get_Long(key.Get(), nullptr), E_POINTER);
    EXPECT_EQ(config->get_String(key.Get(), nullptr), E_POINTER);
    EXPECT_EQ(config->get_Double(key.Get(), nullptr), E_POINTER);
}

TEST_F(FileSystemHostTest, RegistryHandsOutConfigurationHosts) {
    auto registry = Load("[.]\nprogid=Konfa7.Win32VFS.1\n");
    // The loaded list names only Konfa7.Win32VFS.1: a configuration host can be had for a name
    // that is not in it. This name carries no version number, and the value lands under the same
    // key a host made for Konfa7.FTPFS.1 uses.
    ComPtr<IHostConfig> config = registry->CreateHostConfig(u"Konfa7.FTPFS");
    ASSERT_TRUE(config);
    Bstr key(u"UseActive");
    ASSERT_EQ(config->put_Long(key.Get(), 1), S_OK);
    uint32_t raw = 0;
    EXPECT_TRUE(ondrix::base::RegGetDword(HKEY_CURRENT_USER,
                                          u"Software\\Ondrix\\Konfa\\7.0\\Konfa7.FTPFS\\UseActive", raw));
    EXPECT_EQ(raw, 1u);
}

TEST_F(FileSystemHostTest, Credentials) {
    ComPtr<CFileSystemHost> host = MakeHost();
    Bstr server(u"ftp.example.org");
    Bstr user;
    Bstr password;
    Bstr found;
    // No user is given, so the name returned is the one the service picks, "anna".
    ASSERT_EQ(host->GetCredentials(stDefault, server.Get(), nullptr, &user, &password, &found), S_OK);
    EXPECT_EQ(user.ToString(), u"anna");
    EXPECT_EQ(password.ToString(), u"p\u00E4ss");
    EXPECT_EQ(found.ToString(), u"ftp.example.org");
    Bstr other(u"elsewhere");
    Bstr untouched(u"keep");
    BSTR keep = untouched.Get();
    // One variable serves as all three out parameters, since the only question is whether a failed
    // lookup writes to any of them. It must not, in contrast to the configuration getters, which
    // reset theirs.
    BSTR out = keep;
    EXPECT_EQ(host->GetCredentials(stDefault, other.Get(), nullptr, &out, &out, &out), 0x80070002);
    EXPECT_EQ(out, keep);

    Bstr name(u"bob");
    Bstr secret(u"s3cret");
    // The service's store call has no parameter for the server type, so stPerforce leaves no trace
    // in what is recorded.
    EXPECT_EQ(host->SetCredentials(stPerforce, server.Get(), name.Get(), secret.Get()), S_OK);
    EXPECT_EQ(m_services->stored.username, u"bob");
    EXPECT_EQ(m_services->stored.password, u"s3cret");
    EXPECT_EQ(m_services->stored.server, u"ftp.example.org");
}

TEST_F(FileSystemHostTest, CredentialNotices) {
    ComPtr<CFileSystemHost> host = MakeHost();
    Bstr message(u"The server refused the password.");
    ASSERT_EQ(host->ReportCredentialsProblem(message.Get()), S_OK);
    ASSERT_EQ(m_services->notices.size(), 1u);
    // This refers to an element of the vector, which the loop further down clears; it must not be
    // used after these checks.
    const WhimperNotification& problem = m_services->notices[0];
    EXPECT_EQ(problem.title, u"Credentials");
    EXPECT_EQ(problem.text,
              u"The server refused the password.\n\nYou can change the saved passwords in the preferences.");
    EXPECT_EQ(problem.key, u"whimperCredentials");
    EXPECT_EQ(problem.imageIndex, 0);
    EXPECT_TRUE(problem.offerSuppress);

    // The wording after the user depends on type and server: an empty Perforce name becomes "the
    // Perforce server", a given name is quoted, and an empty name of the default type is quoted as
    // it is, giving "".
    struct Case {
        ServerType type;
        std::u16string server;
        std::u16string body;
    } cases[] = {
        {stPerforce, u"",
         u"A password is needed for the user \"kim\" on the Perforce server. Click here to enter it."},
        {stPerforce, u"p4:1666",
         u"A password is needed for the user \"kim\" on \"p4:1666\". Click here to enter it."},
        {stDefault, u"", u"A password is needed for the user \"kim\" on \"\". Click here to enter it."},
    };
    Bstr kim(u"kim");
    for (const Case& c : cases) {
        // Emptied on each round so that notices[0] belongs to the current case. The last round's
        // notice remains and supplies the context examined afterwards.
        m_services->notices.clear();
        Bstr server(c.server);
        ASSERT_EQ(host->PromptForCredentials(c.type, server.Get(), kim.Get()), S_OK);
        ASSERT_EQ(m_services->notices.size(), 1u);
        EXPECT_EQ(m_services->notices[0].text, c.body);
    }

    // The context: the notice's setting, do-not-show-again and the preferences page.
    auto context =
        std::dynamic_pointer_cast<CFileSystemHost::CredentialsContext>(m_services->notices[0].context);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->GetSettingIndex(), ondrix::konfa::longsetting::kNeedCredentialsWarningTrayIconEnabled);
    EXPECT_TRUE(context->IsWanted());
    // The do-not-show-again answer is written to the setting as 0, and IsWanted looks at the
    // setting again, so it changes from true to false on the same context object.
    context->OnDismissed(true);
    EXPECT_EQ(m_settings->GetLong(ondrix::konfa::longsetting::kNeedCredentialsWarningTrayIconEnabled), 0);
    EXPECT_FALSE(context->IsWanted());
    context->OnClicked();
    EXPECT_EQ(m_services->preferencesPage, u"Application:Passwords");

    // With the settings off nothing is shown, and the plug-in still hears S_OK.
    m_services->notices.clear();
    // Only this setting needs turning off here; the one for needed credentials is still 0 from the
    // dismissal above. That is why the dismissal with false, which writes 1 again, has to come
    // after both silent calls.
    m_settings->SetLong(ondrix::konfa::longsetting::kBadCredentialsWarningTrayIconEnabled, 0);
    EXPECT_EQ(host->ReportCredentialsProblem(message.Get()), S_OK);
    EXPECT_EQ(host->PromptForCredentials(stDefault, nullptr, kim.Get()), S_OK);
    EXPECT_TRUE(m_services->notices.empty());
    context->OnDismissed(false);
    EXPECT_EQ(m_settings->GetLong(ondrix::konfa::longsetting::kNeedCredentialsWarningTrayIconEnabled), 1);
}

TEST_F(FileSystemHostTest, ProgressAndCancellationFollowTheCallingThreadsJob) {
    ComPtr<CFileSystemHost> host = MakeHost();
    Bstr text(u"Listing /pub");
    // Starts as true, so the false expected below must have been written by the call.
    VARIANT_BOOL abandoned = VARIANT_TRUE;
    // On the UI thread: the status bar, never abandoned.
    EXPECT_EQ(host->put_StatusText(text.Get()), S_OK);
    EXPECT_EQ(m_services->mainStatus, u"Listing /pub");
    // The job is cancelled before the UI thread asks. The answer stays false there because no
    // thread is linked to the job yet, and the worker below then sees true from the same flag.
    m_services->job->cancelled = true;
    EXPECT_EQ(host->get_Abandoned(&abandoned), S_OK);
    EXPECT_EQ(abandoned, VARIANT_FALSE);

    std::thread worker([&] {
        {
            // The id has to be in place before the first host call, because the host finds the job
            // by the calling thread. The lock pairs with the one in GetThreadJob.
            std::lock_guard lock(m_services->m_lock);
            m_services->jobThread = std::this_thread::get_id();
        }
        Bstr jobText(u"Reading x");
        EXPECT_EQ(host->put_StatusText(jobText.Get()), S_OK);
        VARIANT_BOOL value = VARIANT_FALSE;
        EXPECT_EQ(host->get_Abandoned(&value), S_OK);
        EXPECT_EQ(value, VARIANT_TRUE);
    });
    worker.join();
    EXPECT_EQ(m_services->job->status, u"Reading x");
    EXPECT_EQ(m_services->mainStatus, u"Listing /pub");

    // Another thread without a job: nothing.
    std::thread other([&] {
        Bstr ignored(u"ignored");
        EXPECT_EQ(host->put_StatusText(ignored.Get()), S_OK);
    });
    other.join();
    EXPECT_EQ(m_services->mainStatus, u"Listing /pub");
    EXPECT_EQ(host->put_Progress(50), E_NOTIMPL);
    EXPECT_EQ(host->get_Abandoned(nullptr), E_POINTER);
}

TEST_F(FileSystemHostTest, WindowHandle) {
    ComPtr<CFileSystemHost> host = MakeHost();
    HWND window = nullptr;
    EXPECT_EQ(host->get_WindowHandle(&window), S_OK);
    EXPECT_EQ(window, m_services->mainWindow);
    // A parent window, once set, takes precedence over the application's main window.
    host->SetParentWindow(reinterpret_cast<HWND>(0x99));
    EXPECT_EQ(host->get_WindowHandle(&window), S_OK);
    EXPECT_EQ(window, reinterpret_cast<HWND>(0x99));
    EXPECT_EQ(host->get_WindowHandle(nullptr), E_POINTER);
    // A host without services or settings still answers. The variable holds 0x99 at this point, so
    // the null is a value written by the call.
    ComPtr<CFileSystemHost> lone(new CFileSystemHost(nullptr, nullptr));
    EXPECT_EQ(lone->get_WindowHandle(&window), S_OK);
    EXPECT_EQ(window, nullptr);
}

TEST_F(FileSystemHostTest, HostAnswersEveryInterfaceWithOneIdentity) {
    ComPtr<CFileSystemHost> host = MakeHost();
    // COM identity is defined by the pointer that a query for IUnknown returns, so it is fetched
    // by query and not by a plain cast.
    ComPtr<IUnknown> identity = ComPtr<IHost>(host.Get()).As<IUnknown>();
    for (const IID& iid :
         {IID_IHost, IID_IHostUI, IID_IHostConfig, IID_IHostCredentials, IID_IHostProgress}) {
        ComPtr<IUnknown> face;
        ASSERT_EQ(identity->QueryInterface(iid, reinterpret_cast<void**>(&face)), S_OK);
        // Each interface is asked for IUnknown again. Callers may compare these pointers to tell
        // whether two interfaces belong to one object, so all five must lead to the same one.
        EXPECT_EQ(face.As<IUnknown>().Get(), identity.Get());
    }
}

TEST_F(FileSystemHostTest, UrlCollection) {
    // The empty string counts as an item like the others: the count is 3 and the valid indexes are
    // 0 to 2.
    ComPtr<IUrlCollection> urls(new CUrlCollection({u"a", u"", u"ftp://h/x"}));
    int32_t count = 0;
    ASSERT_EQ(urls->get_Count(&count), S_OK);
    EXPECT_EQ(count, 3);
    Bstr url;
    EXPECT_EQ(urls->get_Item(2, &url), S_OK);
    EXPECT_EQ(url.ToString(), u"ftp://h/x");
    for (int32_t index : {-1, 3, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(urls->get_Item(index, &url), E_INVALIDARG);
        EXPECT_TRUE(url.IsNull());
    }
    EXPECT_EQ(urls->get_Item(0, nullptr), E_POINTER);
    EXPECT_EQ(urls->get_Count(nullptr), E_POINTER);
}

TEST_F(FileSystemHostTest, ContinueOperation) {
    // Declared before the continuation, which receives its bare address, so that it is destroyed
    // after it.
    ondrix::base::CEventSemaphore cancel(true);
    ComPtr<CContinueOperation> continuation(new CContinueOperation(&cancel));
    VARIANT_BOOL goOn = VARIANT_FALSE;
    EXPECT_EQ(continuation->get_Continue(&goOn), S_OK);
    EXPECT_EQ(goOn, VARIANT_TRUE);
    EXPECT_FALSE(continuation->WasStopped());
    cancel.Set();
    EXPECT_EQ(continuation->get_Continue(&goOn), S_OK);
    EXPECT_EQ(goOn, VARIANT_FALSE);
    EXPECT_TRUE(continuation->WasStopped());
    // Once the copy call has returned it always answers true.
    continuation->Detach();
    // The event is still set here, so a true answer shows that Detach has cut the link to it.
    EXPECT_EQ(continuation->get_Continue(&goOn), S_OK);
    EXPECT_EQ(goOn, VARIANT_TRUE);
    // With no event there is nothing to cancel by, and the answer is to go on.
    ComPtr<CContinueOperation> without(new CContinueOperation(nullptr));
    EXPECT_EQ(without->get_Continue(&goOn), S_OK);
    EXPECT_EQ(goOn, VARIANT_TRUE);
    EXPECT_EQ(without->get_Continue(nullptr), E_POINTER);
}

TEST_F(FileSystemHostTest, APluginInAnotherModuleUsesItsHost) {
    RegisterTestClasses();
    auto registry = Load(kTestList);
    registry->SetHostServices(m_services);
    // Written where the plug-in's own host looks: the root plus the plug-in's configuration name.
    // The plug-in serves the value back as file content, which proves that it read it through its
    // host.
    ASSERT_TRUE(ondrix::base::RegSetString(u"Software\\Ondrix\\Konfa\\7.0\\KonfaTest.TestFS\\Greeting",
                                           u"Gr\u00FC\u00DF dich"));
    ComPtr<ISequentialStream> stream = registry->OpenFileStream(u"test://host/greeting", GENERIC_READ, 3);
    char buffer[64];
    uint32_t read = 0;
    stream->Read(buffer, sizeof buffer, &read);
    // The content is UTF-8: U+00FC becomes C3 BC and U+00DF becomes C3 9F, so the 9 characters
    // arrive as 11 bytes.
    EXPECT_EQ(std::string(buffer, read), "Gr\xC3\xBC\xC3\x9F dich");

    // Progress and cancellation reach the job of the thread the request came on.
    m_services->job->cancelled = true;
    std::thread worker([&] {
        {
            std::lock_guard lock(m_services->m_lock);
            m_services->jobThread = std::this_thread::get_id();
        }
        // The last part of the path is the text the plug-in reports as status, and the item's base
        // name carries back what it was told about cancellation.
        ComPtr<IFile> file = registry->BindFile(u"test://host/status/Working", false, nullptr, 0);
        Bstr name;
        file.As<IFileSystemItem>()->get_Basename(&name);
        EXPECT_EQ(name.ToString(), u"abandoned");
    });
    worker.join();
    EXPECT_EQ(m_services->job->status, u"Working");
    // The same kind of request from the UI thread: the job is still cancelled, but the plug-in
    // hears "running" and its text goes to the main status.
    ComPtr<IFile> file = registry->BindFile(u"test://host/status/Idle", false, nullptr, 0);
    Bstr name;
    file.As<IFileSystemItem>()->get_Basename(&name);
    EXPECT_EQ(name.ToString(), u"running");
    EXPECT_EQ(m_services->mainStatus, u"Idle");
}
