// The program's file systems started as the program starts them (the installed plug-in list beside this
// test, the saved passwords sealed under a real Secret Service), reached from comparison jobs: an FTP
// server on loopback (pyftpdlib) logs in with a saved password when the URL holds none, a wrong saved
// password is reported as a notice and nothing is stored; cancelling the job stops an archive extraction,
// an archive's download and a version-control client. Run by app/tests/support/run-with-keyring.

#include "app/KonfaApp.h"
#include "app/PluginHostServices.h"

#include "documents/JobController.h"
#include "documents/UiMailbox.h"
#include "foundation/Exceptions.h"
#include "foundation/RegistryHelpers.h"
#include "foundation/StringTable.h"
#include "foundation/VirtualFileSystem.h"
#include "platform/Utf.h"
#include "platform/com/Unknown.h"
#include "platform/registry/RegistryStore.h"
#include "tests/support/TempDir.h"
#include "vfs/SavedPasswords.h"
#include "vfs/archive/ArchiveReaders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>

extern char** environ;

namespace ondrix::konfa {
namespace {

using ::konfa::testing::TempDir;

constexpr const char16_t* kRoot = u"Software\\Ondrix\\Konfa\\7.0";
// Room for a loaded machine's Secret Service; the save never waits longer.
constexpr auto kSecretServiceLimit = std::chrono::seconds(30);
constexpr const char* kUser = "tester";
constexpr const char* kPassword = "s3cret pass";

std::u16string U16(const std::string& text) {
    return platform::Utf8ToUtf16(text);
}

// Runs a tool in a folder, its output thrown away; its exit status.
int RunTool(const std::filesystem::path& folder, std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// pyftpdlib on loopback serving one folder to one user.
class FtpServer {
public:
    explicit FtpServer(const std::filesystem::path& root) {
        std::vector<std::string> args = {
            "/usr/bin/python3",
            (::konfa::testing::SourceDir() / "plugins/fsprovider/tests/data/ftp_server.py").string(),
            "--root",
            root.string(),
            "--user",
            kUser,
            "--password",
            kPassword};
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (FILE* reader = ::fdopen(out[0], "r")) {
            char line[64] = {};
            if (std::fgets(line, sizeof line, reader))
                std::sscanf(line, "PORT %d", &m_port);
            std::fclose(reader);
        }
    }
    ~FtpServer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    void Signal(int signal) const {
        if (m_pid > 0)
            ::kill(m_pid, signal);
    }
    // "127.0.0.1:port", the server as the FTP plug-in names it to the saved passwords.
    std::u16string Server() const { return U16("127.0.0.1:" + std::to_string(m_port)); }
    int Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// The services of the program, except that a job's status text that begins with `pauseAt` holds the
// worker there once, until the test has done what it waits to do.
class PausingServices : public ApplicationHostServices {
public:
    using ApplicationHostServices::ApplicationHostServices;

    std::shared_ptr<IHostJob> GetThreadJob(std::thread::id thread) override {
        std::shared_ptr<IHostJob> job = ApplicationHostServices::GetThreadJob(thread);
        return job ? std::make_shared<PausingJob>(std::move(job), *this) : nullptr;
    }

    std::u16string pauseAt;
    std::mutex lock;
    std::condition_variable changed;
    bool paused = false;
    bool resumed = false;
    std::vector<std::u16string> texts;

    bool WaitUntilPaused() {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(60), [&] { return paused; });
    }
    void Resume() {
        std::lock_guard hold(lock);
        resumed = true;
        changed.notify_all();
    }

private:
    class PausingJob : public IHostJob {
    public:
        PausingJob(std::shared_ptr<IHostJob> job, PausingServices& owner)
            : m_job(std::move(job)), m_owner(owner) {}
        void SetStatusText(const std::u16string& text) override {
            m_job->SetStatusText(text);
            std::unique_lock hold(m_owner.lock);
            m_owner.texts.push_back(text);
            if (m_owner.pauseAt.empty() || m_owner.paused || text.rfind(m_owner.pauseAt, 0) != 0)
                return;
            m_owner.paused = true;
            m_owner.changed.notify_all();
            m_owner.changed.wait(hold, [&] { return m_owner.resumed; });
        }
        bool IsCancelled() const override { return m_job->IsCancelled(); }

    private:
        std::shared_ptr<IHostJob> m_job;
        PausingServices& m_owner;
    };
};

// What a job's read of a location came to.
struct ReadOutcome {
    std::string bytes;
    uint32_t error = 0;
    std::u16string message;
};

ReadOutcome ReadLocation(const std::u16string& url) {
    ReadOutcome outcome;
    try {
        IStream* raw = nullptr;
        base::GetVirtualFileSystemRegistry()->OpenFileStream(url, base::GENERIC_READ, base::OPEN_EXISTING,
                                                             &raw);
        platform::ComPtr<IStream> stream;
        stream.Attach(raw);
        char buffer[65536];
        for (;;) {
            uint32_t got = 0;
            HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
            if (FAILED(hr)) {
                outcome.error = static_cast<uint32_t>(hr);
                break;
            }
            if (got == 0)
                break;
            outcome.bytes.append(buffer, got);
        }
    } catch (const base::Win32Exception& failure) {
        outcome.error = failure.GetErrorCode();
        outcome.message = failure.GetShortMessage(0);
    }
    return outcome;
}

bool IsCancellation(uint32_t code) {
    return code == static_cast<uint32_t>(E_ABORT) || code == 0x800704C7u /* ERROR_CANCELLED */ ||
           code == 0x800703E3u /* ERROR_OPERATION_ABORTED */;
}

class PluginHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::RegistryStore::UseInMemory();
        base::SetCurrentResourceModule(base::LoadLanguageStrings(2057));
        services = std::make_shared<PausingServices>(
            &jobs, &mailbox,
            ApplicationHostServices::Windows{[this](const std::u16string& text) { shown.push_back(text); },
                                             [this](const std::u16string& text) { shown.push_back(text); },
                                             [this](const std::u16string& text) { logged.push_back(text); }});
    }
    void TearDown() override {
        services->Resume();
        jobs.CancelAllJobs();
        jobs.WaitForJobs();
        StopFileSystems();
        services->Detach();
        SetSavedCredentialsList({});
        base::SetCurrentResourceModule(nullptr);
        platform::RegistryStore::UseInMemory();
    }

