// pyftpdlib on loopback for the tests that reach an FTP server, run through Debian's /usr/bin/python3.
#pragma once

// pyftpdlib on loopback for the tests that reach an FTP server (the plug-in's own and those of the
// programs that copy through it), run through Debian's /usr/bin/python3 from the scripts of
// plugins/fsprovider/tests/data: the server serves a folder of the test to one user, on the port it
// prints.

#include "platform/Utf.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace ondrix::fsprovider::testing {

class FtpServer {
public:
    static constexpr const char* kUser = "tester";
    static constexpr const char* kPassword = "s3cret pass";

    explicit FtpServer(const std::filesystem::path& root, bool plainListing = false)
        : FtpServer("ftp_server.py", {"--root", root.string(), "--user", kUser, "--password", kPassword},
                    plainListing) {}

    // Runs another server script of tests/data with its own arguments.
    FtpServer(const std::string& scriptName, std::vector<std::string> scriptArgs, bool plainListing = false) {
        std::string script =
            (::konfa::testing::SourceDir() / "plugins/fsprovider/tests/data" / scriptName).string();
        std::vector<std::string> args = {"/usr/bin/python3", script};
        args.insert(args.end(), scriptArgs.begin(), scriptArgs.end());
        if (plainListing) {
            args.push_back("--plain-listing");
        }
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        FILE* reader = ::fdopen(out[0], "r");
        char line[64] = {};
        if (reader && std::fgets(line, sizeof line, reader)) {
            std::sscanf(line, "PORT %d", &m_port);
        }
        if (reader) {
            std::fclose(reader);
        }
        if (m_port == 0) {
            ADD_FAILURE() << "the FTP server did not start";
        }
    }
    ~FtpServer() { Stop(); }
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    void Stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }
    void Signal(int signal) const {
        if (m_pid > 0) {
            ::kill(m_pid, signal);
        }
    }
    int Port() const { return m_port; }

    // "ftp://tester:s3cret%20pass@127.0.0.1:port/" followed by `path`; the password as the URL holds it.
    std::u16string Url(const std::string& path, const std::string& password = "s3cret pass") const {
        return platform::Utf8ToUtf16("ftp://" + std::string(kUser) + ":" + password +
                                     "@127.0.0.1:" + std::to_string(m_port) + "/" + path);
    }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

} // namespace ondrix::fsprovider::testing
