// External filter programs.
#include "vfs/FilterPrograms.h"

#include "foundation/Exceptions.h"
#include "foundation/FileSystemItemInfo.h"
#include "foundation/FileType.h"
#include "foundation/MessageFormatter.h"
#include "foundation/TemporaryFiles.h"
#include "platform/TrustedPaths.h"
#include "platform/Utf.h"
#include "platform/com/ErrorInfo.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

// Converts file content through a filter on its way into and out of a virtual file system.
// FindFilterProgram picks the program for a URL. For a read, OpenFilteredReadStream copies the
// source to a temporary file, runs the filter at once and returns a stream over the result. For a
// write, the stream only collects data in a temporary file; closing it runs the program and then
// stores the output in the target. Both directions share the parameter file, the process runner
// with its time limit and cancellation, and sets of temporary names that are deleted at scope end.
// Reads try an in-process filter first.
extern char** environ;

namespace ondrix::konfa {

using base::FileException;
using platform::ComObject;
using platform::ComPtr;

namespace {

// Size in bytes of the copy buffers. A file of 25000 bytes read in full blocks takes 10240, 10240
// and 4520.
constexpr uint32_t kBlock = 10240;
constexpr const char16_t* kCouldNotRun = u"Couldn't run the filter program. Check that the filter program's "
                                         u"name or path has been typed in correctly.";

// Kept per thread, so suppressing filters on one thread leaves the others alone. Only
// FindFilterProgram consults it; a program that was already found still runs.
thread_local bool t_filterProgramsSuppressed = false;
// 300000 milliseconds, or five minutes. Atomic because it can be changed while other threads start
// programs.
std::atomic<int64_t> g_timeLimitMilliseconds{5 * 60 * 1000};

uint32_t ErrnoCode(int error) {
    return static_cast<uint32_t>(platform::HResultFromErrno(error));
}

std::string Utf8(const std::u16string& text) {
    return platform::Utf16ToUtf8(text);
}

// Owns a file descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { Reset(); }
    // The source is left at -1, so exactly one object closes the descriptor.
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        Reset();
        m_fd = std::exchange(other.m_fd, -1);
        return *this;
    }
    int Get() const { return m_fd; }
    void Reset() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd;
};

// Temporary names deleted together when the set goes.
class TemporaryFileSet {
public:
    // Errors are ignored, because a recorded name may never have been created or may already be
    // gone.
    ~TemporaryFileSet() {
        for (const std::string& path : m_paths) {
            ::unlink(path.c_str());
        }
    }
    // The name is recorded before a file exists under it, so the file is removed even if a later
    // step throws. Creating it is left to OpenNew or to the filter program.
    std::string Add(const std::u16string& extension) {
        m_paths.push_back(Utf8(GetTemporaryFileName(extension)));
        return m_paths.back();
    }
    // Takes over the deletion of a file that was created elsewhere, such as the write stream's
    // data file.
    void Keep(const std::string& path) { m_paths.push_back(path); }

private:
    std::vector<std::string> m_paths;
};