    // Saves the list sealed as the program saves it at exit, and starts the file systems as the program
    // starts them, which loads it again.
    void StartWithSavedPasswords(std::vector<SavedCredentials> list) {
        SetSavedCredentialsList(std::move(list));
        ASSERT_TRUE(SaveSavedCredentials(kRoot, kSecretServiceLimit)) << "no Secret Service";
        SetSavedCredentialsList({});
        StartFileSystems(kRoot, services);
    }

    // Starts a job that reads the location; its outcome arrives through the future.
    std::future<ReadOutcome> StartRead(const std::u16string& url, int& jobId) {
        auto promise = std::make_shared<std::promise<ReadOutcome>>();
        std::future<ReadOutcome> future = promise->get_future();
        jobId = jobs.StartJob(
            nullptr,
            [url, promise](const std::shared_ptr<ComparisonInfo>&) { promise->set_value(ReadLocation(url)); },
            nullptr);
        return future;
    }
    ReadOutcome ReadInJob(const std::u16string& url) {
        int id = 0;
        std::future<ReadOutcome> future = StartRead(url, id);
        EXPECT_EQ(future.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        ReadOutcome outcome = future.get();
        mailbox.Drain();
        return outcome;
    }
    std::vector<uint8_t> StoredPasswords() {
        std::u16string path = std::u16string(kRoot) + u"\\Passwords";
        std::vector<uint8_t> value(base::RegGetValueSize(path));
        if (!value.empty())
            base::RegGetBinary(path, value.data(), static_cast<uint32_t>(value.size()));
        return value;
    }

    TempDir dir;
    TestUiMailbox mailbox;
    JobController jobs{&mailbox};
    std::shared_ptr<PausingServices> services;
    std::vector<std::u16string> shown;
    std::vector<std::u16string> logged;
};

TEST_F(PluginHostTest, AnFtpLocationWithoutAPasswordLogsInWithTheSavedOne) {
    std::filesystem::create_directories(dir / "served");
    dir.Write("served/file.txt", "over ftp\n");
    FtpServer server(dir / "served");
    ASSERT_NE(server.Port(), 0);
    StartWithSavedPasswords({{stDefault, u"ftp.example.org", u"anna", u"other"},
                             {stDefault, server.Server(), U16(kUser), U16(kPassword)}});
    const std::u16string port = U16(std::to_string(server.Port()));
    // No user at all, and the user with the password "*" that asks for the saved one.
    for (const std::u16string& url :
         {u"ftp://127.0.0.1:" + port + u"/file.txt", u"ftp://tester:*@127.0.0.1:" + port + u"/file.txt"}) {
        ReadOutcome outcome = ReadInJob(url);
        EXPECT_EQ(outcome.error, 0u) << platform::Utf16ToUtf8(url) << " "
                                     << platform::Utf16ToUtf8(outcome.message);
        EXPECT_EQ(outcome.bytes, "over ftp\n") << platform::Utf16ToUtf8(url);
    }
    EXPECT_TRUE(shown.empty());
}

TEST_F(PluginHostTest, AWrongSavedPasswordShowsTheNoticeAndStoresNothing) {
    std::filesystem::create_directories(dir / "served");
    dir.Write("served/file.txt", "over ftp\n");
    FtpServer server(dir / "served");
    ASSERT_NE(server.Port(), 0);
    const std::vector<SavedCredentials> saved = {
        {stDefault, server.Server(), U16(kUser), u"not the password"}};
    StartWithSavedPasswords(saved);
    const std::vector<uint8_t> stored = StoredPasswords();
    ASSERT_FALSE(stored.empty());

    ReadOutcome outcome = ReadInJob(u"ftp://127.0.0.1:" + U16(std::to_string(server.Port())) + u"/file.txt");
    EXPECT_NE(outcome.error, 0u);
    EXPECT_TRUE(outcome.bytes.empty());
    // The notice reached the status bar: the plug-in's refusal and where passwords are changed, never the
    // password itself.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind(u"Credentials: FTP:", 0), 0u) << platform::Utf16ToUtf8(shown[0]);
    EXPECT_NE(shown[0].find(u"You can change the saved passwords"), std::u16string::npos);
    EXPECT_EQ(shown[0].find(u"not the password"), std::u16string::npos);
    // Nothing was stored: the list and its sealed value are as they were.
    EXPECT_EQ(GetSavedCredentialsList(), saved);
    EXPECT_TRUE(SaveFileSystemPasswords(kRoot, kSecretServiceLimit));
    EXPECT_EQ(StoredPasswords(), stored);

    // Without a saved entry the user is asked for one (once per notice key the bar shows).
    SetSavedCredentialsList({});
    shown.clear();
    outcome = ReadInJob(u"ftp://127.0.0.1:" + U16(std::to_string(server.Port())) + u"/file.txt");
    EXPECT_NE(outcome.error, 0u);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(u"A password is needed"), std::u16string::npos)
        << platform::Utf16ToUtf8(shown[0]);
}

TEST_F(PluginHostTest, ADamagedArchiveIsALineInTheLogConsole) {
    StartFileSystems(kRoot, services);
    std::filesystem::create_directories(dir / "src");
    dir.Write("src/first.txt", "before the damage\n");
    std::string noise;
    uint32_t state = 99;
    for (int i = 0; i < 300'000; ++i) {
        state = state * 1664525u + 1013904223u;
        noise += static_cast<char>(state >> 24);
    }
    dir.Write("src/second.bin", noise);
    ASSERT_EQ(RunTool(dir / "src", {"tar", "czf", "../t.tar.gz", "first.txt", "second.bin"}), 0);
    std::filesystem::resize_file(dir / "t.tar.gz", std::filesystem::file_size(dir / "t.tar.gz") * 6 / 10);

    ReadOutcome outcome = ReadInJob(U16((dir / "t.tar.gz").string()) + u"/first.txt");
    EXPECT_EQ(outcome.bytes, "before the damage\n") << platform::Utf16ToUtf8(outcome.message);
    EXPECT_TRUE(shown.empty());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(u"is damaged or incomplete"), std::u16string::npos)
        << platform::Utf16ToUtf8(logged[0]);
    EXPECT_NE(logged[0].find(U16((dir / "t.tar.gz").string())), std::u16string::npos);
}

