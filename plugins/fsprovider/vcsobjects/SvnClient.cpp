// What every Subversion request shares.
#include "plugins/fsprovider/vcsobjects/SvnClient.h"

#include "platform/Utf.h"
#include "plugins/fsprovider/misc/ComErrors.h"
#include "plugins/fsprovider/misc/Helpers.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <unistd.h>

namespace ondrix::fsprovider {

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

// Runs the svn client for a URL and interprets what comes back. BuildSvnCommand prepares the
// options and credentials common to requests, and RunSvnRequest adds the request and target, runs
// it into the caller's file and has CheckSvnAuthentication turn a failure into a ComException.
// SvnXmlDocument then reads XML output from such a file and answers XPath queries on it, and
// ParseSvnTime converts the timestamps found in text. Credentials count as missing when empty, and
// a password travels through standard input.
ClientCommand BuildSvnCommand(IHost* host, const SVNUri& uri) {
    ClientCommand command;
    command.program = "svn";
    command.cancelled = HostCancellation(host);
    command.arguments = {"--non-interactive"};
    // A tunnel through ssh must not ask either.
    command.environment = {"SVN_SSH=ssh -o BatchMode=yes"};
    if (uri.Scheme() == u"svnfile") {
        return command; // a local repository needs no credentials
    }
    std::u16string user;
    std::u16string password;
    std::u16string server;
    GetHostCredentials(host, uri.User(), uri.Password(), uri.Host(), stDefault, user, password, server);
    if (!user.empty()) {
        command.arguments.push_back("--username=" + Utf16ToUtf8(user));
    }
    if (!password.empty()) {
        // Read by the client from standard input, never seen on a command line or left in its cache.
        command.arguments.push_back("--password-from-stdin");
        command.arguments.push_back("--no-auth-cache");
        command.input = Utf16ToUtf8(password) + "\n";
    }
    return command;
}

namespace {

// Fragments searched for in the client's error text, with case respected. They separate a
// credentials problem from other failures, which the exit code alone does not do here.
const char16_t* const kCredentialsTexts[] = {u"Can't get password", u"Password incorrect",
                                             u"authorization failed"};

bool NamesCredentialsProblem(const ClientResult& result) {
    std::u16string error = Utf8ToUtf16(result.errorText);
    for (const char16_t* text : kCredentialsTexts) {
        if (error.find(text) != std::u16string::npos) {
            return true;
        }
    }
    return false;
}

// Exit code 0 is not enough: error text that names a credentials problem makes the run a failure
// all the same.
bool Succeeded(const ClientResult& result) {
    return result.exitCode == 0 && !NamesCredentialsProblem(result);
}

} // namespace

void CheckSvnAuthentication(IHost* host, const std::u16string& shownUrl, const ClientResult& result) {
    std::u16string error = TrimTrailingWhitespace(Utf8ToUtf16(result.errorText));
    if (error.empty() && result.exitCode == 0) {
        return;
    }
    // Tested before the exit code, so a credentials message counts even when the client returned
    // 0. The host is told before the exception leaves this function.
    if (NamesCredentialsProblem(result)) {
        ReportCredentialsProblem(host, u"Subversion: " + error);
        throw ComException(E_FAIL, LoadMessage(IDS_SVN_CREDENTIALS_PROBLEM, {shownUrl, error}));
    }
    if (result.exitCode == 0) {
        return; // warnings of a client that succeeded
    }
    if (error.empty()) {
        error = u"exit code " + Decimal(result.exitCode);
    }
    throw ComException(E_FAIL, LoadMessage(IDS_SVN_ACCESS_FAILED, {shownUrl, error}));
}

void RunSvnRequest(IHost* host, const SVNUri& uri, const std::vector<std::string>& request, int outputFd,
                   bool withRevision) {
    // Built once, so the host is asked for credentials a single time even if the request runs
    // twice; each run works on its own copy.
    ClientCommand base = BuildSvnCommand(host, uri);
    // The target is formed from the comparable URL because the revision is added separately below,
    // as a peg revision or as an option.
    std::string url = Utf16ToUtf8(uri.ComparableUri()->ToString());
    std::u16string shown = uri.DisplayUri()->ToString();
    std::string revision = withRevision ? Utf16ToUtf8(uri.Revision()) : std::string();
    auto run = [&](std::vector<std::string> options, const std::string& target) {
        ClientCommand command = base;
        command.arguments.insert(command.arguments.end(), request.begin(), request.end());
        command.arguments.insert(command.arguments.end(), options.begin(), options.end());
        // The URL always ends with its own peg revision, so an "@" inside a name stays part of the name,
        // and it comes after "--", so it is never read as an option.
        command.arguments.push_back("--");
        command.arguments.push_back(target);
        ::ftruncate(outputFd, 0);
        // Truncating does not move the file offset. Without the rewind a second run would write
        // behind the first run's old end and leave a gap of zero bytes before its output.
        RewindOutput(outputFd);
        return RunClient(command, outputFd, kSvnMessages);
    };
    if (revision.empty()) {
        CheckSvnAuthentication(host, shown, run({}, url + "@"));
        return;
    }
    // First looks for the item that had this URL in the given revision, for example "a.c@12". If
    // that fails, "--revision=12" with "a.c@HEAD" starts from today's item and follows its history
    // back, which finds a file that had another name in revision 12.
    ClientResult pinned = run({}, url + "@" + revision);
    // A credentials problem ends the request at once, since a second run would use the same
    // credentials.
    if (Succeeded(pinned) || NamesCredentialsProblem(pinned)) {
        CheckSvnAuthentication(host, shown, pinned);
        return;
    }
    // Joined to its option, the revision cannot become an option of its own.
    if (Succeeded(run({"--revision=" + revision}, url + "@HEAD"))) {
        return;
    }
    CheckSvnAuthentication(host, shown, pinned); // the first answer says best what is wrong
}

// --- XML ---

namespace {

// Rewinds first because the client's writes left the offset at the end of the output.
std::string ReadWhole(int fd) {
    RewindOutput(fd);
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

[[noreturn]] void ThrowXmlFailure() {
    throw ComException(E_FAIL, FormatErrorMessage(IDS_SVN_COMMUNICATION_FAILED, E_FAIL));
}

} // namespace

SvnXmlDocument::SvnXmlDocument(int fd) {
    Parse(ReadWhole(fd));
}

SvnXmlDocument::SvnXmlDocument(const std::string& text) {
    Parse(text);
}

void SvnXmlDocument::Parse(const std::string& text) {
    // xmlReadMemory takes the length as an int, so a longer text would be cut or turned negative
    // by the cast.
    if (text.size() > INT32_MAX) {
        ThrowXmlFailure();
    }
    // NONET forbids fetching anything over the network, and HUGE lifts the parser's built-in size
    // limits for long logs. Recovery is not requested, so malformed XML gives null and the
    // constructor throws, with no document left to free.
    m_document = ::xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    if (!m_document) {
        ThrowXmlFailure();
    }
}

SvnXmlDocument::~SvnXmlDocument() {
    if (m_document) {
        ::xmlFreeDoc(m_document);
    }
}

// The returned nodes belong to the document and must not be used after it is destroyed. An
// expression that yields a number or string gives an empty vector; one that cannot be evaluated
// throws.
std::vector<xmlNode*> SvnXmlDocument::Select(xmlNode* node, const char* expression) const {
    std::vector<xmlNode*> nodes;
    xmlXPathContextPtr context = ::xmlXPathNewContext(m_document);
    if (!context) {
        ThrowXmlFailure();
    }
    // Relative expressions start from this node; a null `node` means the document itself.
    context->node = node ? node : reinterpret_cast<xmlNode*>(m_document);
    xmlXPathObjectPtr result =
        ::xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression), context);
    if (result && result->type == XPATH_NODESET && result->nodesetval) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            nodes.push_back(result->nodesetval->nodeTab[i]);
        }
    }
    // Noted before the frees, so both objects are released before the exception is thrown.
    bool failed = !result;
    ::xmlXPathFreeObject(result);
    ::xmlXPathFreeContext(context);
    if (failed) {
        ThrowXmlFailure();
    }
    return nodes;
}

