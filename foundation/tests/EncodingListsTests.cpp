// The lists of selectable encodings built at start-up.
#include "foundation/EncodingLists.h"

#include "foundation/CodePageTable.h"
#include "foundation/Conversions.h"
#include "foundation/EncodingLocales.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace ondrix::konfa;
using ondrix::platform::Utf16ToUtf8;

namespace {

class EncodingListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        ondrix::base::SetAnsiCodePage(1252);
        ondrix::base::SetUserDefaultLcid(1033);
        LoadEncodingIgnoreList(m_folder / "missing.ignoreList");
        SetEncodingCache(nullptr);
        SetDefaultEncoding(nullptr);
    }
    void TearDown() override {
        SetEncodingCache(nullptr);
        SetDefaultEncoding(nullptr);
        LoadEncodingIgnoreList(m_folder / "missing.ignoreList");
        ondrix::base::SetAnsiCodePage(0);
        ondrix::base::SetUserDefaultLcid(0);
    }

    static std::shared_ptr<CharacterEncoding> FindByLcid(const EncodingList& list, uint32_t lcid) {
        for (const auto& encoding : list) {
            if (encoding->lcid == lcid) {
                return encoding;
            }
        }
        return nullptr;
    }
    static std::shared_ptr<CharacterEncoding> FindByCodePage(const EncodingList& list, size_t from,
                                                             uint32_t cp) {
        for (size_t i = from; i < list.size(); ++i) {
            if (list[i]->codePage == cp) {
                return list[i];
            }
        }
        return nullptr;
    }

    konfa::testing::TempDir m_folder;
};

TEST_F(EncodingListsTest, FixedEntriesComeFirst) {
    EncodingList list;
    ASSERT_EQ(EnumerateEncodings(list, 7), 14u);
    ASSERT_EQ(list.size(), 14u);
    const char* ids[] = {"2::1033::1252::1",  "2::0::65001::0", "2::0::65001::1", "2::0::1200::0",
                         "2::0::1200::1",     "2::0::1201::0",  "2::0::1201::1",  "2::0::12000::0",
                         "2::0::12000::1",    "2::0::12001::0", "2::0::12001::1", "2::0::65000::0",
                         "2::1041::51932::1", "2::1041::932::0"};
    for (size_t i = 0; i < 14; ++i) {
        EXPECT_EQ(Utf16ToUtf8(list[i]->GetId()), ids[i]) << i;
    }
    EXPECT_EQ(list[0]->name, ondrix::base::LoadResourceString(ondrix::stringid::kEncodingSystemDefault));
    EXPECT_EQ(list[13]->name, ondrix::base::LoadResourceString(ondrix::stringid::kEncodingShiftJis));
    EXPECT_NE(dynamic_cast<EucJpCharacterEncoding*>(list[12].get()), nullptr);
    // Entries are appended to what the list holds.
    EXPECT_EQ(EnumerateEncodings(list, 7), 28u);
}

// On a UTF-8 system the user's own encoding has UTF-8's code page; the lists built once the cache exists
// (as every dialog builds them) still name it once, and keep UTF-8 by its own name beside it.
TEST_F(EncodingListsTest, AUtf8SystemListsItsDefaultOnceAndUtf8ByName) {
    ondrix::base::SetAnsiCodePage(65001);
    SetEncodingCache(CreateEncodingCache());
    const std::u16string systemDefault =
        ondrix::base::LoadResourceString(ondrix::stringid::kEncodingSystemDefault);
    for (int mode : {0, 1}) {
        EncodingList list;
        size_t fixed = EnumerateEncodings(list, mode);
        ASSERT_GE(fixed, 3u);
        size_t defaults = 0;
        for (const auto& encoding : list)
            defaults += encoding->name == systemDefault ? 1 : 0;
        EXPECT_EQ(defaults, 1u) << "mode " << mode;
        EXPECT_EQ(Utf16ToUtf8(list[1]->GetId()), "2::0::65001::0");
        EXPECT_EQ(list[1]->name, ondrix::base::LoadResourceString(
                                     ondrix::base::FindCodePage(65001)->nameWithoutMarkId));
    }
}

