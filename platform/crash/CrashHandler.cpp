// The crash handler's signal side and the helper process that writes the report.
#include "platform/crash/CrashHandler.h"

#include "platform/crash/CrashReport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KONFA_SANITIZER_HANDLERS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KONFA_SANITIZER_HANDLERS 1
#endif

namespace ondrix::platform {

namespace {

// Without handlers of their own under a sanitizer, the handler's pieces below go unused there.
[[maybe_unused]] constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// The handler's ends of the two pipes: requests to the helper, its answer back. Written once, before any
// thread exists.
int g_requestPipe = -1;
int g_answerPipe = -1;
std::atomic<pid_t> g_crashingThread{0};
std::atomic<bool> g_uncaughtException{false};

void WriteFully(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t wrote = write(fd, bytes, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return;
        bytes += wrote;
        size -= static_cast<size_t>(wrote);
    }
}

bool ReadFully(int fd, void* data, size_t size) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        ssize_t got = read(fd, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// Only async-signal-safe calls from here on: the process may be in any state.
[[maybe_unused]] void OnCrashSignal(int signal, siginfo_t* info, void*) {
    pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    pid_t expected = 0;
    if (!g_crashingThread.compare_exchange_strong(expected, self)) {
        // The same thread failing again in here ends at once; another thread waits for the end.
        if (expected == self)
            _exit(kCrashExitCode);
        for (;;)
            pause();
    }
    CrashRequest request;
    request.thread = self;
    request.signal = signal;
    request.code = info != nullptr ? info->si_code : 0;
    request.address = info != nullptr ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
    request.uncaughtException = g_uncaughtException.load() ? 1 : 0;
    request.fileTime = FileTimeNow();
    if (g_requestPipe >= 0) {
        WriteFully(g_requestPipe, &request, sizeof request);
        // The helper answers when the report is written (or closes its end when it is gone).
        char done = 0;
        while (read(g_answerPipe, &done, 1) < 0 && errno == EINTR) {
        }
    }
    _exit(kCrashExitCode);
}

[[maybe_unused]] void OnTerminate() {
    g_uncaughtException = true;
    raise(SIGABRT);
    _exit(kCrashExitCode);
}

[[maybe_unused]] std::filesystem::path ReporterBesideProgram() {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return "crashpost";
    return program.parent_path() / "crashpost";
}

void StartReporter(const std::filesystem::path& reporter, const CrashReportFiles& files) {
    std::string program = reporter.string();
    std::string data = files.data.string();
    std::string dump = files.dump.string();
    char* arguments[] = {program.data(), data.data(), dump.data(), nullptr};
    pid_t child = 0;
    posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environ);
}

[[maybe_unused]] [[noreturn]] void RunHelper(pid_t parent, int requests, int answers,
                                             const std::filesystem::path& reporter) {
    // The user's Ctrl+C is for the program; the helper ends when the program's end of the pipe closes.
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    // The program's output pipes are not held open by the helper.
    int nothing = open("/dev/null", O_RDWR);
    if (nothing >= 0) {
        dup2(nothing, 0);
        dup2(nothing, 1);
        if (nothing > 2)
            close(nothing);
    }
    for (;;) {
        CrashRequest request;
        if (!ReadFully(requests, &request, sizeof request))
            _exit(0);
        if (request.kind == kCrashRequestState) {
            std::string path(request.pathLength, '\0');
            if (!ReadFully(requests, path.data(), path.size()))
                _exit(0);
            // The program made the file; the helper only fills it, and follows no link put in its place.
            int32_t error = 0;
            int file = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
            if (file < 0) {
                error = errno;
            } else {
                error = WriteStateDump(parent, request, file);
                if (close(file) != 0 && error == 0)
                    error = errno;
            }
            WriteFully(answers, &error, sizeof error);
            continue;
        }
        CrashReportFiles files = WriteCrashReport(parent, request, CrashFolder());
        if (!files.dump.empty() && RecordCrashReport(request.fileTime, files))
            StartReporter(reporter, files);
        char done = 1;
        WriteFully(answers, &done, 1);
        _exit(0);
    }
}

bool g_installed = false;

} // namespace

bool InstallCrashHandler(const CrashHandlerOptions& options) {
#ifdef KONFA_SANITIZER_HANDLERS
    (void)options;
    return false;
#else
    if (g_installed)
        return true;
    int requests[2];
    int answers[2];
    if (pipe2(requests, O_CLOEXEC) != 0)
        return false;
    if (pipe2(answers, O_CLOEXEC) != 0) {
        close(requests[0]);
        close(requests[1]);
        return false;
    }
    std::filesystem::path reporter = options.reporter.empty() ? ReporterBesideProgram() : options.reporter;
    pid_t parent = getpid();
    pid_t helper = fork();
    if (helper < 0) {
        for (int fd : {requests[0], requests[1], answers[0], answers[1]})
            close(fd);
        return false;
    }
    if (helper == 0) {
        close(requests[1]);
        close(answers[0]);
        RunHelper(parent, requests[0], answers[1], reporter);
    }
    close(requests[0]);
    close(answers[1]);
    g_requestPipe = requests[1];
    g_answerPipe = answers[0];
    // Under Yama's restricted tracing, only a process named here may read this one.
    prctl(PR_SET_PTRACER, helper, 0, 0, 0);

    static CrashSignalStack mainStack;
    struct sigaction action {};
    action.sa_sigaction = &OnCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigfillset(&action.sa_mask);
    for (int signal : kCrashSignals)
        sigaction(signal, &action, nullptr);
    std::set_terminate(&OnTerminate);
    g_installed = true;
    return true;
#endif
}

bool IsCrashHandlerInstalled() {
    return g_installed;
}

int WriteApplicationStateDump(const std::filesystem::path& file) {
    if (!g_installed)
        return ENOSYS;
    std::string path = std::filesystem::absolute(file).string();
    CrashRequest request;
    // The request and its path go in one write, no longer than the pipe writes whole, so a crash on
    // another thread cannot come between them.
    if (sizeof request + path.size() > PIPE_BUF)
        return ENAMETOOLONG;
    request.kind = kCrashRequestState;
    request.thread = static_cast<pid_t>(syscall(SYS_gettid));
    request.fileTime = FileTimeNow();
    request.pathLength = static_cast<uint32_t>(path.size());
    std::string message(reinterpret_cast<const char*>(&request), sizeof request);
    message += path;
    static std::mutex one;
    std::lock_guard lock(one);
    WriteFully(g_requestPipe, message.data(), message.size());
    int32_t error = 0;
    if (!ReadFully(g_answerPipe, &error, sizeof error))
        return EPIPE;
    return error;
}

std::filesystem::path CrashFolder() {
    std::filesystem::path cache;
    if (const char* xdg = getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/')
        cache = xdg;
    else if (const char* home = getenv("HOME"); home != nullptr && home[0] == '/')
        cache = std::filesystem::path(home) / ".cache";
    else
        return {};
    std::filesystem::path folder = cache / "ondrix" / "konfa" / "crash";
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    // Not a link, ours, and closed to everyone else.
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 077) != 0)
        return {};
    return folder;
}

} // namespace ondrix::platform
