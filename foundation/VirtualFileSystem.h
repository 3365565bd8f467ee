// What the foundation needs of the application's file-system registry.
#pragma once

#include "interfaces/Konfa70VFS.h"
#include "platform/Errors.h"

#include <cstdint>
#include <memory>
#include <string>

struct IStream;
struct IUnknown;
struct IFile;
struct GUID;

namespace ondrix::base {

class FileSystemItemInfo;

// What the foundation needs of the application's file-system registry. The registry itself lives above
// the foundation; the application installs it at start-up with SetVirtualFileSystemRegistry, and until
// then every URL operation fails with a clear error.
class IVirtualFileSystemRegistry {
public:
    virtual ~IVirtualFileSystemRegistry() = default;

    // Binds the URL's file through its file system; *file holds a reference the caller releases. With
    // mustExist false a file that does not exist yet binds too. Throws FileException on failure.
    virtual void BindFile(const std::u16string& url, bool mustExist, IFile** file) = 0;

    // Binds the URL's folder; *folder holds a reference the caller releases and offers IFileSystemItem.
    // Throws FileException when the folder does not exist and mustExist is set, or the file system fails.
    virtual void BindFolder(const std::u16string& url, bool mustExist, IUnknown** folder) = 0;

    // Fills info with the URL's segments, attributes, time and size. Throws FileException/Win32Exception;
    // with mustExist false a missing item gives attributes 0xFFFFFFFF instead of an error.
    virtual void GetFileInfo(const std::u16string& url, bool mustExist, FileSystemItemInfo& info) = 0;

    // Opens the URL's byte stream; *stream holds a reference the caller releases. Readers pass
    // GENERIC_READ (0x80000000) and OPEN_EXISTING (3). Throws FileException on failure.
    virtual void OpenFileStream(const std::u16string& url, uint32_t desiredAccess,
                                uint32_t creationDisposition, IStream** stream) = 0;

    // The names under which the URL's item is matched across sides.
    virtual void GetComparableNames(const std::u16string& url, std::u16string& comparableFullPath,
                                    std::u16string& comparableBasename) = 0;

    // The separator characters of the URL's file system; the first is the one appended.
    virtual std::u16string GetUrlSeparators(const std::u16string& url) = 0;

    // True when the URL's scheme belongs to a registered plug-in other than the local file system.
    virtual bool IsPluginFileSystemUrl(const std::u16string& url) = 0;

    // For a reader that only compares bytes: a descriptor of the URL's file opened for reading by the
    // system itself, when the registry knows OpenFileStream would read the same bytes of the same file
    // (a regular file of the standard local file system, in no archive, read through no filter program),
    // looked at before the open and after it as the local file system does, so that nothing else is ever
    // opened. -1 in every other case and on any failure: the caller then opens the stream, which reports
    // what stands in the way. The caller closes the descriptor.
    virtual int OpenPlainLocalFile(const std::u16string& url) {
        (void)url;
        return -1;
    }
};

// The contract's access and creation values under the names the program's callers use.
constexpr uint32_t GENERIC_READ = ::kGenericRead;
constexpr uint32_t GENERIC_WRITE = ::kGenericWrite;
constexpr uint32_t CREATE_NEW = ::kCreateNew;
constexpr uint32_t CREATE_ALWAYS = ::kCreateAlways;
constexpr uint32_t OPEN_EXISTING = ::kOpenExisting;
constexpr uint32_t OPEN_ALWAYS = ::kOpenAlways;
constexpr uint32_t TRUNCATE_EXISTING = ::kTruncateExisting;

// The application's one registry (null until installed). Safe to call from any thread.
std::shared_ptr<IVirtualFileSystemRegistry> GetVirtualFileSystemRegistry();
void SetVirtualFileSystemRegistry(std::shared_ptr<IVirtualFileSystemRegistry> registry);

// The installed registry; throws Win32Exception (REGDB_E_CLASSNOTREG) when none is installed.
std::shared_ptr<IVirtualFileSystemRegistry> RequireVirtualFileSystemRegistry();

// After a failed call on a stream or file-system object: throws FileException(hr, name, detail). The
// detail is the object's own error description when it offers error information for the interface;
// otherwise the caller's text, a template filled with %1 = the name and %2 = the system text for hr.
[[noreturn]] void ThrowFileExceptionFromErrorInfo(HRESULT hr, const std::u16string& name,
                                                  const std::u16string& callerText, IUnknown* object,
                                                  const GUID& interfaceId);

// How long ThrowFileExceptionFromErrorInfo waits before it throws, in milliseconds (0: not at all).
// The settings store installs the provider; until then there is no wait.
using FileErrorDelayProvider = uint32_t (*)();
void SetFileErrorDelayProvider(FileErrorDelayProvider provider);

} // namespace ondrix::base
