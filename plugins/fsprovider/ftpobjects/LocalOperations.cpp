// Operations on local files: copying, replacing and deleting, with failures and cancelling reported.
#include "plugins/fsprovider/ftpobjects/LocalOperations.h"

#include "platform/Errors.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gio/gio.h>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace ondrix::fsprovider {

using platform::Bstr;
using platform::ComPtr;
using platform::HResultFromErrno;

namespace {

HRESULT Win32(uint32_t code) {
    return HRESULT_FROM_WIN32(code);
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

template <class I> ComPtr<I> QueryHost(IUnknown* host) {
    ComPtr<I> result;
    if (host) {
        void* raw = nullptr;
        if (SUCCEEDED(host->QueryInterface(I::Iid, &raw)) && raw) {
            result.Attach(static_cast<I*>(raw));
        }
    }
    return result;
}

// The names of a file's extended attributes (following links).
bool ListAttributeNames(const std::string& path, std::vector<std::string>& names, int& error) {
    names.clear();
    std::vector<char> buffer;
    for (int attempt = 0; attempt < 8; ++attempt) {
        ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
        if (size < 0) {
            error = errno;
            return false;
        }
        buffer.resize(static_cast<size_t>(size));
        size = ::listxattr(path.c_str(), buffer.data(), buffer.size());
        if (size < 0) {
            if (errno == ERANGE) {
                continue; // the list grew in between
            }
            error = errno;
            return false;
        }
        for (size_t at = 0; at < static_cast<size_t>(size);) {
            size_t length = ::strnlen(buffer.data() + at, static_cast<size_t>(size) - at);
            names.emplace_back(buffer.data() + at, length);
            at += length + 1;
        }
        return true;
    }
    error = ERANGE;
    return false;
}

bool ReadAttribute(const std::string& path, const std::string& name, std::vector<char>& value) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        ssize_t size = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (size < 0) {
            return false;
        }
        value.resize(static_cast<size_t>(size));
        size = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (size >= 0) {
            value.resize(static_cast<size_t>(size));
            return true;
        }
        if (errno != ERANGE) {
            return false;
        }
    }
    return false;
}

void CopyExtendedAttributesFromPath(const std::string& from, int to) {
    std::vector<std::string> names;
    int error = 0;
    if (!ListAttributeNames(from, names, error)) {
        return;
    }
    std::vector<char> value;
    for (const std::string& name : names) {
        // Attributes the new file cannot take (security labels, a file system without them) stay behind.
        if (ReadAttribute(from, name, value)) {
            ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0);
        }
    }
}

bool IsFolderEmpty(const std::string& path, int& error) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        error = errno;
        return false;
    }
    bool empty = true;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    error = errno;
    ::closedir(dir);
    return empty && error == 0;
}

// Removes what the folder open as `folder` holds. `folderPath` names it in failures.
HRESULT RemoveContents(int folder, const std::string& folderPath, const std::function<bool()>& keepGoing,
                       LocalFailure& failure) {
    std::vector<std::string> names;
    {
        int listing = ::dup(folder);
        DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
        if (!dir) {
            if (listing >= 0) {
                ::close(listing);
            }
            failure = {HResultFromErrno(errno), folderPath};
            return failure.result;
        }
        errno = 0;
        while (dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                names.emplace_back(entry->d_name);
            }
            errno = 0;
        }
        int error = errno;
        ::closedir(dir);
        if (error != 0) {
            failure = {HResultFromErrno(error), folderPath};
            return failure.result;
        }
    }
    for (const std::string& name : names) {
        std::string path = folderPath + "/" + name;
        if (!keepGoing()) {
            failure = {kCancelled, path};
            return kCancelled;
        }
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                continue; // gone meanwhile
            }
            failure = {HResultFromErrno(errno), path};
            return failure.result;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW: should the entry have been swapped for a link since, opening it fails rather
            // than leading out of the tree.
            OsHandle child(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.IsNone()) {
                failure = {HResultFromErrno(errno), path};
                return failure.result;
            }
            HRESULT hr = RemoveContents(child.Get(), path, keepGoing, failure);
            if (FAILED(hr)) {
                return hr;
            }
            child.Close();
            if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) {
                failure = {HResultFromErrno(errno), path};
                return failure.result;
            }
        } else if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
            failure = {HResultFromErrno(errno), path};
            return failure.result;
        }
    }
    return S_OK;
}

