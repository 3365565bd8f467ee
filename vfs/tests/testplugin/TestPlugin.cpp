// A small file-system plug-in module for the registry's tests; TestPlugin.h says how it behaves.

#include "vfs/tests/testplugin/TestPlugin.h"

#include "interfaces/Konfa70VFS.h"
#include "platform/Utf.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Module.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using ondrix::platform::Bstr;
using ondrix::platform::ClassEntry;
using ondrix::platform::ComModule;
using ondrix::platform::ComObject;
using ondrix::platform::ComPtr;
using ondrix::platform::CreateComInstance;
using ondrix::platform::GuardedCall;

namespace {

// FILETIME ticks reported for an in-memory item whose time was never set. TestRevision adds its
// number to the same base, so its dates are predictable too.
constexpr uint64_t kDefaultTime = 0x01D0000000000000ull;

// Guards the five containers below, which every file system object, item and memory stream in the
// module shares. A std::mutex cannot be locked twice by one thread, so Count, Exists and FullSize,
// which take it themselves, must be called without it. Calls out to the host or to a continue
// callback are also made with it released.
std::mutex g_lock;
std::map<std::u16string, std::vector<uint8_t>> g_files;
std::map<std::u16string, uint64_t> g_times;
std::map<std::u16string, uint32_t> g_attributes;
// Holds just the folders made through TestItem::Create. A folder can also exist without an entry
// here, when some file key lies below it.
std::set<std::u16string> g_folders;
// Call counts by name: "connects", "binds" and "revisions". Opening a URL of kind "counter" turns
// one of them into readable text; a name never counted reads as 0.
std::map<std::u16string, uint64_t> g_counters;

// Takes g_lock itself, so a caller must not hold it. A new counter starts from 0 because the map
// value-initialises it.
void Count(const std::u16string& counter) {
    std::lock_guard lock(g_lock);
    ++g_counters[counter];
}

// The kind picks the behaviour a URL asks for, and rest holds its arguments. A local path has no
// kind and keeps its whole text in rest.
struct ParsedUrl {
    bool local = false;
    std::u16string kind;
    std::u16string rest;
};

ParsedUrl Parse(const std::u16string& url) {
    ParsedUrl parsed;
    if (!url.empty() && url[0] == u'/') {
        parsed.local = true;
        parsed.rest = url;
        return parsed;
    }
    size_t marker = url.find(u"://");
    if (marker == std::u16string::npos) {
        return parsed;
    }
    std::u16string path = url.substr(marker + 3);
    // "user:password@" before the kind is skipped.
    size_t at = path.find(u'@');
    if (at != std::u16string::npos && at < path.find(u'/')) {
        path = path.substr(at + 1);
    }
    size_t slash = path.find(u'/');
    parsed.kind = path.substr(0, slash);
    parsed.rest = slash == std::u16string::npos ? std::u16string() : path.substr(slash + 1);
    return parsed;
}

// "<number>/<rest>": the number (hexadecimal or decimal) and the rest.
uint64_t TakeNumber(std::u16string& rest, int base) {
    // Removes the number from rest as it reads it: "2/a.txt" in base 10 returns 2 and leaves
    // "a.txt", and "80004005/x" in base 16 returns 0x80004005. Without a slash the whole text is
    // the number and rest becomes empty. An empty number counts as 0, but std::stoull throws on
    // text that starts with no digit or on a value that is too large.
    size_t slash = rest.find(u'/');
    std::string digits = ondrix::platform::Utf16ToUtf8(rest.substr(0, slash));
    rest = slash == std::u16string::npos ? std::u16string() : rest.substr(slash + 1);
    return digits.empty() ? 0 : std::stoull(digits, nullptr, base);
}

bool Contains(const std::u16string& text, const char16_t* part) {
    return text.find(part) != std::u16string::npos;
}

// Attaches a description to the current thread and hands hr back, so a method can report and
// return in one statement. If the error object cannot be created, the caller still gets hr.
HRESULT SetError(HRESULT hr, const std::u16string& description, const IID& iid) {
    ComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        create->SetGUID(iid);
        create->SetSource(u"KonfaTest.TestFS");
        create->SetDescription(description.c_str());
        SetErrorInfo(0, create.As<IErrorInfo>().Get());
    }
    return hr;
}

// Clears the thread's error information before failing, so that a description left by an earlier
// call is not taken for this failure's.
HRESULT NoErrorInfo(HRESULT hr) {
    SetErrorInfo(0, nullptr);
    return hr;
}