TEST_F(EncodingListsTest, CodePageListHoldsTheAvailableCodePages) {
    EncodingList list;
    size_t fixed = EnumerateEncodings(list, 1);
    auto western = FindByCodePage(list, fixed, 1252);
    ASSERT_NE(western, nullptr);
    EXPECT_EQ(western->name, u"1252 (Western European, Windows)");
    EXPECT_EQ(Utf16ToUtf8(western->GetId()), "2::0::1252::1");
    EXPECT_NE(FindByCodePage(list, fixed, 932), nullptr);
    EXPECT_NE(FindByCodePage(list, fixed, 20127), nullptr);
    EXPECT_EQ(FindByCodePage(list, fixed, 1361), nullptr) << "Johab has no converter here";
    EXPECT_EQ(FindByCodePage(list, fixed, 1200), nullptr) << "the Unicode forms are fixed entries";
    EXPECT_EQ(FindByCodePage(list, fixed, 51932), nullptr);
    for (size_t i = fixed; i < list.size(); ++i) {
        EXPECT_TRUE(ondrix::base::IsCodePageAvailable(list[i]->codePage)) << list[i]->codePage;
        EXPECT_EQ(list[i]->lcid, 0u);
    }
}

TEST_F(EncodingListsTest, LocaleListPairsLocalesWithTheirAnsiCodePages) {
    EncodingList list;
    size_t fixed = EnumerateEncodings(list, 0);
    EncodingList enumerated(list.begin() + static_cast<long>(fixed), list.end());
    struct Case {
        uint32_t lcid;
        const char16_t* name;
        uint32_t codePage;
    };
    const Case cases[] = {
        {1033, u"English (United States) 1252", 1252}, {1031, u"German (Germany) 1252", 1252},
        {1041, u"Japanese (Japan) 932", 932},          {1049, u"Russian (Russia) 1251", 1251},
        {1045, u"Polish (Poland) 1250", 1250},         {1032, u"Greek (Greece) 1253", 1253},
        {2052, u"Chinese (China) 936", 936},           {1028, u"Chinese (Traditional, Taiwan) 950", 950},
    };
    for (const Case& item : cases) {
        auto encoding = FindByLcid(enumerated, item.lcid);
        ASSERT_NE(encoding, nullptr) << item.lcid;
        EXPECT_EQ(encoding->name, item.name);
        EXPECT_EQ(encoding->codePage, item.codePage);
        EXPECT_TRUE(encoding->bom);
    }
    // Hindi has no ANSI code page and is left out.
    EXPECT_EQ(FindByLcid(enumerated, 1081), nullptr);
    EXPECT_EQ(ondrix::base::GetLocaleAnsiCodePage(1081), 0u);
}

// Sets the three locale variables (null: unset) and exits with 0 when the locale name is expected.
void ExitWithLocaleNameCheck(const char* lcAll, const char* lcCtype, const char* lang, const char* expected) {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    const char* values[] = {lcAll, lcCtype, lang};
    for (int i = 0; i < 3; ++i) {
        if (values[i] != nullptr) {
            setenv(names[i], values[i], 1);
        } else {
            unsetenv(names[i]);
        }
    }
    std::exit(ondrix::base::GetLocaleNameFromEnvironment() == expected ? 0 : 1);
}

// The order the C library reads the locale variables in; each case in a fresh process.
TEST(EncodingLocales, LocaleNameComesFromTheFirstVariableSet) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        const char* expected;
    } cases[] = {
        {"de_DE.UTF-8@euro", "fr_FR", "ja_JP", "de_DE.UTF-8@euro"},
        {"", "fr_FR.ISO-8859-1", "ja_JP", "fr_FR.ISO-8859-1"},
        {nullptr, nullptr, "ja_JP.EUC-JP", "ja_JP.EUC-JP"},
        {"", "", "", ""},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& item : cases) {
        EXPECT_EXIT(ExitWithLocaleNameCheck(item.lcAll, item.lcCtype, item.lang, item.expected),
                    ::testing::ExitedWithCode(0), "")
            << item.expected;
    }
}

TEST_F(EncodingListsTest, IgnoreListLeavesEntriesOut) {
    auto file = m_folder.Write("program.ignoreList",
                               "L1033\nC1252\nc437\nl1049\n\n  L1031\nC 850\nC-5\nCx\nL+1041junk\r\n");
    LoadEncodingIgnoreList(file);
    EXPECT_EQ(GetIgnoredCodePages(), (std::vector<int32_t>{1252, 850, -5, 0}));
    EXPECT_EQ(GetIgnoredLocales(), (std::vector<int32_t>{1033, 1041}));

    EncodingList codePages;
    size_t fixed = EnumerateEncodings(codePages, 1);
    EXPECT_EQ(FindByCodePage(codePages, fixed, 1252), nullptr);
    EXPECT_EQ(FindByCodePage(codePages, fixed, 850), nullptr);
    EXPECT_NE(FindByCodePage(codePages, fixed, 437), nullptr);
    EncodingList locales;
    fixed = EnumerateEncodings(locales, 0);
    EncodingList enumerated(locales.begin() + static_cast<long>(fixed), locales.end());
    EXPECT_EQ(FindByLcid(enumerated, 1033), nullptr);
    EXPECT_EQ(FindByLcid(enumerated, 1041), nullptr);
    EXPECT_NE(FindByLcid(enumerated, 1049), nullptr);
    EXPECT_NE(FindByLcid(enumerated, 1031), nullptr) << "a line must begin with its letter";

    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(GetEncodingIgnoreListPath().string(), program + ".ignoreList");
}

