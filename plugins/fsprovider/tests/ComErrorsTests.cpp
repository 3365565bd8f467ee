// The module's messages: the table's language follows the user's, and formatting with inserts.
#include "plugins/fsprovider/misc/ComErrors.h"
#include "plugins/fsprovider/misc/StringTable.h"
#include "plugins/fsprovider/tests/FakeHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

using namespace ondrix::fsprovider;
using ondrix::fsprovider::testing::TakeErrorDescription;
using ondrix::platform::ComPtr;

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // A null value removes the variable for the lifetime of the object. The old value is copied
    // into a string because the pointer from getenv may become invalid once the variable changes.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
            m_had = true;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Objects in one scope are destroyed in reverse order, so nested changes to the same variable
    // unwind to the first value.
    ~ScopedEnv() {
        if (m_had) {
            ::setenv(m_name, m_old.c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    // Only the pointer is kept, so the name has to outlive the object; the tests pass string
    // literals.
    const char* m_name;
    std::string m_old;
    // Tells a variable that was set to an empty string from one that was not set, since m_old is
    // empty in both cases.
    bool m_had = false;
};

TEST(ModuleStringTable, TheLanguageOfTheTableFollowsTheUsersLanguage) {
    struct Case {
        LANGID user, chosen;
    } cases[] = {
        {1041, kLanguageJapanese},   // Japanese
        {2057, kLanguageEnglishUk},  // English UK
        {1033, kLanguageEnglishUk},  // English US shares the primary language
        {1036, kLanguageEnglishUk},  // French: no table, English UK
        {0x0811, kLanguageJapanese}, // another sublanguage of Japanese
        {0, kLanguageEnglishUk},
    };
    // The match on the primary language compares the low 10 bits. 0x0811 and 1041 (0x0411) both
    // give 0x11, so the first gets the Japanese table; 1033 (0x0409) and 2057 (0x0809) both give
    // 9. French, 1036 (0x040C), gives 0x0C, which no table has.
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseMessageLanguage(c.user), c.chosen) << c.user;
    }
}

TEST(ModuleStringTable, LocaleNamesGiveLanguageIds) {
    struct Case {
        const char* locale;
        LANGID id;
    } cases[] = {
        {"ja_JP.UTF-8", 0x0411},
        {"en_GB.UTF-8", 0x0809},
        {"en_US", 0x0409},
        {"fr_FR@euro", 0x040C},
        {"de_CH.UTF-8", 0x0807},
        {"pt_XX", 0x0816},
        {"C", 0},
        {"POSIX", 0},
        {"", 0},
        {"xx_YY", 0},
    };
    // The encoding after the dot and the modifier after the @ do not count. An unknown country
    // still yields an id of its language, as for pt_XX, while an unknown language yields 0. "C"
    // and "POSIX" name no language and give 0 as well.
    for (const auto& c : cases) {
        EXPECT_EQ(LanguageIdFromLocaleName(c.locale), c.id) << c.locale;
    }
}

TEST(ModuleStringTable, TheEnvironmentDecidesTheMessagesLanguage) {
    // Both variables come before LANG in the search, so a value inherited from the user's session
    // would decide the blocks below. They stay unset for the whole test.
    ScopedEnv lcAll("LC_ALL", nullptr);
    ScopedEnv lcMessages("LC_MESSAGES", nullptr);
    {
        // LANGUAGE holds a list separated by colons. Its first entry decides here, ahead of both
        // the "en" after it and LANG.
        ScopedEnv language("LANGUAGE", "ja_JP:en");
        ScopedEnv lang("LANG", "en_GB.UTF-8");
        EXPECT_EQ(UserDefaultUiLanguage(), 0x0411);
        EXPECT_EQ(LoadMessage(IDS_OPERATION_CANCELLED), u"操作は取り消されました。");
    }
    {
        ScopedEnv language("LANGUAGE", nullptr);
        // The locale is a known one, but there is no French message table, so the text comes from
        // English UK.
        ScopedEnv lang("LANG", "fr_FR.UTF-8");
        EXPECT_EQ(LoadMessage(IDS_OPERATION_CANCELLED), u"The operation was cancelled.");
    }
    {
        ScopedEnv language("LANGUAGE", nullptr);
        ScopedEnv lang("LANG", nullptr);
        EXPECT_EQ(UserDefaultUiLanguage(), 0x0409);
    }
}

