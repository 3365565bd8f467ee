// Where registry data lives.
#include "platform/registry/RegistryStore.h"

#include "platform/Errors.h"
#include "platform/registry/HiveFormat.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ondrix::platform {

namespace {

// A hive larger than this is refused rather than read into memory.
constexpr off_t kMaxHiveSize = off_t{64} << 20;

uint32_t StoreError(int err) {
    if (err == EACCES || err == EPERM || err == EROFS) {
        return ERROR_ACCESS_DENIED;
    }
    return Win32ErrorFromErrno(err);
}

// A file descriptor closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~Fd() { Reset(); }
    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void Reset() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec mtime {};
    struct timespec ctime {};

    static FileIdentity Of(const struct stat& st) {
        return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }
    bool operator==(const FileIdentity& o) const {
        return device == o.device && inode == o.inode && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

// What was last read of one hive file. The file it came from stays open so that its inode number cannot
// be handed to a replacement file, which would make a changed hive look unchanged.
struct HiveCache {
    std::string path;
    bool valid = false;
    bool present = false;
    FileIdentity identity;
    Fd pinned;
    ParsedHive data;

    void Invalidate() {
        valid = false;
        present = false;
        pinned.Reset();
        data = ParsedHive();
    }
};

struct StoreState {
    std::recursive_mutex mutex;
    bool inMemory = false;
    HiveKey memory[2];
    HiveCache cache[2];
};

StoreState& State() {
    static StoreState state;
    return state;
}

int Index(Hive hive) {
    return hive == Hive::User ? 0 : 1;
}

// One hive file's part of a write batch: the edits made so far and the hive as this thread sees it,
// built from the file content `base` names with the edits applied.
struct PendingHive {
    Hive hive = Hive::User;
    std::string path;
    std::vector<HiveEdit> edits;
    HiveKey root;
    bool built = false;
    bool basePresent = false;
    FileIdentity base;
};

struct ThreadBatch {
    int depth = 0;
    std::vector<PendingHive> hives; // by hive and path: a path changed mid-batch is another file

    PendingHive* Find(Hive hive, const std::string& path) {
        for (auto& pending : hives) {
            if (pending.hive == hive && pending.path == path) {
                return &pending;
            }
        }
        return nullptr;
    }
    PendingHive& Get(Hive hive, const std::string& path) {
        if (PendingHive* pending = Find(hive, path)) {
            return *pending;
        }
        PendingHive& pending = hives.emplace_back();
        pending.hive = hive;
        pending.path = path;
        return pending;
    }
};

ThreadBatch& Batch() {
    thread_local ThreadBatch batch;
    return batch;
}

std::string Directory(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a hive path leads to through symbolic links, followed one by one so that a link whose
// target does not exist yet still leads there. A hive kept elsewhere and linked into place is rewritten
// where it lies and the link stays. A loop gives up on the last link; opening it then fails.
std::string LinkTarget(const std::string& path) {
    constexpr int kMaxLinks = 40; // as the kernel allows in one lookup
    std::string current = path;
    for (int hops = 0; hops < kMaxLinks; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return current;
        }
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) {
            return current; // changed under us or empty: leave the name to the open that follows
        }
        target.resize(static_cast<size_t>(n));
        current = target.front() == '/' ? target : Directory(current) + "/" + target;
    }
    return current;
}

std::string HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir) {
        return found->pw_dir;
    }
    return "/";
}

// Reads a whole file; ERROR_BADDB when it is larger than a hive may be.
uint32_t ReadAll(int fd, std::string& text) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return StoreError(errno);
    }
    if (st.st_size > kMaxHiveSize) {
        return ERROR_BADDB;
    }
    text.clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return StoreError(errno);
        }
        if (n == 0) {
            return ERROR_SUCCESS;
        }
        if (text.size() + static_cast<size_t>(n) > static_cast<size_t>(kMaxHiveSize)) {
            return ERROR_BADDB;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
}

// Opens the hive file for reading; an absent file is not an error (`fd` stays closed).
uint32_t OpenHive(const std::string& path, Fd& fd) {
    fd = Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return ERROR_SUCCESS;
        }
        return StoreError(errno);
    }
    return ERROR_SUCCESS;
}

uint32_t Refresh(HiveCache& cache, const std::string& path) {
    if (cache.path != path) {
        cache.Invalidate();
        cache.path = path;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            return StoreError(errno);
        }
        if (!cache.valid || cache.present) {
            cache.Invalidate();
            cache.valid = true;
        }
        return ERROR_SUCCESS;
    }
    if (cache.valid && cache.present && cache.identity == FileIdentity::Of(st)) {
        return ERROR_SUCCESS;
    }
    Fd fd;
    uint32_t error = OpenHive(path, fd);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    cache.Invalidate();
    if (!fd) {
        cache.valid = true; // removed in the meantime
        return ERROR_SUCCESS;
    }
    std::string text;
    error = ReadAll(fd.Get(), text);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    struct stat opened {};
    if (::fstat(fd.Get(), &opened) != 0) {
        return StoreError(errno);
    }
    cache.data = ParseHive(text);
    cache.identity = FileIdentity::Of(opened);
    cache.pinned = std::move(fd);
    cache.present = true;
    cache.valid = true;
    return ERROR_SUCCESS;
}