// Passes the length explicitly, so embedded null characters survive. The caller owns the new
// string and frees it. Empty text still gives an allocated BSTR, not null.
HRESULT CopyOut(const std::u16string& text, BSTR* out) {
    if (!out) {
        return E_POINTER;
    }
    *out = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// A null BSTR is a valid empty string in COM, so it becomes empty text. SysStringLen rather than a
// search for the terminator keeps embedded nulls.
std::u16string Text(BSTR bstr) {
    return bstr ? std::u16string(bstr, SysStringLen(bstr)) : std::u16string();
}

// Splits the ticks into halves: 0x01D0000000000000 becomes low 0 and high 0x01D00000.
// put_ModificationTime joins them again.
FILETIME ToFileTime(uint64_t ticks) {
    return FILETIME{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
}

std::string LocalPath(const std::u16string& url) {
    return ondrix::platform::Utf16ToUtf8(url);
}

// The type must match as well: a directory asked for as a file does not exist, and the other way
// round. stat follows symbolic links, so the target decides.
bool LocalExists(const std::u16string& url, bool folder) {
    struct stat st;
    return ::stat(LocalPath(url).c_str(), &st) == 0 && (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
}

// Adds ISupportErrorInfo to a class's interfaces and answers S_OK for every interface. That tells
// COM callers they may read the thread's error information after a failure, which is why methods
// set it with SetError or clear it with NoErrorInfo.
template <class... Interfaces> class ErrorReporting : public ComObject<Interfaces..., ISupportErrorInfo> {
public:
    HRESULT InterfaceSupportsErrorInfo(const IID&) override { return S_OK; }
};

// A stream over an in-memory file: writes land in the shared store at once, so a copy that stops
// half-way leaves exactly what it wrote.
class MemoryFileStream final : public ErrorReporting<ISequentialStream, IFileStream> {
public:
    // failAfter is the largest size the stream may reach; UINT64_MAX means no limit.
    MemoryFileStream(std::u16string key, bool writable, uint64_t failAfter)
        : m_key(std::move(key)), m_writable(writable), m_failAfter(failAfter) {}

    HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override {
        std::lock_guard lock(g_lock);
        // The file is looked up again on each call, because other objects can change the map
        // between calls. Indexing creates an empty entry if the file has been deleted meanwhile.
        const std::vector<uint8_t>& bytes = g_files[m_key];
        // The comparison comes first because the file may have been cut shorter than m_position by
        // another open; a bare unsigned subtraction would then wrap to a huge number.
        size_t available = m_position < bytes.size() ? bytes.size() - m_position : 0;
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(available, count));
        if (n) {
            std::memcpy(buffer, bytes.data() + m_position, n);
        }
        m_position += n;
        if (read) {
            *read = n;
        }
        // A short read is a success with S_FALSE. With 10 bytes stored and the position at 8, a
        // request for 4 copies 2 and returns S_FALSE, and the next one copies 0.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override {
        if (written) {
            *written = 0;
        }
        if (!m_writable) {
            return SetError(STG_E_ACCESSDENIED, u"The test stream is read-only.", IID_ISequentialStream);
        }
        // A write that would cross the limit is refused whole, not cut down. With a limit of 10
        // and writes of 4 bytes, the first two succeed, the third would reach 12 and fails, and 8
        // bytes stay in the store.
        if (m_position + count > m_failAfter) {
            return SetError(STG_E_MEDIUMFULL, u"The test disk is full.", IID_ISequentialStream);
        }
        std::lock_guard lock(g_lock);
        std::vector<uint8_t>& bytes = g_files[m_key];
        // Grows the file only when the write passes its end, so overwriting the start of a longer
        // file keeps the tail. Bytes between a shortened end and the position are filled with
        // zeros.
        if (bytes.size() < m_position + count) {
            bytes.resize(m_position + count);
        }
        if (count > 0) {
            std::memcpy(bytes.data() + m_position, buffer, count);
        }
        m_position += count;
        if (written) {
            *written = count;
        }
        return S_OK;
    }
    HRESULT Close() override { return S_OK; }

private:
    std::u16string m_key;
    bool m_writable;
    uint64_t m_failAfter;
    size_t m_position = 0;
};

// A stream over a real file.
class LocalFileStream final : public ErrorReporting<ISequentialStream, IFileStream> {
public:
    // The stream takes ownership of the descriptor and closes it once, either in Close or in the
    // destructor.
    explicit LocalFileStream(int fd) : m_fd(fd) {}
    ~LocalFileStream() override {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override {
        ssize_t n = ::read(m_fd, buffer, count);
        if (n < 0) {
            return SetError(ondrix::platform::HResultFromErrno(errno), u"The test file cannot be read.",
                            IID_ISequentialStream);
        }
        if (read) {
            *read = static_cast<uint32_t>(n);
        }
        // As in the memory stream, fewer bytes than asked for, including 0 at the end of the file,
        // give S_FALSE.
        return static_cast<uint32_t>(n) == count ? S_OK : S_FALSE;
    }
    HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override {
        ssize_t n = ::write(m_fd, buffer, count);
        if (n < 0) {
            return SetError(ondrix::platform::HResultFromErrno(errno), u"The test file cannot be written.",
                            IID_ISequentialStream);
        }
        if (written) {
            *written = static_cast<uint32_t>(n);
        }
        return S_OK;
    }
    HRESULT Close() override {
        // The member is cleared before the descriptor is closed, so a second Close returns S_OK
        // and the destructor does nothing. Closing the same number twice could hit an unrelated
        // file that has since been given it.
        int fd = m_fd;
        m_fd = -1;
        return fd >= 0 && ::close(fd) != 0 ? ondrix::platform::HResultFromErrno(errno) : S_OK;
    }

private:
    int m_fd;
};

class TestItem;

// A fixed snapshot: files added or deleted after get_Contents built the list do not change it.
// Indexes start at 0, and one out of range gives E_INVALIDARG with a null item.
class TestContents final : public ComObject<IFolderContents> {
public:
    explicit TestContents(std::vector<ComPtr<IFileSystemItem>> items) : m_items(std::move(items)) {}
    HRESULT get_Count(int32_t* count) override {
        if (!count) {
            return E_POINTER;
        }
        *count = static_cast<int32_t>(m_items.size());
        return S_OK;
    }
    HRESULT get_Item(int32_t index, IFileSystemItem** item) override {
        if (!item) {
            return E_POINTER;
        }
        *item = nullptr;
        if (index < 0 || static_cast<size_t>(index) >= m_items.size()) {
            return E_INVALIDARG;
        }
        return m_items[static_cast<size_t>(index)].CopyTo(item);
    }

private:
    std::vector<ComPtr<IFileSystemItem>> m_items;
};

// A file or folder of the test file system.
class TestItem final : public ErrorReporting<IFileSystemItem, IFile, IFolder, IFileSystemItemExt,
                                             IFileSystemItemComparableUrl> {
public:
    // Parse reads m_url, not the moved-from parameter, which works because m_url is declared
    // before m_parsed and so is initialised first.
    TestItem(std::u16string url, bool folder, ComPtr<IHost> host)
        : m_url(std::move(url)), m_parsed(Parse(m_url)), m_folder(folder), m_host(std::move(host)) {
        if (m_parsed.kind == u"busyopen" || m_parsed.kind == u"failwrite") {
            m_number = TakeNumber(m_parsed.rest, 10);
        }
    }

    // One class implements both IFile and IFolder, so the item must hide the interface that does
    // not fit it. Otherwise a caller could query a file as a folder and get an answer.
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if ((iid == IID_IFile && m_folder) || (iid == IID_IFolder && !m_folder)) {
            if (object) {
                *object = nullptr;
            }
            return E_NOINTERFACE;
        }
        return ErrorReporting::QueryInterface(iid, object);
    }

    // The key of the item in the shared store.
    std::u16string Key() const {
        if (m_parsed.kind == u"busyopen" || m_parsed.kind == u"failwrite") {
            return u"test://files/" + m_parsed.rest;
        }
        return m_url;
    }

    HRESULT get_ModificationTime(FILETIME* fileTime) override {
        if (!fileTime) {
            return E_POINTER;
        }
        if (m_parsed.local) {
            struct stat st;
            if (::stat(LocalPath(m_url).c_str(), &st) != 0) {
                return SetError(ondrix::platform::HResultFromErrno(errno), u"No such test file.",
                                IID_IFileSystemItem);
            }
            *fileTime =
                ToFileTime(116444736000000000ull + static_cast<uint64_t>(st.st_mtim.tv_sec) * 10000000ull +
                           static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100);
            return S_OK;
        }
        std::lock_guard lock(g_lock);
        // A missing entry is no error here: the default time is returned without checking that the
        // item exists.
        auto found = g_times.find(Key());
        *fileTime = ToFileTime(found == g_times.end() ? kDefaultTime : found->second);
        return S_OK;
    }
    HRESULT put_ModificationTime(FILETIME fileTime) override {
        uint64_t ticks = (uint64_t{fileTime.dwHighDateTime} << 32) | fileTime.dwLowDateTime;
        if (m_parsed.local) {
            uint64_t since1970 = ticks - 116444736000000000ull;
            // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
            // modification time. 15000000 ticks since 1970 become 1 second and 5000000 * 100 =
            // 500000000 nanoseconds.
            struct timespec times[2] = {{0, UTIME_OMIT},
                                        {static_cast<time_t>(since1970 / 10000000ull),
                                         static_cast<long>(since1970 % 10000000ull) * 100}};
            return ::utimensat(AT_FDCWD, LocalPath(m_url).c_str(), times, 0) == 0
                       ? S_OK
                       : ondrix::platform::HResultFromErrno(errno);
        }
        std::lock_guard lock(g_lock);
        g_times[Key()] = ticks;
        return S_OK;
    }
    HRESULT get_Attributes(uint32_t* attributes) override {
        if (!attributes) {
            return E_POINTER;
        }
        // Exists locks g_lock for itself, so it has to run before the lock below is taken.
        if (!Exists()) {
            return SetError(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), u"No such test item.",
                            IID_IFileSystemItem);
        }
        std::lock_guard lock(g_lock);
        // Attributes set earlier replace the default entirely. They live in the shared map even
        // for a local path, whose attributes on disk are not consulted.
        auto found = g_attributes.find(Key());
        *attributes = found != g_attributes.end()
                          ? found->second
                          : (m_folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL);
        return S_OK;
    }
    HRESULT put_Attributes(uint32_t attributes) override {
        // Any URL containing this text refuses the change, whatever its kind, so a caller's
        // handling of a failed attribute change can be exercised.
        if (Contains(m_url, u"readonly-attributes")) {
            return SetError(E_ACCESSDENIED, u"The test attributes cannot change.", IID_IFileSystemItem);
        }
        std::lock_guard lock(g_lock);
        g_attributes[Key()] = attributes;
        return S_OK;
    }
    HRESULT get_Basename(BSTR* basename) override {
        // Bind sets m_basename for the "busy" and "host" status URLs, using the name to pass a
        // result back to the test. Otherwise the name is what follows the last slash.
        if (!m_basename.empty()) {
            return CopyOut(m_basename, basename);
        }
        size_t slash = m_url.rfind(u'/');
        return CopyOut(slash == std::u16string::npos ? m_url : m_url.substr(slash + 1), basename);
    }
    HRESULT get_Location(BSTR* location) override {
        size_t slash = m_url.rfind(u'/');
        return CopyOut(slash == std::u16string::npos ? std::u16string() : m_url.substr(0, slash), location);
    }
    HRESULT get_FullPath(BSTR* fullPath) override { return CopyOut(m_url, fullPath); }
    // A URL containing "cancel" reports a user cancellation without a description. Locally, remove
    // takes files and empty directories. In the store, deleting an item that is not there still
    // succeeds.
    HRESULT Delete(VARIANT_BOOL, VARIANT_BOOL) override {
        if (Contains(m_url, u"cancel")) {
            return NoErrorInfo(HRESULT_FROM_WIN32(ERROR_CANCELLED));
        }
        if (m_parsed.local) {
            return ::remove(LocalPath(m_url).c_str()) == 0 ? S_OK : ondrix::platform::HResultFromErrno(errno);
        }
        std::lock_guard lock(g_lock);
        g_files.erase(Key());
        g_folders.erase(Key());
        return S_OK;
    }

    // The size comes in two halves: for 5 GiB, 0x140000000, this returns 0x40000000 and
    // get_SizeHigh returns 1.
    HRESULT get_Size(uint32_t* size) override {
        if (!size) {
            return E_POINTER;
        }
        *size = static_cast<uint32_t>(FullSize());
        return S_OK;
    }
    HRESULT get_SizeHigh(uint32_t* sizeHigh) override {
        if (!sizeHigh) {
            return E_POINTER;
        }
        *sizeHigh = static_cast<uint32_t>(FullSize() >> 32);
        return S_OK;
    }
    // The kinds are tried in order: a busy refusal comes before anything else, "host" and local
    // paths have their own openers, and the rest, including "counter", go on to the shared store.
    // The stream pointer starts as null, so each failure leaves it null.
    HRESULT Open(uint32_t access, uint32_t disposition, IFileStream** stream) override {
        if (!stream) {
            return E_POINTER;
        }
        *stream = nullptr;
        return GuardedCall([&]() -> HRESULT {
            // The count belongs to this item, so a newly bound item starts again. With m_number 2,
            // the first two opens see 0 and 1 and fail; the third sees 2 and goes through.
            if (m_parsed.kind == u"busyopen" && m_opens++ < m_number) {
                return SetError(HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION), u"The test file is busy.",
                                IID_IFile);
            }
            if (m_parsed.kind == u"host") {
                return OpenHostText(stream);
            }
            // Writes the current count into the store as decimal text, so the ordinary path below
            // can open it. It is renewed on every open, and this inner lock ends with the block,
            // before g_lock is taken again further down.
            if (m_parsed.kind == u"counter") {
                std::lock_guard lock(g_lock);
                std::string text = std::to_string(g_counters[m_parsed.rest]);
                g_files[m_url].assign(text.begin(), text.end());
            }
            if (m_parsed.local) {
                return OpenLocal(access, disposition, stream);
            }
            bool write = (access & kGenericWrite) != 0;
            {
                std::lock_guard lock(g_lock);
                bool exists = g_files.count(Key()) != 0;
                if (disposition == kOpenExisting && !exists) {
                    return SetError(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), u"No such test file.",
                                    IID_IFile);
                }
                if (disposition == kCreateNew && exists) {
                    return SetError(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), u"The test file exists.",
                                    IID_IFile);
                }
                // Any write disposition other than kOpenExisting starts from an empty file.
                // Indexing also creates the entry, so the new file exists even before the first
                // write.
                if (write && disposition != kOpenExisting) {
                    g_files[Key()].clear();
                }
            }
            // Only "failwrite" has a size limit, taken from its URL; the others get a stream that
            // never reports a full disk.
            uint64_t failAfter = m_parsed.kind == u"failwrite" ? m_number : UINT64_MAX;
            ComPtr<IFileStream> opened(new MemoryFileStream(Key(), write, failAfter));
            *stream = opened.Detach();
            return S_OK;
        });
    }

    HRESULT get_Contents(IFolderContents** contents) override {
        if (!contents) {
            return E_POINTER;
        }
        *contents = nullptr;
        return GuardedCall([&] {
            std::vector<ComPtr<IFileSystemItem>> items;
            std::u16string prefix = m_url + u"/";
            std::lock_guard lock(g_lock);
            for (const auto& [key, bytes] : g_files) {
                if (key.compare(0, prefix.size(), prefix) == 0 &&
                    key.find(u'/', prefix.size()) == std::u16string::npos) {
                    // Building a TestItem does not touch g_lock, so it can be done while the lock
                    // is held.
                    items.emplace_back(new TestItem(key, false, m_host));
                }
            }
            ComPtr<IFolderContents> list(new TestContents(std::move(items)));
            *contents = list.Detach();
            return S_OK;
        });
    }
    HRESULT Create(VARIANT_BOOL) override {
        if (m_parsed.local) {
            std::error_code error;
            // Creates missing parents as well, and an existing directory is not an error.
            std::filesystem::create_directories(LocalPath(m_url), error);
            return error ? ondrix::platform::HResultFromErrno(error.value()) : S_OK;
        }
        std::lock_guard lock(g_lock);
        g_folders.insert(m_url);
        return S_OK;
    }

    HRESULT get_ComparableBasename(BSTR* basename) override {
        if (m_parsed.kind == u"cmpfail-name") {
            return SetError(E_FAIL, u"The test name cannot be compared.", IID_IFileSystemItemComparableUrl);
        }
        size_t slash = m_url.rfind(u'/');
        // The "item:" prefix shows that the item answered, as opposed to the "fs:" of the file
        // system's own methods. Without a slash, npos + 1 wraps to 0 and the whole URL is used.
        return CopyOut(u"item:" + m_url.substr(slash + 1), basename);
    }
    HRESULT get_ComparableFullPath(BSTR* fullPath) override {
        if (m_parsed.kind == u"cmpfail-full") {
            return SetError(E_FAIL, u"The test path cannot be compared.", IID_IFileSystemItemComparableUrl);
        }
        return CopyOut(u"item:" + m_url, fullPath);
    }

    void SetBasename(std::u16string basename) { m_basename = std::move(basename); }

    // Only the kinds backed by stored files can be missing; each other kind counts as present. It
    // takes g_lock for a stored item, so the caller must not hold it.
    bool Exists() {
        if (m_parsed.local) {
            return LocalExists(m_url, m_folder);
        }
        if (m_parsed.kind != u"files" && m_parsed.kind != u"busyopen" && m_parsed.kind != u"failwrite") {
            return true;
        }
        std::lock_guard lock(g_lock);
        if (!m_folder) {
            return g_files.count(Key()) != 0;
        }
        if (g_folders.count(m_url)) {
            return true;
        }
        std::u16string prefix = m_url + u"/";
        auto after = g_files.lower_bound(prefix);
        return after != g_files.end() && after->first.compare(0, prefix.size(), prefix) == 0;
    }