// O_EXCL makes the open fail when the name is already taken, even by a symbolic link, so an
// existing file is not overwritten. Mode 0600 limits the file to its owner, and O_CLOEXEC keeps
// the descriptor out of the filter program, which gets paths instead. On failure the result is
// negative and errno holds the reason.
int OpenNew(const std::string& path, int flags) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Carries on after a partial write: if 4096 of 10240 bytes are taken, the next round offers the
// remaining 6144. On false, errno tells the reason.
bool WriteAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t put = ::write(fd, bytes, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            // A write of zero bytes sets no errno, so one is supplied for the callers that build
            // their exception from it.
            if (put == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

// The URL's extension (the file's own name decides), empty when it cannot be read.
std::u16string UrlExtension(VirtualFileSystemRegistry& registry, const std::u16string& url) {
    // The extension only shapes a temporary name, so a failed lookup does not stop the conversion.
    try {
        base::FileSystemItemInfo info;
        registry.GetFileInfo(url, false, nullptr, info, 0);
        return info.GetExtension();
    } catch (const base::Win32Exception&) {
        return std::u16string();
    }
}

// The program's standard error as text, for the failure message.
std::u16string ReadErrorOutput(int fd) {
    // The program wrote through a duplicate of this descriptor, and duplicates share one file
    // offset. The position therefore stands after its output and must go back to 0 before reading.
    std::string bytes;
    char buffer[kBlock];
    ::lseek(fd, 0, SEEK_SET);
    while (true) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return platform::Utf8ToUtf16(bytes);
}

// Runs the program with the argument vector, standard input and output on /dev/null and standard error
// into `errorFd`, in a process group of its own. Waits at most the time limit and stops the group when
// the time is up or the job is cancelled. Returns the exit status (a program killed by a signal counts
// as failed).
int RunFilterProgram(VirtualFileSystemRegistry& registry, const std::u16string& program,
                     const std::vector<std::string>& arguments, int errorFd) {
    std::string path = ResolveFilterProgramPath(program);
    // The vector holds bare pointers into path and arguments, so both must stay unchanged until
    // posix_spawn has returned.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The duplicate made by dup2 does not inherit close-on-exec, so descriptor 2 stays open in the
    // program while errorFd itself is closed there.
    posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    // Group 0 makes the child's own pid the group id. The kill of -pid below relies on this to
    // reach processes the program has started in its group as well.
    posix_spawnattr_setpgroup(&attributes, 0);
    // Without an empty mask the program would inherit whatever signals the calling thread has
    // blocked.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    pid_t pid = 0;
    // The path is used as it stands, with no search through PATH, so ResolveFilterProgramPath has
    // to deliver the full location.
    int rc = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number instead of setting errno.
    if (rc != 0) {
        throw FileException(ErrnoCode(rc), program, kCouldNotRun);
    }

    // The limit is read once, so a later change does not affect a running program. The steady
    // clock keeps changes of the system time from moving the deadline.
    const auto deadline = std::chrono::steady_clock::now() + GetFilterProgramTimeLimit();
    // The pause doubles from 1 ms through 2, 4, 8, 16 and 32 and then stays at 50. Quick programs
    // are noticed early and slow ones cost little polling.
    auto pause = std::chrono::milliseconds(1);
    while (true) {
        int status = 0;
        // WNOHANG returns 0 while the program runs, which leaves room to check for cancellation
        // and the deadline between polls.
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // A program killed by signal 9 gives 128 + 9 = 137, so it cannot be mistaken for exit
            // status 0.
            return WIFEXITED(status) ? WEXITSTATUS(status)
                                     : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        }
        // When the status cannot be collected, the run counts as failed, since callers accept only
        // 0.
        if (done < 0 && errno != EINTR) {
            return 1;
        }
        // This asks for the job of the calling thread, so the wait has to stay on the thread that
        // runs the job.
        bool cancelled = registry.IsThreadJobCancelled();
        if (cancelled || std::chrono::steady_clock::now() >= deadline) {
            ::kill(-pid, SIGKILL);
            // Collects the killed child so that it does not remain as a zombie; a signal arriving
            // meanwhile only restarts the wait.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            // If the job is cancelled and the time is up in the same round, cancellation is what
            // gets reported.
            if (cancelled) {
                throw FileException(static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED)),
                                    program, u"The filter program was stopped: the operation was cancelled.");
            }
            throw FileException(static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_TIMEOUT)), program,
                                u"The filter program was stopped: it did not finish in time.");
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