uint32_t MakeDirectories(const std::string& dir, mode_t mode) {
    if (dir.empty() || dir == "/" || dir == ".") {
        return ERROR_SUCCESS;
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
    }
    uint32_t error = MakeDirectories(Directory(dir), mode);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) {
        return StoreError(errno);
    }
    return ERROR_SUCCESS;
}

uint32_t WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return StoreError(errno);
        }
        done += static_cast<size_t>(n);
    }
    return ERROR_SUCCESS;
}

// Replaces the hive file with `text` through a synced temporary file beside it, so a reader or a crash
// sees either the old content or the new, never a mix. Returns the new file, open, in `written`.
uint32_t ReplaceFile(const std::string& path, const std::string& text, mode_t mode, Fd& written) {
    std::string temp = path + ".XXXXXX";
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) {
        return StoreError(errno);
    }
    uint32_t error = ERROR_SUCCESS;
    if (::fchmod(fd.Get(), mode) != 0) {
        error = StoreError(errno);
    }
    if (error == ERROR_SUCCESS) {
        error = WriteAll(fd.Get(), text);
    }
    if (error == ERROR_SUCCESS && ::fsync(fd.Get()) != 0) {
        error = StoreError(errno);
    }
    if (error == ERROR_SUCCESS && ::rename(temp.c_str(), path.c_str()) != 0) {
        error = StoreError(errno);
    }
    if (error != ERROR_SUCCESS) {
        ::unlink(temp.c_str());
        return error;
    }
    Fd dir(::open(Directory(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) {
        ::fsync(dir.Get()); // makes the rename itself durable; nothing to undo when it fails
    }
    written = std::move(fd);
    return ERROR_SUCCESS;
}

uint32_t ModifyFile(Hive hive, const std::string& hivePath, HiveCache& cache,
                    const std::function<uint32_t(HiveKey&)>& change) {
    // The lock, the temporary file and the rename all go where the link leads, so writers that name
    // the link and writers that name its target share one lock.
    const std::string path = LinkTarget(hivePath);
    const mode_t defaultMode = hive == Hive::User ? 0600 : 0644;
    uint32_t error = MakeDirectories(Directory(path), hive == Hive::User ? 0700 : 0755);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    // The lock file stays in place for good: removing it would let two writers lock different files.
    Fd lock(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, defaultMode));
    if (!lock) {
        return StoreError(errno);
    }
    while (::flock(lock.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return StoreError(errno);
        }
    }
    // Re-read under the lock: another process may have written since this one last looked.
    Fd current;
    error = OpenHive(path, current);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    std::string original;
    mode_t mode = defaultMode;
    if (current) {
        error = ReadAll(current.Get(), original);
        if (error != ERROR_SUCCESS) {
            return error;
        }
        struct stat st {};
        if (::fstat(current.Get(), &st) == 0) {
            mode = st.st_mode & 07777;
        }
    }
    ParsedHive hiveData = ParseHive(original);
    error = change(hiveData.root);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    std::string text = FormatHive(hiveData.root, hiveData.unreadableLines);
    if (current && text == original) {
        return ERROR_SUCCESS;
    }
    if (text.size() > static_cast<size_t>(kMaxHiveSize)) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    Fd written;
    error = ReplaceFile(path, text, mode, written);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    struct stat st {};
    cache.Invalidate();
    cache.path = hivePath;
    if (::fstat(written.Get(), &st) == 0) {
        cache.identity = FileIdentity::Of(st);
        cache.data = std::move(hiveData);
        cache.pinned = std::move(written);
        cache.present = true;
        cache.valid = true;
    }
    return ERROR_SUCCESS;
}

// Brings a batch's view of a hive up to date: when the file changed since the view was built, the
// batch's edits are applied again to its current content.
uint32_t Update(PendingHive& pending, HiveCache& cache) {
    uint32_t error = Refresh(cache, pending.path);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    if (pending.built && pending.basePresent == cache.present &&
        (!cache.present || pending.base == cache.identity)) {
        return ERROR_SUCCESS;
    }
    pending.root = cache.data.root;
    for (const auto& edit : pending.edits) {
        ApplyEdit(pending.root, edit);
    }
    pending.built = true;
    pending.basePresent = cache.present;
    pending.base = cache.identity;
    return ERROR_SUCCESS;
}

bool CanWriteIn(const std::string& path) {
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

} // namespace

void RegistryStore::UseInMemory() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.inMemory = true;
    for (auto& root : state.memory) {
        root.Clear();
    }
}