private:
    uint64_t FullSize() {
        if (m_parsed.local) {
            struct stat st;
            return ::stat(LocalPath(m_url).c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
        }
        std::lock_guard lock(g_lock);
        // find is used rather than indexing so that asking for a size does not create the file.
        auto found = g_files.find(Key());
        return found == g_files.end() ? 0 : found->second.size();
    }

    HRESULT OpenLocal(uint32_t access, uint32_t disposition, IFileStream** stream) {
        int flags = O_CLOEXEC;
        bool write = (access & kGenericWrite) != 0;
        bool read = (access & kGenericRead) != 0;
        flags |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
        // The disposition matters only for writing: kCreateNew fails if the file exists,
        // kOpenExisting fails if it does not, and the others create or empty it. A read-only open
        // never creates anything.
        if (write) {
            flags |= disposition == kCreateNew      ? O_CREAT | O_EXCL
                     : disposition == kOpenExisting ? 0
                                                    : O_CREAT | O_TRUNC;
        }
        int fd = ::open(LocalPath(m_url).c_str(), flags, 0644);
        if (fd < 0) {
            return SetError(ondrix::platform::HResultFromErrno(errno), u"The test file cannot be opened.",
                            IID_IFile);
        }
        ComPtr<IFileStream> opened(new LocalFileStream(fd));
        *stream = opened.Detach();
        return S_OK;
    }

    HRESULT OpenHostText(IFileStream** stream) {
        // m_host is null when the file system was never connected, and a host need not offer
        // IHostConfig; both end in the same error.
        ComPtr<IHostConfig> config = m_host ? m_host.As<IHostConfig>() : nullptr;
        if (!config) {
            return SetError(E_UNEXPECTED, u"The test file system has no host.", IID_IFile);
        }
        Bstr key(u"Greeting");
        Bstr value;
        HRESULT hr = config->get_String(key.Get(), &value);
        // A failed lookup does not fail the open; the test reads "no greeting" instead.
        std::string text = SUCCEEDED(hr) ? ondrix::platform::Utf16ToUtf8(value.View()) : "no greeting";
        {
            // The host has already been called by now, so the lock is never held while its code
            // runs. The text is kept under this URL and served by a read-only stream.
            std::lock_guard lock(g_lock);
            g_files[m_url].assign(text.begin(), text.end());
        }
        ComPtr<IFileStream> opened(new MemoryFileStream(m_url, false, UINT64_MAX));
        *stream = opened.Detach();
        return S_OK;
    }

    std::u16string m_url;
    ParsedUrl m_parsed;
    bool m_folder;
    ComPtr<IHost> m_host;
    uint64_t m_number = 0;
    uint64_t m_opens = 0;
    std::u16string m_basename;
};