// Writes the parameter file and throws when a value cannot be written safely.
void WriteParameters(VirtualFileSystemRegistry& registry, const std::string& path, const std::u16string& url,
                     const std::u16string& program, const std::string& input, const std::string& output,
                     bool forwards) {
    // Split at the last separator of the URL's file system, which stays with the folder.
    size_t last = url.find_last_of(registry.GetUrlSeparators(url));
    std::u16string location = last == std::u16string::npos ? std::u16string() : url.substr(0, last + 1);
    std::u16string name = last == std::u16string::npos ? url : url.substr(last + 1);
    // False covers both a line break in a value and a parameter file that could not be created or
    // written; both end in the same exception.
    if (!WriteFilterParameterFile(path, url, location, name, input, output, forwards)) {
        throw FileException(static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_INVALID_NAME)), program,
                            kCouldNotRun);
    }
}

// Exit code 3 with the error output "bad input" gives the detail "(Script exit code: 3) bad
// input". The descriptor must still be open, because the text is read only now.
[[noreturn]] void ThrowExitCode(const std::u16string& url, int code, int errorFd) {
    throw FileException(static_cast<uint32_t>(E_FAIL), url,
                        base::MessageFormatter(u"(Script exit code: %1) %2")
                            .Arg(static_cast<int32_t>(code))
                            .Arg(ReadErrorOutput(errorFd))
                            .Str());
}

// The program's error output: a new file, removed at once, that lives as long as its descriptor.
Descriptor OpenErrorOutput(TemporaryFileSet& files, const std::u16string& subject) {
    // The set covers the name as well, but the file is already unlinked when the set goes, so that
    // second attempt finds nothing.
    std::string path = files.Add(std::u16string());
    Descriptor fd(OpenNew(path, O_RDWR));
    if (fd.Get() < 0) {
        throw FileException(ErrnoCode(errno), subject, u"Couldn't open a temporary file.");
    }
    ::unlink(path.c_str());
    return fd;
}

// A stream over the forwards output; the file is gone when the stream closes.
class ReadFileStreamOnFileDescriptor final : public ComObject<ISequentialStream, IFileStream> {
public:
    explicit ReadFileStreamOnFileDescriptor(Descriptor fd) : m_fd(std::move(fd)) {}

    HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override {
        if (!read) {
            return E_POINTER;
        }
        *read = 0;
        // A closed stream answers like one at its end: S_OK with zero bytes.
        if (m_fd.Get() < 0) {
            return S_OK;
        }
        ssize_t got;
        do {
            got = ::read(m_fd.Get(), buffer, count);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            return platform::HResultFromErrno(errno);
        }
        *read = static_cast<uint32_t>(got);
        return S_OK;
    }
    HRESULT Write(const void*, uint32_t, uint32_t*) override { return E_NOTIMPL; }
    HRESULT Close() override {
        m_fd.Reset();
        return S_OK;
    }

private:
    Descriptor m_fd;
};

// Writes go to a temporary data file; Close runs the program backwards and stores its output in the
// URL's file.
class WriteFileStreamOnFileDescriptor final
    : public ComObject<ISequentialStream, IFileStream, ISupportErrorInfo> {
public:
    // The registry is held by reference and used again in Close, so it must outlive the stream.
    WriteFileStreamOnFileDescriptor(VirtualFileSystemRegistry& registry, Descriptor fd, std::string path,
                                    std::u16string url, uint32_t access, uint32_t disposition,
                                    std::u16string program)
        : m_registry(registry), m_fd(std::move(fd)), m_path(std::move(path)), m_url(std::move(url)),
          m_access(access), m_disposition(disposition), m_program(std::move(program)) {}
    // A stream that is released without Close still runs the program and saves. There is no caller
    // left to take an error, so the error object is cleared instead of being left on the thread
    // for an unrelated call to find.
    ~WriteFileStreamOnFileDescriptor() override {
        Close();
        ComPtr<IErrorInfo> dropped;
        GetErrorInfo(0, &dropped);
    }

    HRESULT Read(void*, uint32_t, uint32_t*) override { return E_NOTIMPL; }
    HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override {
        if (!written) {
            return E_POINTER;
        }
        *written = 0;
        if (m_fd.Get() < 0) {
            return E_UNEXPECTED;
        }
        ssize_t put;
        do {
            put = ::write(m_fd.Get(), buffer, count);
        } while (put < 0 && errno == EINTR);
        if (put < 0) {
            return platform::HResultFromErrno(errno);
        }
        *written = static_cast<uint32_t>(put);
        // A partial write is reported as a full disk, while the count still tells how many bytes
        // were taken.
        return *written < count ? HRESULT_FROM_WIN32(ERROR_DISK_FULL) : S_OK;
    }
    HRESULT Close() override;
    // Only IFileStream is claimed, because Close is the member that leaves a description behind.
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override {
        return iid == IID_IFileStream ? S_OK : S_FALSE;
    }

private:
    void RunBackwards();

    VirtualFileSystemRegistry& m_registry;
    Descriptor m_fd;
    // The data file's path, which serves as the program's input; Close hands it over for deletion.
    std::string m_path;
    std::u16string m_url;
    // Access and disposition are only stored at opening time; RunBackwards applies them when it
    // opens the target.
    uint32_t m_access;
    uint32_t m_disposition;
    std::u16string m_program;
};

