// Runs a program for a test: its argument vector, extra environment, captured output and exit status.
#include "tests/support/ProgramRun.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts programs for tests and makes copies of them that another user can run. RunProgram merges
// the environment, forks, and then feeds the child's input and collects its two outputs in one
// poll loop until both outputs end, after which it takes the exit status. CopyForOtherUsers builds
// on it: it runs ldd through RunProgram to learn which libraries to copy, and hands back the
// environment that a later RunProgram call needs to start the copy. No state is kept between
// calls, apart from SIGPIPE staying ignored in the process.
extern char** environ;

namespace konfa::testing {

ProgramResult RunProgram(const ProgramRun& run) {
    // A child that ends before reading its input must not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    // The status starts at -1, so the early returns for a failed pipe or fork report a program
    // that was not started.
    ProgramResult result;
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        // Split at the first equals sign, so a value may hold more of them: "A=b=c" gives the name
        // A and the value "b=c".
        size_t equals = text.find('=');
        if (equals != std::string::npos) {
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    for (const auto& [name, value] : run.environment) {
        if (value) {
            variables[name] = *value;
        } else {
            variables.erase(name);
        }
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : variables) {
        envText.push_back(name + "=" + value);
    }
    // These pointers lead into the strings of envText, so that list must be complete before the
    // first is taken and must not change until the exec. The same holds for args and argv.
    std::vector<char*> envp;
    for (auto& text : envText) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = run.arguments;
    std::vector<char*> argv;
    for (auto& text : args) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    int in[2], out[2], err[2];
    // Close-on-exec drops the child's original pipe ends when the program starts, while the copies
    // dup2 made on 0, 1 and 2 stay open. Without it the child would hold the write end of its own
    // input and not see that input end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        return result;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // Groups go before the user: once setuid has given up root, the process may no longer
        // change them.
        if (run.user) {
            gid_t id = *run.user;
            if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(*run.user) != 0) {
                ::_exit(125);
            }
        }
        // PATH as the test set it, so fake tools are found first.
        for (const auto& text : envText) {
            // execvpe looks the program up in the calling process's own PATH, not in the envp it
            // is given, so the child's environment has to be changed first.
            if (text.rfind("PATH=", 0) == 0) {
                ::setenv("PATH", text.c_str() + 5, 1);
            }
        }
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        return result;
    }
    size_t written = 0;
    if (run.input.empty()) {
        ::close(in[1]);
        in[1] = -1;
    }
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    // Counts the two output pipes still open. Input does not count: the loop may end with some of
    // it unwritten.
    int open = 2;
    while (open > 0) {
        nfds_t count = in[1] >= 0 ? 3 : 2;
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up is read too: the read returns 0 at the end of the output, and that is what
            // closes the pipe and lowers the count.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
                char buffer[4096];
                ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(got));
                } else {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t put = ::write(in[1], run.input.data() + written, run.input.size() - written);
            if (put > 0) {
                written += static_cast<size_t>(put);
            }
            // A failed write, as when the child has already ended, stops the feeding just as the
            // last byte does. Closing the pipe is how the child sees the end of its input.
            if (put <= 0 || written == run.input.size()) {
                ::close(in[1]);
                in[1] = -1;
                fds[2].fd = -1;
            }
        }
    }
    if (in[1] >= 0) {
        ::close(in[1]);
    }
    int status = 0;
    // Waiting comes after the outputs are drained; a child blocked on a full pipe would otherwise
    // not end.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by signal 9 gives 137. The child's own exits above give 125 when the change
    // of user failed and 127 when the program could not be executed.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

ReachableProgram CopyForOtherUsers(const std::filesystem::path& program, const std::filesystem::path& folder,
                                   const std::vector<std::string>& companions) {
    namespace fs = std::filesystem;
    ReachableProgram copy;
    const fs::path libraries = folder / "lib";
    fs::create_directories(libraries);
    const auto copyFile = [](const fs::path& from, const fs::path& to) {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        ::chmod(to.c_str(), 0755);
        // The dynamic loader's own list of what the file loads: lines "name => /path (address)".
        std::vector<fs::path> loaded;
        // For "libx.so => /opt/x/libx.so (0x7f00)" the text from the slash to the next blank is
        // kept, "/opt/x/libx.so". Lines without a path after the arrow are passed over.
        std::istringstream lines(RunProgram({{"ldd", from.string()}}).out);
        std::string line;
        while (std::getline(lines, line)) {
            const size_t arrow = line.find("=> /");
            if (arrow == std::string::npos) {
                continue;
            }
            std::string path = line.substr(arrow + 3);
            path = path.substr(0, path.find(' '));
            // The second test has no closing slash, so /lib64 counts as a system folder as well.
            if (path.rfind("/usr/", 0) != 0 && path.rfind("/lib", 0) != 0) {
                loaded.push_back(path);
            }
        }
        return loaded;
    };
    copy.program = folder / program.filename();
    std::vector<fs::path> loaded = copyFile(program, copy.program);
    for (const std::string& name : companions) {
        std::vector<fs::path> more = copyFile(program.parent_path() / name, folder / name);
        loaded.insert(loaded.end(), more.begin(), more.end());
    }
    for (const fs::path& library : loaded) {
        // The list returned here is not needed: ldd already names the libraries that the libraries
        // load.
        copyFile(library, libraries / library.filename());
    }
    copy.environment["LD_LIBRARY_PATH"] = libraries.string();
    if (const char* resources = std::getenv("KONFA_RESOURCE_DIR"); resources && *resources) {
        fs::copy(resources, folder / "resources",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        copy.environment["KONFA_RESOURCE_DIR"] = (folder / "resources").string();
    }
    // Readable by all, and what could be run or entered by its owner can be by all.
    const auto open = [](const fs::path& path) {
        // A mode of 0750 becomes 0755 and 0640 becomes 0644; the mask removes the file type bits
        // that stat puts beside the permissions.
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) {
            ::chmod(path.c_str(), (info.st_mode & 07777) | 0444 | ((info.st_mode & 0100) ? 0111 : 0));
        }
    };
    open(folder);
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        open(entry.path());
    }
    return copy;
}

} // namespace konfa::testing
