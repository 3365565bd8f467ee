// Locations of the plug-in: splitting and building them, parents, and credentials kept out of texts.
#include "plugins/fsprovider/misc/ComErrors.h"
#include "plugins/fsprovider/uri/Uri.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <regex>
#include <vector>

using ondrix::fsprovider::ComException;
using ondrix::fsprovider::IsUriText;
using ondrix::fsprovider::RedactUserInfo;
using ondrix::fsprovider::Uri;

namespace {

struct SplitCase {
    std::u16string text;
    std::u16string scheme, user, password, host;
    uint16_t port;
    std::u16string path;
    std::u16string hostAndPort;
    std::u16string parent;
    std::u16string withoutCredentials;
};

const SplitCase kSplitCases[] = {
    {u"ftp://server", u"ftp", u"", u"", u"server", Uri::kNoPort, u"", u"server", u"ftp://server/",
     u"ftp://server/"},
    {u"ftp://server/", u"ftp", u"", u"", u"server", Uri::kNoPort, u"", u"server", u"ftp://server/",
     u"ftp://server/"},
    {u"ftp://name@server:21/dir/file", u"ftp", u"name", u"", u"server", 21, u"dir/file", u"server:21",
     u"ftp://name@server:21/dir", u"ftp://server:21/dir/file"},
    {u"ftp://name@server/x", u"ftp", u"name", u"", u"server", Uri::kNoPort, u"x", u"server",
     u"ftp://name@server/", u"ftp://server/x"},
    // The password runs to the last "@" before the first slash, so it may hold "@" and ":".
    {u"ftp://me:p@ss:w@rd@host/a/b", u"ftp", u"me", u"p@ss:w@rd", u"host", Uri::kNoPort, u"a/b", u"host",
     u"ftp://me:p@ss:w@rd@host/a", u"ftp://host/a/b"},
    {u"ftp://server:99999/x", u"ftp", u"", u"", u"server", 34463, u"x", u"server:34463",
     u"ftp://server:34463/", u"ftp://server:34463/x"},
    {u"FTP://Server/Dir/", u"FTP", u"", u"", u"Server", Uri::kNoPort, u"Dir/", u"Server", u"FTP://Server/Dir",
     u"FTP://Server/Dir/"},
    // A search, not a whole match: the first place the pattern fits starts at "z".
    {u"xy:z://server/p", u"z", u"", u"", u"server", Uri::kNoPort, u"p", u"server", u"z://server/",
     u"z://server/p"},
    {u"sftp://u:secret@h:2222/", u"sftp", u"u", u"secret", u"h", 2222, u"", u"h:2222",
     u"sftp://u:secret@h:2222/", u"sftp://h:2222/"},
    {u"ftp://server/a/b/c", u"ftp", u"", u"", u"server", Uri::kNoPort, u"a/b/c", u"server",
     u"ftp://server/a/b", u"ftp://server/a/b/c"},
    {u"ftp://server/dir with space/\u00e9t\u00e9", u"ftp", u"", u"", u"server", Uri::kNoPort,
     u"dir with space/\u00e9t\u00e9", u"server", u"ftp://server/dir with space",
     u"ftp://server/dir with space/\u00e9t\u00e9"},
};

TEST(Uri, SplitsTheComponentsOfEachForm) {
    for (const auto& c : kSplitCases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        Uri uri(c.text);
        EXPECT_EQ(uri.ToString(), c.text);
        EXPECT_EQ(uri.Scheme(), c.scheme);
        EXPECT_EQ(uri.User(), c.user);
        EXPECT_EQ(uri.Password(), c.password);
        EXPECT_EQ(uri.Host(), c.host);
        EXPECT_EQ(uri.Port(), c.port);
        EXPECT_EQ(uri.Path(), c.path);
        EXPECT_EQ(uri.HostAndPort(), c.hostAndPort);
        EXPECT_EQ(uri.Parent()->ToString(), c.parent);
        EXPECT_EQ(uri.WithoutCredentials()->ToString(), c.withoutCredentials);
        EXPECT_EQ(uri.DisplayUri()->ToString(), c.withoutCredentials);
        EXPECT_EQ(uri.ComparableUri()->ToString(), c.withoutCredentials);
        // The credential-free forms never hold the password.
        if (!c.password.empty()) {
            EXPECT_EQ(uri.DisplayUri()->ToString().find(c.password), std::u16string::npos);
        }
    }
}

TEST(Uri, ParentOfTheRootIsTheRootAndOfANameIsTheHost) {
    struct Case {
        std::u16string text, parent;
    } cases[] = {
        {u"ftp://h/a", u"ftp://h/"},
        {u"ftp://h/", u"ftp://h/"},
        {u"ftp://h/a/b/", u"ftp://h/a/b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Uri(c.text).Parent()->ToString(), c.parent);
        EXPECT_EQ(Uri(c.text).Parent()->Parent()->Parent()->Parent()->Path().find(u"/"),
                  std::u16string::npos);
    }
}

TEST(Uri, BuildAssemblesTheText) {
    struct Case {
        std::u16string scheme, user, password, host;
        uint16_t port;
        std::u16string path, expected;
    } cases[] = {
        {u"ftp", u"u", u"", u"h", Uri::kNoPort, u"a/b", u"ftp://u@h/a/b"},
        {u"ftp", u"u", u"pw", u"h", 21, u"a", u"ftp://u:pw@h:21/a"},
        {u"ftp", u"", u"pw", u"h", Uri::kNoPort, u"", u"ftp://h/"},
        // User information without a host is dropped; a kind without host joins scheme and path.
        {u"git", u"u", u"pw", u"", Uri::kNoPort, u"C:/repo/a.txt#1", u"git://C:/repo/a.txt#1"},
        {u"ftp", u"", u"", u"h", 0, u"x", u"ftp://h:0/x"},
    };
    Uri base(u"ftp://x/");
    for (const auto& c : cases) {
        EXPECT_EQ(base.Build(c.scheme, c.user, c.password, c.host, c.port, c.path)->ToString(), c.expected);
    }
}

TEST(Uri, TextsThatDoNotSplitThrowWithoutShowingCredentials) {
    for (std::u16string text : {u"c:\\dir\\file", u"/home/user/file", u"", u"no scheme here"}) {
        Uri uri(text);
        EXPECT_EQ(uri.ToString(), text); // a plain Uri never fails when made
        try {
            uri.Scheme();
            ADD_FAILURE() << "no exception";
        } catch (const ComException& e) {
            EXPECT_EQ(e.GetHResult(), E_INVALIDARG);
            EXPECT_NE(e.Message().find(u"Can't parse the URI"), std::u16string::npos);
            EXPECT_NE(e.Description().find(u"Uri.cpp@"), std::u16string::npos);
        }
    }
}

TEST(Uri, IsUriTextWantsASchemeOfTwoCharacters) {
    EXPECT_TRUE(IsUriText(u"ftp://server/x"));
    EXPECT_TRUE(IsUriText(u"ab://x"));
    EXPECT_FALSE(IsUriText(u"c://x"));
    EXPECT_FALSE(IsUriText(u"c:\\dir\\file"));
    EXPECT_FALSE(IsUriText(u"/usr/share"));
}

TEST(Uri, CredentialsAreRedactedFromUserTexts) {
    struct Case {
        std::u16string text, redacted;
    } cases[] = {
        {u"ftp://u:secret@host/a", u"ftp://host/a"},
        {u"ftp://u:s@cr:t@host", u"ftp://host"},
        {u"see ftp://u:p@h/x and svn://v:q@k/y", u"see ftp://h/x and svn://k/y"},
        {u"ftp://host/a@b", u"ftp://host/a@b"}, // an "@" in the path is not user information
        {u"/local/path", u"/local/path"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RedactUserInfo(c.text), c.redacted);
    }
}

TEST(Uri, APasswordNeverReachesTheMessageOfAFailure) {
    // A kind whose pattern fails on every text, so the message is built from a text holding a password.
    class NeverSplits final : public Uri {
    public:
        using Uri::Uri;
        std::u16string Pattern() const override { return u"^$"; }
    };
    NeverSplits uri(u"ftp://user:hunter2@server/dir");
    try {
        uri.Host();
        ADD_FAILURE() << "no exception";
    } catch (const ComException& e) {
        EXPECT_EQ(e.Description().find(u"hunter2"), std::u16string::npos);
        EXPECT_EQ(e.Description().find(u"user:"), std::u16string::npos);
        EXPECT_NE(e.Description().find(u"ftp://server/dir"), std::u16string::npos);
    }
}

TEST(Uri, AKindWithItsOwnPatternKeepsItsKindThroughParent) {
    class HostlessUri final : public Uri {
    public:
        using Uri::Uri;
        std::u16string Pattern() const override { return u"([^:]+)://(.*)"; }
        int UserGroup() const override { return -1; }
        int PasswordGroup() const override { return -1; }
        int HostGroup() const override { return -1; }
        int PortGroup() const override { return -1; }
        int PathGroup() const override { return 2; }
        std::shared_ptr<Uri> Create(const std::u16string& text) const override {
            return std::make_shared<HostlessUri>(text);
        }
    };
    HostlessUri uri(u"git://C:/repo/a.txt#1");
    EXPECT_EQ(uri.Scheme(), u"git");
    EXPECT_EQ(uri.Path(), u"C:/repo/a.txt#1");
    EXPECT_EQ(uri.User(), u"");
    EXPECT_EQ(uri.Host(), u"");
    EXPECT_EQ(uri.Port(), Uri::kNoPort);
    auto parent = uri.Parent();
    EXPECT_EQ(parent->ToString(), u"git://C:/repo");
    EXPECT_NE(dynamic_cast<HostlessUri*>(parent.get()), nullptr);
    // Clone is not overridden: it gives a plain Uri.
    EXPECT_EQ(dynamic_cast<HostlessUri*>(uri.Clone().get()), nullptr);
}

} // namespace

namespace {

// Each component of the text as the standard library's ECMAScript matcher finds it (short texts only:
// it recurses once per character); nullopt when the pattern does not match.
std::optional<std::vector<std::u16string>> ReferenceGroups(const std::u16string& pattern,
                                                           const std::u16string& text, int groups) {
    const std::wregex compiled(std::wstring(pattern.begin(), pattern.end()),
                               std::regex::ECMAScript | std::regex::icase);
    const std::wstring wide(text.begin(), text.end());
    std::wsmatch match;
    if (!std::regex_search(wide, match, compiled)) {
        return std::nullopt;
    }
    std::vector<std::u16string> result;
    for (int g = 0; g <= groups; ++g) {
        std::u16string part;
        if (static_cast<size_t>(g) < match.size() && match[g].matched) {
            for (wchar_t c : match[g].str()) {
                part += static_cast<char16_t>(c);
            }
        }
        result.push_back(part);
    }
    return result;
}

class PatternUri final : public Uri {
public:
    PatternUri(std::u16string text, std::u16string pattern)
        : Uri(std::move(text)), m_pattern(std::move(pattern)) {}
    std::u16string Pattern() const override { return m_pattern; }

private:
    std::u16string m_pattern;
};

} // namespace

TEST(Uri, ComponentsAreThoseOfAnEcmaScriptMatcher) {
    // Texts drawn from the characters the patterns treat apart, line terminators and other separators
    // among them, and a lone surrogate.
    const std::u16string alphabet = u"aZ9:/@.#\n\r\f\v\u0085\u2028\u2029 \u00E9";
    const std::u16string patterns[] = {
        Uri(u"").Pattern(), u"([^:]+)://(.*)", u"^([A-Z]+)://(.*)$", u"^$", u"(a.)(.*)@([0-9]+)",
    };
    std::mt19937 random(314);
    for (int trial = 0; trial < 4000; ++trial) {
        std::u16string text;
        const size_t length = random() % 24;
        for (size_t i = 0; i < length; ++i) {
            text += random() % 5 == 0 ? u'\xD800' : alphabet[random() % alphabet.size()];
        }
        if (random() % 2 == 0) {
            text.insert(random() % (text.size() + 1), u"://");
        }
        for (const std::u16string& pattern : patterns) {
            SCOPED_TRACE(testing::Message() << "trial " << trial << " pattern " << &pattern - patterns);
            const auto expected = ReferenceGroups(pattern, text, 10);
            PatternUri uri(text, pattern);
            if (!expected) {
                EXPECT_THROW(uri.Component(0), ComException);
                continue;
            }
            for (int g = 0; g <= 10; ++g) {
                ASSERT_EQ(uri.Component(g), (*expected)[static_cast<size_t>(g)]) << g;
            }
        }
    }
}

// The matcher keeps its stack on the heap: texts of a megabyte split (or are refused) without exhausting
// the thread's stack, in milliseconds.
TEST(Uri, URLsOfAMegabyteSplitOrAreRefusedCleanly) {
    const std::u16string longPart(1 << 20, u'a');
    {
        Uri uri(u"ftp://user:pw@server:21/" + longPart + u"/file");
        EXPECT_EQ(uri.Scheme(), u"ftp");
        EXPECT_EQ(uri.User(), u"user");
        EXPECT_EQ(uri.Password(), u"pw");
        EXPECT_EQ(uri.Host(), u"server");
        EXPECT_EQ(uri.Port(), 21);
        EXPECT_EQ(uri.Path(), longPart + u"/file");
        EXPECT_EQ(uri.Parent()->ToString(), u"ftp://user:pw@server:21/" + longPart);
        EXPECT_EQ(uri.WithoutCredentials()->ToString(), u"ftp://server:21/" + longPart + u"/file");
        EXPECT_TRUE(IsUriText(uri.ToString()));
    }
    EXPECT_EQ(Uri(u"ftp://" + longPart).Host(), longPart);
    EXPECT_EQ(Uri(u"ftp://" + longPart + u"@h/p").User(), longPart);
    EXPECT_EQ(Uri(longPart + u"://h/p").Scheme(), longPart);
    // Texts that do not split: no "://" anywhere, and nothing but separators.
    for (const std::u16string& text : {longPart, std::u16string(1 << 20, u':'), std::u16string(1 << 20, u'/'),
                                       std::u16string(1 << 19, u'a') + std::u16string(1 << 19, u':')}) {
        EXPECT_THROW(Uri(text).Scheme(), ComException);
        EXPECT_FALSE(IsUriText(text));
    }
}
