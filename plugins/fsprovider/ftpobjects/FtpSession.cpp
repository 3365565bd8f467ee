// FTP sessions and their pool.
#include "plugins/fsprovider/ftpobjects/FtpSession.h"

#include "platform/Utf.h"
#include "platform/registry/Registry.h"
#include "plugins/fsprovider/ftpobjects/FtpMessages.h"
#include "plugins/fsprovider/misc/Helpers.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

namespace ondrix::fsprovider {

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

namespace {

// Guards g_limits. The limits are copied in and out as a whole, so a reader can't see one limit
// from an old set and another from a new one.
std::mutex g_limitsLock;
FtpLimits g_limits;
// Raised at the very end of Open, so failed logins don't count. Atomic because sessions on
// different threads may log in at once.
std::atomic<uint64_t> g_logins{0};

// Per-user settings of the FTP file system.
constexpr char16_t kSettingsKey[] = u"Software\\Ondrix\\Konfa\\7.0\\Konfa7.FTPFS";

// curl_global_init has to finish before other curl calls; call_once makes threads that open
// sessions at the same time wait for the first.
void InitialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A string value of at most 511 units; empty when absent, of another type or malformed.
std::u16string ReadStringSetting(HKEY key, const char16_t* name) {
    if (!key) {
        return {};
    }
    // 1024 bytes are 512 units, the last of them for the terminator. A longer value makes the
    // query fail and reads as empty rather than cut short.
    uint8_t buffer[1024] = {};
    DWORD size = sizeof buffer;
    DWORD type = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, buffer, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size % 2 != 0) {
        return {};
    }
    std::u16string text(reinterpret_cast<const char16_t*>(buffer), size / 2);
    // The registry does not guarantee a terminator, so a value without one counts as malformed.
    // The cut below is at the first NUL: "a\0b\0" gives "a".
    if (!text.empty() && text.back() != u'\0') {
        return {};
    }
    return text.substr(0, text.find(u'\0'));
}

bool ReadSwitchSetting(HKEY key, const char16_t* name) {
    if (!key) {
        return false;
    }
    uint32_t value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    // The type is checked as well as the size: the string "1" with its terminator also fills four
    // bytes and must not switch anything on.
    return RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<uint8_t*>(&value), &size) ==
               ERROR_SUCCESS &&
           type == REG_DWORD && value != 0;
}

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// The path as it goes into the URL handed to curl: every byte but the unreserved ones and the
// separators percent-encoded; a leading "/" (an absolute path) encoded too, as curl expects.
std::string EncodePath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    // The loop below would give "%2F" without the closing slash; here the root is named as a
    // folder.
    if (path == "/") {
        return "%2F/";
    }
    std::string out;
    out.reserve(path.size() * 3);
    for (size_t i = 0; i < path.size(); ++i) {
        auto c = static_cast<unsigned char>(path[i]);
        // "/a b" becomes "%2Fa%20b" and "a/b" stays "a/b". Bytes of a multi-byte UTF-8 character
        // are encoded one by one.
        if (IsUnreserved(c) || (c == '/' && i != 0)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Host names go into the URL as they stand, so only the characters of names and addresses pass.
bool IsPlainHost(const std::string& host) {
    // Characters such as "/", "@" or ":" would shift the borders of the URL's parts in Prepare. An
    // IPv6 address in brackets fails here for the same reason.
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.' || c == '_';
    });
}

} // namespace

// --- FTPUri ---