class TestRevision final : public ComObject<IRevision> {
public:
    TestRevision(int number, bool withComment) : m_number(number), m_withComment(withComment) {}
    HRESULT get_Number(BSTR* number) override { return CopyOut(u"r" + Digits(), number); }
    HRESULT get_Comment(BSTR* comment) override {
        if (!m_withComment) {
            if (comment) {
                *comment = nullptr;
            }
            return E_FAIL;
        }
        return CopyOut(u"comment " + Digits(), comment);
    }
    HRESULT get_Name(BSTR* name) override { return CopyOut(u"revision " + Digits(), name); }
    HRESULT get_ModificationDate(FILETIME* date) override {
        *date = ToFileTime(kDefaultTime + static_cast<uint64_t>(m_number));
        return S_OK;
    }
    HRESULT get_SnapshotDate(FILETIME* date) override {
        *date = ToFileTime(kDefaultTime + 100 + static_cast<uint64_t>(m_number));
        return S_OK;
    }
    HRESULT get_URL(BSTR* url) override { return CopyOut(u"test://files/rev" + Digits(), url); }

private:
    std::u16string Digits() const { return ondrix::platform::Utf8ToUtf16(std::to_string(m_number)); }
    int m_number;
    bool m_withComment;
};

// Revisions are made anew on each request, so two calls for one index give separate objects.
class TestRevisions final : public ComObject<IRevisions> {
public:
    explicit TestRevisions(int32_t count) : m_count(count) {}
    HRESULT get_Count(int32_t* count) override {
        *count = m_count;
        return S_OK;
    }
    HRESULT get_Item(int32_t index, IRevision** revision) override {
        *revision = nullptr;
        // Index 1 is refused even though it is within the count, which gives callers a gap in the
        // list to cope with. For a count of 3, only 0 and 2 can be fetched.
        if (index < 0 || index >= m_count || index == 1) {
            return E_INVALIDARG;
        }
        return GuardedCall([&] {
            // Revision 2 has no comment, so its get_Comment fails with E_FAIL while its other
            // properties work.
            ComPtr<IRevision> made(new TestRevision(index, index != 2));
            *revision = made.Detach();
            return S_OK;
        });
    }

private:
    int32_t m_count;
};