void RegistryStore::UseFiles() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.inMemory = false;
    for (auto& cache : state.cache) {
        cache.Invalidate();
    }
}

bool RegistryStore::IsInMemory() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return state.inMemory;
}

std::string RegistryStore::HivePath(Hive hive) {
    if (hive == Hive::User) {
        if (const char* path = std::getenv("KONFA_USER_HIVE"); path && *path) {
            return path;
        }
        std::string config;
        // Only an absolute XDG_CONFIG_HOME counts; a relative one is ignored.
        if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
            config = xdg;
        } else {
            config = HomeDirectory() + "/.config";
        }
        return config + "/ondrix/konfa/user.reg";
    }
    if (const char* path = std::getenv("KONFA_MACHINE_HIVE"); path && *path) {
        return path;
    }
    return "/etc/ondrix/konfa/machine.reg";
}

bool RegistryStore::IsWritable(Hive hive) {
    if (IsInMemory()) {
        return true;
    }
    std::string path = LinkTarget(HivePath(hive));
    std::string dir = Directory(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !CanWriteIn(path)) {
        return false;
    }
    // The file is replaced by renaming, so its folder (or the nearest one that exists) must be writable.
    while (::stat(dir.c_str(), &st) != 0) {
        if (dir == "/" || dir == ".") {
            return false;
        }
        dir = Directory(dir);
    }
    return S_ISDIR(st.st_mode) && CanWriteIn(dir);
}

uint32_t RegistryStore::Read(Hive hive, const std::function<void(const HiveKey& root)>& reader) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    if (state.inMemory) {
        reader(state.memory[Index(hive)]);
        return ERROR_SUCCESS;
    }
    HiveCache& cache = state.cache[Index(hive)];
    const std::string path = HivePath(hive);
    if (PendingHive* pending = Batch().Find(hive, path)) {
        uint32_t error = Update(*pending, cache);
        if (error != ERROR_SUCCESS) {
            return error;
        }
        reader(pending->root);
        return ERROR_SUCCESS;
    }
    uint32_t error = Refresh(cache, path);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    reader(cache.data.root);
    return ERROR_SUCCESS;
}

uint32_t RegistryStore::Apply(Hive hive, const HiveEdit& edit,
                              const std::function<uint32_t(const HiveKey& root)>& check) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    auto change = [&](HiveKey& root) -> uint32_t {
        uint32_t error = check ? check(root) : ERROR_SUCCESS;
        if (error == ERROR_SUCCESS) {
            ApplyEdit(root, edit);
        }
        return error;
    };
    if (state.inMemory) {
        return change(state.memory[Index(hive)]);
    }
    HiveCache& cache = state.cache[Index(hive)];
    const std::string path = HivePath(hive);
    ThreadBatch& batch = Batch();
    if (batch.depth == 0) {
        return ModifyFile(hive, path, cache, change);
    }
    PendingHive& pending = batch.Get(hive, path);
    uint32_t error = Update(pending, cache);
    if (error == ERROR_SUCCESS) {
        error = change(pending.root);
    }
    if (error == ERROR_SUCCESS) {
        pending.edits.push_back(edit);
    }
    return error;
}

void RegistryStore::BeginBatch() {
    ++Batch().depth;
}

uint32_t RegistryStore::EndBatch() {
    ThreadBatch& batch = Batch();
    if (batch.depth == 0) {
        return ERROR_INVALID_FUNCTION;
    }
    if (--batch.depth > 0) {
        return ERROR_SUCCESS;
    }
    std::vector<PendingHive> hives = std::exchange(batch.hives, {});
    auto& state = State();
    std::lock_guard lock(state.mutex);
    uint32_t result = ERROR_SUCCESS;
    for (const auto& pending : hives) {
        if (pending.edits.empty()) {
            continue;
        }
        // The file as it is now, not the batch's view of it: other writers' changes since then stay.
        uint32_t error = ModifyFile(pending.hive, pending.path, state.cache[Index(pending.hive)],
                                    [&](HiveKey& root) -> uint32_t {
                                        for (const auto& edit : pending.edits) {
                                            ApplyEdit(root, edit);
                                        }
                                        return ERROR_SUCCESS;
                                    });
        if (result == ERROR_SUCCESS) {
            result = error;
        }
    }
    return result;
}

bool RegistryStore::InBatch() {
    return Batch().depth > 0;
}

RegistryWriteBatch::RegistryWriteBatch() {
    RegistryStore::BeginBatch();
}

RegistryWriteBatch::~RegistryWriteBatch() {
    if (!m_committed) {
        try {
            RegistryStore::EndBatch();
        } catch (...) {
            // Best effort: a destructor has nobody to tell, and callers who care call Commit.
        }
    }
}

uint32_t RegistryWriteBatch::Commit() {
    if (!m_committed) {
        m_committed = true;
        m_result = RegistryStore::EndBatch();
    }
    return m_result;
}

} // namespace ondrix::platform
