// Helpers for tests of the local file system on real temporary trees.
#pragma once

// Helpers for tests of the local file system on real temporary trees.

#include "platform/Utf.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassFactory.h"
#include "plugins/fsprovider/ftpobjects/FileStream.h"
#include "plugins/fsprovider/ftpobjects/LocalFileSystem.h"
#include "plugins/fsprovider/tests/FakeHost.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ondrix::fsprovider::testing {

using platform::Bstr;
using platform::ComPtr;

inline std::u16string U16(const std::string& bytes) {
    return platform::Utf8ToUtf16(bytes);
}
inline std::u16string U16(const std::filesystem::path& path) {
    return platform::Utf8ToUtf16(path.string());
}
inline std::string U8(const std::u16string& text) {
    return platform::Utf16ToUtf8(text);
}

// A local file system object, connected to `host` when one is given.
inline ComPtr<IFileSystem> MakeLocalFileSystem(FakeHost* host = nullptr) {
    void* raw = nullptr;
    EXPECT_EQ(platform::CreateComInstance<CWin32FileSystemObject>(nullptr, IID_IFileSystem, &raw), S_OK);
    ComPtr<IFileSystem> fileSystem;
    fileSystem.Attach(static_cast<IFileSystem*>(raw));
    if (host) {
        EXPECT_EQ(fileSystem.As<IFileSystemInit>()->Connect(host), S_OK);
    }
    return fileSystem;
}

inline HRESULT BindFile(IFileSystem* fs, const std::u16string& url, bool mustExist, ComPtr<IFile>& file) {
    Bstr text(url);
    return fs->BindFile(text.Get(), mustExist ? VARIANT_TRUE : VARIANT_FALSE, &file);
}

inline HRESULT BindFolder(IFileSystem* fs, const std::u16string& url, bool mustExist,
                          ComPtr<IFolder>& folder) {
    Bstr text(url);
    return fs->BindFolder(text.Get(), mustExist ? VARIANT_TRUE : VARIANT_FALSE, &folder);
}

struct ItemFacts {
    std::u16string basename, location, fullPath;
    uint32_t attributes = 0;
    uint64_t modified = 0;
    uint64_t size = 0;
    bool isFile = false;
};

inline ItemFacts Facts(IUnknown* object) {
    ItemFacts facts;
    ComPtr<IUnknown> unknown(object);
    auto item = unknown.As<IFileSystemItem>();
    EXPECT_TRUE(item);
    if (!item) {
        return facts;
    }
    Bstr text;
    EXPECT_EQ(item->get_Basename(&text), S_OK);
    facts.basename = text.ToString();
    EXPECT_EQ(item->get_Location(&text), S_OK);
    facts.location = text.ToString();
    EXPECT_EQ(item->get_FullPath(&text), S_OK);
    facts.fullPath = text.ToString();
    EXPECT_EQ(item->get_Attributes(&facts.attributes), S_OK);
    FILETIME time{};
    EXPECT_EQ(item->get_ModificationTime(&time), S_OK);
    facts.modified = (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    if (auto file = unknown.As<IFile>()) {
        facts.isFile = true;
        uint32_t low = 0, high = 0;
        EXPECT_EQ(file->get_Size(&low), S_OK);
        EXPECT_EQ(file->get_SizeHigh(&high), S_OK);
        facts.size = (uint64_t{high} << 32) | low;
    }
    return facts;
}

// The items of a folder's listing.
inline std::vector<ComPtr<IFileSystemItem>> List(IFileSystem* fs, const std::u16string& url) {
    std::vector<ComPtr<IFileSystemItem>> items;
    ComPtr<IFolder> folder;
    EXPECT_EQ(BindFolder(fs, url, true, folder), S_OK);
    if (!folder) {
        return items;
    }
    ComPtr<IFolderContents> contents;
    EXPECT_EQ(folder->get_Contents(&contents), S_OK);
    if (!contents) {
        return items;
    }
    int32_t count = 0;
    EXPECT_EQ(contents->get_Count(&count), S_OK);
    for (int32_t i = 0; i < count; ++i) {
        ComPtr<IFileSystemItem> item;
        EXPECT_EQ(contents->get_Item(i, &item), S_OK);
        items.push_back(item);
    }
    return items;
}

// The whole content of an open stream.
inline std::string ReadAll(IFileStream* stream) {
    auto sequential = ComPtr<IFileStream>(stream).As<ISequentialStream>();
    std::string content;
    char buffer[4096];
    for (;;) {
        uint32_t read = 0;
        EXPECT_EQ(sequential->Read(buffer, sizeof buffer, &read), S_OK);
        content.append(buffer, read);
        if (read == 0) {
            return content;
        }
    }
}

inline HRESULT Open(IFile* file, uint32_t access, uint32_t disposition, ComPtr<IFileStream>& stream) {
    return file->Open(access, disposition, &stream);
}

inline HRESULT WriteAll(IFileStream* stream, const std::string& bytes) {
    auto sequential = ComPtr<IFileStream>(stream).As<ISequentialStream>();
    uint32_t written = 0;
    HRESULT hr = sequential->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
    return SUCCEEDED(hr) && written != bytes.size() ? E_FAIL : hr;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names of the entries of a folder on the disk that begin with `prefix` (leftover temporary files).
inline std::vector<std::string> EntriesStartingWith(const std::filesystem::path& folder,
                                                    const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

inline uint64_t FileTimeOf(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return TicksFromUnixTime(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
}

// Runs `check` as a user without privileges (in a child process when this one runs as root, so
// permission checks apply) and returns what it returns; -1 when the child could not run it.
inline int RunUnprivileged(const std::function<int()>& check) {
    if (::geteuid() != 0) {
        return check();
    }
    pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            ::_exit(125);
        }
        ::_exit(check());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A private temporary folder and a local file system connected to a fake host.
class LocalTreeTest : public ::testing::Test {
protected:
    ::konfa::testing::TempDir dir;
    std::u16string root = U16(dir.Path());
    ComPtr<FakeHost> host{new FakeHost};
    ComPtr<IFileSystem> fs = MakeLocalFileSystem(host.Get());

    std::u16string Url(const std::string& relative) const { return root + u"/" + U16(relative); }
};

} // namespace ondrix::fsprovider::testing