// Cancels the job once its status text begins with `pauseAt`; the job's outcome.
ReadOutcome CancelWhenPaused(JobController& jobs, PausingServices& services, std::future<ReadOutcome>& future,
                             int jobId) {
    EXPECT_TRUE(services.WaitUntilPaused());
    jobs.CancelJob(jobId);
    services.Resume();
    // A stopped job ends at once; a generous bound keeps a fault from hanging the test.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return future.get();
}

TEST_F(PluginHostTest, CancellingTheJobStopsAnArchiveExtraction) {
    StartFileSystems(kRoot, services);
    std::filesystem::create_directories(dir / "src");
    for (int i = 0; i < 6; ++i)
        dir.Write("src/m" + std::to_string(i) + ".txt", std::string(100000, static_cast<char>('a' + i)));
    ASSERT_EQ(RunTool(dir / "src", {"7z", "a", "-bd", "../t.7z", "."}), 0);
    ASSERT_EQ(RunTool(dir / "src", {"tar", "czf", "../t.tar.gz", "."}), 0);
    // Archives this small are otherwise extracted while they are listed.
    const uint64_t limit = LibArchive::SetExtractWhileListingLimit(1000);
    for (const char* archive : {"t.7z", "t.tar.gz"}) {
        // Held as the extraction reaches its first member, then cancelled.
        services->pauseAt = u"Extracting member";
        services->paused = services->resumed = false;
        int id = 0;
        std::future<ReadOutcome> future = StartRead(U16((dir / archive).string()) + u"/m5.txt", id);
        ReadOutcome outcome = CancelWhenPaused(jobs, *services, future, id);
        std::string seen;
        for (const std::u16string& text : services->texts)
            seen += platform::Utf16ToUtf8(text) + "|";
        EXPECT_TRUE(IsCancellation(outcome.error))
            << archive << " " << std::hex << outcome.error << " " << seen;
        EXPECT_TRUE(outcome.bytes.empty()) << archive;
        // Not cancelled, the same member reads whole.
        services->pauseAt.clear();
        EXPECT_EQ(ReadInJob(U16((dir / archive).string()) + u"/m5.txt").bytes, std::string(100000, 'f'))
            << archive;
    }
    LibArchive::SetExtractWhileListingLimit(limit);
}