TEST_F(EncodingListsTest, CacheServesRequestsByCodePageAndIdentifier) {
    SetEncodingCache(CreateEncodingCache());
    auto cache = GetEncodingCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_GT(cache->byCodePage.size(), 100u);
    EXPECT_GT(cache->byLocale.size(), 100u);

    auto first = GetEncoding(1201, true);
    EXPECT_EQ(first, GetEncoding(1201, true));
    EXPECT_EQ(first, cache->byCodePage[6]);
    EXPECT_EQ(Utf16ToUtf8(GetEncoding(437, true)->name), "437 (DOS, United States)");
    // EUC-JP is always a new object.
    EXPECT_NE(GetEncoding(51932, false), GetEncoding(51932, false));

    EXPECT_EQ(GetEncodingById(u"2::1049::1251::1", true), FindByLcid(cache->byLocale, 1049));
    // The locale list is searched first; its fixed entries were made before the cache existed.
    EXPECT_EQ(GetEncodingById(u"2::0::1201::1", true), cache->byLocale[6]);
    EXPECT_EQ(GetEncodingById(u"2::1033::1252::1", true), cache->byLocale[0]);
    EXPECT_EQ(GetEncodingById(u"2::9999::1252::1", true), nullptr);
    EXPECT_EQ(GetEncodingById(u"2::0::1201::1 ", true), nullptr);
    auto unknown = GetEncodingById(u"garbage", false);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->GetId(), u"2::1033::1252::1");
    EXPECT_EQ(cache->FindById(u"2::0::65001::0"), cache->byCodePage[1]);
    EXPECT_EQ(cache->FindByIdInLocaleList(u"2::0::437::1"), nullptr);

    EXPECT_EQ(FindEncodingInLists(cache->byLocale, cache->byCodePage, u"2::0::437::1"),
              FindByCodePage(cache->byCodePage, 14, 437));
    EXPECT_EQ(FindEncodingInLists({}, {}, u"2::0::437::1")->GetId(), u"2::1033::1252::1");
}

TEST_F(EncodingListsTest, DefaultEncodingIsSharedSafely) {
    auto fallback = GetDefaultEncoding();
    EXPECT_EQ(fallback->GetId(), u"2::1033::1252::1");
    EXPECT_NE(GetDefaultEncoding(), fallback) << "the fallback is not kept";
    auto utf8 = GetEncoding(65001, false);
    SetDefaultEncoding(utf8);
    EXPECT_EQ(GetDefaultEncoding(), utf8);

    // Readers on other threads see one whole encoding or the other while it is replaced.
    auto utf16 = GetEncoding(1200, true);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                auto encoding = GetDefaultEncoding();
                if (encoding != utf8 && encoding != utf16) {
                    ++bad;
                }
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        SetDefaultEncoding(i % 2 ? utf8 : utf16);
    }
    stop = true;
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(bad, 0);
}

TEST_F(EncodingListsTest, SortsNamesByNumberThenText) {
    struct Case {
        const char16_t* first;
        const char16_t* second;
        bool before;
    };
    const Case cases[] = {
        {u"437 (DOS)", u"1250 (Windows)", true},
        {u"1250 (Windows)", u"437 (DOS)", false},
        {u"1250 a", u"1250 b", true},
        {u"  20 x", u"3 y", false},
        {u"0012 x", u"12 x", false},
        {u"12 x", u"0012 x", false},
        {u"99999999999999999999 a", u"100000000000000000000 a", true},
        {u"Arabic", u"Baltic", true},
        {u"Arab", u"Arabic", true},
        {u"Arabic", u"Arab", false},
        {u"12 x", u"Arabic", true},
        {u"Zulu", u"12 x", false},
        {u"same", u"same", false},
    };
    for (const Case& item : cases) {
        auto a = std::make_shared<CharacterEncoding>(item.first, 0, 1, false);
        auto b = std::make_shared<CharacterEncoding>(item.second, 0, 1, false);
        EXPECT_EQ(CompareEncodingNames(a, b), item.before)
            << Utf16ToUtf8(item.first) << " / " << Utf16ToUtf8(item.second);
    }
}

} // namespace