FTPUri::FTPUri(std::u16string text) : Uri(std::move(text)) {
    std::u16string scheme = Scheme();
    if (scheme != u"ftp") {
        throw ComException(E_INVALIDARG, LoadMessage(IDS_CANNOT_PARSE_URI, {RedactUserInfo(ToString())}));
    }
    // The URL's parts end at a line terminator, and the server reads its commands as lines: a URL that holds
    // one (a listing name with a line break) names no item here, rather than the one its first line names.
    if (ToString().find_first_of(std::u16string_view(u"\0\r\n\u2028\u2029", 5)) != std::u16string::npos) {
        throw ComException(E_INVALIDARG, LoadMessage(IDS_CANNOT_PARSE_URI, {RedactUserInfo(ToString())}));
    }
    // A port beyond 16 bits is no port at all, never another one.
    std::u16string port = Component(PortGroup());
    // The length is tested first, so ReadDecimal sees at most 99999 and the comparison can't be
    // fooled by overflow. "65536" is refused, "65535" passes.
    if (!port.empty() && (port.size() > 5 || ReadDecimal(port) > 65535)) {
        throw ComException(E_INVALIDARG, LoadMessage(IDS_CANNOT_PARSE_URI, {RedactUserInfo(ToString())}));
    }
}

std::shared_ptr<Uri> FTPUri::Make(std::u16string text) {
    return std::make_shared<FTPUri>(std::move(text));
}

std::shared_ptr<Uri> FTPUri::Create(const std::u16string& text) const {
    return std::make_shared<FTPUri>(text);
}

std::shared_ptr<Uri> FTPUri::Parent() const {
    std::u16string path = Path();
    size_t slash = path.rfind(u'/');
    // "/a" has its only slash at 0 and gets "/". The root itself (size 1), "/a/b" and relative
    // paths go to the base class.
    if (slash == 0 && path.size() > 1) {
        return Build(Scheme(), User(), Password(), Host(), Port(), u"/");
    }
    return Uri::Parent();
}

// Takes the user and password as the URL spells them, before the host's store is asked. A URL
// without a user therefore gets its own key, apart from one that names the same user.
ConnectionKey MakeConnectionKey(const std::shared_ptr<Uri>& uri) {
    return ConnectionKey{uri->User(), uri->Password(), uri->Host(), uri->Port()};
}

FtpLimits GetFtpLimits() {
    // Returns a copy: a later SetFtpLimits reaches a session only at its next Prepare, not in the
    // middle of a transfer.
    std::lock_guard lock(g_limitsLock);
    return g_limits;
}

void SetFtpLimits(const FtpLimits& limits) {
    std::lock_guard lock(g_limitsLock);
    g_limits = limits;
}

std::string ServerPathBytes(const std::u16string& path) {
    // A line break inside a path would end the command and make the server read the rest as
    // another one. The explicit length 3 is needed because the set begins with NUL.
    if (path.find_first_of(std::u16string_view(u"\0\r\n", 3)) != std::u16string::npos) {
        throw ComException(E_INVALIDARG, LoadMessage(IDS_CANNOT_PARSE_URI, {path}));
    }
    return Utf16ToUtf8(path);
}

// --- FTPSession ---

FTPSession::FTPSession(ConnectionKey key) : m_key(std::move(key)) {}

FTPSession::~FTPSession() {
    Close();
}

uint64_t FTPSession::LoginCount() {
    return g_logins.load();
}

void FTPSession::Close() {
    // The order matters: the easy handle leaves the multi handle before either is cleaned up, and
    // the command list is freed only when no handle refers to it. Each pointer is nulled, so Close
    // may be called repeatedly or on a half-opened session.
    if (m_easy && m_multi && m_transferRunning) {
        curl_multi_remove_handle(m_multi, m_easy);
    }
    m_transferRunning = false;
    if (m_easy) {
        curl_easy_cleanup(m_easy);
        m_easy = nullptr;
    }
    if (m_multi) {
        curl_multi_cleanup(m_multi);
        m_multi = nullptr;
    }
    if (m_commands) {
        curl_slist_free_all(m_commands);
        m_commands = nullptr;
    }
    m_connected = false;
}

