// Helpers for folder scan tests over local trees made by each test.
#pragma once

#include "engine/text/TextEngineSettings.h"
#include "folderscan/FolderScanSettings.h"
#include "foundation/StringTable.h"
#include "foundation/VirtualFileSystem.h"
#include "platform/registry/RegistryStore.h"
#include "tests/support/TempDir.h"
#include "vfs/VirtualFileSystemRegistry.h"
#include "vfs/VirtualFileSystemSettings.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <filesystem>
#include <memory>
#include <string>

namespace konfa::testing {

// Debian's task library is not built for ThreadSanitizer, which cannot see how it hands work from one
// thread to another: under it the engines run their sequential forms and every scan compares on its job
// thread (setting 308 = 0), so the threads left are our own (jobs, the UI stand-in, question answers).
inline const bool kSequentialUnderThreadSanitizer = [] {
#if defined(__SANITIZE_THREAD__)
    ondrix::konfa::engine::SetEngineParallelTasks(false);
#endif
    return true;
}();

// The settings a test scans with, as this build can check them.
inline ondrix::konfa::FolderScanSettings ForThisBuild(ondrix::konfa::FolderScanSettings settings) {
#if defined(__SANITIZE_THREAD__)
    settings.multiprocessorFolderComparisons = 0;
#endif
    return settings;
}

// Local files through the standard plug-in module, the registry installed for the engines, English
// message texts, and a temporary folder for the trees a test builds.
class LocalFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ondrix::platform::RegistryStore::UseInMemory();
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        ::setenv("KONFA_FSPROVIDER_MODULE", FSPROVIDER_MODULE_PATH, 1);
        registry = std::make_shared<ondrix::konfa::VirtualFileSystemRegistryWin32>();
        registry->SetSettings(settings);
        std::string list = dir.Write("vfsproviders.ini", PluginList()).string();
        registry->LoadPluginList(list, u"Software\\Ondrix\\Konfa\\7.0");
        ondrix::base::SetVirtualFileSystemRegistry(registry);
    }
    // The plug-in list the registry reads: local files only, unless a test reaches others too.
    virtual std::string PluginList() const { return "[.]\nprogid=Konfa7.Win32VFS.1\nurlseparators=/\n"; }
    void TearDown() override {
        ondrix::base::SetVirtualFileSystemRegistry(nullptr);
        ondrix::base::SetCurrentResourceModule(nullptr);
    }

    std::filesystem::path Write(const std::string& name, const std::string& bytes,
                                int64_t seconds = 1600000000) {
        std::filesystem::path path = dir.Write(name, bytes);
        SetTime(path, seconds, 0);
        return path;
    }
    static void SetTime(const std::filesystem::path& path, int64_t seconds, int64_t microseconds) {
        struct timeval times[2] = {{seconds, microseconds}, {seconds, microseconds}};
        ::lutimes(path.c_str(), times);
    }
    static std::u16string Url(const std::filesystem::path& path) {
        std::string text = path.string();
        return std::u16string(text.begin(), text.end());
    }
    ondrix::base::FileSystemItemInfo Info(const std::filesystem::path& path) {
        ondrix::base::FileSystemItemInfo info;
        registry->GetFileInfo(Url(path), true, nullptr, info, 0);
        return info;
    }

    TempDir dir;
    std::shared_ptr<ondrix::konfa::DefaultIntegerSettings> settings =
        std::make_shared<ondrix::konfa::DefaultIntegerSettings>();
    std::shared_ptr<ondrix::konfa::VirtualFileSystemRegistryWin32> registry;
};

} // namespace konfa::testing
