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
#include <mutex>
#include <poll.h>
#include <random>
#include <set>
#include <sys/file.h>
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

// Files being written beside their targets are named this prefix and six characters of mkostemp's
// alphabet; their writer holds an exclusive lock (flock) on them for as long as it lives.
constexpr char kTemporaryPrefix[] = ".kfatmp-";
constexpr size_t kTemporaryNameLength = sizeof(kTemporaryPrefix) - 1 + 6;

// A fresh name of that form in the folder, for a file linked there from an unnamed one.
std::string NewTemporaryName(const std::string& folder) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof(kAlphabet) - 2);
    std::string name = folder + "/" + kTemporaryPrefix;
    for (int i = 0; i < 6; ++i) {
        name += kAlphabet[pick(generator)];
    }
    return name;
}

// Removes what writers that were killed left in the folder: temporary files nobody holds locked. Done
// once per folder and process, before the first file is written there.
void RemoveLeftoverTemporaries(const std::string& folder) {
    static std::mutex lock;
    static std::set<std::string> swept;
    {
        std::lock_guard guard(lock);
        if (!swept.insert(folder).second) {
            return;
        }
    }
    OsHandle listing(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* dir = listing.IsNone() ? nullptr : ::fdopendir(listing.Get());
    if (!dir) {
        return;
    }
    listing.Release();
    while (dirent* entry = ::readdir(dir)) {
        if (!IsTemporaryFileName(entry->d_name)) {
            continue;
        }
        OsHandle file(
            ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened {};
        struct stat named {};
        if (file.IsNone() || ::fstat(file.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
            ::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        // Still the file that was locked: its writer is gone.
        if (::fstatat(::dirfd(dir), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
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

bool IsTemporaryFileName(const char* name) {
    return std::strlen(name) == kTemporaryNameLength &&
           std::strncmp(name, kTemporaryPrefix, sizeof(kTemporaryPrefix) - 1) == 0;
}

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
    const std::string folder = FolderOf(target);
    RemoveLeftoverTemporaries(folder);
    // An unnamed file in the target's folder, so that a writer killed half way leaves nothing under any
    // name; where the file system has none, a named one that the next writer there removes.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        m_unnamed = true;
    } else {
        std::string name = folder + "/" + kTemporaryPrefix + "XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            return HResultFromErrno(errno);
        }
        m_temporary = name;
        m_unnamed = false;
    }
    m_fd.Reset(fd);
    // Held until the file is closed: a locked temporary file belongs to a writer that is still alive.
    ::flock(fd, LOCK_EX);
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
    if (m_unnamed) {
        return CommitUnnamed();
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

HRESULT ReplacementFile::CommitUnnamed() {
    // The file gets its first name only now, whole: the target's own for a new file (failing when the
    // name was taken meanwhile), else a temporary one that is renamed over the target.
    const std::string descriptorPath = "/proc/self/fd/" + std::to_string(m_fd.Get());
    auto link = [&](const std::string& name) {
        return ::linkat(AT_FDCWD, descriptorPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    };
    if (m_mode == Mode::CreateNew) {
        if (link(m_target) != 0) {
            HRESULT hr = errno == EEXIST ? Win32(ERROR_FILE_EXISTS) : HResultFromErrno(errno);
            Discard();
            return hr;
        }
    } else {
        const std::string folder = FolderOf(m_target);
        std::string name;
        int error = EEXIST;
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            name = NewTemporaryName(folder);
            error = link(name) == 0 ? 0 : errno;
        }
        if (error != 0) {
            Discard();
            return HResultFromErrno(error);
        }
        m_temporary = name;
        if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
            HRESULT hr = HResultFromErrno(errno);
            Discard();
            return hr;
        }
        m_temporary.clear();
    }
    if (!m_fd.Close()) {
        return HResultFromErrno(errno);
    }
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
                        struct stat* openedStat, bool examinedAsFile) {
    fd.Close();
    bool pipeAllowed = pipeForReading && (flags & O_ACCMODE) == O_RDONLY;
    auto openable = [pipeAllowed](mode_t mode) { return S_ISREG(mode) || (pipeAllowed && S_ISFIFO(mode)); };
    struct stat st {};
    // Looked at before the open, so that a device is never opened (opening one may do something).
    if (!examinedAsFile) {
        if (::stat(path.c_str(), &st) != 0) {
            return HResultFromErrno(errno);
        }
        if (S_ISDIR(st.st_mode)) {
            return Win32(ERROR_ACCESS_DENIED);
        }
        if (!openable(st.st_mode)) {
            return Win32(ERROR_NOT_SUPPORTED);
        }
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
    // The status flags are those of the open less O_NONBLOCK (F_SETFL ignores the access mode).
    ::fcntl(opened.Get(), F_SETFL, flags & ~O_NONBLOCK);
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

HRESULT CopyLocalFile(const std::string& source, const std::string& target, bool failIfExists,
                      const std::function<bool()>& keepGoing, LocalFailure& failure, bool deferNewFileSync) {
    OsHandle in;
    struct stat sourceStat {};
    HRESULT hr = OpenRegularFile(source, O_RDONLY, in, false, &sourceStat);
    if (FAILED(hr)) {
        failure = {hr, source};
        return hr;
    }
    // The copy is written without a name and appears whole under the target's (see ReplacementFile). A
    // target whose name is free is made only if it still is at the end, so nothing that appears
    // meanwhile is overwritten.
    ReplacementFile out;
    struct stat targetStat {};
    const bool targetFree = ::lstat(target.c_str(), &targetStat) != 0 && errno == ENOENT;
    std::string destination = targetFree ? target : ResolveForReplacement(target);
    // The copy takes the source's permission bits once it is written.
    hr = out.Create(
        destination,
        failIfExists || targetFree ? ReplacementFile::Mode::CreateNew : ReplacementFile::Mode::Replace, true);
    if (FAILED(hr)) {
        failure = {hr, target};
        return hr;
    }
    const int descriptor = out.Descriptor();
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
    hr = out.Commit(!deferNewFileSync);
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