// Distinguishes a missing node (no value) from a node without text (an empty string). If several
// nodes match, the first is used.
std::optional<std::u16string> SvnXmlDocument::FindText(xmlNode* node, const char* expression) const {
    std::vector<xmlNode*> nodes = Select(node, expression);
    if (nodes.empty()) {
        return std::nullopt;
    }
    // This returns a newly allocated copy, which has to be released with xmlFree.
    xmlChar* content = ::xmlNodeGetContent(nodes.front());
    std::u16string text = content ? Utf8ToUtf16(reinterpret_cast<const char*>(content)) : std::u16string();
    ::xmlFree(content);
    return text;
}

// For text that must be present: a missing node throws, whereas FindText leaves that decision to
// its caller.
std::u16string SvnXmlDocument::SelectNodeText(xmlNode* node, const char* expression) const {
    std::optional<std::u16string> text = FindText(node, expression);
    if (!text) {
        ThrowXmlFailure();
    }
    return *text;
}

// Scans for the first UTC timestamp anywhere in the text, and returns a zero FILETIME when there
// is none.
FILETIME ParseSvnTime(const std::u16string& text) {
    auto digits = [&](size_t at, size_t count, int64_t& value) {
        if (at + count > text.size()) {
            return false;
        }
        value = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (text[i] < u'0' || text[i] > u'9') {
                return false;
            }
            value = value * 10 + (text[i] - u'0');
        }
        return true;
    };
    // The shortest form, "2000-03-01T00:00:00Z", has 20 characters, so the fixed positions read
    // below stay inside the text.
    for (size_t start = 0; start + 20 <= text.size(); ++start) {
        int64_t year, month, day, hour, minute, second;
        // Setting bit 0x20 turns an upper-case ASCII letter into lower case, so "T" and "t" both
        // pass.
        if (!digits(start, 4, year) || text[start + 4] != u'-' || !digits(start + 5, 2, month) ||
            text[start + 7] != u'-' || !digits(start + 8, 2, day) || (text[start + 10] | 0x20) != u't' ||
            !digits(start + 11, 2, hour) || text[start + 13] != u':' || !digits(start + 14, 2, minute) ||
            text[start + 16] != u':' || !digits(start + 17, 2, second)) {
            continue;
        }
        size_t at = start + 19;
        uint64_t fraction = 0; // in 100-nanosecond units
        if (at < text.size() && text[at] == u'.') {
            size_t count = 0;
            for (++at; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at, ++count) {
                // Seven digits are the full resolution; further ones are skipped and not rounded.
                // Shorter fractions are padded below, so ".5" becomes 5000000 units, half a
                // second.
                if (count < 7) {
                    fraction = fraction * 10 + static_cast<uint64_t>(text[at] - u'0');
                }
            }
            for (; count < 7; ++count) {
                fraction *= 10;
            }
        }
        if (at >= text.size() || (text[at] | 0x20) != u'z' || month < 1 || month > 12 || day < 1 ||
            day > 31) {
            continue;
        }
        // Days from 1970-01-01 of a proleptic Gregorian date.
        int64_t y = year - (month <= 2 ? 1 : 0);
        // Years are counted from March, which puts the leap day last, and grouped in 400-year eras
        // of 146097 days. For 2000-03-01 the era is 5 and the day of the era 0, so days = 5 *
        // 146097 - 719468 = 11017.
        int64_t era = (y >= 0 ? y : y - 399) / 400;
        int64_t yearOfEra = y - era * 400;
        int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
        int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
        int64_t days = era * 146097 + dayOfEra - 719468;
        int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second;
        return FileTimeFromTicks(TicksFromUnixTime(seconds, 0) + fraction);
    }
    return FILETIME{};
}

} // namespace ondrix::fsprovider