void FTPSession::Open(IHost* host) {
    // Starting from the closed state means that a throw anywhere below leaves m_connected false,
    // and the next EnsureOpen tries again.
    Close();
    InitialiseCurlOnce();

    std::u16string server = m_key.host;
    if (m_key.port != Uri::kNoPort) {
        server += u":" + Decimal(m_key.port);
    }
    std::u16string user;
    std::u16string password;
    std::u16string serverOut;
    GetHostCredentials(host, m_key.user, m_key.password, server, stDefault, user, password, serverOut);
    size_t colon = serverOut.find(u':');
    std::u16string hostName = colon == std::u16string::npos ? serverOut : serverOut.substr(0, colon);
    uint16_t port = Uri::kNoPort;
    if (colon != std::u16string::npos) {
        port =
            static_cast<uint16_t>(static_cast<uint32_t>(ReadDecimal(serverOut.substr(colon + 1))) & 0xFFFFu);
    }
    // Credentials the server refused a moment ago are refused again without asking it: one open binds,
    // inspects and opens its item, and each step would otherwise log in, wait out the server's delay and
    // report the same refusal again.
    const ConnectionKey resolved{user, password, hostName, port};
    // Looked up by the resolved values, not by m_key: when GetHostCredentials yields a different
    // password than the refused one, the old refusal does not match and the server is asked.
    if (std::optional<ComException> refusal = ConnectionPool::Instance().FindRefusal(resolved)) {
        throw *refusal;
    }
    m_user = Utf16ToUtf8(user);
    m_password = Utf16ToUtf8(password);
    m_host = Utf16ToUtf8(hostName);
    // Only m_port gets the default; `resolved` keeps kNoPort, so refusals for "no port" and for an
    // explicit 21 are remembered separately.
    m_port = port == Uri::kNoPort ? 21 : port;
    if (!IsPlainHost(m_host)) {
        throw ComException(E_INVALIDARG, LoadMessage(IDS_CANNOT_PARSE_URI, {hostName}));
    }

    HKEY key = nullptr;
    // Without the settings key both readers return their defaults: no proxy and passive mode. The
    // settings are read at each login and stay with the session until the next Open.
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        key = nullptr;
    }
    std::u16string proxy = ReadStringSetting(key, u"Proxy");
    std::u16string bypass = ReadStringSetting(key, u"ProxyBypassList");
    bool useProxy = ReadSwitchSetting(key, u"UseProxy");
    m_active = ReadSwitchSetting(key, u"UseActive");
    if (key) {
        RegCloseKey(key);
    }
    m_proxy = useProxy && !proxy.empty() ? Utf16ToUtf8(proxy) : std::string();
    // The bypass list separates names with ";" or blanks; curl takes commas.
    m_noProxy.clear();
    // "a;b c" becomes "a,b,c".
    for (char c : Utf16ToUtf8(bypass)) {
        m_noProxy += c == ';' || c == ' ' ? ',' : c;
    }

    m_multi = curl_multi_init();
    m_easy = curl_easy_init();
    // One handle may exist when the other failed; Close copes with either being null.
    if (!m_multi || !m_easy) {
        Close();
        throw ComException(E_OUTOFMEMORY, LoadMessage(IDS_FTP_OPEN_INTERNET_FAILED));
    }

    // Log in, and learn whether the server lists folders in the machine form.
    CURL* easy = Prepare(u"");
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    // Must come after Prepare, which frees the previous list. The list stays in m_commands because
    // curl keeps only the pointer while the transfer runs. The "*" lets servers that don't know
    // FEAT still log in.
    m_commands = curl_slist_append(nullptr, "*FEAT");
    curl_easy_setopt(easy, CURLOPT_QUOTE, m_commands);
    int result = Perform();
    if (result != CURLE_OK) {
        if (result == CURLE_LOGIN_DENIED) {
            // This exception is not thrown; it only supplies the description that the final text
            // is built around.
            ComException refused(HRESULT_FROM_WIN32(kFtpErrorIncorrectPassword),
                                 LoadMessage(IDS_FTP_CONNECT_FAILED) + u"\n\n" +
                                     TrimSpacesAndLineBreaks(Utf8ToUtf16(LastReplyLine())));
            std::u16string text = LoadMessage(IDS_FTP_LOGIN_INCORRECT, {refused.Description()});
            Close();
            ComException failure(refused.GetHResult(), text);
            // Remembered before the host is told, so a further attempt with these credentials
            // already finds the refusal.
            ConnectionPool::Instance().RememberRefusal(resolved, failure);
            ReportCredentialsProblem(host, u"FTP: " + text);
            throw failure;
        }
        // The message is built from the session's last reply and thrown; the catch then closes the
        // handles so that a failed login leaves no connection behind.
        try {
            ThrowFtpFailure(*this, result, LoadMessage(IDS_FTP_CONNECT_FAILED));
        } catch (...) {
            Close();
            throw;
        }
    }
    m_machineListing = false;
    for (const std::string& line : m_replyLines) {
        std::string upper = line;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        // Feature lines are indented by one space: " MLST size*;" matches, "211-Features:" does
        // not. Case is ignored through the upper-case copy, and the size test keeps the
        // comparisons within the line.
        if (upper.size() > 4 && upper[0] == ' ' &&
            (upper.compare(1, 4, "MLST") == 0 || upper.compare(1, 4, "MLSD") == 0)) {
            m_machineListing = true;
        }
    }
    char* entryPath = nullptr;
    m_entryPath.clear();
    // curl owns the string, so it is copied. When the server gave no login folder m_entryPath
    // stays empty and CommandPath leaves relative paths relative.
    if (curl_easy_getinfo(m_easy, CURLINFO_FTP_ENTRY_PATH, &entryPath) == CURLE_OK && entryPath) {
        m_entryPath = entryPath;
    }
    // Set only once the login, the feature check and the entry path are done; this flag is what
    // EnsureOpen relies on.
    m_connected = true;
    ++g_logins;
}