// Both tables hold every id with the same inserts, so a message formats in either language.
TEST(ModuleStringTable, BothLanguagesHoldTheSameIdsAndInserts) {
    // The list goes beyond the MessageId enumeration: 138, 140 to 148 and 155 have table entries
    // but no name there. A message added to the tables belongs here too, with the count below
    // adjusted.
    const uint32_t ids[] = {100, 102, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116,
                            117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 129, 131, 133, 136, 137,
                            138, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 151, 152, 153, 154,
                            155, 156, 157, 158, 159, 160, 163, 164, 165, 166, 167, 168, 169, 170};
    ASSERT_EQ(std::size(ids), 59u);
    // Collects the character after each percent sign, so "%1" and "%2" give the set {1, 2}. A
    // multiset ignores the order, which may differ between the languages, but still notices an
    // insert that is used twice in only one of them.
    auto inserts = [](const std::u16string& text) {
        std::multiset<char16_t> found;
        // Written as i + 1 < size so that an empty text ends the loop at once; size() - 1 would
        // wrap around to a huge number.
        for (size_t i = 0; i + 1 < text.size(); ++i) {
            if (text[i] == u'%') {
                found.insert(text[i + 1]);
            }
        }
        return found;
    };
    for (uint32_t id : ids) {
        std::u16string english = LoadStringInLanguage(kLanguageEnglishUk, id);
        std::u16string japanese = LoadStringInLanguage(kLanguageJapanese, id);
        EXPECT_FALSE(english.empty()) << id;
        EXPECT_FALSE(japanese.empty()) << id;
        EXPECT_EQ(inserts(english), inserts(japanese)) << id;
    }
    // Ids from the gaps in the numbering and the one just past the last entry; a missing id yields
    // an empty text and not an exception.
    for (uint32_t missing : {101u, 103u, 127u, 150u, 162u, 171u}) {
        EXPECT_TRUE(LoadStringInLanguage(kLanguageEnglishUk, missing).empty()) << missing;
    }
    EXPECT_EQ(LoadStringInLanguage(kLanguageJapanese, 155), u"Working Copy");
    EXPECT_EQ(LoadStringInLanguage(kLanguageEnglishUk, 154),
              u"Please set the Perforce server\u2019s name and port number in the Application options page.");
}

TEST(ModuleMessageFormatter, InsertsAndEscapes) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string_view> inserts;
        bool ok;
        std::u16string result;
    } cases[] = {
        {u"Failed to copy \"%1\" to \"%2\".", {u"a", u"b"}, true, u"Failed to copy \"a\" to \"b\"."},
        {u"%1\n\n%3", {u"x", u"skipped", u"z"}, true, u"x\n\nz"},
        {u"100%% sure", {}, true, u"100% sure"},
        {u"line%nnext", {}, true, u"line\r\nnext"},
        {u"%1!s! done", {u"it"}, true, u"it done"},
        {u"cut here%0 and not this", {}, true, u"cut here"},
        {u"%12", {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"11", u"12"}, true, u"12"},
        {u"needs %2", {u"one"}, false, u""},
        {u"trailing %", {}, false, u""},
        {u"inserts are not read again: %1", {u"%2"}, true, u"inserts are not read again: %2"},
    };
    // An insert may go unused, as "skipped" does, but a reference beyond the last insert fails,
    // and so does a lone percent sign at the end. "%12" is read as insert twelve and not as insert
    // one followed by a 2. "%0" ends the text, and the "!s!" after a number is swallowed. Inserted
    // text is copied as it is, so a "%2" inside an insert stays.
    for (const auto& c : cases) {
        std::u16string result;
        EXPECT_EQ(FormatMessageTemplate(c.text, c.inserts, result), c.ok);
        // After a failure the content of the result is left open, so it is compared for successful
        // cases only.
        if (c.ok) {
            EXPECT_EQ(result, c.result);
        }
    }
}

