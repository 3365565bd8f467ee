// A file-system registry for tests over the local file system.
#pragma once

#include "foundation/VirtualFileSystem.h"

#include <map>
#include <mutex>
#include <string>

namespace konfa::testing {

// A file-system registry for tests over the local file system. URLs without a registered scheme are
// local paths ('/' separates their parts); files and folders bind to objects that read lstat/stat when
// asked, and streams open through the platform's file streams. Schemes registered with
// RegisterPluginScheme make "scheme:" URLs plug-in URLs with their own separators; they cannot be bound.
class LocalFileSystemFake : public ondrix::base::IVirtualFileSystemRegistry {
public:
    void RegisterPluginScheme(const std::u16string& scheme, const std::u16string& separators);

    void BindFile(const std::u16string& url, bool mustExist, IFile** file) override;
    void BindFolder(const std::u16string& url, bool mustExist, IUnknown** folder) override;
    void GetFileInfo(const std::u16string& url, bool mustExist,
                     ondrix::base::FileSystemItemInfo& info) override;
    void OpenFileStream(const std::u16string& url, uint32_t desiredAccess, uint32_t creationDisposition,
                        IStream** stream) override;
    void GetComparableNames(const std::u16string& url, std::u16string& comparableFullPath,
                            std::u16string& comparableBasename) override;
    std::u16string GetUrlSeparators(const std::u16string& url) override;
    bool IsPluginFileSystemUrl(const std::u16string& url) override;

private:
    // The registered scheme the URL begins with, lower-cased; empty for a local path.
    std::u16string PluginScheme(const std::u16string& url);
    void RequireLocal(const std::u16string& url);

    std::mutex m_lock;
    std::map<std::u16string, std::u16string> m_pluginSeparators;
};

// Installs a fresh LocalFileSystemFake as the application's registry for the lifetime of the object.
class ScopedLocalFileSystem {
public:
    ScopedLocalFileSystem();
    ~ScopedLocalFileSystem();
    ScopedLocalFileSystem(const ScopedLocalFileSystem&) = delete;
    ScopedLocalFileSystem& operator=(const ScopedLocalFileSystem&) = delete;

    LocalFileSystemFake& operator*() const { return *m_fake; }
    LocalFileSystemFake* operator->() const { return m_fake.get(); }

private:
    std::shared_ptr<LocalFileSystemFake> m_fake;
};

} // namespace konfa::testing