TEST_F(PluginHostTest, CancellingTheJobStopsAnArchivesDownload) {
    StartFileSystems(kRoot, services);
    std::filesystem::create_directories(dir / "src");
    std::filesystem::create_directories(dir / "served");
    // Random bytes stored as they are: a download of several megabytes.
    std::string noise;
    uint32_t state = 12345;
    for (int i = 0; i < 4'000'000; ++i) {
        state = state * 1664525u + 1013904223u;
        noise += static_cast<char>(state >> 24);
    }
    dir.Write("src/big.bin", noise);
    ASSERT_EQ(RunTool(dir / "src", {"zip", "-0", "-q", "../served/t.zip", "big.bin"}), 0);
    FtpServer server(dir / "served");
    ASSERT_NE(server.Port(), 0);
    const std::u16string url = u"archive:(ftp://tester:s3cret pass@127.0.0.1:" +
                               U16(std::to_string(server.Port())) + u"/t.zip)/big.bin";
    services->pauseAt = u"Copying the archive";
    int id = 0;
    std::future<ReadOutcome> future = StartRead(url, id);
    ReadOutcome outcome = CancelWhenPaused(jobs, *services, future, id);
    EXPECT_TRUE(IsCancellation(outcome.error))
        << std::hex << outcome.error << " " << platform::Utf16ToUtf8(outcome.message);
    EXPECT_TRUE(outcome.bytes.empty());
}

