// FTP sessions and their pool.
#pragma once

// FTP sessions and their pool. A session is one logged-in FTP control connection for one user,
// password, host and port, driven through libcurl: a multi handle that owns the connection and one
// easy handle that runs the session's transfers on it, one at a time. The process-wide pool hands
// sessions to operations and takes them back, so consecutive operations on one server share one login;
// a session idle longer than the idle limit is closed when the next one is asked for.
//
// Every transfer has a connect time-out and a stall time-out, and a server that stops answering ends
// the operation. A refused login is reported to the host once and never retried: the same credentials
// are refused again at once while the pool remembers the refusal.

#include "interfaces/Konfa70VFS.h"
#include "plugins/fsprovider/misc/ComErrors.h"
#include "plugins/fsprovider/uri/Uri.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

typedef void CURL;
typedef void CURLM;
struct curl_slist;

namespace ondrix::fsprovider {

// The URL of an item of an FTP server: "ftp://[user[:password]@]host[:port]/path". The port, when
// given, is at most 65535; 65535 itself stands for "none" (port 21).
class FTPUri : public Uri {
public:
    // Throws ComException (E_INVALIDARG, message 125) when the text is no FTP URL, a line terminator or NUL
    // anywhere in it included.
    explicit FTPUri(std::u16string text);
    static std::shared_ptr<Uri> Make(std::u16string text);
    std::shared_ptr<Uri> Create(const std::u16string& text) const override;
    // The parent of an absolute path directly under the server's root is the root "/", not the
    // login folder.
    std::shared_ptr<Uri> Parent() const override;
};

// The identity of a pooled session.
struct ConnectionKey {
    std::u16string user;
    std::u16string password;
    std::u16string host;
    uint16_t port = Uri::kNoPort;

    friend bool operator<(const ConnectionKey& a, const ConnectionKey& b) {
        if (a.user != b.user) {
            return a.user < b.user;
        }
        if (a.password != b.password) {
            return a.password < b.password;
        }
        if (a.host != b.host) {
            return a.host < b.host;
        }
        return a.port < b.port;
    }
    friend bool operator==(const ConnectionKey& a, const ConnectionKey& b) { return !(a < b) && !(b < a); }
};

ConnectionKey MakeConnectionKey(const std::shared_ptr<Uri>& uri);

// Limits of every FTP transfer and of the pool, process-wide. Tests shorten them.
struct FtpLimits {
    long connectSeconds = 30;
    // A transfer that moves no byte for this long fails; so does a server that does not answer a command.
    long stallSeconds = 60;
    // Idle sessions handed back longer ago than this are closed.
    long idleSeconds = 60;
};
FtpLimits GetFtpLimits();
void SetFtpLimits(const FtpLimits& limits);

// Win32 codes of the transfer errors, as the rest of the plug-in reports them.
inline constexpr uint32_t kFtpErrorTimeout = 12002;
inline constexpr uint32_t kFtpErrorExtended = 12003;
inline constexpr uint32_t kFtpErrorNameNotResolved = 12007;
inline constexpr uint32_t kFtpErrorIncorrectUser = 12013;
inline constexpr uint32_t kFtpErrorIncorrectPassword = 12014;
inline constexpr uint32_t kFtpErrorCannotConnect = 12029;
inline constexpr uint32_t kFtpErrorConnectionAborted = 12030;

class FTPSession {
public:
    explicit FTPSession(ConnectionKey key);
    virtual ~FTPSession();
    FTPSession(const FTPSession&) = delete;
    FTPSession& operator=(const FTPSession&) = delete;

    const ConnectionKey& Key() const { return m_key; }
    bool IsConnected() const { return m_connected; }
    // Takes the credentials (from the key, else from the host's store), the proxy and mode settings,
    // and logs in. A refused login is reported to the host and thrown (0x80072EEE), never retried.
    void Open(IHost* host);
    // Closes the connection; the session must log in again before its next transfer.
    void Close();

    // Logs in when the session is not connected.
    void EnsureOpen(IHost* host) {
        if (!m_connected) {
            Open(host);
        }
    }