HRESULT WriteFileStreamOnFileDescriptor::Close() {
    // The open descriptor marks a stream that has not been closed yet. A second call, such as the
    // destructor's after an explicit Close, therefore does not run the program again.
    if (m_fd.Get() < 0) {
        return S_OK;
    }
    // Closed before the program reads the file by name. From here on the data file is deleted
    // whether the run succeeds or fails.
    m_fd.Reset();
    TemporaryFileSet dataFile;
    dataFile.Keep(m_path);
    try {
        RunBackwards();
        return S_OK;
    } catch (const base::Win32Exception& e) {
        // The exception becomes a COM error: the most specific text goes into the error object and
        // the code into the return value. If no error object can be made, the code is still
        // returned.
        std::u16string text = e.GetDetail().empty() ? e.GetSystemMessage() : e.GetDetail();
        ComPtr<ICreateErrorInfo> create;
        if (SUCCEEDED(CreateErrorInfo(&create)) && create) {
            create->SetGUID(IID_IFileStream);
            create->SetDescription(text.c_str());
            if (ComPtr<IErrorInfo> info = create.As<IErrorInfo>()) {
                SetErrorInfo(0, info.Get());
            }
        }
        return static_cast<HRESULT>(e.GetErrorCode());
    }
}

void WriteFileStreamOnFileDescriptor::RunBackwards() {
    TemporaryFileSet files;
    // Backwards, the output is what goes to the URL, so this is the temporary file that gets the
    // URL's extension.
    std::u16string extension = UrlExtension(m_registry, m_url);
    Descriptor errorOutput = OpenErrorOutput(files, m_url);
    std::string output = files.Add(extension);
    std::string parameters = files.Add(std::u16string());
    WriteParameters(m_registry, parameters, m_url, m_program, m_path, output, false);
    // The program receives the direction, the input, the output and the parameter file, in that
    // order.
    int code = RunFilterProgram(m_registry, m_program, {"-r", m_path, output, parameters}, errorOutput.Get());
    if (code != 0) {
        ThrowExitCode(m_url, code, errorOutput.Get());
    }
    // The program's output is checked before the target is touched, so a failed run leaves the file the
    // user has as it was.
    Descriptor result(::open(output.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat facts {};
    // Catches a program that reports success without leaving a usable result. A failed open keeps
    // its own errno, while something other than a regular file gives EINVAL.
    if (result.Get() < 0 || ::fstat(result.Get(), &facts) != 0 || !S_ISREG(facts.st_mode)) {
        throw FileException(ErrnoCode(result.Get() < 0 ? errno : EINVAL), platform::Utf8ToUtf16(output),
                            u"Couldn't read from the filter program's output file.");
    }
    ComPtr<ISequentialStream> target = m_registry.OpenFileStreamDirect(m_url, m_access, m_disposition);
    std::vector<char> buffer(kBlock);
    while (true) {
        ssize_t got = ::read(result.Get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw FileException(ErrnoCode(errno), platform::Utf8ToUtf16(output),
                                u"Couldn't read from the filter program's output file.");
        }
        if (got == 0) {
            break;
        }
        uint32_t written = 0;
        HRESULT hr = target->Write(buffer.data(), static_cast<uint32_t>(got), &written);
        // A success code with a short count would lose data silently, so it is turned into a
        // disk-full failure.
        if (SUCCEEDED(hr) && written != static_cast<uint32_t>(got)) {
            hr = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
        }
        if (FAILED(hr)) {
            base::ThrowFileExceptionFromErrorInfo(hr, m_url, u"Couldn't write to the uri's output stream.",
                                                  target.Get(), IID_ISequentialStream);
        }
    }
    // The target keeps its new content only through Close: its failure is the save's failure.
    if (ComPtr<IFileStream> closing = target.As<IFileStream>()) {
        HRESULT hr = closing->Close();
        if (FAILED(hr)) {
            base::ThrowFileExceptionFromErrorInfo(hr, m_url, u"Couldn't write to the uri's output stream.",
                                                  closing.Get(), IID_IFileStream);
        }
    }
}

} // namespace

void SetFilterProgramsSuppressed(bool suppressed) {
    t_filterProgramsSuppressed = suppressed;
}

bool AreFilterProgramsSuppressed() {
    return t_filterProgramsSuppressed;
}

// Applies to programs started afterwards. A limit of 0 stops a program at the first poll that
// finds it still running.
void SetFilterProgramTimeLimit(std::chrono::milliseconds limit) {
    g_timeLimitMilliseconds = limit.count();
}

std::chrono::milliseconds GetFilterProgramTimeLimit() {
    return std::chrono::milliseconds(g_timeLimitMilliseconds.load());
}

std::u16string FindFilterProgram(VirtualFileSystemRegistry& registry, const std::u16string& url) {
    // An empty result means that no filter applies; this function does not report failures in any
    // other way.
    if (url.empty() || t_filterProgramsSuppressed) {
        return std::u16string();
    }
    try {
        std::vector<FileType> table = LoadFileTypesFromPreferences();
        // Without an enabled type that has a filter command there can be no match, so the name
        // lookup below is skipped.
        if (std::none_of(table.begin(), table.end(), [](const FileType& type) {
                return type.enabled != 0 && !type.filterCommand.empty();
            })) {
            return std::u16string();
        }
        // The comparable name, asked of a file system that is not connected (as capabilities are), so a
        // plain read does not open a session of a remote file system just to learn a name.
        std::u16string baseName;
        ComPtr<IFileSystem> fileSystem;
        ComPtr<IFileSystemUrlComparableInfo> names;
        if (registry.CreateFileSystemForUrl(url, &fileSystem) && fileSystem &&
            (names = fileSystem.As<IFileSystemUrlComparableInfo>())) {
            platform::Bstr bstrUrl(url);
            platform::Bstr name;
            // A file system that offers names but fails to give one means no filter. The error
            // object it may have left is taken off the thread so that later code does not pick it
            // up.
            if (FAILED(names->get_ComparableBasename(bstrUrl.Get(), &name))) {
                ComPtr<IErrorInfo> dropped;
                GetErrorInfo(0, &dropped);
                return std::u16string();
            }
            baseName = name.ToString();
        } else {
            std::u16string fullPath;
            // Reached when no file system object could be made or when it lacks the
            // comparable-name interface.
            registry.GetComparableNames(url, fullPath, baseName);
        }
        return FindConversionFilter(table, baseName);
    } catch (const base::Win32Exception&) {
        return std::u16string();
    }
}

std::string ResolveFilterProgramPath(const std::u16string& program) {
    std::string text = Utf8(program);
    // A bare "tidy" becomes "Filters/tidy" under the program folder. A text with a slash is used
    // unchanged, so a relative one depends on the current directory.
    if (text.find('/') == std::string::npos) {
        return platform::GetProgramFolder() + "/Filters/" + text;
    }
    return text;
}

bool WriteFilterParameterFile(const std::string& path, const std::u16string& url,
                              const std::u16string& location, const std::u16string& name,
                              const std::string& input, const std::string& output, bool forwards) {
    std::u16string values[] = {url, location, name, platform::Utf8ToUtf16(input),
                               platform::Utf8ToUtf16(output)};
    for (const std::u16string& value : values) {
        // A line break inside a value would end its line early and turn the rest into a separate
        // entry, so all values are checked before the file is created.
        if (value.find_first_of(u"\r\n") != std::u16string::npos) {
            return false;
        }
    }
    std::u16string text = u"; This file is encoded in UTF-8.\r\n"
                          u"[Konfa]\r\n"
                          u"; Original fully-qualified path (or URI) to the file to be transformed:\r\n"
                          u"OriginalPath=" +
                          values[0] +
                          u"\r\n"
                          u"; Original location (possibly a URI) of the file to be transformed:\r\n"
                          u"OriginalLocation=" +
                          values[1] +
                          u"\r\n"
                          u"; Original name of the file to be transformed:\r\n"
                          u"OriginalName=" +
                          values[2] +
                          u"\r\n"
                          u"; Temporary file containing content to be transformed:\r\n"
                          u"TemporaryInput=" +
                          values[3] +
                          u"\r\n"
                          u"; Temporary file to which transformed output should be written:\r\n"
                          u"TemporaryOutput=" +
                          values[4] +
                          u"\r\n"
                          u"; Transformation direction: Forwards or Backwards.\r\n"
                          u"Transformation=" +
                          (forwards ? u"Forwards" : u"Backwards") + u"\r\n";
    std::string bytes = Utf8(text);
    // The path must not exist yet. If writing fails halfway, the partial file is left for the
    // caller's temporary set to delete.
    Descriptor fd(OpenNew(path, O_WRONLY));
    return fd.Get() >= 0 && WriteAll(fd.Get(), bytes.data(), bytes.size());
}

namespace {

std::mutex g_inProcessFilterLock;
InProcessFilterRunner g_inProcessFilterRunner;

std::optional<HRESULT> RunInProcessFilter(const std::u16string& field, const std::string& input,
                                          const std::string& output) {
    InProcessFilterRunner runner;
    {
        // The runner is copied under the lock and called outside it, so a slow filter does not
        // block SetInProcessFilterRunner and may even call it.
        std::lock_guard<std::mutex> lock(g_inProcessFilterLock);
        runner = g_inProcessFilterRunner;
    }
    // No value means that no in-process filter took the job; a contained failure code means that
    // one did and failed.
    return runner ? runner(field, input, output) : std::nullopt;
}

} // namespace

// An empty runner turns in-process filtering off. Calls already under way keep the copy they took.
void SetInProcessFilterRunner(InProcessFilterRunner runner) {
    std::lock_guard<std::mutex> lock(g_inProcessFilterLock);
    g_inProcessFilterRunner = std::move(runner);
}

ComPtr<ISequentialStream> OpenFilteredReadStream(VirtualFileSystemRegistry& registry,
                                                 const std::u16string& url, uint32_t access,
                                                 uint32_t disposition, const std::u16string& program) {
    TemporaryFileSet files;
    // Forwards, the input holds the original content, so here the input rather than the output
    // gets the URL's extension.
    std::u16string extension = UrlExtension(registry, url);
    Descriptor errorOutput = OpenErrorOutput(files, url);
    std::string output = files.Add(std::u16string());
    std::string input = files.Add(extension);
    std::string parameters = files.Add(std::u16string());
    WriteParameters(registry, parameters, url, program, input, output, true);

    {
        // The block closes the input file before any filter opens it by name.
        Descriptor inputFile(OpenNew(input, O_WRONLY));
        if (inputFile.Get() < 0) {
            throw FileException(ErrnoCode(errno), program,
                                u"Couldn't open a temporary file for filter program input.");
        }
        // The whole file, read until the stream says it has ended: a short read in mid-file is not an end.
        ComPtr<ISequentialStream> source = registry.OpenFileStreamDirect(url, access, disposition);
        std::vector<char> buffer(kBlock);
        while (true) {
            uint32_t got = 0;
            HRESULT hr = source->Read(buffer.data(), kBlock, &got);
            if (FAILED(hr)) {
                base::ThrowFileExceptionFromErrorInfo(hr, url, u"Couldn't read from the uri's file stream.",
                                                      source.Get(), IID_ISequentialStream);
            }
            if (got == 0) {
                break;
            }
            if (!WriteAll(inputFile.Get(), buffer.data(), got)) {
                throw FileException(ErrnoCode(errno), program,
                                    u"Couldn't open a temporary file for filter program input.");
            }
        }
        if (ComPtr<IFileStream> closing = source.As<IFileStream>()) {
            closing->Close();
        }
    }

    // Even a failed HRESULT counts as handled and throws; the external program runs only when the
    // optional is empty.
    if (std::optional<HRESULT> filtered = RunInProcessFilter(program, input, output)) {
        if (FAILED(*filtered)) {
            // The filter's own description when it left one.
            ComPtr<IErrorInfo> info;
            platform::Bstr description;
            // GetErrorInfo also removes the error object from the thread, so the description is
            // consumed here.
            if (GetErrorInfo(0, &info) == S_OK && info) {
                info->GetDescription(description.Out());
            }
            throw FileException(static_cast<uint32_t>(*filtered), url,
                                description.View().empty() ? u"The in-process filter failed."
                                                           : description.ToString());
        }
    } else {
        int code = RunFilterProgram(registry, program, {"-f", input, output, parameters}, errorOutput.Get());
        if (code != 0) {
            ThrowExitCode(url, code, errorOutput.Get());
        }
    }
    // Opened before the temporary set deletes the name on return. The data stays readable through
    // the descriptor, which the returned stream takes over.
    Descriptor result(::open(output.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat facts {};
    if (result.Get() < 0 || ::fstat(result.Get(), &facts) != 0 || !S_ISREG(facts.st_mode)) {
        throw FileException(ErrnoCode(result.Get() < 0 ? errno : EINVAL), url,
                            u"Couldn't open the filter program's output file.");
    }
    return ComPtr<ISequentialStream>(new ReadFileStreamOnFileDescriptor(std::move(result)));
}

ComPtr<ISequentialStream> OpenFilteredWriteStream(VirtualFileSystemRegistry& registry,
                                                  const std::u16string& url, uint32_t access,
                                                  uint32_t disposition, const std::u16string& program) {
    // No temporary set here, because the file has to outlive this call. The stream takes over the
    // path and deletes the file in Close.
    std::string path = Utf8(GetTemporaryFileName(std::u16string()));
    Descriptor fd(OpenNew(path, O_WRONLY));
    if (fd.Get() < 0) {
        throw FileException(ErrnoCode(errno), url, u"Couldn't open output file.");
    }
    return ComPtr<ISequentialStream>(new WriteFileStreamOnFileDescriptor(registry, std::move(fd), path, url,
                                                                         access, disposition, program));
}

// Without services or a job on the calling thread there is nothing to cancel, so a filter program
// is then bounded by the time limit alone.
bool VirtualFileSystemRegistry::IsThreadJobCancelled() {
    std::shared_ptr<IPluginHostServices> services = HostServices();
    if (!services) {
        return false;
    }
    std::shared_ptr<IHostJob> job = services->GetThreadJob(std::this_thread::get_id());
    return job && job->IsCancelled();
}

} // namespace ondrix::konfa