// Bare hides the optional interfaces in QueryInterface, Refusing makes Connect fail, and Normal
// does neither.
enum class Mode { Normal, Bare, Refusing };

// Interprets the URL kinds at the level of the file system. The files are shared between instances
// through the globals, but the host and the count of busy attempts belong to each instance.
class TestFileSystem : public ErrorReporting<IFileSystem, IFileSystemInit, IFileSystemCopyEx,
                                             IFileSystemUrlComparableInfo, IFileSystemRevisions> {
public:
    explicit TestFileSystem(Mode mode) : m_mode(mode) {}

    HRESULT QueryInterface(const IID& iid, void** object) override {
        // A bare file system still offers IFileSystem and IFileSystemRevisions. As IFileSystemInit
        // is hidden, a caller that goes through QueryInterface cannot connect a host to it.
        if (m_mode == Mode::Bare && (iid == IID_IFileSystemInit || iid == IID_IFileSystemCopyEx ||
                                     iid == IID_IFileSystemUrlComparableInfo)) {
            if (object) {
                *object = nullptr;
            }
            return E_NOINTERFACE;
        }
        return ErrorReporting::QueryInterface(iid, object);
    }

    HRESULT Connect(IHost* host) override {
        // Counted before the mode is checked, so refused connections show up in the counter too.
        Count(u"connects");
        if (m_mode == Mode::Refusing) {
            return SetError(E_ACCESSDENIED, kConnectDescription, IID_IFileSystemInit);
        }
        std::lock_guard lock(m_lock);
        m_host = host;
        return S_OK;
    }

    HRESULT BindFolder(BSTR url, VARIANT_BOOL mustExist, IFolder** folder) override {
        if (!folder) {
            return E_POINTER;
        }
        *folder = nullptr;
        return GuardedCall([&] {
            // The folder flag must agree with the type behind the void pointer: true makes Bind
            // store an IFolder pointer, false an IFile pointer.
            return Bind(Text(url), mustExist != VARIANT_FALSE, true, reinterpret_cast<void**>(folder));
        });
    }
    HRESULT BindFile(BSTR url, VARIANT_BOOL mustExist, IFile** file) override {
        if (!file) {
            return E_POINTER;
        }
        *file = nullptr;
        return GuardedCall([&] {
            return Bind(Text(url), mustExist != VARIANT_FALSE, false, reinterpret_cast<void**>(file));
        });
    }

    HRESULT CopyFile(BSTR from, BSTR to, IContinueOperation* continueOperation) override {
        // "none" marks the plain call. CopyFileEx passes its flags as decimal text, so a test can
        // tell which method was used even when the flags are 0.
        return GuardedCall([&] { return Copy(Text(from), Text(to), "none", continueOperation); });
    }
    HRESULT CopyFileEx(BSTR from, BSTR to, uint32_t flags, IContinueOperation* continueOperation) override {
        return GuardedCall(
            [&] { return Copy(Text(from), Text(to), std::to_string(flags), continueOperation); });
    }

    HRESULT get_TemporaryFileName(BSTR url, BSTR* temporaryUrl) override {
        if (Contains(Text(url), u"notemp")) {
            return SetError(E_NOTIMPL, u"The test file system has no temporary names.", IID_IFileSystem);
        }
        return CopyOut(Text(url) + u".tmp", temporaryUrl);
    }

    // Works through the list in order and stops at the first URL containing "cancel". For a,
    // cancel, c the first is gone and the last remains. URLs that are not stored are passed over
    // without an error.
    HRESULT Delete(IUrlCollection* items, VARIANT_BOOL, VARIANT_BOOL) override {
        if (!items) {
            return E_POINTER;
        }
        int32_t count = 0;
        items->get_Count(&count);
        for (int32_t i = 0; i < count; ++i) {
            Bstr url;
            if (FAILED(items->get_Item(i, &url))) {
                return SetError(E_FAIL, u"The test list cannot be read.", IID_IFileSystem);
            }
            if (Contains(url.ToString(), u"cancel")) {
                return NoErrorInfo(HRESULT_FROM_WIN32(ERROR_CANCELLED));
            }
            // Locked anew for each item, so the caller's collection is never called with g_lock
            // held.
            std::lock_guard lock(g_lock);
            g_files.erase(url.ToString());
        }
        return S_OK;
    }

    HRESULT get_Capability(Capability, IUrlCollection* hints, CapabilityLevel* level) override {
        if (!level || !hints) {
            return E_POINTER;
        }
        Bstr first;
        if (FAILED(hints->get_Item(0, &first))) {
            return E_INVALIDARG;
        }
        ParsedUrl parsed = Parse(first.ToString());
        if (parsed.kind == u"capfail") {
            return SetError(E_FAIL, u"No test capability.", IID_IFileSystem);
        }
        *level = static_cast<CapabilityLevel>(parsed.kind == u"cap" ? TakeNumber(parsed.rest, 10) : 1);
        return S_OK;
    }

    HRESULT AppendPathToURL(BSTR url, BSTR path, BSTR* joined) override {
        if (Contains(Text(url), u"noappend")) {
            return SetError(E_NOTIMPL, u"The test file system joins no paths.", IID_IFileSystem);
        }
        return CopyOut(Text(url) + u"|" + Text(path), joined);
    }

    HRESULT get_ComparableFullPath(BSTR url, BSTR* fullPath) override {
        if (Parse(Text(url)).kind == u"cmpfail-full") {
            return SetError(E_FAIL, u"The test path cannot be compared.", IID_IFileSystemUrlComparableInfo);
        }
        // The "fs:" prefix tells this answer apart from the "item:" one that TestItem gives for
        // the same URL.
        return CopyOut(u"fs:" + Text(url), fullPath);
    }
    HRESULT get_ComparableBasename(BSTR url, BSTR* basename) override {
        std::u16string text = Text(url);
        if (Parse(text).kind == u"cmpfail-name") {
            return SetError(E_FAIL, u"The test name cannot be compared.", IID_IFileSystemUrlComparableInfo);
        }
        return CopyOut(u"fs:" + text.substr(text.rfind(u'/') + 1), basename);
    }

    HRESULT HasRevisions(BSTR url, VARIANT_BOOL, VARIANT_BOOL* has) override {
        if (!has) {
            return E_POINTER;
        }
        Count(u"revisions");
        *has = Parse(Text(url)).kind == u"rev" ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT GetRevisions(BSTR url, VARIANT_BOOL, IRevisions** revisions) override {
        if (!revisions) {
            return E_POINTER;
        }
        *revisions = nullptr;
        Count(u"revisions");
        std::u16string kind = Parse(Text(url)).kind;
        if (kind != u"rev" && kind != u"rev0") {
            return SetError(E_FAIL, u"No test revisions.", IID_IFileSystemRevisions);
        }
        return GuardedCall([&] {
            // Three entries, of which TestRevisions refuses the middle one, or none at all for
            // "rev0".
            ComPtr<IRevisions> list(new TestRevisions(kind == u"rev" ? 3 : 0));
            *revisions = list.Detach();
            return S_OK;
        });
    }

private:
    // Runs the kinds in a fixed order: forced failures first, then busy attempts, then the host
    // status, and only then the existence check. On success it passes one reference to the caller
    // through out. The bind is counted at the start, so failed ones count too.
    HRESULT Bind(const std::u16string& url, bool mustExist, bool folder, void** out) {
        Count(u"binds");
        ParsedUrl parsed = Parse(url);
        if (parsed.kind == u"fail" || parsed.kind == u"plainfail") {
            std::u16string rest = parsed.rest;
            HRESULT hr = static_cast<HRESULT>(TakeNumber(rest, 16));
            if (parsed.kind == u"plainfail") {
                return NoErrorInfo(hr);
            }
            return SetError(hr, kFailDescription + rest + u"\u201D \u2014 \u6771\u4EAC.", IID_IFileSystem);
        }
        ComPtr<IHost> host;
        {
            // Only copies the pointer under the lock. The host is called further down, after the
            // lock is released, and the copy keeps it alive even if Connect replaces it.
            std::lock_guard lock(m_lock);
            host = m_host;
        }
        ComPtr<TestItem> item(new TestItem(url, folder, host));
        if (parsed.kind == u"busy") {
            std::u16string rest = parsed.rest;
            uint64_t failures = TakeNumber(rest, 10);
            uint64_t attempt = ++m_attempts[url];
            if (attempt <= failures) {
                return SetError(HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION), u"The test file is busy.",
                                IID_IFileSystem);
            }
            item->SetBasename(u"attempt-" + ondrix::platform::Utf8ToUtf16(std::to_string(attempt)));
        }
        if (parsed.kind == u"host" && parsed.rest.compare(0, 7, u"status/") == 0) {
            ComPtr<IHostProgress> progress = host ? host.As<IHostProgress>() : nullptr;
            VARIANT_BOOL abandoned = VARIANT_FALSE;
            if (progress) {
                Bstr status(parsed.rest.substr(7));
                progress->put_StatusText(status.Get());
                progress->get_Abandoned(&abandoned);
            }
            item->SetBasename(abandoned ? u"abandoned" : u"running");
        }
        if (mustExist && !item->Exists()) {
            return SetError(HRESULT_FROM_WIN32(folder ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND),
                            u"No such test item.", IID_IFileSystem);
        }
        // The cast to the exact interface matters before the conversion to void*: with several
        // base interfaces the IFolder and IFile pointers are different addresses within one
        // object.
        if (folder) {
            *out = static_cast<IFolder*>(item.Detach());
        } else {
            *out = static_cast<IFile*>(item.Detach());
        }
        return S_OK;
    }

    // Works on the shared store with the URLs as given, without the mapping done by TestItem::Key,
    // so both names should be plain ones.
    HRESULT Copy(const std::u16string& from, const std::u16string& to, const std::string& flags,
                 IContinueOperation* continueOperation) {
        {
            // The flags are recorded before anything can fail, so they can be read from this file
            // after an aborted copy as well. The block releases the lock before the callback runs.
            std::lock_guard lock(g_lock);
            g_files[u"test://files/.lastflags"].assign(flags.begin(), flags.end());
        }
        VARIANT_BOOL goOn = VARIANT_TRUE;
        if (continueOperation) {
            continueOperation->get_Continue(&goOn);
        }
        if (!goOn) {
            // A target containing "liar" claims success although nothing was copied, so a caller
            // that trusts the result alone can be caught out.
            return Contains(to, u"liar") ? S_OK : NoErrorInfo(HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED));
        }
        std::lock_guard lock(g_lock);
        auto source = g_files.find(from);
        if (source == g_files.end()) {
            return SetError(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), u"No such test file to copy.",
                            IID_IFileSystem);
        }
        // Inserting into a std::map leaves iterators valid, so source still points at the original
        // after a new target entry is created. An existing target is overwritten.
        g_files[to] = source->second;
        return S_OK;
    }

    Mode m_mode;
    std::mutex m_lock;
    ComPtr<IHost> m_host;
    std::map<std::u16string, uint64_t> m_attempts;
};

