// The test plug-in module, built beside the test programs.
#pragma once

#include "foundation/StringTable.h"
#include "platform/TrustedPaths.h"
#include "platform/com/ClassRegistry.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"
#include "tests/support/TempDir.h"
#include "vfs/VirtualFileSystemRegistry.h"
#include "vfs/tests/testplugin/TestPlugin.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace konfa::testing {

inline constexpr const char16_t* kTestRoot = u"Software\\Ondrix\\Konfa\\7.0";

// The test plug-in module, built beside the test programs.
inline std::string TestModulePath() {
    return ondrix::platform::GetProgramFolder() + "/konfatestfs.so";
}

// Registers the test module's classes under their test ProgIDs (and any further ProgIDs given for
// the ordinary test file system) in the in-memory registry store.
inline void RegisterTestClasses(std::initializer_list<const char16_t*> moreProgIds = {}) {
    using ondrix::platform::ClassRegistration;
    using ondrix::platform::RegisterInprocServer;
    using ondrix::platform::RegistrationScope;
    struct Entry {
        CLSID clsid;
        const char16_t* progId;
    } entries[] = {
        {CLSID_TestFileSystem, u"KonfaTest.TestFS.1"},
        {CLSID_BareTestFileSystem, u"KonfaTest.BareFS.1"},
        {CLSID_RefusingTestFileSystem, u"KonfaTest.RefusingFS.1"},
        {CLSID_ThrowingTestFileSystem, u"KonfaTest.ThrowingFS.1"},
    };
    for (const Entry& entry : entries) {
        ClassRegistration r{entry.clsid, u"test file system", TestModulePath()};
        r.progId = entry.progId;
        ASSERT_EQ(RegisterInprocServer(RegistrationScope::User, r), S_OK);
    }
    for (const char16_t* progId : moreProgIds) {
        std::u16string key = std::u16string(u"Software\\Classes\\") + progId + u"\\CLSID";
        HKEY handle = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle,
                                 nullptr),
                  ERROR_SUCCESS);
        std::u16string clsid = ondrix::platform::GuidToString(CLSID_TestFileSystem);
        RegSetValueEx(handle, nullptr, 0, REG_SZ, reinterpret_cast<const uint8_t*>(clsid.c_str()),
                      static_cast<DWORD>((clsid.size() + 1) * 2));
        RegCloseKey(handle);
    }
}

// The exception a call throws; fails the test when it throws none.
template <class Call> ondrix::base::FileException Thrown(Call&& call) {
    try {
        call();
    } catch (const ondrix::base::FileException& e) {
        return e;
    }
    ADD_FAILURE() << "no FileException";
    return ondrix::base::FileException(0, u"", u"");
}

// A fixture with an in-memory registry store, the English message texts and a registry loaded from a
// plug-in list.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ondrix::platform::RegistryStore::UseInMemory();
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
    }
    void TearDown() override {
        ondrix::base::SetCurrentResourceModule(nullptr);
        ondrix::platform::RegistryStore::UseInMemory();
    }

    std::string WriteList(const std::string& text) { return m_dir.Write("vfsproviders.ini", text).string(); }

    // A registry over the plug-in list text.
    std::shared_ptr<ondrix::konfa::VirtualFileSystemRegistry> Load(const std::string& listText) {
        auto registry = std::make_shared<ondrix::konfa::VirtualFileSystemRegistry>();
        registry->SetSettings(m_settings);
        registry->LoadPluginList(WriteList(listText), kTestRoot);
        return registry;
    }

    TempDir m_dir;
    std::shared_ptr<ondrix::konfa::DefaultIntegerSettings> m_settings =
        std::make_shared<ondrix::konfa::DefaultIntegerSettings>();
};

// The list most tests use: the test file system under "test", the same ProgID under "test2" with
// another description (so copies between them are streamed), the bare one under "bare".
inline constexpr const char* kTestList = "[test]\n"
                                         "progid=KonfaTest.TestFS.1\n"
                                         "description=Test\n"
                                         "versionsdescription=Test history\n"
                                         "urlseparators=/\n"
                                         "[test2]\n"
                                         "progid=KonfaTest.TestFS.1\n"
                                         "description=Test two\n"
                                         "urlseparators=/\n"
                                         "[bare]\n"
                                         "progid=KonfaTest.BareFS.1\n"
                                         "urlseparators=/\n"
                                         "[refusing]\n"
                                         "progid=KonfaTest.RefusingFS.1\n"
                                         "[throwing]\n"
                                         "progid=KonfaTest.ThrowingFS.1\n";

} // namespace konfa::testing
