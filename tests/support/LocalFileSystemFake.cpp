// A file-system registry for tests over the local file system.
#include "tests/support/LocalFileSystemFake.h"

#include "foundation/CharacterTables.h"
#include "foundation/Exceptions.h"
#include "foundation/FileSystemItemInfo.h"
#include "interfaces/Konfa70VFS.h"
#include "platform/Utf.h"
#include "platform/com/Stream.h"

#include <sys/stat.h>

#include <cerrno>

namespace konfa::testing {

using ondrix::base::FileException;
using ondrix::base::FileSystemItemInfo;
using ondrix::platform::ComObject;
using ondrix::platform::ComPtr;

namespace {

// FILETIME counts 100-nanosecond steps from 1601, Unix time counts seconds from 1970; this is the
// distance between the two starts, in FILETIME steps.
constexpr uint64_t kFileTimeOf1970 = 116444736000000000ull;

uint32_t HResultCode(HRESULT hr) {
    return static_cast<uint32_t>(hr);
}

// The status of a local path, following symbolic links; false when nothing is there.
bool StatPath(const std::u16string& url, struct stat& st) {
    // The second call, lstat, only matters when stat fails: a symbolic link whose target is gone
    // still counts as present and is described by its own status. When both fail, errno is what
    // the callers turn into an HRESULT.
    std::string path = ondrix::platform::Utf16ToUtf8(url);
    return ::stat(path.c_str(), &st) == 0 || ::lstat(path.c_str(), &st) == 0;
}

// The part after the last '/'. A URL without a slash is returned whole, and one ending in a slash
// gives an empty name.
std::u16string BaseNameOf(const std::u16string& url) {
    size_t slash = url.find_last_of(u'/');
    return slash == std::u16string::npos ? url : url.substr(slash + 1);
}

// The part before the last '/', without that slash: "/tmp/a" gives "/tmp", "/a" gives "/", and "a"
// gives an empty string.
std::u16string LocationOf(const std::u16string& url) {
    size_t slash = url.find_last_of(u'/');
    if (slash == std::u16string::npos) {
        return std::u16string();
    }
    return slash == 0 ? std::u16string(u"/") : url.substr(0, slash);
}

// Empty text becomes a null BSTR with S_OK, since a null BSTR stands for the empty string. A null
// result therefore means lack of memory only when there was text to copy.
HRESULT CopyText(const std::u16string& text, BSTR* out) {
    if (!out) {
        return E_POINTER;
    }
    *out = text.empty() ? nullptr : SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
    return text.empty() || *out ? S_OK : E_OUTOFMEMORY;
}

// A local file or folder; every property is read from the file system when it is asked for.
class LocalItem final : public ComObject<IFileSystemItem, IFile> {
public:
    LocalItem(std::u16string url, bool offersFile) : m_url(std::move(url)), m_offersFile(offersFile) {}

    // The class implements both interfaces, so an item bound as a folder has to refuse IFile here.
    // The out pointer is nulled along with the refusal, as COM callers expect.
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (iid == IID_IFile && !m_offersFile) {
            if (object) {
                *object = nullptr;
            }
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(iid, object);
    }

    HRESULT get_ModificationTime(FILETIME* fileTime) override {
        struct stat st;
        if (!fileTime) {
            return E_POINTER;
        }
        if (!StatPath(m_url, st)) {
            return ondrix::platform::HResultFromErrno(errno);
        }
        // One second and 500 nanoseconds after 1970 adds 10000000 + 5 steps. Times before 1970
        // also work: a negative tv_sec wraps in unsigned arithmetic, and adding the offset wraps
        // it back.
        uint64_t ticks = kFileTimeOf1970 + static_cast<uint64_t>(st.st_mtim.tv_sec) * 10000000ull +
                         static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
        fileTime->dwLowDateTime = static_cast<uint32_t>(ticks);
        fileTime->dwHighDateTime = static_cast<uint32_t>(ticks >> 32);
        return S_OK;
    }
    HRESULT get_Attributes(uint32_t* attributes) override {
        struct stat st;
        if (!attributes) {
            return E_POINTER;
        }
        // A missing item is not an error here, unlike in get_ModificationTime: the call succeeds
        // and the invalid value says that nothing is there. Items bound with mustExist false can
        // thus be asked.
        if (!StatPath(m_url, st)) {
            *attributes = INVALID_FILE_ATTRIBUTES;
            return S_OK;
        }
        // The bits combine, so a folder without write permission gets both. FILE_ATTRIBUTE_NORMAL
        // is used only when no other bit is set.
        uint32_t bits = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
        // Only the owner's write bit counts, not whether the current user could really write.
        if ((st.st_mode & S_IWUSR) == 0) {
            bits |= FILE_ATTRIBUTE_READONLY;
        }
        *attributes = bits ? bits : FILE_ATTRIBUTE_NORMAL;
        return S_OK;
    }
    HRESULT put_Attributes(uint32_t) override { return E_NOTIMPL; }
    HRESULT get_Basename(BSTR* basename) override { return CopyText(BaseNameOf(m_url), basename); }
    HRESULT get_Location(BSTR* location) override { return CopyText(LocationOf(m_url), location); }
    HRESULT get_FullPath(BSTR* fullPath) override { return CopyText(m_url, fullPath); }
    HRESULT Delete(VARIANT_BOOL, VARIANT_BOOL) override { return E_NOTIMPL; }

