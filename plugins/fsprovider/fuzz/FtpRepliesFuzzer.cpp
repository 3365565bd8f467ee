// Feeds arbitrary bytes as what an FTP server answers on its control connection: a server on loopback
// sends the input's parts (separated by NUL bytes) as its greeting and its replies to the session's log-in,
// feature query and a command, then hangs up. Whatever it sends, the session logs in or fails with a text
// that never holds the password, and what it keeps of the replies stays within its bounds.

#include "plugins/fsprovider/ftpobjects/FtpSession.h"
#include "plugins/fsprovider/misc/ComErrors.h"

#include "platform/Utf.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace ondrix::fsprovider;

namespace {

constexpr std::string_view kPassword = "pw-7Qz!kX";

int Listener(uint16_t& port) {
    static int listener = -1;
    static uint16_t bound = 0;
    if (listener < 0) {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener, 4) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            abort();
        }
        bound = ntohs(address.sin_port);
    }
    port = bound;
    return listener;
}

// Whether the part ends in the final line of a reply ("nnn text" or "nnn"), so that the client answers
// it with its next command rather than waiting for more.
bool EndsReply(const std::string& part) {
    if (part.empty() || part.back() != '\n') {
        return false;
    }
    const size_t start = part.find_last_of('\n', part.size() - 2);
    const std::string_view line = std::string_view(part).substr(start == std::string::npos ? 0 : start + 1);
    return line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) &&
           std::isdigit(static_cast<unsigned char>(line[1])) &&
           std::isdigit(static_cast<unsigned char>(line[2])) &&
           (line[3] == ' ' || line[3] == '\r' || line[3] == '\n');
}

// Serves one connection: each part answers the next line the client sends (the first part greets). The
// server hangs up after the last part, after a part that leaves a reply unfinished, and when no command
// comes for a while: a client that waits for more then sees the connection end. `stop` ends any wait.
void ServeConnection(int connection, int stop, const std::vector<std::string>& parts) {
    std::string received;
    for (size_t next = 0; next < parts.size(); ++next) {
        if (next > 0) {
            // Wait for the next command line.
            while (received.find('\n') == std::string::npos) {
                pollfd in[2] = {{connection, POLLIN, 0}, {stop, POLLIN, 0}};
                char buffer[512];
                ssize_t got = 0;
                if (::poll(in, 2, 300) <= 0 || (in[1].revents & POLLIN) != 0 ||
                    (got = ::recv(connection, buffer, sizeof buffer, 0)) <= 0) {
                    ::close(connection);
                    return;
                }
                received.append(buffer, static_cast<size_t>(got));
            }
            received.erase(0, received.find('\n') + 1);
        }
        const std::string& part = parts[next];
        if ((!part.empty() && ::send(connection, part.data(), part.size(), MSG_NOSIGNAL) < 0) ||
            !EndsReply(part)) {
            break;
        }
    }
    ::shutdown(connection, SHUT_WR);
    ::close(connection);
}

// Serves every connection the session makes (it logs in again after a hang-up) until `stop`.
void Serve(int listener, int stop, std::vector<std::string> parts) {
    for (;;) {
        pollfd waits[2] = {{listener, POLLIN, 0}, {stop, POLLIN, 0}};
        if (::poll(waits, 2, 10000) <= 0 || (waits[1].revents & POLLIN) != 0) {
            return;
        }
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            ServeConnection(connection, stop, parts);
        }
    }
}

void CheckText(const std::u16string& text, bool passwordSent) {
    if (!passwordSent && ondrix::platform::Utf16ToUtf8(text).find(kPassword) != std::string::npos) {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool limited = [] {
        FtpLimits limits;
        limits.connectSeconds = 5;
        limits.stallSeconds = 2;
        SetFtpLimits(limits);
        return true;
    }();
    (void)limited;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Text the server itself sends may hold anything, also the password; only the session's own texts
    // are checked then.
    const bool passwordSent = input.find(kPassword) != std::string_view::npos;
    std::vector<std::string> parts;
    for (std::string_view rest = input; !rest.empty();) {
        const size_t end = rest.find('\0');
        parts.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (parts.empty() || parts.size() > 16) {
        return 0;
    }

    uint16_t port = 0;
    const int listener = Listener(port);
    int stop[2];
    if (::pipe2(stop, O_CLOEXEC) != 0) {
        abort();
    }
    std::thread server(Serve, listener, stop[0], parts);

    ConnectionKey key;
    key.user = u"tester";
    key.password = ondrix::platform::Utf8ToUtf16(kPassword);
    key.host = u"127.0.0.1";
    key.port = port;
    {
        FTPSession session(key);
        try {
            session.Open(nullptr);
            session.RunCommands({"MKD " + session.CommandPath(u"folder")});
            LastReplySaysExists(session);
        } catch (const ComException& e) {
            if (e.Description().empty()) {
                abort();
            }
            CheckText(e.Description(), passwordSent);
        }
        CheckText(GetLastResponseText(session), passwordSent);
        if (session.LastReply().size() > 256 * 4097) {
            abort();
        }
    }
    if (::write(stop[1], "x", 1) != 1) {
        abort();
    }
    server.join();
    ::close(stop[0]);
    ::close(stop[1]);
    return 0;
}
