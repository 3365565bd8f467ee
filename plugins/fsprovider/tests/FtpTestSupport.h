// A real FTP server on loopback for the tests, pyftpdlib run through Debian's /usr/bin/python3.
#pragma once

// A real FTP server on loopback for the tests (pyftpdlib through Debian's /usr/bin/python3, serving a
// private temporary folder, in FtpServerSupport.h), and the FTP file system connected to a fake host.

#include "plugins/fsprovider/ftpobjects/FtpFileSystem.h"
#include "plugins/fsprovider/ftpobjects/FtpSession.h"
#include "plugins/fsprovider/tests/FtpServerSupport.h"
#include "plugins/fsprovider/tests/LocalTestSupport.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>

extern char** environ;

namespace ondrix::fsprovider::testing {

inline ComPtr<IFileSystem> MakeFtpFileSystem(FakeHost* host) {
    void* raw = nullptr;
    EXPECT_EQ(platform::CreateComInstance<FTPFileSystemObject>(nullptr, IID_IFileSystem, &raw), S_OK);
    ComPtr<IFileSystem> fileSystem;
    fileSystem.Attach(static_cast<IFileSystem*>(raw));
    if (host) {
        EXPECT_EQ(fileSystem.As<IFileSystemInit>()->Connect(host), S_OK);
    }
    return fileSystem;
}

} // namespace ondrix::fsprovider::testing

namespace ondrix::fsprovider::testing {

// pure-ftpd on loopback with a configuration of its own: a high port, one virtual user in a PureDB file
// of the test, chrooted to a home folder the test owns (through the user "nobody", whose id the
// virtual user takes). Starting it needs root, as pure-ftpd's logins do.
class PureFtpdServer {
public:
    static constexpr const char* kUser = "virtual";
    static constexpr const char* kPassword = "pure secret";
    static constexpr uid_t kNobody = 65534;

    explicit PureFtpdServer(const std::filesystem::path& base) : m_home(base / "home") {
        std::filesystem::permissions(base, std::filesystem::perms(0755));
        std::filesystem::create_directories(m_home);
        Own(m_home);
        std::string answers = (base / "answers").string();
        {
            std::ofstream out(answers);
            out << kPassword << "\n" << kPassword << "\n";
        }
        std::string database = (base / "users.pdb").string();
        Run({"/usr/bin/pure-pw", "useradd", kUser, "-u", "65534", "-g", "65534", "-d", m_home.string(), "-f",
             (base / "users.passwd").string(), "-m", "-F", database},
            answers, false);
        m_port = FreePort();
        m_pid = Run({"/usr/sbin/pure-ftpd", "-S", "127.0.0.1," + std::to_string(m_port), "-l",
                     "puredb:" + database, "-E", "-A", "-H", "-f", "none"},
                    "/dev/null", true);
        // Ready once it accepts a connection.
        for (int attempt = 0; attempt < 100 && !Accepts(); ++attempt) {
            ::usleep(50000);
        }
    }
    ~PureFtpdServer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    PureFtpdServer(const PureFtpdServer&) = delete;
    PureFtpdServer& operator=(const PureFtpdServer&) = delete;

    const std::filesystem::path& Home() const { return m_home; }
    // Gives a file or folder made by the test to the virtual user.
    static void Own(const std::filesystem::path& path) { ::chown(path.c_str(), kNobody, kNobody); }
    std::u16string Url(const std::string& path, const std::string& password = kPassword) const {
        return U16("ftp://" + std::string(kUser) + ":" + password + "@127.0.0.1:" + std::to_string(m_port) +
                   "/" + path);
    }

private:
    static int FreePort() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }
    bool Accepts() const {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }
    // Runs a program with its input from a file; waits for it unless `background`.
    static pid_t Run(std::vector<std::string> args, const std::string& input, bool background) {
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        if (!background && pid > 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args[0];
        }
        return pid;
    }

    std::filesystem::path m_home;
    int m_port = 0;
    pid_t m_pid = -1;
};

} // namespace ondrix::fsprovider::testing