TEST(ModuleMessages, AnErrorMessageEndsWithTheSystemTextWithoutItsLineBreak) {
    // Fixes the language, because the expected sentence is English and the user's environment
    // would otherwise choose the table.
    ScopedEnv language("LANGUAGE", "en_GB");
    std::u16string text =
        FormatErrorMessage(IDS_CREATE_FOLDER_FAILED, MakeHResult(0x80070005u), {u"/srv/data"});
    // The system text is fetched separately and appended to the expected string, so the test does
    // not depend on its wording. It must not be empty, or the comparison below would prove little.
    std::u16string system = SystemText(MakeHResult(0x80070005u));
    ASSERT_FALSE(system.empty());
    EXPECT_EQ(system.find(u'\r'), std::u16string::npos);
    EXPECT_EQ(text, u"Failed to create a folder at \"/srv/data\". " + system);
    // An unknown code leaves the system part empty: the text ends with the joining blank.
    EXPECT_EQ(FormatErrorMessage(IDS_OUT_OF_MEMORY, MakeHResult(0x8FFF1234u)), u"Out of memory. ");
    // An id in neither table formats to nothing.
    EXPECT_EQ(LoadMessage(101), u"");
}

TEST(ComException, DescriptionNamesTheThrowingPlace) {
    // The place is appended as file@line in brackets. With a null file, as in the next case, the
    // brackets are left out altogether.
    ComException named(E_INVALIDARG, u"Bad.", "uri/Uri.cpp", 42);
    EXPECT_EQ(named.Description(), u"Bad. [uri/Uri.cpp@42]");
    ComException bare(E_INVALIDARG, u"Bad.", nullptr, 0);
    EXPECT_EQ(bare.Description(), u"Bad.");
    // With no place passed, the exception takes that of the statement creating it, hence the name
    // of this test file.
    ComException here(E_FAIL, u"Here.");
    EXPECT_NE(here.Description().find(u"ComErrorsTests.cpp@"), std::u16string::npos);
}

TEST(ComException, ErrorTextsNameTheSourceUnitNotTheBuildFolder) {
    struct Case {
        const char* file;
        const char* shown;
    } cases[] = {
        {"/work/build-7/src/plugins/fsprovider/misc/Helpers.cpp", "misc/Helpers.cpp"},
        {"/home/fsprovider/konfa/plugins/fsprovider/uri/Uri.cpp", "uri/Uri.cpp"},
        {"plugins/fsprovider/ftp/FtpSession.cpp", "ftp/FtpSession.cpp"},
        {"fsprovider/misc/Handles.cpp", "misc/Handles.cpp"},
        {"/src/notfsprovider/x.cpp", "/src/notfsprovider/x.cpp"},
        {"uri/Uri.cpp", "uri/Uri.cpp"},
        {"uri", "uri"},
    };
    for (const auto& c : cases) {
        // What follows the last folder named exactly "fsprovider" is kept. The second path
        // contains two such folders and is cut at the later one; "notfsprovider" is no match, so
        // that path stays whole. The null check comes first so that the string comparison has a
        // string to work on.
        ASSERT_NE(SourceUnitName(c.file), nullptr) << c.file;
        EXPECT_STREQ(SourceUnitName(c.file), c.shown);
    }
    EXPECT_EQ(SourceUnitName(nullptr), nullptr);

    // A statement of this file names it by its place in the plug-in's sources.
    const std::u16string here = ComException(E_FAIL, u"Here.").Description();
    EXPECT_NE(here.find(u"Here. [tests/ComErrorsTests.cpp@"), std::u16string::npos)
        << std::string(here.begin(), here.end());
    try {
        // There is no source object to ask for a description, so the place of this call becomes
        // the insert of the message.
        ThrowIfFailed(E_ACCESSDENIED, IDS_OPEN_FAILED, nullptr, IID_IFile);
        ADD_FAILURE() << "no exception";
    } catch (const ComException& e) {
        const size_t at = e.Message().find(u"tests/ComErrorsTests.cpp@");
        ASSERT_NE(at, std::u16string::npos);
        // Guards the index below: at position 0, at - 1 would wrap around.
        ASSERT_GT(at, 0u);
        // A slash in front of "tests/" would mean that a longer path had slipped into the message.
        EXPECT_NE(e.Message()[at - 1], u'/');
    }
}