    // Gives the low 32 bits, get_SizeHigh the rest: 5368709120 bytes are 1073741824 here and 1
    // there.
    HRESULT get_Size(uint32_t* size) override {
        uint64_t full = 0;
        HRESULT hr = FullSize(full);
        if (SUCCEEDED(hr) && size) {
            *size = static_cast<uint32_t>(full);
        }
        return size ? hr : E_POINTER;
    }
    HRESULT get_SizeHigh(uint32_t* sizeHigh) override {
        uint64_t full = 0;
        HRESULT hr = FullSize(full);
        if (SUCCEEDED(hr) && sizeHigh) {
            *sizeHigh = static_cast<uint32_t>(full >> 32);
        }
        return sizeHigh ? hr : E_POINTER;
    }
    HRESULT Open(uint32_t, uint32_t, IFileStream** stream) override {
        if (stream) {
            *stream = nullptr;
        }
        return E_NOTIMPL;
    }

private:
    HRESULT FullSize(uint64_t& size) {
        struct stat st;
        if (!StatPath(m_url, st)) {
            return ondrix::platform::HResultFromErrno(errno);
        }
        // Folders and other items that are not regular files report size 0, whatever st_size
        // holds.
        size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
        return S_OK;
    }

    std::u16string m_url;
    bool m_offersFile;
};

} // namespace

// The scheme is folded with the same table PluginScheme uses, so "ZIP" and "zip" share one entry.
// Registering a scheme again replaces its separators.
void LocalFileSystemFake::RegisterPluginScheme(const std::u16string& scheme,
                                               const std::u16string& separators) {
    std::u16string key;
    for (char16_t c : scheme) {
        key.push_back(ondrix::base::CaseFoldTable[c]);
    }
    std::lock_guard lock(m_lock);
    m_pluginSeparators[key] = separators;
}

// The text before the first colon must start with a letter and go on with letters, digits, '+',
// '-' or '.'. So "/tmp/a:b" is local because of its leading slash, and a well-formed scheme that
// was never registered is local too.
std::u16string LocalFileSystemFake::PluginScheme(const std::u16string& url) {
    size_t colon = url.find(u':');
    if (colon == std::u16string::npos || colon == 0) {
        return std::u16string();
    }
    std::u16string scheme;
    for (size_t i = 0; i < colon; ++i) {
        char16_t c = url[i];
        bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
        if (!letter && !(i > 0 && other)) {
            return std::u16string();
        }
        scheme.push_back(ondrix::base::CaseFoldTable[c]);
    }
    // The mutex is not recursive, so callers must not hold m_lock when they call this method.
    std::lock_guard lock(m_lock);
    return m_pluginSeparators.count(scheme) ? scheme : std::u16string();
}

// Runs before the file system is touched, so an empty or plug-in URL throws even when mustExist is
// false.
void LocalFileSystemFake::RequireLocal(const std::u16string& url) {
    if (url.empty()) {
        throw FileException(HResultCode(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), url, std::u16string());
    }
    if (!PluginScheme(url).empty()) {
        throw FileException(HResultCode(REGDB_E_CLASSNOTREG), url, u"The fake binds local paths only.");
    }
}

void LocalFileSystemFake::BindFile(const std::u16string& url, bool mustExist, IFile** file) {
    *file = nullptr;
    RequireLocal(url);
    struct stat st;
    // Only existence is checked, not the kind of item, so a folder can be bound as a file. With
    // mustExist false the path is not looked at until a property is read.
    if (mustExist && !StatPath(url, st)) {
        throw FileException(HResultCode(ondrix::platform::HResultFromErrno(errno)), url, std::u16string());
    }
    // Detach passes the reference on to the caller, who has to release it.
    ComPtr<IFile> bound(new LocalItem(url, true));
    *file = bound.Detach();
}

void LocalFileSystemFake::BindFolder(const std::u16string& url, bool mustExist, IUnknown** folder) {
    *folder = nullptr;
    RequireLocal(url);
    struct stat st;
    if (mustExist) {
        if (!StatPath(url, st)) {
            // The code is fixed to "path not found" whatever errno says, whereas BindFile passes
            // on the errno it got.
            throw FileException(HResultCode(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)), url, std::u16string());
        }
        // A link to a folder passes because StatPath follows links; a dangling link exists for
        // StatPath but fails here.
        if (!S_ISDIR(st.st_mode)) {
            throw FileException(HResultCode(HRESULT_FROM_WIN32(ERROR_DIRECTORY)), url, std::u16string());
        }
    }
    ComPtr<IFileSystemItem> bound(new LocalItem(url, false));
    *folder = bound.Detach();
}

