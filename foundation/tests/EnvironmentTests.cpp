// Expanding %NAME% references to environment variables, and paths in their actual case.
#include "foundation/Environment.h"

#include "platform/Utf.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

using ondrix::base::ExpandEnvironment;
using ondrix::base::GetPathWithActualCase;
using ondrix::base::GetUserLocaleId;
using ondrix::platform::Utf16ToUtf8;
using ondrix::platform::Utf8ToUtf16;

namespace {

std::string Narrow(const std::u16string& text) {
    return Utf16ToUtf8(text);
}

} // namespace

TEST(ExpandEnvironment, ReplacesDefinedReferencesAndKeepsTheRest) {
    ::setenv("KONFA_TEST_HOME", "/home/tester", 1);
    ::setenv("KONFA_TEST_UNIT", "caf\xC3\xA9", 1);
    ::setenv("KONFA_TEST_EMPTY", "", 1);
    ::unsetenv("KONFA_NO_SUCH_VARIABLE");
    struct Case {
        std::u16string text;
        std::u16string expanded;
    } cases[] = {
        {u"", u""},
        {u"plain", u"plain"},
        {u"%KONFA_TEST_HOME%/x", u"/home/tester/x"},
        {u"%KONFA_NO_SUCH_VARIABLE%\\x", u"%KONFA_NO_SUCH_VARIABLE%\\x"},
        {u"%KONFA_TEST_HOME%%KONFA_TEST_UNIT%", u"/home/testercaf\u00E9"},
        {u"a%KONFA_TEST_EMPTY%b", u"ab"},
        {u"100%", u"100%"},
        {u"%", u"%"},
        {u"%%", u"%%"},
        {u"50% of %KONFA_TEST_HOME%", u"50% of %KONFA_TEST_HOME%"}, // "% of " is the first reference
        {u"%konfa_test_home%", u"%konfa_test_home%"},               // names are case-sensitive here
        {u"%KONFA_NO_SUCH_VARIABLE%KONFA_TEST_HOME%", u"%KONFA_NO_SUCH_VARIABLE%KONFA_TEST_HOME%"},
        {u"%KONFA_TEST_HOME=x%", u"%KONFA_TEST_HOME=x%"}, // never part of another variable's entry
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExpandEnvironment(c.text), c.expanded) << Narrow(c.text);
    }
    ::unsetenv("KONFA_TEST_HOME");
    ::unsetenv("KONFA_TEST_UNIT");
    ::unsetenv("KONFA_TEST_EMPTY");
}

TEST(GetUserLocaleId, FirstSetVariableWithoutCodeSetOrModifier) {
    struct Case {
        const char* lcAll;
        const char* lcTime;
        const char* lang;
        const char* expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, "en_US_POSIX"},   {"", "", "", "en_US_POSIX"},
        {nullptr, nullptr, "de_DE.UTF-8", "de_DE"},   {nullptr, "cs_CZ.UTF-8", "de_DE.UTF-8", "cs_CZ"},
        {"fr_FR@euro", "cs_CZ", "de_DE", "fr_FR"},    {"", "sr_RS.UTF-8@latin", "de_DE", "sr_RS"},
        {"C", "cs_CZ", "de_DE", "en_US_POSIX"},       {"POSIX", nullptr, nullptr, "en_US_POSIX"},
        {"C.UTF-8", nullptr, nullptr, "en_US_POSIX"},
    };
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    for (const auto& c : cases) {
        const std::pair<const char*, const char*> variables[] = {
            {"LC_ALL", c.lcAll}, {"LC_TIME", c.lcTime}, {"LANG", c.lang}};
        for (const auto& [name, value] : variables) {
            if (value) {
                ::setenv(name, value, 1);
            } else {
                ::unsetenv(name);
            }
        }
        EXPECT_EQ(GetUserLocaleId("LC_TIME"), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcTime ? c.lcTime : "-") << " "
            << (c.lang ? c.lang : "-");
    }
    for (const auto& [name, value] : saved) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
}

TEST(ExpandEnvironment, ValuesAreInsertedWithoutASecondPass) {
    ::setenv("KONFA_TEST_OUTER", "%KONFA_TEST_INNER%", 1);
    ::setenv("KONFA_TEST_INNER", "deep", 1);
    EXPECT_EQ(ExpandEnvironment(u"%KONFA_TEST_OUTER%"), u"%KONFA_TEST_INNER%");
    ::unsetenv("KONFA_TEST_OUTER");
    ::unsetenv("KONFA_TEST_INNER");
}

class ActualCase : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir.Write("Alpha/Beta.txt", "b");
        m_dir.Write("Alpha/Gamma/delta", "d");
        m_dir.Write("Twins/Dup", "1");
        m_dir.Write("Twins/DUP", "2");
        m_dir.Write("Twins/exact", "3");
        m_dir.Write("Twins/EXACT", "4");
        m_dir.Write("back\\slash", "5");
        m_dir.Write("Bytes/Caf\xE9", "6"); // not UTF-8
        m_root = Utf8ToUtf16(m_dir.Path().string());
    }

    konfa::testing::TempDir m_dir;
    std::u16string m_root;
};

TEST_F(ActualCase, SpellsExistingComponentsAsStored) {
    struct Case {
        std::u16string tail;
        std::u16string expected;
    } cases[] = {
        {u"/Alpha/Beta.txt", u"/Alpha/Beta.txt"},
        {u"/alpha/beta.TXT", u"/Alpha/Beta.txt"},
        {u"/ALPHA/gamma/DELTA", u"/Alpha/Gamma/delta"},
        {u"/alpha/missing/beta.txt", u"/Alpha/missing/beta.txt"}, // the rest stays from the missing part on
        {u"/alpha/", u"/Alpha/"},                                 // a trailing separator stays
        {u"/alpha//beta.txt", u"/Alpha//beta.txt"},               // an empty component is never found
        {u"/alpha/./beta.txt", u"/Alpha/./Beta.txt"},
        {u"/alpha/gamma/../beta.txt", u"/Alpha/Gamma/../Beta.txt"},
        {u"/twins/dup", u"/Twins/dup"},     // two entries differ only in case: not found
        {u"/Twins/Dup", u"/Twins/Dup"},     // the exact name wins
        {u"/twins/exact", u"/Twins/exact"}, // exact even though EXACT exists too
        {u"/BACK\\SLASH", u"/back\\slash"}, // a backslash is an ordinary character
        {u"/bytes/caf\xDCE9", u"/Bytes/Caf\xDCE9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetPathWithActualCase(m_root + c.tail, u"/"), m_root + c.expected) << Narrow(c.tail);
    }
}

TEST_F(ActualCase, RelativePathsComeBackUnchanged) {
    for (std::u16string path : {u"", u"alpha/beta.txt", u"./alpha", u"c:/alpha"}) {
        EXPECT_EQ(GetPathWithActualCase(path, u"/"), path);
    }
}

TEST_F(ActualCase, SeparatorsAreTheCallersChoice) {
    // With '\' as a separator too, "back\slash" is two components, and "back" does not exist.
    EXPECT_EQ(GetPathWithActualCase(m_root + u"/BACK\\SLASH", u"/\\"), m_root + u"/BACK\\SLASH");
}
