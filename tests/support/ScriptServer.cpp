// A test server written in Python, run in a folder of its own: the port it printed and every line it prints.
#include "tests/support/ScriptServer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

// Runs a Python script as a child process and turns its standard output into a list of lines that
// tests can wait on. The constructor spawns the script, starts a reader thread and blocks until a
// line with the port arrives. The reader appends lines under a mutex and signals a condition
// variable; the waiting and listing methods read the list under the same mutex. The destructor
// ends the child first, which lets the reader finish.
extern char** environ;

namespace konfa::testing {

ScriptServer::ScriptServer(const std::string& script) {
    char pattern[] = "/tmp/konfa-server-XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    // EXPECT does not stop the constructor, so a failed mkdtemp goes on with a path that stands
    // for no folder.
    m_folder = made ? made : "/nonexistent";
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = script;
    std::string folder = m_folder.string();
    char* argv[] = {const_cast<char*>("/usr/bin/python3"), program.data(), folder.data(), nullptr};
    EXPECT_EQ(posix_spawn(&m_pid, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or the reader would not see the end of the output and
    // the join in the destructor would hang.
    close(out[1]);
    m_reader = std::thread([this, fd = out[0]] {
        std::string line;
        char c;
        while (read(fd, &c, 1) == 1) {
            // Text after the last newline is not added to the list when the output ends.
            if (c != '\n') {
                line += c;
                continue;
            }
            {
                std::lock_guard lock(m_mutex);
                m_lines.push_back(line);
            }
            m_changed.notify_all();
            line.clear();
        }
        close(fd);
    });
    std::string first = WaitForLine([](const std::string& line) { return line.rfind("port ", 0) == 0; });
    m_port = first.empty() ? 0 : std::atoi(first.c_str() + 5);
    EXPECT_NE(m_port, 0) << script << " printed no port";
}

ScriptServer::~ScriptServer() {
    // A pid of 0 means nothing was spawned, and kill with 0 would signal the test's own process
    // group.
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    m_reader.join();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::string ScriptServer::HttpsAddress(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
}

std::string ScriptServer::WaitForLine(const std::function<bool(const std::string&)>& test) {
    std::unique_lock lock(m_mutex);
    std::string found;
    // The test runs with the mutex held, so it must not call this object's waiting or listing
    // methods. Each wake-up scans from the first line again.
    m_changed.wait_for(lock, std::chrono::seconds(120), [&] {
        for (const auto& line : m_lines)
            if (test(line)) {
                found = line;
                return true;
            }
        return false;
    });
    return found;
}

std::vector<std::string> ScriptServer::LinesStartingWith(const std::string& start) {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> lines;
    for (const auto& line : m_lines)
        if (line.rfind(start, 0) == 0)
            lines.push_back(line);
    return lines;
}

} // namespace konfa::testing
