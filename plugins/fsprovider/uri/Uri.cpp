// The URL of an item of a URL-based file system.
#include "plugins/fsprovider/uri/Uri.h"

#include "plugins/fsprovider/misc/ComErrors.h"
#include "plugins/fsprovider/misc/Helpers.h"

#include <boost/regex.hpp>

#include <stdexcept>

namespace ondrix::fsprovider {

namespace {

// Each UTF-16 unit becomes one wchar_t, so positions and lengths stay those of the text and lone
// surrogates pass untouched.
std::wstring Widen(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}

std::u16string Narrow(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        out += static_cast<char16_t>(c);
    }
    return out;
}

// The pattern in the matcher's own syntax. The patterns are ECMAScript, whose '.' matches any character
// but a line terminator (LF, CR, U+2028, U+2029); the matcher's '.' matches them all, so a '.' outside
// a bracket expression becomes the class of everything else.
std::wstring ToMatcherSyntax(std::u16string_view pattern) {
    std::wstring out;
    bool inBrackets = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char16_t c = pattern[i];
        if (c == u'\\' && i + 1 < pattern.size()) {
            out += L'\\';
            out += static_cast<wchar_t>(pattern[++i]);
            continue;
        }
        if (inBrackets) {
            inBrackets = c != u']';
        } else if (c == u'[') {
            inBrackets = true;
        } else if (c == u'.') {
            out += L"[^\\n\\r\\x{2028}\\x{2029}]";
            continue;
        }
        out += static_cast<wchar_t>(c);
    }
    return out;
}

// The compiled pattern, kept per thread. The matcher keeps its own stack on the heap, so long texts
// cannot exhaust the thread's stack.
const boost::wregex& CompiledPattern(const std::u16string& pattern) {
    thread_local std::u16string cachedPattern;
    thread_local boost::wregex cached;
    if (cachedPattern != pattern || cachedPattern.empty()) {
        cached = boost::wregex(ToMatcherSyntax(pattern), boost::regex::ECMAScript | boost::regex::icase);
        cachedPattern = pattern;
    }
    return cached;
}

} // namespace

Uri::Uri(std::u16string text) : m_text(std::move(text)) {}

std::shared_ptr<Uri> Uri::FromText(std::u16string text) {
    return std::make_shared<Uri>(std::move(text));
}

std::u16string Uri::ToString() const {
    return m_text;
}

std::u16string Uri::Scheme() const {
    return Component(SchemeGroup());
}

std::u16string Uri::User() const {
    return Component(UserGroup());
}

std::u16string Uri::Password() const {
    return Component(PasswordGroup());
}

std::u16string Uri::Host() const {
    return Component(HostGroup());
}

uint16_t Uri::Port() const {
    if (PortGroup() == -1) {
        return kNoPort;
    }
    std::u16string text = Component(PortGroup());
    if (text.empty()) {
        return kNoPort;
    }
    return static_cast<uint16_t>(static_cast<uint32_t>(ReadDecimal(text)) & 0xFFFFu);
}

std::u16string Uri::HostAndPort() const {
    std::u16string result = Host();
    uint16_t port = Port();
    if (port < kNoPort) {
        result += u":" + Decimal(port);
    }
    return result;
}

std::u16string Uri::Path() const {
    return Component(PathGroup());
}

std::shared_ptr<Uri> Uri::Parent() const {
    std::u16string path = Path();
    size_t slash = path.rfind(u'/');
    size_t cut = slash == std::u16string::npos ? 0 : slash;
    return Build(Scheme(), User(), Password(), Host(), Port(), path.substr(0, cut));
}

std::shared_ptr<Uri> Uri::Build(const std::u16string& scheme, const std::u16string& user,
                                const std::u16string& password, const std::u16string& host, uint16_t port,
                                const std::u16string& path) const {
    std::u16string text = scheme + u"://";
    if (!user.empty() && !host.empty()) {
        text += user;
        if (!password.empty()) {
            text += u":" + password;
        }
        text += u"@";
    }
    if (!host.empty()) {
        text += host;
        if (port != kNoPort) {
            text += u":" + Decimal(port);
        }
        text += u"/";
    }
    text += path;
    return Create(text);
}

std::shared_ptr<Uri> Uri::WithoutCredentials() const {
    return Build(Scheme(), {}, {}, Host(), Port(), Path());
}

std::shared_ptr<Uri> Uri::DisplayUri() const {
    return WithoutCredentials();
}

std::shared_ptr<Uri> Uri::ComparableUri() const {
    return WithoutCredentials();
}

std::shared_ptr<Uri> Uri::Create(const std::u16string& text) const {
    return FromText(text);
}

std::shared_ptr<Uri> Uri::Clone() const {
    return FromText(m_text);
}

std::u16string Uri::Pattern() const {
    return u"([^:]+)://((([^:/]*)(:([^/]*))?@)?([^/:]+)(:([0-9]+))?/?)?(.*)";
}

std::u16string Uri::Component(int group) const {
    const boost::wregex& pattern = CompiledPattern(Pattern());
    std::wstring text = Widen(m_text);
    boost::wsmatch match;
    bool found = false;
    try {
        // ECMAScript without the multiline flag: '^' and '$' hold at the text's ends only.
        found = boost::regex_search(text, match, pattern, boost::match_single_line);
    } catch (const std::runtime_error&) {
        // The matcher gave up on a text too costly to search: it cannot be split.
    }
    if (!found) {
        // The message never shows the user information of the text.
        throw ComException(E_INVALIDARG, LoadMessage(IDS_CANNOT_PARSE_URI, {RedactUserInfo(m_text)}));
    }
    if (group < 0 || static_cast<size_t>(group) >= match.size() || !match[group].matched) {
        return {};
    }
    return Narrow(match[group].str());
}

bool IsUriText(const std::u16string& text) {
    try {
        return Uri(text).Scheme().size() >= 2;
    } catch (...) {
        return false;
    }
}

std::u16string RedactUserInfo(std::u16string_view text) {
    std::u16string result(text);
    size_t from = 0;
    while ((from = result.find(u"://", from)) != std::u16string::npos) {
        size_t start = from + 3;
        size_t end = result.find(u'/', start);
        if (end == std::u16string::npos) {
            end = result.size();
        }
        size_t at = result.rfind(u'@', end == 0 ? 0 : end - 1);
        if (at != std::u16string::npos && at >= start && at < end) {
            result.erase(start, at + 1 - start);
        }
        from = start;
    }
    return result;
}

} // namespace ondrix::fsprovider
