// Running a version-control client program with a time limit and reading what it prints.
#include "plugins/fsprovider/vcsobjects/ClientProcess.h"

#include "platform/Errors.h"
#include "platform/Utf.h"
#include "plugins/fsprovider/misc/ComErrors.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a client program with a small input, a cancel check and a time limit, and reads back what
// it printed. RunClient sends the child's standard output to a descriptor of the caller, such as
// one from CreateTempOutputFile, while a thread collects standard error. The caller then calls
// RewindOutput and reads the lines through BufferedReader. A failed start, a timeout and a
// cancellation are thrown as ComException, but a non-zero exit code is returned in ClientResult
// for the caller to judge.
extern char** environ;

namespace ondrix::fsprovider {

namespace {

// Compares only as many characters as the prefix has, so an empty prefix matches every text.
bool StartsWithIgnoringCase(const char* text, const std::string& prefix) {
    return ::strncasecmp(text, prefix.c_str(), prefix.size()) == 0;
}

// An entry without "=" is taken whole as the name, because substr accepts npos as its length.
std::string VariableName(std::string_view entry) {
    size_t equals = entry.find('=');
    return std::string(entry.substr(0, equals));
}

// Drains the child's standard error while it runs, so a full pipe never stops the child.
class StreamReaderThread : public Thread {
public:
    // Takes over the descriptor, so the caller must have released it from its own handle.
    explicit StreamReaderThread(int fd) : m_fd(fd) {}
    uint32_t Run() override {
        char buffer[10240];
        while (true) {
            ssize_t n = ::read(m_fd.Get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break; // the end of the pipe, or a failure, which ends the reading the same way
            }
            m_text.append(buffer, static_cast<size_t>(n));
        }
        return 0;
    }
    // Only after Wait.
    std::string& Text() { return m_text; }

private:
    OsHandle m_fd;
    // Filled by the reading thread without a lock, which is why it may be read only once that
    // thread has ended.
    std::string m_text;
};

// A descriptor that becomes readable when the process ends, or -1 where the kernel has none.
int OpenProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    // The kernel sets close-on-exec on this descriptor by itself, so no flag is passed.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Ties the spawn actions to a scope, so they are also destroyed when a failed start throws.
class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions); }
    posix_spawn_file_actions_t actions;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ::posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes); }
    posix_spawnattr_t attributes;
};

// ENOENT selects the message for a missing client; other errors get the general communication
// message. Both carry the HRESULT made from the errno value.
[[noreturn]] void ThrowStartFailure(int error, const ClientMessages& messages) {
    HRESULT code = platform::HResultFromErrno(error);
    throw ComException(code,
                       FormatErrorMessage(error == ENOENT ? messages.missing : messages.communication, code));
}

} // namespace

// Returns an empty function when there is no host or it offers no progress interface, so callers
// must test it before calling. The lambda keeps its own reference to the progress object, and a
// failed query counts as not cancelled.
std::function<bool()> HostCancellation(IHost* host) {
    platform::ComPtr<IHostProgress> progress;
    if (!host || FAILED(platform::ComPtr<IHost>(host).As(progress)) || !progress) {
        return {};
    }
    return [progress] {
        VARIANT_BOOL abandoned = VARIANT_FALSE;
        return SUCCEEDED(progress->get_Abandoned(&abandoned)) && abandoned != VARIANT_FALSE;
    };
}

// Inherited variables are dropped if they match a removed prefix or are set anew; with PATH=/bin
// inherited and PATH=/opt in the command, only PATH=/opt remains. The prefixes do not touch the
// command's own variables, so a whole family can be removed and one member set again.
std::vector<std::string> MakeClientEnvironment(const ClientCommand& command) {
    std::vector<std::string> set = command.environment;
    set.insert(set.begin(), "LC_ALL=C.UTF-8");
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        bool removed = false;
        for (const std::string& prefix : command.removedPrefixes) {
            removed = removed || StartsWithIgnoringCase(*entry, prefix);
        }
        std::string name = VariableName(*entry);
        for (const std::string& replacement : set) {
            removed = removed || VariableName(replacement) == name;
        }
        if (!removed) {
            result.emplace_back(*entry);
        }
    }
    result.insert(result.end(), set.begin(), set.end());
    return result;
}