// A comparison job reads an FTP file 8 MiB at a time, as the binary engine does; the server stops
// sending, and Stop ends the job within a second.
TEST_F(PluginHostTest, CancellingTheJobEndsAStalledFtpReadAtOnce) {
    StartFileSystems(kRoot, services);
    std::filesystem::create_directories(dir / "served");
    std::string bytes(40u << 20, '\0');
    uint32_t state = 777;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    dir.Write("served/big.bin", bytes);
    FtpServer server(dir / "served");
    ASSERT_NE(server.Port(), 0);
    const std::u16string url =
        u"ftp://tester:s3cret pass@127.0.0.1:" + U16(std::to_string(server.Port())) + u"/big.bin";
    std::promise<void> started;
    auto outcome = std::make_shared<std::promise<uint32_t>>();
    std::future<uint32_t> ended = outcome->get_future();
    const int id = jobs.StartJob(
        nullptr,
        [&, outcome](const std::shared_ptr<ComparisonInfo>&) {
            uint32_t error = 0;
            try {
                IStream* raw = nullptr;
                base::GetVirtualFileSystemRegistry()->OpenFileStream(url, base::GENERIC_READ,
                                                                     base::OPEN_EXISTING, &raw);
                platform::ComPtr<IStream> stream;
                stream.Attach(raw);
                std::vector<char> buffer(8u << 20);
                uint32_t got = 0;
                HRESULT hr = stream->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
                started.set_value();
                while (SUCCEEDED(hr) && got > 0)
                    hr = stream->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
                error = static_cast<uint32_t>(hr);
            } catch (const base::Win32Exception& failure) {
                error = failure.GetErrorCode();
            }
            outcome->set_value(error);
        },
        nullptr);
    started.get_future().wait();
    server.Signal(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto stopped = std::chrono::steady_clock::now();
    jobs.CancelJob(id);
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(1));
    EXPECT_TRUE(IsCancellation(ended.get()));
    server.Signal(SIGCONT);
}

TEST_F(PluginHostTest, CancellingTheJobStopsAVersionControlClient) {
    StartFileSystems(kRoot, services);
    // A client that says it has started, then would run for ten minutes.
    std::filesystem::create_directories(dir / "bin");
    const std::filesystem::path started = dir / "started";
    ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
    std::filesystem::path client =
        dir.Write("bin/svn", "#!/bin/sh\necho started > \"$KONFA_TEST_STARTED\"\nexec sleep 600\n");
    std::filesystem::permissions(client, std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", ((dir / "bin").string() + ":" + path).c_str(), 1);
    ::setenv("KONFA_TEST_STARTED", started.c_str(), 1);

    int id = 0;
    std::future<ReadOutcome> future = StartRead(u"svnfile:///srv/repo/trunk/a.txt", id);
    {
        // Opening the pipe waits for the client to open it.
        std::ifstream reader(started);
        std::string line;
        std::getline(reader, line);
        EXPECT_EQ(line, "started");
    }
    jobs.CancelJob(id);
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ReadOutcome outcome = future.get();
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(IsCancellation(outcome.error))
        << std::hex << outcome.error << " " << platform::Utf16ToUtf8(outcome.message);
}

} // namespace
} // namespace ondrix::konfa
