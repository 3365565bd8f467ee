// Running a version-control client program with a time limit and reading what it prints.
#pragma once

// Running a version-control client (git, hg, svn, p4) as a child process without a terminal: the client
// is found by name on PATH and given an argument vector (never a shell line), its standard output goes
// into an unnamed temporary file, its standard error is drained by a reader thread, and its environment
// is fixed so that its output is machine-readable and it never waits for a prompt.

#include "plugins/fsprovider/misc/Handles.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ondrix::fsprovider {

// How long one client run may take before it is stopped, unless the caller says otherwise.
inline constexpr std::chrono::milliseconds kDefaultClientTimeout = std::chrono::minutes(5);

// The message ids a client's start failures are reported with.
struct ClientMessages {
    uint32_t communication; // "An error occurred while communicating with ..."
    uint32_t missing;       // "Can't find the ... command line utility ..."
};

struct ClientCommand {
    std::string program;                // looked up on PATH
    std::vector<std::string> arguments; // after the program's name
    // The child's current folder; nullopt keeps the caller's. An empty folder cannot be entered.
    std::optional<std::string> workingFolder;
    // Variables of the caller's environment whose names begin with one of these (in any letter case)
    // do not reach the child.
    std::vector<std::string> removedPrefixes;
    // NAME=value entries set in the child's environment, replacing the caller's of the same name.
    std::vector<std::string> environment;
    // Written to the child's standard input, which is then closed (a password, never an argument).
    std::string input;
    std::chrono::milliseconds timeout = kDefaultClientTimeout;
    // Asked now and then while the child runs; true stops the run, and the child and its process group
    // are killed.
    std::function<bool()> cancelled;
};

struct ClientResult {
    int exitCode = -1;     // -1 when the child did not exit normally
    std::string errorText; // all the child wrote on standard error (UTF-8)
};

// The cancellation of the host's job (IHostProgress::get_Abandoned), for ClientCommand::cancelled;
// empty when the host has none.
std::function<bool()> HostCancellation(IHost* host);

// The child's environment: the caller's, without the removed prefixes, with the entries set, and with
// LC_ALL=C.UTF-8 so messages and dates come in one form.
std::vector<std::string> MakeClientEnvironment(const ClientCommand& command);

// An unnamed temporary file for a client's output, open for reading and writing; it disappears with
// its last descriptor. Throws ComException (message 122 with `uriText`).
std::shared_ptr<OsHandle> CreateTempOutputFile(const std::u16string& uriText);

// Runs the client with its standard output into `outputFd` and waits for it. Throws ComException when
// the client cannot be started (messages.missing when it is not on PATH, else messages.communication),
// when it runs past its time-out, or when it is cancelled (message 149); the child's process group is
// killed in the last two cases.
ClientResult RunClient(const ClientCommand& command, int outputFd, const ClientMessages& messages);

// Reads lines from a descriptor through a buffer. A line feed ends a line; a carriage return before it
// is dropped. An empty line is a line: only the end of the data ends the reading.
class BufferedReader {
public:
    explicit BufferedReader(int fd) : m_fd(fd), m_buffer(10240) {}
    // The next line as UTF-8 bytes; false at the end of the data.
    bool ReadLine(std::string& line);
    // The next line converted from UTF-8; false at the end of the data.
    bool ReadLine(std::u16string& line);

private:
    bool Fill();

    int m_fd;
    std::vector<char> m_buffer;
    size_t m_count = 0;
    size_t m_position = 0;
};

// Rewinds an output file for reading.
void RewindOutput(int fd);

} // namespace ondrix::fsprovider