std::shared_ptr<OsHandle> CreateTempOutputFile(const std::u16string& uriText) {
    const char* folder = std::getenv("TMPDIR");
    std::string path = folder && *folder ? folder : "/tmp";
    int fd = ::open(path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string pattern = path + "/kfaXXXXXX";
        // mkostemp writes the chosen name over the X's in place, so the unlink below gets the real
        // path.
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0) {
            ::unlink(pattern.c_str());
        }
    }
    if (fd < 0) {
        HRESULT code = platform::HResultFromErrno(errno);
        throw ComException(code, FormatErrorMessage(IDS_TEMPORARY_FILE_FAILED, code, {uriText}));
    }
    return std::make_shared<OsHandle>(fd);
}

ClientResult RunClient(const ClientCommand& command, int outputFd, const ClientMessages& messages) {
    // An absent folder means the child stays in the current one; a folder that is given but empty
    // is refused before anything is started.
    if (command.workingFolder && command.workingFolder->empty()) {
        HRESULT code = HRESULT_FROM_WIN32(ERROR_DIRECTORY);
        throw ComException(code, FormatErrorMessage(messages.communication, code));
    }
    int errorPipe[2];
    int inputPipe[2];
    // Close-on-exec keeps the pipe ends out of the child, except for the copies that dup2 places
    // on 0, 1 and 2. A stray copy of a write end would keep its reader from ever seeing the end of
    // the data.
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        ThrowStartFailure(errno, messages);
    }
    OsHandle errorRead(errorPipe[0]);
    OsHandle errorWrite(errorPipe[1]);
    if (::pipe2(inputPipe, O_CLOEXEC) != 0) {
        ThrowStartFailure(errno, messages);
    }
    OsHandle inputRead(inputPipe[0]);
    OsHandle inputWrite(inputPipe[1]);

    // The input (a password: a few bytes, far below a pipe's capacity) is in the pipe before the child
    // starts, while this process still holds the reading end, so a child that ends without reading it
    // can never make the write fail or raise SIGPIPE here.
    if (command.input.size() > 4096) {
        ThrowStartFailure(E2BIG, messages);
    }
    if (!command.input.empty()) {
        size_t written = 0;
        WriteFully(inputWrite.Get(), command.input.data(), command.input.size(), written);
    }
    // With the writing end closed, the child reads the end of input after the given bytes, or at
    // once when there are none, instead of waiting for more.
    inputWrite.Close();

    SpawnActions actions;
    ::posix_spawn_file_actions_adddup2(&actions.actions, inputRead.Get(), 0);
    ::posix_spawn_file_actions_adddup2(&actions.actions, outputFd, 1);
    ::posix_spawn_file_actions_adddup2(&actions.actions, errorWrite.Get(), 2);
    // The folder changes in the child only; the current folder of this process is shared by all
    // its threads.
    if (command.workingFolder) {
        ::posix_spawn_file_actions_addchdir_np(&actions.actions, command.workingFolder->c_str());
    }
    // A session of its own: no controlling terminal to prompt on, and one process group to kill.
    SpawnAttributes attributes;
    // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default for the
    // child. The blocked-signal mask is inherited too and is emptied below.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes.attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes.attributes, &none);
    ::posix_spawnattr_setflags(&attributes.attributes,
                               POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> environment = MakeClientEnvironment(command);
    // The pointers refer into the strings of the vector, so it must not change until the spawn
    // call has returned. The same holds for the arguments below.
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> arguments;
    arguments.push_back(command.program);
    arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    // The error number is the return value here, not errno, so it is passed on directly.
    int spawned = ::posix_spawnp(&pid, command.program.c_str(), &actions.actions, &attributes.attributes,
                                 argv.data(), envp.data());
    if (spawned != 0) {
        ThrowStartFailure(spawned, messages);
    }
    // This process must drop its copy of the writing end, or the reader would never see the end of
    // the pipe and the wait for it below would not return.
    errorWrite.Close();
    inputRead.Close();
    StreamReaderThread reader(errorRead.Release());
    reader.Start();

    OsHandle processFd(OpenProcessDescriptor(pid));
    auto deadline = std::chrono::steady_clock::now() + command.timeout;
    int status = 0;
    HRESULT stopped = S_OK;
    while (true) {
        // WNOHANG makes the result 0 while the child still runs, which leads on to the cancel and
        // time checks.
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            break;
        }
        // Cancellation is looked at first, so it is the reason reported when the deadline has
        // passed as well.
        if (command.cancelled && command.cancelled()) {
            stopped = HRESULT_FROM_WIN32(ERROR_CANCELLED);
        } else if (std::chrono::steady_clock::now() >= deadline) {
            stopped = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
        }
        // POSIX_SPAWN_SETSID made the child the leader of a group numbered like its pid, so the
        // negative pid reaches its descendants in that group too. The blocking wait then reaps the
        // child.
        if (stopped != S_OK) {
            ::kill(-pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        // Wake when the child ends, and now and then to look at the cancel flag and the clock.
        if (!processFd.IsNone()) {
            // The 100 millisecond limit bounds how long a cancellation or an expired deadline goes
            // unnoticed while the child is silent.
            pollfd wait{processFd.Get(), POLLIN, 0};
            ::poll(&wait, 1, 100);
        } else {
            ::usleep(2000);
        }
    }
    if (stopped != S_OK) {
        // Whatever the child left running in its group holds the error pipe; end it too.
        ::kill(-pid, SIGKILL);
    }
    // The thread ends when the last holder of the pipe's writing end closes it; only then may its
    // text be taken.
    reader.Wait();
    if (stopped == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
        throw ComException(stopped, LoadMessage(IDS_OPERATION_CANCELLED));
    }
    if (stopped != S_OK) {
        throw ComException(stopped, FormatErrorMessage(messages.communication, stopped));
    }
    ClientResult result;
    // A child ended by a signal has no exit code and is reported as -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.errorText = std::move(reader.Text());
    return result;
}

// Overwrites the buffer, so it may be called only when all of it has been consumed. A read failure
// looks the same as the end of the data.
bool BufferedReader::Fill() {
    while (true) {
        ssize_t n = ::read(m_fd, m_buffer.data(), m_buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        m_count = n > 0 ? static_cast<size_t>(n) : 0;
        m_position = 0;
        return m_count > 0;
    }
}

// Returns false only when no byte was left, so an empty line still gives true. The bytes
// "ab\r\n\ncd" yield "ab", an empty line and "cd", and then false.
bool BufferedReader::ReadLine(std::string& line) {
    line.clear();
    bool any = false;
    while (true) {
        if (m_position >= m_count && !Fill()) {
            break;
        }
        any = true;
        const char* start = m_buffer.data() + m_position;
        const char* end = m_buffer.data() + m_count;
        const char* feed =
            static_cast<const char*>(std::memchr(start, '\n', static_cast<size_t>(end - start)));
        if (feed) {
            line.append(start, feed);
            m_position += static_cast<size_t>(feed - start) + 1;
            break;
        }
        // No newline in the rest of the buffer: keep this part and go on with the next fill, so a
        // line may be longer than the buffer.
        line.append(start, end);
        m_position = m_count;
    }
    // Checked on the joined line, so a "\r\n" split between two fills is handled as well.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return any;
}

// Decodes only once the whole line is joined, so a UTF-8 sequence cut by a buffer boundary is
// complete again.
bool BufferedReader::ReadLine(std::u16string& line) {
    std::string bytes;
    bool any = ReadLine(bytes);
    line = platform::Utf8ToUtf16(bytes);
    return any;
}

// The child wrote through a duplicate that shares this descriptor's file offset, which therefore
// stands behind the output; reading without the rewind would find nothing.
void RewindOutput(int fd) {
    ::lseek(fd, 0, SEEK_SET);
}

} // namespace ondrix::fsprovider