HRESULT HResultFromGError(const GError* error) {
    if (!error || error->domain != G_IO_ERROR) {
        return Win32(ERROR_GEN_FAILURE);
    }
    switch (error->code) {
    case G_IO_ERROR_NOT_FOUND:
        return Win32(ERROR_FILE_NOT_FOUND);
    case G_IO_ERROR_PERMISSION_DENIED:
        return Win32(ERROR_ACCESS_DENIED);
    case G_IO_ERROR_NOT_SUPPORTED:
        return Win32(ERROR_NOT_SUPPORTED);
    case G_IO_ERROR_CANCELLED:
        return kCancelled;
    case G_IO_ERROR_NO_SPACE:
        return Win32(ERROR_DISK_FULL);
    case G_IO_ERROR_NOT_EMPTY:
        return Win32(ERROR_DIR_NOT_EMPTY);
    case G_IO_ERROR_FILENAME_TOO_LONG:
        return Win32(ERROR_FILENAME_EXCED_RANGE);
    case G_IO_ERROR_BUSY:
        return Win32(ERROR_BUSY);
    case G_IO_ERROR_READ_ONLY:
        return Win32(ERROR_WRITE_PROTECT);
    default:
        return Win32(ERROR_GEN_FAILURE);
    }
}

} // namespace

bool IsAbandoned(IUnknown* host) {
    auto progress = QueryHost<IHostProgress>(host);
    VARIANT_BOOL abandoned = VARIANT_FALSE;
    return progress && SUCCEEDED(progress->get_Abandoned(&abandoned)) && abandoned != VARIANT_FALSE;
}

int32_t ReadHostLong(IUnknown* host, const char16_t* name, int32_t fallback) {
    auto config = QueryHost<IHostConfig>(host);
    if (!config) {
        return fallback;
    }
    int32_t value = 0;
    Bstr key{std::u16string_view(name)};
    return SUCCEEDED(config->get_Long(key.Get(), &value)) ? value : fallback;
}

bool DataStreamsEnabled(IUnknown* host) {
    return ReadHostLong(host, u"IterateStreams", 0) != 0;
}

mode_t CurrentUmask() {
    // Asking umask() would change it for every thread for a moment; the kernel reports it here.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
        }
    }
    return 022;
}

std::string ResolveForReplacement(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return path;
    }
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) {
        return path;
    }
    std::string resolved(real);
    ::free(real);
    return resolved;
}

ReplacementFile::~ReplacementFile() {
    Discard();
}

HRESULT ReplacementFile::Create(const std::string& target, Mode mode, bool modeGiven) {
    Discard();
    m_target = target;
    m_mode = mode;
    struct stat st {};
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        return HResultFromErrno(errno);
    }
    m_targetExisted = exists;
    if (exists) {
        if (mode == Mode::CreateNew) {
            return Win32(ERROR_FILE_EXISTS);
        }
        if (S_ISDIR(st.st_mode)) {
            return Win32(ERROR_ACCESS_DENIED);
        }
        if (!S_ISREG(st.st_mode)) {
            return Win32(ERROR_NOT_SUPPORTED);
        }
        // Renaming over a file needs only the folder's permission; the file's own must hold too.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            return HResultFromErrno(errno);
        }
    }
    std::string name = FolderOf(target) + "/.kfatmp-XXXXXX";
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return HResultFromErrno(errno);
    }
    m_fd.Reset(fd);
    m_temporary = name;
    if (exists) {
        ::fchmod(fd, st.st_mode & 07777);
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
            // Keeps the owner where this process may; otherwise the new file is the writer's, as after
            // any save by rename.
            if (::fchown(fd, st.st_uid, st.st_gid) == 0) {
                ::fchmod(fd, st.st_mode & 07777);
            }
        }
        CopyExtendedAttributesFromPath(target, fd);
    } else if (!modeGiven) {
        ::fchmod(fd, 0666 & ~CurrentUmask());
    }
    return S_OK;
}