TEST(ComException, SetErrorInfoPublishesTheDescription) {
    ::SetErrorInfo(0, nullptr);
    ComException e(MakeHResult(0x80070057u), u"Can't parse.", "uri", 7);
    // The result code is handed back, so a COM method can publish the error and return in one
    // statement.
    EXPECT_EQ(e.SetErrorInfo(GUID_NULL, IID_IFileSystem), MakeHResult(0x80070057u));
    GUID iid{};
    EXPECT_EQ(ondrix::fsprovider::testing::TakeErrorDescription(&iid), u"Can't parse. [uri@7]");
    EXPECT_EQ(iid, IID_IFileSystem);

    // S_OK thrown reaches the caller as DISP_E_EXCEPTION.
    EXPECT_EQ(ComException(S_OK, u"odd", "f", 1).SetErrorInfo(GUID_NULL, IID_IFileSystem), DISP_E_EXCEPTION);
    // Empties the thread's error slot. Otherwise the last check could find this description and
    // not notice whether the exception without a text published one.
    TakeErrorDescription();
    // No description: the result alone, no error object.
    EXPECT_EQ(ComException(E_FAIL, u"", nullptr, 0).SetErrorInfo(GUID_NULL, IID_IFileSystem), E_FAIL);
    EXPECT_EQ(TakeErrorDescription(), u"");
}

TEST(ComException, GuardedMethodsLetNoExceptionOut) {
    // A ComException gives its own result and also leaves its description for the caller,
    // bad_alloc becomes E_OUTOFMEMORY, and anything else, even a thrown int, becomes E_UNEXPECTED.
    // The lambdas that only throw spell out their return type, because it would be deduced as
    // void.
    EXPECT_EQ(
        GuardComMethod(GUID_NULL, IID_IFile, []() -> HRESULT { throw ComException(E_ACCESSDENIED, u"No."); }),
        E_ACCESSDENIED);
    EXPECT_NE(TakeErrorDescription().find(u"No. ["), std::u16string::npos);
    EXPECT_EQ(GuardComMethod(GUID_NULL, IID_IFile, []() -> HRESULT { throw std::bad_alloc(); }),
              E_OUTOFMEMORY);
    EXPECT_EQ(GuardComMethod(GUID_NULL, IID_IFile, []() -> HRESULT { throw 42; }), E_UNEXPECTED);
    EXPECT_EQ(GuardComMethod(GUID_NULL, IID_IFile, [] { return S_FALSE; }), S_FALSE);
}

// A source object that answers with error information for IFile only.
class ErrorSource final : public ondrix::platform::ComObject<ISupportErrorInfo> {
public:
    // S_FALSE tells the caller that an error object lying in the thread's slot does not belong to
    // a call on that interface, so its description must not be used.
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override { return iid == IID_IFile ? S_OK : S_FALSE; }
};

TEST(ThrowIfFailed, CarriesTheSourcesDescriptionAndTheCallersPlace) {
    ScopedEnv language("LANGUAGE", "en_GB");
    ComPtr<ErrorSource> source(new ErrorSource);
    // S_FALSE is a success code, and only failure codes throw.
    EXPECT_NO_THROW(ThrowIfFailed(S_FALSE, IDS_COPY_FAILED, source.Get(), IID_IFile));

    // Puts an error object into the thread's slot, as a failing method of the source would do
    // before it returns.
    AtlSetErrorInfo(GUID_NULL, u"The disk is on fire.", IID_IFile, E_FAIL);
    try {
        ThrowIfFailed(MakeHResult(0x80070070u), IDS_STREAM_WRITE_FAILED, source.Get(), IID_IFile);
        ADD_FAILURE() << "no exception";
    } catch (const ComException& e) {
        EXPECT_EQ(e.GetHResult(), MakeHResult(0x80070070u));
        // Message 110 takes no insert; the system text follows it.
        EXPECT_EQ(e.Message().rfind(u"Failed to write the data to the file stream. ", 0), 0u);
    }
    // Without error support the caller's place goes in as the insert.
    try {
        // The source denies error support for IFolder, so the earlier description must not turn up
        // in this message.
        ThrowIfFailed(E_ACCESSDENIED, IDS_OPEN_FAILED, source.Get(), IID_IFolder);
        ADD_FAILURE() << "no exception";
    } catch (const ComException& e) {
        EXPECT_NE(e.Message().find(u"ComErrorsTests.cpp@"), std::u16string::npos);
        EXPECT_EQ(e.Message().find(u"fire"), std::u16string::npos);
    }
    AtlSetErrorInfo(GUID_NULL, u"Sharing.", IID_IFile, E_FAIL);
    try {
        ThrowIfFailed(E_FAIL, IDS_OPEN_FAILED, source.Get(), IID_IFile);
        ADD_FAILURE() << "no exception";
    } catch (const ComException& e) {
        // With error support the insert is the source's description followed by @ and the caller's
        // place, so both can be read from one message.
        EXPECT_NE(e.Message().find(u"Failed to open \"Sharing.@"), std::u16string::npos);
    }
}

} // namespace
