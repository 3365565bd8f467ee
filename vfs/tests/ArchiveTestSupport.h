// Archive tests make their archives at test time with the real tools.
#pragma once

// Archive tests make their archives at test time with the real tools (zip, 7z, tar, compress, gcab,
// xorriso) and read them through the program's registry with the standard plug-in module for local files.

#include "platform/Utf.h"
#include "platform/com/ErrorInfo.h"
#include "platform/registry/RegistryStore.h"
#include "vfs/VirtualFileSystemRegistry.h"
#include "vfs/tests/VfsTestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace konfa::testing {

// Runs the program (looked up on PATH) in `folder` with standard output and error sent to /dev/null
// unless `output` names a file; returns the exit status (-1 when it could not run).
inline int RunTool(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                   const std::string& output = "/dev/null") {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a shell-free pipeline "first | second > output" in `folder`.
inline int RunPipe(const std::filesystem::path& folder, const std::vector<std::string>& first,
                   const std::vector<std::string>& second, const std::string& output) {
    std::string middle = (folder / ".pipe").string();
    int status = RunTool(folder, first, middle);
    if (status != 0) {
        return status;
    }
    std::vector<std::string> withInput = second;
    withInput.push_back(middle);
    status = RunTool(folder, withInput, output);
    std::filesystem::remove(middle);
    return status;
}

inline std::u16string U16(const std::filesystem::path& path) {
    return ondrix::platform::Utf8ToUtf16(path.string());
}

// Notices the registry sends to the user; every thread runs one job, cancelled while `cancelled` is set.
class RecordingServices : public ondrix::konfa::IPluginHostServices {
public:
    struct Job : ondrix::konfa::IHostJob {
        explicit Job(std::atomic<bool>& flag) : cancelled(flag) {}
        void SetStatusText(const std::u16string&) override {}
        bool IsCancelled() const override { return cancelled.load(); }
        std::atomic<bool>& cancelled;
    };
    std::shared_ptr<ondrix::konfa::IHostJob> GetThreadJob(std::thread::id) override {
        return std::make_shared<Job>(cancelled);
    }
    std::atomic<bool> cancelled{false};

    void SendNotification(const ondrix::konfa::WhimperNotification& notice) override {
        std::lock_guard lock(m_lock);
        notices.push_back(notice.text);
    }
    std::vector<std::u16string> Notices() {
        std::lock_guard lock(m_lock);
        return notices;
    }

private:
    std::mutex m_lock;
    std::vector<std::u16string> notices;
};

// The program's registry with the standard module serving local files, the test module under "test".
class ArchiveRegistryTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        ::setenv("KONFA_FSPROVIDER_MODULE", FSPROVIDER_MODULE_PATH, 1);
        RegisterTestClasses();
        registry = std::make_shared<ondrix::konfa::VirtualFileSystemRegistryWin32>();
        registry->SetSettings(m_settings);
        registry->SetHostServices(services);
        registry->LoadPluginList(WriteList(std::string("[.]\nprogid=Konfa7.Win32VFS.1\nurlseparators=/\n") +
                                           "[test]\nprogid=KonfaTest.TestFS.1\nurlseparators=/\n"),
                                 kTestRoot);
    }

    // The bytes of a URL read through the registry.
    std::string Read(const std::u16string& url) {
        auto stream = registry->OpenFileStream(url, 0x80000000u, 3);
        std::string content;
        char buffer[65536];
        while (true) {
            uint32_t got = 0;
            HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
            if (FAILED(hr)) {
                throw ondrix::base::FileException(static_cast<uint32_t>(hr), url, u"read failed");
            }
            if (got == 0) {
                break;
            }
            content.append(buffer, got);
        }
        return content;
    }

    // "kind size name" of every item of a folder bound with the archive-root flag; a failure as "error:
    // <text>".
    std::vector<std::string> Listing(const std::u16string& url) {
        std::vector<std::string> lines;
        try {
            auto folder = registry->BindFolder(url, true, nullptr, ondrix::konfa::kFileSystemFlagArchiveRoot);
            ondrix::platform::ComPtr<IFolderContents> contents;
            HRESULT hr = folder->get_Contents(&contents);
            if (FAILED(hr)) {
                auto text = ondrix::base::TakeComErrorDescription(folder.Get(), IID_IFolder);
                lines.push_back("error: " + ondrix::platform::Utf16ToUtf8(text.value_or(u"")));
                return lines;
            }
            int32_t count = 0;
            contents->get_Count(&count);
            for (int32_t i = 0; i < count; ++i) {
                ondrix::platform::ComPtr<IFileSystemItem> item;
                EXPECT_EQ(contents->get_Item(i, &item), S_OK);
                ondrix::platform::Bstr name;
                item->get_Basename(&name);
                uint32_t size = 0;
                auto file = item.As<IFile>();
                if (file) {
                    file->get_Size(&size);
                }
                lines.push_back(std::string(file ? "file " : "folder ") + std::to_string(size) + " " +
                                ondrix::platform::Utf16ToUtf8(name.ToString()));
            }
        } catch (const ondrix::base::Win32Exception& e) {
            lines.push_back("error: " + ondrix::platform::Utf16ToUtf8(e.GetDetail()));
        }
        return lines;
    }

    std::shared_ptr<RecordingServices> services = std::make_shared<RecordingServices>();
    std::shared_ptr<ondrix::konfa::VirtualFileSystemRegistryWin32> registry;
};

} // namespace konfa::testing
