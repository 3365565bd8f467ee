// File types whose filter field the in-process library runs itself: a filter library and a registered class.
#include "foundation/FileType.h"
#include "interfaces/Konfa70IP.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Module.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

// A file type whose filter is the tests' filter module (as a library ending in ".so", then as a class id
// registered for the user) makes a comparison of two documents compare their text: one word per line.

using namespace ondrix::konfa;
using ondrix::platform::Bstr;
using ondrix::platform::ComPtr;

namespace {

// Each word is followed by a zero byte, the last one too: "alpha" and "beta" give 4 + 6 + 5 = 15
// bytes. std::string carries the zeros, so the length has to come from the string and not from a
// search for a terminator.
std::string Document(const std::vector<std::string>& words) {
    std::string bytes = "KDOC";
    for (const std::string& word : words) {
        bytes += word;
        bytes.push_back('\0');
    }
    return bytes;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and
// fresh documents.
class InProcessFilter : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("KONFA_USER_HIVE", (folder / "user.reg").c_str(), 1);
        ::setenv("KONFA_MACHINE_HIVE", (folder / "machine.reg").c_str(), 1);
        // The hive variables are set before the load, so the library finds them however early it
        // looks. A failed load is fatal in SetUp, which keeps the test body from running with a
        // null library.
        library = ::dlopen(KONFAIP_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
        getClassObject = reinterpret_cast<DllGetClassObjectFunction>(::dlsym(library, "DllGetClassObject"));
        first = folder.Write("first.kdoc", Document({"alpha", "beta", "gamma", "delta"})).string();
        second =
            folder.Write("second.kdoc", Document({"alpha", "BETA", "gamma", "delta", "epsilon"})).string();
    }

    // The interface type supplies its own id through I::Iid, so the pointer and the requested
    // interface cannot disagree. EXPECT is used because ASSERT needs a function that returns void.
    template <class I> ComPtr<I> Create(const CLSID& clsid) {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        ComPtr<I> object;
        EXPECT_EQ(factory->CreateInstance(nullptr, I::Iid, reinterpret_cast<void**>(&object)), S_OK);
        return object;
    }

    // The file types: documents filtered by the field, everything else as text.
    void UseFilter(const std::u16string& field) {
        auto preferences = Create<IPreferences>(CLSID_Preferences);
        ComPtr<IStringPreferences> strings;
        ASSERT_EQ(preferences->get_Strings(&strings), S_OK);
        // One entry is enough: names that match *.kdoc are text, read through the given filter.
        // The tests put this setting in place before they create the comparison.
        std::vector<FileType> table = {FileType(1, FileTypeText, u"*.kdoc", field)};
        ASSERT_EQ(
            strings->put_Item(Bstr(u"Win32ComparisonFileTypes").Get(), Bstr(FormatFileTypes(table)).Get()),
            S_OK);
    }

    // Shared by both ways of naming the filter, so each must give exactly the same lines and
    // changes.
    void ExpectTheTextIsCompared() {
        auto comparison = Create<ITextComparison>(CLSID_TextComparison);
        ComPtr<IComparisonErrors> errors;
        // Widening the path character by character is right for ASCII paths, where each byte is
        // one UTF-16 unit.
        ASSERT_EQ(comparison->CompareWithEncoding(Bstr(std::u16string(first.begin(), first.end())).Get(),
                                                  nullptr,
                                                  Bstr(std::u16string(second.begin(), second.end())).Get(),
                                                  nullptr, nullptr, nullptr, &errors),
                  S_OK);
        Bstr description;
        // Starts as a failure, so S_OK must come from the call. If it does not, the description is
        // printed with the failed check.
        HRESULT code = E_FAIL;
        ASSERT_EQ(errors->GetAllErrors(description.Out(), &code), S_OK);
        EXPECT_EQ(code, S_OK) << std::string(description.View().begin(), description.View().end());
        int32_t lines = 0;
        // The second document has five words, so five lines show that each word became a line. The
        // last of them, index 4, must be "epsilon" without the zero byte that ends it in the file.
        ASSERT_EQ(comparison->get_NumberOfLines(1, &lines), S_OK);
        EXPECT_EQ(lines, 5);
        Bstr line;
        ASSERT_EQ(comparison->get_LineData(1, 4, line.Out()), S_OK);
        EXPECT_EQ(line.View(), u"epsilon");
        int32_t changes = 0;
        ASSERT_EQ(comparison->get_NumberOfChanges(0, &changes), S_OK);
        int changed = 0;
        for (int32_t i = 0; i < changes; ++i) {
            ChangeStyle style = cstSame;
            comparison->get_ChangeType(i, 0, &style);
            changed += style != cstSame;
        }
        // The two are "beta" against "BETA" and the added "epsilon". The equal words "gamma" and
        // "delta" lie between them and keep them from joining into one change.
        EXPECT_EQ(changed, 2);
    }

    konfa::testing::TempDir folder;
    void* library = nullptr;
    DllGetClassObjectFunction getClassObject = nullptr;
    std::string first;
    std::string second;
};

TEST_F(InProcessFilter, AFilterLibraryTurnsDocumentsIntoTextForTheComparison) {
    // The u"" in front turns the joined literal into UTF-16, so the macro must be a plain string
    // literal.
    UseFilter(u"" TEST_FILTER_PATH);
    ExpectTheTextIsCompared();
}

TEST_F(InProcessFilter, ARegisteredFilterClassDoesTheSame) {
    ondrix::platform::ClassRegistration registration;
    // The class id is given twice, here and in the filter field below, and the two must match for
    // the filter to be found.
    ASSERT_TRUE(
        ondrix::platform::GuidFromString(u"{6F0C3E52-8C1B-4B9E-9D57-3A2E41C7B0D4}", registration.clsid));
    registration.description = u"Test document filter";
    registration.modulePath = TEST_FILTER_PATH;
    // The class is registered before the comparison runs, since the field then holds only the id
    // and no path.
    ASSERT_EQ(ondrix::platform::RegisterInprocServer(ondrix::platform::RegistrationScope::User, registration),
              S_OK);
    UseFilter(u"{6F0C3E52-8C1B-4B9E-9D57-3A2E41C7B0D4}");
    ExpectTheTextIsCompared();
}

TEST_F(InProcessFilter, AFilterThatFailsIsTheFilesError) {
    UseFilter(u"" TEST_FILTER_PATH);
    // Overwrites the document that SetUp wrote under the same name, so the path in first still
    // holds. The new content lacks the "KDOC" start.
    folder.Write("first.kdoc", "not a document");
    auto comparison = Create<ITextComparison>(CLSID_TextComparison);
    ComPtr<IComparisonErrors> errors;
    ASSERT_EQ(comparison->CompareWithEncoding(Bstr(std::u16string(first.begin(), first.end())).Get(), nullptr,
                                              Bstr(std::u16string(second.begin(), second.end())).Get(),
                                              nullptr, nullptr, nullptr, &errors),
              S_OK);
    Bstr description;
    // Starts as S_OK so that the error must come from the call. The second query then has to
    // replace that error with S_OK, which shows that one file's failure does not spread to the
    // other.
    HRESULT code = S_OK;
    ASSERT_EQ(errors->GetError(0, description.Out(), &code), S_OK);
    EXPECT_EQ(code, E_INVALIDARG);
    ASSERT_EQ(errors->GetError(1, description.Out(), &code), S_OK);
    EXPECT_EQ(code, S_OK);
}

} // namespace
