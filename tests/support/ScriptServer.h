// A test server written in Python, run in a folder of its own: the port it printed and every line it prints.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace konfa::testing {

// Starts `/usr/bin/python3 SCRIPT FOLDER` with a fresh folder and reads its standard output line by line.
// The script's first line is "port N"; a loopback https server also leaves FOLDER/cert.pem for the client
// to trust. The server is ended and the folder removed with the object.
class ScriptServer {
public:
    explicit ScriptServer(const std::string& script);
    ~ScriptServer();
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    int Port() const { return m_port; }
    const std::filesystem::path& Folder() const { return m_folder; }
    // "https://127.0.0.1:PORT" followed by the path.
    std::string HttpsAddress(const std::string& path) const;
    // The certificate the server presents, for the client's trusted authorities.
    std::string Certificate() const { return (m_folder / "cert.pem").string(); }

    // The first line so far, or to come within two minutes, that the test accepts; empty when none came.
    std::string WaitForLine(const std::function<bool(const std::string&)>& test);
    // Every line printed so far that begins with the text.
    std::vector<std::string> LinesStartingWith(const std::string& start);

private:
    std::filesystem::path m_folder;
    pid_t m_pid = 0;
    int m_port = 0;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

} // namespace konfa::testing