    // Prepares the easy handle for one transfer of `serverPath` (the path as the server knows it:
    // relative to the login folder, or absolute when it begins with "/"); returns the handle to set
    // the transfer's own options on.
    CURL* Prepare(const std::u16string& serverPath);
    // Runs the prepared transfer to its end and returns curl's result code.
    int Perform();
    // Runs server commands (each one line, such as "MKD /dir"). A command beginning with "*" may fail
    // without failing the rest. Commands name items by CommandPath.
    int RunCommands(const std::vector<std::string>& commands);
    // The path of an item as a command names it: absolute, so that it does not depend on the folder the
    // connection was left in.
    std::string CommandPath(const std::u16string& serverPath) const;
    // Stops asking for the machine listing (the server announced it but refused it).
    void DisableMachineListing() { m_machineListing = false; }

    // Transfers that move data step by step (streams): start, then step until done.
    void StartTransfer();
    // Moves what can be moved now; true once the transfer is over.
    bool StepTransfer();
    // Waits up to `waitMilliseconds` for the transfer's connections to be ready for the next step.
    void WaitForTransfer(int waitMilliseconds);
    // The result of the finished transfer, and detaches the handle from the connection's owner.
    int FinishTransfer();
    bool TransferRunning() const { return m_transferRunning; }
    CURL* EasyHandle() const { return m_easy; }

    // The server's last complete reply (every line), and its final line.
    const std::string& LastReply() const { return m_lastReply; }
    std::string LastReplyLine() const;
    // Whether the server offered MLSD when the session logged in.
    bool SupportsMachineListing() const { return m_machineListing; }
    // When the session was last handed back to the pool; written under the pool's lock.
    std::chrono::steady_clock::time_point lastUsed{};

    // How many logins the sessions of this process made (tests count pool reuse with it).
    static uint64_t LoginCount();

private:
    static size_t OnReplyLine(char* data, size_t size, size_t count, void* self);
    void ResetReply();

    ConnectionKey m_key;
    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    bool m_connected = false;
    bool m_transferRunning = false;
    bool m_machineListing = false;
    int m_transferResult = 0;
    // What the login resolved, kept for the session's later transfers; never shown.
    std::string m_user;
    std::string m_password;
    std::string m_host;
    uint16_t m_port = 21;
    std::string m_proxy;
    std::string m_noProxy;
    bool m_active = false;
    std::string m_entryPath;
    std::vector<std::string> m_replyLines;
    bool m_replyComplete = true;
    std::string m_lastReply;
    curl_slist* m_commands = nullptr;
};

class ConnectionPool {
public:
    static ConnectionPool& Instance();
    // An idle session for the key (the longest idle first), else a new unconnected one.
    std::shared_ptr<FTPSession> Acquire(const ConnectionKey& key);
    void Release(std::shared_ptr<FTPSession> session);
    void ExpireIdle();
    // Idle sessions of every key.
    size_t IdleCount();
    // Closes every idle session and forgets every refusal.
    void Clear();

    // A login the server refused, by the credentials it was given (the user and password resolved from
    // the URL or the host's store, the host and the port). Remembered as long as an idle session is
    // kept, so that the steps of one operation do not log in again with what was just refused.
    void RememberRefusal(const ConnectionKey& credentials, const ComException& failure);
    std::optional<ComException> FindRefusal(const ConnectionKey& credentials);

private:
    struct Refusal {
        std::chrono::steady_clock::time_point when;
        ComException failure;
    };

    std::mutex m_lock;
    std::map<ConnectionKey, std::vector<std::shared_ptr<FTPSession>>> m_idle;
    std::map<ConnectionKey, Refusal> m_refused;
};

// Throws ComException for a failed transfer of `session`: the curl result becomes a Win32 code
// (kFtpError*), the text is `message`, then the server's last reply line or the transfer error.
[[noreturn]] void ThrowFtpFailure(FTPSession& session, int curlResult, const std::u16string& message);
// The same with the Win32 code already chosen.
[[noreturn]] void ThrowFtpError(FTPSession& session, uint32_t code, int curlResult,
                                const std::u16string& message);
// The Win32 code of a curl result.
uint32_t FtpErrorOfCurlResult(int curlResult);
// The server's last reply without blanks at either end.
std::u16string GetLastResponseText(const FTPSession& session);
// Whether the last reply says that the item already exists.
bool LastReplySaysExists(const FTPSession& session);

// The path of an FTP URL as the server takes it, checked: a path holding NUL, CR or LF cannot be
// sent and fails with E_INVALIDARG.
std::string ServerPathBytes(const std::u16string& path);

} // namespace ondrix::fsprovider