CURL* FTPSession::Prepare(const std::u16string& serverPath) {
    // Clears every option of the previous transfer, such as NOBODY or QUOTE, but keeps the
    // connection, which the multi handle holds. Needs a successful curl_easy_init in Open and no
    // running transfer. The reset precedes freeing the list so the handle never points at freed
    // commands.
    curl_easy_reset(m_easy);
    if (m_commands) {
        curl_slist_free_all(m_commands);
        m_commands = nullptr;
    }
    FtpLimits limits = GetFtpLimits();
    std::string url =
        "ftp://" + m_host + ":" + std::to_string(m_port) + "/" + EncodePath(ServerPathBytes(serverPath));
    curl_easy_setopt(m_easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(m_easy, CURLOPT_USERNAME, m_user.c_str());
    curl_easy_setopt(m_easy, CURLOPT_PASSWORD, m_password.c_str());
    // Keeps curl from using signals for time-outs, which would disturb a process with several
    // threads.
    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    // Together with the next option: less than one byte per second over stallSeconds ends the
    // transfer.
    curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    curl_easy_setopt(m_easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, limits.stallSeconds);
    // This limit is in milliseconds (30 seconds give 30000) and covers active mode, where the
    // server connects back.
    curl_easy_setopt(m_easy, CURLOPT_ACCEPTTIMEOUT_MS, limits.connectSeconds * 1000L);
    // Changes to the item's folder with one CWD: for "a/b/c.txt" that is "a/b", not "a" and then
    // "b".
    curl_easy_setopt(m_easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &FTPSession::OnReplyLine);
    // curl calls back with this raw pointer, so the session must stay at its address while it has
    // a handle; it can't be copied.
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    if (m_active) {
        // Active mode, with "-" letting curl pick the local address. Without this option curl uses
        // passive mode.
        curl_easy_setopt(m_easy, CURLOPT_FTPPORT, "-");
    }
    if (!m_proxy.empty()) {
        curl_easy_setopt(m_easy, CURLOPT_PROXY, m_proxy.c_str());
        // FTP commands pass through the proxy unchanged.
        curl_easy_setopt(m_easy, CURLOPT_HTTPPROXYTUNNEL, 1L);
        if (!m_noProxy.empty()) {
            curl_easy_setopt(m_easy, CURLOPT_NOPROXY, m_noProxy.c_str());
        }
    }
    return m_easy;
}

// Blocks the calling thread. The 1000 ms are only the longest single wait, as activity on the
// connection ends it sooner; the limits set in Prepare end a transfer that hangs.
int FTPSession::Perform() {
    StartTransfer();
    while (!StepTransfer()) {
        WaitForTransfer(1000);
    }
    return FinishTransfer();
}

int FTPSession::RunCommands(const std::vector<std::string>& commands) {
    CURL* easy = Prepare(u"");
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    // The commands run in the given order. One without "*" that fails stops those after it, and
    // the result is CURLE_QUOTE_ERROR.
    for (const std::string& command : commands) {
        m_commands = curl_slist_append(m_commands, command.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_QUOTE, m_commands);
    return Perform();
}

std::string FTPSession::CommandPath(const std::u16string& serverPath) const {
    std::string path = ServerPathBytes(serverPath);
    // With the login folder "/home/u", "docs/a/" becomes "/home/u/docs/a". "/etc/" becomes "/etc",
    // and the size test keeps "/" itself.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    if (m_entryPath.empty()) {
        return path;
    }
    std::string base = m_entryPath;
    if (base.back() != '/') {
        base += '/';
    }
    return base + path;
}

// Pair it with FinishTransfer or Close before the next start, since a handle still attached can't
// be added again.
void FTPSession::StartTransfer() {
    m_transferResult = CURLE_OK;
    m_transferRunning = true;
    CURLMcode added = curl_multi_add_handle(m_multi, m_easy);
    if (added != CURLM_OK) {
        // A failed start is stored as a result: StepTransfer then reports the end at once and
        // FinishTransfer returns the error, so callers need no separate check.
        m_transferRunning = false;
        m_transferResult = CURLE_OUT_OF_MEMORY;
    }
}

bool FTPSession::StepTransfer() {
    if (!m_transferRunning) {
        return true;
    }
    int running = 0;
    // The handle stays attached on this path and on completion; m_transferRunning is true until
    // FinishTransfer or Close detaches it.
    if (curl_multi_perform(m_multi, &running) != CURLM_OK) {
        m_transferResult = CURLE_SEND_ERROR;
        return true;
    }
    int left = 0;
    // The completion message can be read only once, so call FinishTransfer after the first true
    // instead of stepping again.
    while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy) {
            m_transferResult = message->data.result;
            return true;
        }
    }
    return false;
}