// Shares BindFile's checks and exceptions; info is assigned only once the binding has succeeded.
void LocalFileSystemFake::GetFileInfo(const std::u16string& url, bool mustExist, FileSystemItemInfo& info) {
    ComPtr<IFile> file;
    BindFile(url, mustExist, &file);
    info = FileSystemItemInfo(file.As<IFileSystemItem>().Get());
}

// The unnamed parameter, the creation disposition, has no influence; only the access bits choose
// the mode.
void LocalFileSystemFake::OpenFileStream(const std::u16string& url, uint32_t desiredAccess, uint32_t,
                                         IStream** stream) {
    *stream = nullptr;
    RequireLocal(url);
    using ondrix::platform::FileStreamMode;
    // Reading is the default, also when neither access bit is given.
    FileStreamMode mode = FileStreamMode::Read;
    if ((desiredAccess & ondrix::base::GENERIC_WRITE) != 0) {
        mode = (desiredAccess & ondrix::base::GENERIC_READ) != 0 ? FileStreamMode::ReadWrite
                                                                 : FileStreamMode::Write;
    }
    HRESULT hr = ondrix::platform::CreateFileStream(ondrix::platform::Utf16ToUtf8(url), mode, stream);
    if (FAILED(hr)) {
        throw FileException(HResultCode(hr), url, std::u16string());
    }
}

// The names are neither case-folded nor normalized, so comparing them is case-sensitive. Plug-in
// URLs are accepted, but their base name is still cut at '/'.
void LocalFileSystemFake::GetComparableNames(const std::u16string& url, std::u16string& comparableFullPath,
                                             std::u16string& comparableBasename) {
    if (url.empty()) {
        throw FileException(HResultCode(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), url, std::u16string());
    }
    comparableFullPath = url;
    comparableBasename = BaseNameOf(url);
}

std::u16string LocalFileSystemFake::GetUrlSeparators(const std::u16string& url) {
    // PluginScheme takes and releases the lock itself, so it has to run before the lock below.
    // Entries are never removed, so the scheme it found is still in the map.
    std::u16string scheme = PluginScheme(url);
    if (scheme.empty()) {
        return u"/";
    }
    std::lock_guard lock(m_lock);
    return m_pluginSeparators[scheme];
}

bool LocalFileSystemFake::IsPluginFileSystemUrl(const std::u16string& url) {
    return !PluginScheme(url).empty();
}

ScopedLocalFileSystem::ScopedLocalFileSystem() : m_fake(std::make_shared<LocalFileSystemFake>()) {
    ondrix::base::SetVirtualFileSystemRegistry(m_fake);
}

// Resets the registry to null rather than to what was installed before, so an inner scope that
// ends leaves an outer one without its registry.
ScopedLocalFileSystem::~ScopedLocalFileSystem() {
    ondrix::base::SetVirtualFileSystemRegistry(nullptr);
}

} // namespace konfa::testing
