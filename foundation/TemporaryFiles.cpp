// Temporary files live in one private folder per process (mode 0700, inside $TMPDIR or /tmp).
#include "foundation/TemporaryFiles.h"

#include "foundation/Exceptions.h"
#include "foundation/FileStreams.h"
#include "foundation/MessageFormatter.h"
#include "platform/Utf.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ondrix::konfa {

namespace {

constexpr char FolderPrefix[] = "konfa-tmp-";
constexpr char LockName[] = ".lock";
// A folder without its lock file is one whose process died while making it, unless it is this young.
constexpr std::time_t UnlockedFolderGraceSeconds = 3600;

std::string ParentFolder() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && tmpdir[0] == '/') {
        struct stat st {};
        if (::stat(tmpdir, &st) == 0 && S_ISDIR(st.st_mode)) {
            std::string parent = tmpdir;
            while (parent.size() > 1 && parent.back() == '/') {
                parent.pop_back();
            }
            return parent;
        }
    }
    return "/tmp";
}

// "konfa-tmp-<digits>-<six characters>", the names mkdtemp gives our folders.
bool IsPrivateFolderName(const std::string& name) {
    const std::string prefix = FolderPrefix;
    if (name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    size_t i = prefix.size();
    size_t digits = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') {
        ++i;
        ++digits;
    }
    return digits != 0 && i < name.size() && name[i] == '-' && name.size() - i - 1 == 6;
}

bool IsStale(const std::string& folder, const struct stat& folderStat) {
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        return false;
    }
    int lock = ::openat(dir, LockName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    int openError = errno;
    ::close(dir);
    if (lock < 0) {
        return openError == ENOENT && std::time(nullptr) - folderStat.st_mtime > UnlockedFolderGraceSeconds;
    }
    // A live process holds its folder's lock for as long as it runs.
    bool free = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
    ::close(lock);
    return free;
}

// The folder of this process. Only the process that made it removes it: a forked child that exits
// must not take its parent's files away.
class PrivateFolder {
public:
    PrivateFolder() : m_owner(::getpid()) {
        std::string parent = ParentFolder();
        SweepStaleTemporaryFolders(parent);
        std::string path = parent + "/" + FolderPrefix + std::to_string(m_owner) + "-XXXXXX";
        if (!::mkdtemp(path.data())) {
            throw base::FileException(static_cast<uint32_t>(platform::HResultFromErrno(errno)),
                                      platform::Utf8ToUtf16(parent), u"Unable to create temporary file");
        }
        m_path = path + "/";
        // The lock is taken under another name and then renamed into place, so a sweeping process
        // never finds the lock file free while this process lives.
        std::string unlocked = m_path + ".lock-new";
        int lock = ::open(unlocked.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lock < 0 || ::flock(lock, LOCK_EX) != 0 ||
            ::rename(unlocked.c_str(), (m_path + LockName).c_str()) != 0) {
            int error = errno;
            if (lock >= 0) {
                ::close(lock);
            }
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
            throw base::FileException(static_cast<uint32_t>(platform::HResultFromErrno(error)),
                                      platform::Utf8ToUtf16(path), u"Unable to create temporary file");
        }
        m_lock = lock;
    }

    ~PrivateFolder() {
        if (::getpid() != m_owner) {
            return;
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
        ::close(m_lock);
    }

    const std::string& Path() const { return m_path; }

private:
    pid_t m_owner;
    std::string m_path;
    int m_lock = -1;
};

const PrivateFolder& Folder() {
    static PrivateFolder folder;
    return folder;
}

// Names may be asked for while static objects are still being made, so the lock is made on first use.
std::recursive_mutex& NameLock() {
    static std::recursive_mutex lock;
    return lock;
}
uint32_t g_nameCounter = 0;

} // namespace

void SweepStaleTemporaryFolders(const std::string& parentFolder) {
    DIR* dir = ::opendir(parentFolder.c_str());
    if (!dir) {
        return;
    }
    const uid_t self = ::getuid();
    std::vector<std::string> stale;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (!IsPrivateFolderName(name)) {
            continue;
        }
        std::string folder = parentFolder + "/" + name;
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != self) {
            continue;
        }
        if (IsStale(folder, st)) {
            stale.push_back(folder);
        }
    }
    ::closedir(dir);
    for (const std::string& folder : stale) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

std::string GetTemporaryFolder() {
    return Folder().Path();
}

std::u16string GetTemporaryFileName(const std::u16string& extension) {
    std::u16string folder = platform::Utf8ToUtf16(GetTemporaryFolder());
    std::u16string safeExtension = extension;
    for (char16_t& c : safeExtension) {
        if (c == u'/' || c == u'\0') {
            c = u'_';
        }
    }
    std::lock_guard lock(NameLock());
    ++g_nameCounter;
    base::MessageFormatter name(safeExtension.empty() ? u"%1konfa.%2.%3" : u"%1konfa.%2.%3.%4");
    name.Arg(folder).Arg(static_cast<int32_t>(::getpid())).Arg(static_cast<int32_t>(g_nameCounter));
    if (!safeExtension.empty()) {
        name.Arg(safeExtension);
    }
    return name.Str();
}

TemporaryFileStreams CreateTemporaryFileStreams() {
    const std::u16string name = GetTemporaryFileName(std::u16string());
    const std::string path = platform::Utf16ToUtf8(name);

    int written = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (written < 0) {
        throw base::FileException(static_cast<uint32_t>(platform::HResultFromErrno(errno)), name,
                                  u"Unable to create temporary file");
    }
    SmartHandleDeleteOnClose writeHandle(written, path);
    int read = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (read < 0) {
        throw base::FileException(static_cast<uint32_t>(platform::HResultFromErrno(errno)), name,
                                  u"Unable to read from temporary file");
    }
    SmartHandleDeleteOnClose readHandle(read, path);

    // From here the deleter, shared by both streams, removes the file once both are gone.
    auto deleter = std::make_shared<FileDeleter>(path);
    platform::ComPtr<ISequentialStream> readStream;
    platform::ComPtr<ISequentialStream> writeStream;
    if (FAILED(CreateFileStreamDeleteOnClose(SmartHandle(readHandle.Release()), deleter, &readStream)) ||
        FAILED(CreateFileStreamDeleteOnClose(SmartHandle(writeHandle.Release()), deleter, &writeStream))) {
        throw base::Win32Exception(0x80070002u, u"Unable to create temporary file");
    }
    TemporaryFileStreams streams;
    streams.reader = std::make_shared<CBufferedFileReader>(readStream.Get(), name);
    streams.writer = std::make_shared<CBufferedFileWriter>(writeStream.Get(), name);
    return streams;
}

} // namespace ondrix::konfa