void FTPSession::WaitForTransfer(int waitMilliseconds) {
    if (m_transferRunning) {
        // Unlike curl_multi_wait, this also waits when curl has no socket to watch yet, which
        // keeps the loop in Perform from spinning.
        curl_multi_poll(m_multi, nullptr, 0, waitMilliseconds, nullptr);
    }
}

int FTPSession::FinishTransfer() {
    if (m_transferRunning) {
        // Detaches the easy handle only; the logged-in connection stays with the multi handle for
        // the next transfer. A second call just returns the same result.
        curl_multi_remove_handle(m_multi, m_easy);
        m_transferRunning = false;
    }
    return m_transferResult;
}

// Collects the control connection's lines into replies. For "211-Features:", " MLST", "211 End"
// the first line starts a reply, the second is stored though it has no number, and the third
// closes it. It must return the full length, or curl aborts the transfer.
size_t FTPSession::OnReplyLine(char* data, size_t size, size_t count, void* self) {
    auto* session = static_cast<FTPSession*>(self);
    size_t length = size * count;
    std::string line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    bool numbered = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                    std::isdigit(static_cast<unsigned char>(line[1])) &&
                    std::isdigit(static_cast<unsigned char>(line[2]));
    if (session->m_replyComplete) {
        if (!numbered) {
            // Not a server reply (curl's own lines of a header-style answer).
            return length;
        }
        session->m_replyLines.clear();
        session->m_replyComplete = false;
    }
    // A huge reply keeps its first lines only.
    if (session->m_replyLines.size() < 256) {
        // With at most 256 lines of 4096 bytes, a reply can't take more than 1 MiB, whatever the
        // server sends.
        session->m_replyLines.push_back(line.substr(0, 4096));
    }
    // A reply ends at a line with its first line's code followed by a blank or nothing. In a reply
    // begun with "211-", a line "226 x" is plain text and doesn't end it.
    if (numbered && (line.size() == 3 || line[3] == ' ') &&
        (session->m_replyLines.size() == 1 || session->m_replyLines.front().compare(0, 3, line, 0, 3) == 0)) {
        session->m_replyComplete = true;
        // m_lastReply is replaced only here, so readers never see a half-received reply.
        session->m_lastReply.clear();
        for (const std::string& part : session->m_replyLines) {
            session->m_lastReply += part + "\n";
        }
    }
    return length;
}

