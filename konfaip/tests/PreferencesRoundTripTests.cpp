// The in-process library's preferences saved to a hive and read back by konfa's own settings code.
#include "folderscan/FilterSchemes.h"
#include "interfaces/Konfa70IP.h"
#include "platform/com/Module.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>

// A C++ client of the library (the C++ forms of the interfaces, the library loaded with dlopen) changes
// settings by name through the preference views, saves them into a hive of the test's own and reads them
// back with CKonfaConfig::Load, as konfa does at start-up: by the index each name maps to.

using namespace ondrix::konfa;
using ondrix::platform::Bstr;
using ondrix::platform::ComPtr;

namespace {

class PreferencesRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("KONFA_USER_HIVE", (folder / "user.reg").c_str(), 1);
        ::setenv("KONFA_MACHINE_HIVE", (folder / "machine.reg").c_str(), 1);
        library = ::dlopen(KONFAIP_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
        auto getClassObject =
            reinterpret_cast<DllGetClassObjectFunction>(::dlsym(library, "DllGetClassObject"));
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(getClassObject(CLSID_Preferences, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
                  S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPreferences, reinterpret_cast<void**>(&preferences)),
                  S_OK);
    }

    konfa::testing::TempDir folder;
    void* library = nullptr;
    ComPtr<IPreferences> preferences;
};

TEST_F(PreferencesRoundTrip, ValuesPutByNameAreSavedAndReadBackByIndex) {
    ComPtr<ILongPreferences> longs;
    ComPtr<IStringPreferences> strings;
    ComPtr<IDoublePreferences> doubles;
    ASSERT_EQ(preferences->get_Longs(&longs), S_OK);
    ASSERT_EQ(preferences->get_Strings(&strings), S_OK);
    ASSERT_EQ(preferences->get_Doubles(&doubles), S_OK);

    int32_t ignoreCase = -1;
    ASSERT_EQ(longs->get_Item(Bstr(u"clIgnoreCase").Get(), &ignoreCase), S_OK);
    ASSERT_EQ(longs->put_Item(Bstr(u"IgnoreCase").Get(), 1 - ignoreCase), S_OK);
    ASSERT_EQ(strings->put_Item(Bstr(u"csDefaultEncoding").Get(), Bstr(u"2::0::1252::0").Get()), S_OK);
    ASSERT_EQ(doubles->put_Item(Bstr(u"cdFolderRightMargin").Get(), 1.75), S_OK);
    // A name of another type changes nothing.
    EXPECT_EQ(longs->put_Item(Bstr(u"DefaultEncoding").Get(), 5), E_INVALIDARG);
    ASSERT_EQ(preferences->Save(), S_OK);

    CKonfaConfig read;
    read.Load(kLongSettingCount);
    EXPECT_EQ(read.longs[longsetting::kIgnoreCase], 1 - ignoreCase);
    EXPECT_EQ(read.strings[stringsetting::kDefaultEncoding], u"2::0::1252::0");
    EXPECT_EQ(read.doubles[doublesetting::kFolderRightMargin], 1.75);

    // A new preferences object sees the unsaved change as well.
    ASSERT_EQ(longs->put_Item(Bstr(u"IgnoreCase").Get(), ignoreCase), S_OK);
    ComPtr<ILongPreferences> other;
    ASSERT_EQ(preferences->get_Longs(&other), S_OK);
    int32_t seen = -1;
    ASSERT_EQ(other->get_Item(Bstr(u"IgnoreCase").Get(), &seen), S_OK);
    EXPECT_EQ(seen, ignoreCase);
}

// A user who never stored a filter list finds konfa's default filters, and saving writes them.
TEST_F(PreferencesRoundTrip, AFreshUserListsTheDefaultFiltersAndSaveWritesThem) {
    std::vector<engine::PatternsScheme> defaults = engine::MakeDefaultFilterSchemes();
    ASSERT_FALSE(defaults.empty());
    ComPtr<IFilters> filters;
    ASSERT_EQ(preferences->get_Filters(&filters), S_OK);
    int32_t count = -1;
    ASSERT_EQ(filters->get_Count(&count), S_OK);
    EXPECT_EQ(count, static_cast<int32_t>(defaults.size()));
    ComPtr<IFilter> first;
    ASSERT_EQ(filters->get_Item(0, &first), S_OK);
    Bstr name;
    ASSERT_EQ(first->get_Name(name.Out()), S_OK);
    // The name is the library's text in its language; the patterns are konfa's.
    EXPECT_FALSE(name.View().empty());
    defaults[0].name = std::u16string(name.View());

    ASSERT_EQ(preferences->Save(), S_OK);
    CKonfaConfig read;
    read.Load(kLongSettingCount);
    EXPECT_EQ(read.strings[stringsetting::kPatternFilterSchemes], engine::SerializeFilterSchemes(defaults));
}

TEST_F(PreferencesRoundTrip, AFailedSaveAnswersItsCodeWithErrorInformation) {
    // The hive's folder is a file: nothing can be written there.
    folder.Write("blocked", "");
    ::setenv("KONFA_USER_HIVE", (folder / "blocked" / "user.reg").c_str(), 1);
    HRESULT hr = preferences->Save();
    EXPECT_TRUE(FAILED(hr));
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    GUID guid{};
    info->GetGUID(&guid);
    EXPECT_EQ(guid, IID_IPreferences);
    Bstr description;
    info->GetDescription(description.Out());
    EXPECT_FALSE(description.View().empty());
}

} // namespace