HRESULT ReplacementFile::Commit(bool flushNew) {
    if (m_fd.IsNone()) {
        return E_UNEXPECTED;
    }
    // A file that replaces another is always flushed first: a crash must leave the old one or the new.
    if ((flushNew || m_targetExisted) && ::fsync(m_fd.Get()) != 0) {
        HRESULT hr = HResultFromErrno(errno);
        Discard();
        return hr;
    }
    if (!m_fd.Close()) {
        HRESULT hr = HResultFromErrno(errno);
        Discard();
        return hr;
    }
    int result = 0;
    if (m_mode == Mode::Replace) {
        result = ::rename(m_temporary.c_str(), m_target.c_str());
    } else {
        result = ::renameat2(AT_FDCWD, m_temporary.c_str(), AT_FDCWD, m_target.c_str(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the no-replace rename: a hard link fails just as well on an existing
            // name.
            result = ::link(m_temporary.c_str(), m_target.c_str());
            if (result == 0) {
                ::unlink(m_temporary.c_str());
            }
        }
    }
    if (result != 0) {
        HRESULT hr = errno == EEXIST ? Win32(ERROR_FILE_EXISTS) : HResultFromErrno(errno);
        Discard();
        return hr;
    }
    m_temporary.clear();
    return S_OK;
}

void ReplacementFile::Discard() noexcept {
    m_fd.Close();
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

HRESULT OpenRegularFile(const std::string& path, int flags, OsHandle& fd, bool pipeForReading,
                        struct stat* openedStat) {
    fd.Close();
    bool pipeAllowed = pipeForReading && (flags & O_ACCMODE) == O_RDONLY;
    auto openable = [pipeAllowed](mode_t mode) { return S_ISREG(mode) || (pipeAllowed && S_ISFIFO(mode)); };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return HResultFromErrno(errno);
    }
    if (S_ISDIR(st.st_mode)) {
        return Win32(ERROR_ACCESS_DENIED);
    }
    if (!openable(st.st_mode)) {
        return Win32(ERROR_NOT_SUPPORTED);
    }
    // Non-blocking for the moment of opening, so a file swapped for a pipe in between cannot hang here.
    OsHandle opened(::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (opened.IsNone()) {
        return HResultFromErrno(errno);
    }
    if (::fstat(opened.Get(), &st) != 0) {
        return HResultFromErrno(errno);
    }
    if (!openable(st.st_mode)) {
        return Win32(S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_NOT_SUPPORTED);
    }
    if (S_ISFIFO(st.st_mode)) {
        // A pipe read before its writer has come reads as empty: wait a bounded time for the writer's
        // first bytes (or its close), never for ever.
        pollfd ready{opened.Get(), POLLIN, 0};
        int result;
        do {
            result = ::poll(&ready, 1, kPipeWriterWaitMilliseconds);
        } while (result < 0 && errno == EINTR);
        if (result < 0) {
            return HResultFromErrno(errno);
        }
        if (result == 0) {
            return Win32(ERROR_TIMEOUT);
        }
    }
    int current = ::fcntl(opened.Get(), F_GETFL);
    if (current >= 0) {
        ::fcntl(opened.Get(), F_SETFL, current & ~O_NONBLOCK);
    }
    if (openedStat) {
        *openedStat = st;
    }
    fd.Reset(opened.Release());
    return S_OK;
}

void CopyExtendedAttributes(int from, int to) {
    std::vector<char> list;
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0) {
        return;
    }
    list.resize(static_cast<size_t>(size));
    size = ::flistxattr(from, list.data(), list.size());
    if (size <= 0) {
        return;
    }
    std::vector<char> value;
    for (size_t at = 0; at < static_cast<size_t>(size);) {
        std::string name(list.data() + at, ::strnlen(list.data() + at, static_cast<size_t>(size) - at));
        at += name.size() + 1;
        ssize_t length = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (length < 0) {
            continue;
        }
        value.resize(static_cast<size_t>(length));
        length = ::fgetxattr(from, name.c_str(), value.data(), value.size());
        if (length >= 0) {
            ::fsetxattr(to, name.c_str(), value.data(), static_cast<size_t>(length), 0);
        }
    }
}

namespace {

// A new file made under its target's own name, exclusively (a name taken meanwhile, a link among them,
// is never written through), and removed again unless it is kept.
class FileMadeInPlace {
public:
    FileMadeInPlace() = default;
    ~FileMadeInPlace() { Discard(); }
    FileMadeInPlace(const FileMadeInPlace&) = delete;
    FileMadeInPlace& operator=(const FileMadeInPlace&) = delete;

    // Whether the name was free and the file is made (for writing, private until its mode is set).
    bool Create(const std::string& target) {
        m_fd.Reset(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600));
        if (m_fd.IsNone()) {
            return false;
        }
        m_path = target;
        return true;
    }
    int Descriptor() const { return m_fd.Get(); }
    // Closes the file and keeps it; a failed close removes it.
    HRESULT Keep() {
        if (!m_fd.Close()) {
            HRESULT hr = HResultFromErrno(errno);
            Discard();
            return hr;
        }
        m_path.clear();
        return S_OK;
    }
    void Discard() noexcept {
        m_fd.Close();
        if (!m_path.empty()) {
            ::unlink(m_path.c_str());
            m_path.clear();
        }
    }

private:
    OsHandle m_fd;
    std::string m_path;
};

} // namespace