std::string FTPSession::LastReplyLine() const {
    // "550-a\n550 b\n" gives "550 b"; without any reply yet the result is empty.
    std::string reply = m_lastReply;
    while (!reply.empty() && std::strchr(" \r\n\t", reply.back())) {
        reply.pop_back();
    }
    size_t lineFeed = reply.rfind('\n');
    return lineFeed == std::string::npos ? reply : reply.substr(lineFeed + 1);
}

// --- ConnectionPool ---

ConnectionPool& ConnectionPool::Instance() {
    static ConnectionPool pool;
    return pool;
}

std::shared_ptr<FTPSession> ConnectionPool::Acquire(const ConnectionKey& key) {
    // Runs before the lock is taken, because ExpireIdle locks the same non-recursive mutex.
    ExpireIdle();
    std::lock_guard lock(m_lock);
    auto found = m_idle.find(key);
    if (found != m_idle.end() && !found->second.empty()) {
        // Release appends, so the front has been idle longest. Removing it from the map gives the
        // caller sole use of the session until it is released.
        std::shared_ptr<FTPSession> session = std::move(found->second.front());
        found->second.erase(found->second.begin());
        return session;
    }
    return std::make_shared<FTPSession>(key);
}

void ConnectionPool::Release(std::shared_ptr<FTPSession> session) {
    if (!session) {
        return;
    }
    std::lock_guard lock(m_lock);
    session->lastUsed = std::chrono::steady_clock::now();
    // std::move is only a cast here: Key() is read before push_back takes the pointer over.
    m_idle[session->Key()].push_back(std::move(session));
}

void ConnectionPool::RememberRefusal(const ConnectionKey& credentials, const ComException& failure) {
    std::lock_guard lock(m_lock);
    // A repeated refusal of the same credentials replaces the old one and restarts its time.
    m_refused.insert_or_assign(credentials, Refusal{std::chrono::steady_clock::now(), failure});
}

std::optional<ComException> ConnectionPool::FindRefusal(const ConnectionKey& credentials) {
    std::lock_guard lock(m_lock);
    auto found = m_refused.find(credentials);
    if (found == m_refused.end()) {
        return std::nullopt;
    }
    // Checks the age itself, since ExpireIdle may not have run lately. Taking the limits' lock
    // under m_lock can't deadlock, as GetFtpLimits takes no other lock.
    if (std::chrono::steady_clock::now() - found->second.when >
        std::chrono::seconds(GetFtpLimits().idleSeconds)) {
        m_refused.erase(found);
        return std::nullopt;
    }
    return found->second.failure;
}

void ConnectionPool::ExpireIdle() {
    std::vector<std::shared_ptr<FTPSession>> expired;
    {
        std::lock_guard lock(m_lock);
        auto limit = std::chrono::seconds(GetFtpLimits().idleSeconds);
        auto now = std::chrono::steady_clock::now();
        std::erase_if(m_refused, [&](const auto& entry) { return now - entry.second.when > limit; });
        for (auto& [key, sessions] : m_idle) {
            // The partition must be stable: Acquire relies on the longest idle session standing
            // first. One idle for exactly the limit is kept.
            auto old = std::stable_partition(sessions.begin(), sessions.end(),
                                             [&](const auto& s) { return now - s->lastUsed <= limit; });
            std::move(old, sessions.end(), std::back_inserter(expired));
            // Drops the pointers emptied by the move. The key may stay with an empty list, which
            // is why Acquire also tests for that.
            sessions.erase(old, sessions.end());
        }
    }
    // Closed outside the lock: saying goodbye to a server that does not answer takes time.
    expired.clear();
}