class NormalTestFileSystem : public TestFileSystem {
public:
    NormalTestFileSystem() : TestFileSystem(Mode::Normal) {}
};
class BareTestFileSystem : public TestFileSystem {
public:
    BareTestFileSystem() : TestFileSystem(Mode::Bare) {}
};
class RefusingTestFileSystem : public TestFileSystem {
public:
    RefusingTestFileSystem() : TestFileSystem(Mode::Refusing) {}
};
// Throws after the base class is built, so creating this class fails inside the factory and no
// object ever reaches the caller.
class ThrowingTestFileSystem : public TestFileSystem {
public:
    ThrowingTestFileSystem() : TestFileSystem(Mode::Normal) { throw std::runtime_error("cannot be made"); }
};

// Maps each class id to its factory function. The standard local file system id also creates a
// NormalTestFileSystem, which handles real files because Parse treats a leading slash as a local
// path.
const ClassEntry kClasses[] = {
    {CLSID_TestFileSystem, &CreateComInstance<NormalTestFileSystem>},
    {CLSID_BareTestFileSystem, &CreateComInstance<BareTestFileSystem>},
    {CLSID_RefusingTestFileSystem, &CreateComInstance<RefusingTestFileSystem>},
    {CLSID_ThrowingTestFileSystem, &CreateComInstance<ThrowingTestFileSystem>},
    {CLSID_StandardLocalFileSystem, &CreateComInstance<NormalTestFileSystem>},
};

// Defined after kClasses, the table it is built from. Both exported functions below forward to
// this one object.
ComModule g_module(kClasses);

} // namespace

// The standard COM entry point: it returns a class factory for clsid, not an instance of the file
// system itself.
KONFA_MODULE_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
    return g_module.GetClassObject(clsid, iid, object);
}

// By COM convention S_OK means the module may be unloaded and S_FALSE that it is still in use.
KONFA_MODULE_EXPORT HRESULT DllCanUnloadNow() {
    return g_module.CanUnloadNow();
}