HRESULT CopyLocalFile(const std::string& source, const std::string& target, bool failIfExists,
                      const std::function<bool()>& keepGoing, LocalFailure& failure, bool deferNewFileSync) {
    OsHandle in;
    struct stat sourceStat {};
    HRESULT hr = OpenRegularFile(source, O_RDONLY, in, false, &sourceStat);
    if (FAILED(hr)) {
        failure = {hr, source};
        return hr;
    }
    // A new file left to its batch's closing sync needs no temporary name: a crash before that sync
    // leaves it as uncertain under either name. Any other file, and a name that is taken, goes through a
    // file written beside it and renamed into place.
    FileMadeInPlace made;
    ReplacementFile out;
    int descriptor = -1;
    const bool inPlace = deferNewFileSync && made.Create(target);
    if (inPlace) {
        descriptor = made.Descriptor();
    } else {
        std::string destination = ResolveForReplacement(target);
        // The copy takes the source's permission bits once it is written.
        hr = out.Create(destination,
                        failIfExists ? ReplacementFile::Mode::CreateNew : ReplacementFile::Mode::Replace,
                        true);
        if (FAILED(hr)) {
            failure = {hr, target};
            return hr;
        }
        descriptor = out.Descriptor();
    }
    // One buffer for every copy of the thread: a fresh one is a fresh mapping, zeroed, for each file.
    constexpr size_t kBufferSize = 256 * 1024;
    thread_local std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    // What the source's size promises is copied by the kernel, without the bytes passing through here;
    // the rest (a file that grew, one whose size tells nothing) and every copy the kernel refuses or
    // fails are read and written, which also tells which side failed.
    for (off_t remaining = S_ISREG(sourceStat.st_mode) ? sourceStat.st_size : 0; remaining > 0;) {
        ssize_t n = ::copy_file_range(in.Get(), nullptr, descriptor, nullptr,
                                      static_cast<size_t>(std::min<off_t>(remaining, kBufferSize)), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        remaining -= n;
        if (keepGoing && !keepGoing()) {
            failure = {kCancelled, target};
            return kCancelled;
        }
    }
    for (;;) {
        ssize_t n = ::read(in.Get(), buffer.get(), kBufferSize);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure = {HResultFromErrno(errno), source};
            return failure.result;
        }
        if (n == 0) {
            break;
        }
        size_t written = 0;
        if (int error = WriteFully(descriptor, buffer.get(), static_cast<size_t>(n), written)) {
            failure = {HResultFromErrno(error), target};
            return failure.result;
        }
        if (keepGoing && !keepGoing()) {
            failure = {kCancelled, target};
            return kCancelled;
        }
    }
    ::fchmod(descriptor, sourceStat.st_mode & 07777);
    CopyExtendedAttributes(in.Get(), descriptor);
    struct timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
    ::futimens(descriptor, times);
    hr = inPlace ? made.Keep() : out.Commit(!deferNewFileSync);
    if (FAILED(hr)) {
        failure = {hr, target};
    }
    return hr;
}

HRESULT RemoveTree(const std::string& path, const std::function<bool()>& keepGoing, LocalFailure& failure) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        failure = {HResultFromErrno(errno), path};
        return failure.result;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(path.c_str()) != 0) {
            failure = {HResultFromErrno(errno), path};
            return failure.result;
        }
        return S_OK;
    }
    OsHandle folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.IsNone()) {
        failure = {HResultFromErrno(errno), path};
        return failure.result;
    }
    HRESULT hr = RemoveContents(folder.Get(), path, keepGoing, failure);
    if (FAILED(hr)) {
        return hr;
    }
    folder.Close();
    if (::rmdir(path.c_str()) != 0) {
        failure = {HResultFromErrno(errno), path};
        return failure.result;
    }
    return S_OK;
}

HRESULT MoveToTrash(const std::string& path, bool recursive) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return HResultFromErrno(errno);
    }
    if (S_ISDIR(st.st_mode) && !recursive) {
        int error = 0;
        if (!IsFolderEmpty(path, error)) {
            return error ? HResultFromErrno(error) : Win32(ERROR_DIR_NOT_EMPTY);
        }
    }
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    gboolean trashed = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (trashed) {
        return S_OK;
    }
    HRESULT hr = HResultFromGError(error);
    g_clear_error(&error);
    return hr;
}

HRESULT ListDataStreams(const std::string& file, std::vector<DataStreamInfo>& streams) {
    streams.clear();
    std::vector<std::string> names;
    int error = 0;
    if (!ListAttributeNames(file, names, error)) {
        // A file system without extended attributes holds no streams.
        return error == ENOTSUP ? S_OK : HResultFromErrno(error);
    }
    constexpr size_t kPrefixLength = sizeof(kStreamAttributePrefix) - 1;
    for (const std::string& name : names) {
        if (name.size() <= kPrefixLength || name.compare(0, kPrefixLength, kStreamAttributePrefix) != 0) {
            continue;
        }
        ssize_t size = ::getxattr(file.c_str(), name.c_str(), nullptr, 0);
        if (size < 0) {
            continue; // removed meanwhile
        }
        streams.push_back({name.substr(kPrefixLength), static_cast<uint64_t>(size)});
    }
    return S_OK;
}

} // namespace ondrix::fsprovider