size_t ConnectionPool::IdleCount() {
    std::lock_guard lock(m_lock);
    size_t count = 0;
    // Sessions past the idle limit count too until ExpireIdle removes them.
    for (const auto& entry : m_idle) {
        count += entry.second.size();
    }
    return count;
}

void ConnectionPool::Clear() {
    std::map<ConnectionKey, std::vector<std::shared_ptr<FTPSession>>> idle;
    {
        std::lock_guard lock(m_lock);
        // Swapped out so that the sessions close when `idle` goes out of scope, after the lock is
        // released. Sessions in use by an operation are not in the map and are unaffected.
        idle.swap(m_idle);
        m_refused.clear();
    }
}

// --- Errors ---

uint32_t FtpErrorOfCurlResult(int curlResult) {
    // Meant for failures only: CURLE_OK would fall to the default and read as a lost connection.
    switch (curlResult) {
    case CURLE_LOGIN_DENIED:
        return kFtpErrorIncorrectPassword;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return kFtpErrorNameNotResolved;
    case CURLE_COULDNT_CONNECT:
        return kFtpErrorCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return kFtpErrorTimeout;
    case CURLE_ABORTED_BY_CALLBACK:
        // Through HRESULT_FROM_WIN32 this code (995) becomes 0x800703E3.
        return ERROR_OPERATION_ABORTED;
    case CURLE_OUT_OF_MEMORY:
        return ERROR_NOT_ENOUGH_MEMORY;
    // Here the connection works but the server turned the request down, so the code points to its
    // reply for the reason.
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_QUOTE_ERROR:
    case CURLE_UPLOAD_FAILED:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_FTP_COULDNT_USE_REST:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_WEIRD_PASV_REPLY:
        return kFtpErrorExtended;
    // What isn't listed counts as a broken connection, including the CURLE_SEND_ERROR that
    // StepTransfer sets when the multi handle fails.
    default:
        return kFtpErrorConnectionAborted;
    }
}

void ThrowFtpFailure(FTPSession& session, int curlResult, const std::u16string& message) {
    ThrowFtpError(session, FtpErrorOfCurlResult(curlResult), curlResult, message);
}

void ThrowFtpError(FTPSession& session, uint32_t code, int curlResult, const std::u16string& message) {
    HRESULT hr = HRESULT_FROM_WIN32(code);
    std::u16string reply = TrimSpacesAndLineBreaks(Utf8ToUtf16(session.LastReplyLine()));
    // Errors of the connection itself come with no refusal of the server: say what went wrong instead.
    bool refusal = !reply.empty() && (reply[0] == u'4' || reply[0] == u'5');
    // After a time-out the last reply may be an earlier success such as "226 Transfer complete",
    // so curl's text replaces it. A "421" reply explains the failure and is kept, whatever the
    // code.
    if (code != kFtpErrorExtended && code != kFtpErrorIncorrectPassword && code != ERROR_ALREADY_EXISTS &&
        !refusal) {
        reply = Utf8ToUtf16(curl_easy_strerror(static_cast<CURLcode>(curlResult)));
    }
    if (reply.empty()) {
        throw ComException(hr, message);
    }
    throw ComException(hr, FormatErrorMessage(IDS_FTP_ERROR_WITH_REPLY, hr, {message, Decimal(code), reply}));
}

std::u16string GetLastResponseText(const FTPSession& session) {
    return TrimSpacesAndLineBreaks(Utf8ToUtf16(session.LastReply()));
}

bool LastReplySaysExists(const FTPSession& session) {
    const std::string& reply = session.LastReply();
    // The reply's wording is searched because servers use a code like 550 for many failures. The
    // comparison is case-sensitive and covers all lines; rfind at 0 tests only the start for
    // "521".
    return reply.find("exists") != std::string::npos ||
           reply.find("Create directory operation failed") != std::string::npos || reply.rfind("521", 0) == 0;
}

} // namespace ondrix::fsprovider
