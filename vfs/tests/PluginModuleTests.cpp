// Plug-in modules: only their entries exported, factories, schemes and errors across the boundary.
#include "foundation/StringIds.h"
#include "vfs/tests/VfsTestSupport.h"

#include "platform/com/ClassRegistry.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Module.h"
#include "platform/com/ModuleHandle.h"

#include <cstdlib>

using namespace konfa::testing;
using ondrix::base::FileException;
using ondrix::konfa::VirtualFileSystemInfo;
using ondrix::konfa::VirtualFileSystemRegistry;
using ondrix::konfa::VirtualFileSystemRegistryWin32;
using ondrix::platform::Bstr;
using ondrix::platform::ComPtr;
using ondrix::platform::ModuleHandle;

namespace {

class PluginModuleTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        RegisterTestClasses();
    }
    void TearDown() override {
        ::unsetenv("KONFA_FSPROVIDER_MODULE");
        RegistryTest::TearDown();
    }
};

} // namespace

TEST_F(PluginModuleTest, TheModuleExportsOnlyItsEntries) {
    std::string error;
    ModuleHandle module = ModuleHandle::Load(TestModulePath(), &error);
    ASSERT_TRUE(module) << error;
    auto getClassObject = module.Find<DllGetClassObjectFunction>(kDllGetClassObjectName);
    auto canUnloadNow = module.Find<DllCanUnloadNowFunction>(kDllCanUnloadNowName);
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnloadNow, nullptr);
    // Nothing the module links in is visible from outside.
    EXPECT_EQ(module.Symbol("_ZN6ondrix8platform10LockModuleEv"), nullptr);

    EXPECT_EQ(getClassObject(CLSID_TestFileSystem, IID_IClassFactory, nullptr), E_POINTER);
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject(ondrix::platform::GuidLiteral("00000000-0000-0000-0000-0000000000AA"),
                             IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_TestFileSystem, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(canUnloadNow(), S_OK);
    {
        ComPtr<IFileSystem> fileSystem;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IFileSystem, reinterpret_cast<void**>(&fileSystem)),
                  S_OK);
        // The module's own lock count, apart from the program's.
        EXPECT_EQ(canUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(canUnloadNow(), S_OK);
    factory = nullptr;
    module.KeepLoaded();
}

TEST_F(PluginModuleTest, AThrowingConstructorBecomesAnErrorResult) {
    ComPtr<IFileSystem> fileSystem;
    EXPECT_EQ(CoCreateInstance(CLSID_ThrowingTestFileSystem, nullptr, CLSCTX_SERVER, IID_IFileSystem,
                               reinterpret_cast<void**>(&fileSystem)),
              E_UNEXPECTED);
    EXPECT_FALSE(fileSystem);
    auto registry = Load(kTestList);
    FileException e = Thrown([&] { registry->BindFile(u"throwing://files/x", false, nullptr, 0); });
    EXPECT_EQ(e.GetErrorCode(), static_cast<uint32_t>(REGDB_E_CLASSNOTREG));
}

TEST_F(PluginModuleTest, AggregationThroughTheModuleFactory) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_TestFileSystem, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    // An outer object must ask for IUnknown.
    struct Outer final : ondrix::platform::ComObject<IUnknown> {};
    ComPtr<IUnknown> outer(new Outer);
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IFileSystem, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    ComPtr<IUnknown> inner;
    ASSERT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    ComPtr<IFileSystem> fileSystem = inner.As<IFileSystem>();
    ASSERT_TRUE(fileSystem);
    // The aggregated object's interfaces answer with the outer object's identity.
    EXPECT_EQ(fileSystem.As<IUnknown>().Get(), outer.Get());
}

TEST_F(PluginModuleTest, SchemeFindsTheModuleThroughTheClassRegistration) {
    auto registry = Load(kTestList);
    ComPtr<IFileSystem> fileSystem;
    std::u16string progId;
    ASSERT_TRUE(registry->CreateFileSystemForUrl(u"TEST://files/a", &fileSystem, &progId));
    EXPECT_EQ(progId, u"KonfaTest.TestFS.1");
    EXPECT_TRUE(fileSystem.As<IFileSystemCopyEx>());
    ASSERT_TRUE(registry->CreateFileSystemForUrl(u"bare://files/a", &fileSystem));
    EXPECT_FALSE(fileSystem.As<IFileSystemInit>());

    ComPtr<IFile> file = registry->BindFile(u"test://files/a", false, nullptr, 0);
    ASSERT_TRUE(file);
    Bstr path;
    ASSERT_EQ(file.As<IFileSystemItem>()->get_FullPath(&path), S_OK);
    EXPECT_EQ(path.ToString(), u"test://files/a");
    // A file system without IFileSystemInit is used unconnected.
    EXPECT_TRUE(registry->BindFile(u"bare://files/a", false, nullptr, 0));
}

TEST_F(PluginModuleTest, ErrorDescriptionsCrossTheModuleBoundaryIntact) {
    auto registry = Load(kTestList);
    const std::u16string name = u"R\u00E9sum\u00E9 \U0001F600 \"quoted\" \\ back";
    // The plug-in's description is the whole text; the code and subject are the plug-in's and the URL.
    FileException e = Thrown([&] { registry->BindFile(u"test://fail/80070005/" + name, true, nullptr, 0); });
    EXPECT_EQ(e.GetErrorCode(), 0x80070005u);
    EXPECT_EQ(e.GetSubject(), u"test://fail/80070005/" + name);
    EXPECT_EQ(e.GetDetail(), kFailDescription + name + u"\u201D \u2014 \u6771\u4EAC.");
    // Nothing is left behind on the thread.
    ComPtr<IErrorInfo> left;
    EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE);

    // A failed Connect carries the plug-in's text with the ProgID as subject.
    e = Thrown([&] { registry->BindFile(u"refusing://files/a", false, nullptr, 0); });
    EXPECT_EQ(e.GetErrorCode(), static_cast<uint32_t>(E_ACCESSDENIED));
    EXPECT_EQ(e.GetSubject(), u"KonfaTest.RefusingFS.1");
    EXPECT_EQ(e.GetDetail(), kConnectDescription);
}

TEST_F(PluginModuleTest, WithoutErrorInfoTheTextNamesTheOperationTheUrlAndTheSystemText) {
    auto registry = Load(kTestList);
    FileException e = Thrown([&] { registry->BindFile(u"test://plainfail/80070005/x", true, nullptr, 0); });
    EXPECT_EQ(e.GetErrorCode(), 0x80070005u);
    EXPECT_EQ(e.GetDetail(), u"The file could not be found or opened.\n\ntest://plainfail/80070005/x\n\n" +
                                 ondrix::base::GetSystemErrorMessage(0x80070005u));
    e = Thrown([&] { registry->BindFolder(u"test://plainfail/80070005/x", true, nullptr, 0); });
    EXPECT_EQ(e.GetDetail(), u"The folder could not be found or opened.\n\ntest://plainfail/80070005/x\n\n" +
                                 ondrix::base::GetSystemErrorMessage(0x80070005u));
}

TEST_F(PluginModuleTest, CredentialsInUrlsNeverReachTheText) {
    auto registry = Load(kTestList);
    const std::u16string url = u"test://alice:s3cret@plainfail/80070005/x";
    FileException e = Thrown([&] { registry->BindFile(url, true, nullptr, 0); });
    for (const std::u16string& text :
         {e.GetSubject(), e.GetDetail(), e.GetFullMessage(ondrix::stringid::kErrorFull)}) {
        EXPECT_EQ(text.find(u"s3cret"), std::u16string::npos);
        EXPECT_EQ(text.find(u"alice"), std::u16string::npos);
    }
    EXPECT_EQ(e.GetSubject(), u"test://plainfail/80070005/x");
    // Also when the plug-in's own description repeats the URL.
    e = Thrown(
        [&] { registry->BindFile(u"test://bob:pw@fail/80070005/ftp://bob:pw@host/y", true, nullptr, 0); });
    EXPECT_EQ(e.GetDetail().find(u"pw"), std::u16string::npos);
    EXPECT_NE(e.GetDetail().find(u"ftp://host/y"), std::u16string::npos);
}

TEST_F(PluginModuleTest, StandardModuleClassesComeFromTheModuleWithoutRegistration) {
    // The standard module's path can be overridden; the test module answers the local class.
    ::setenv("KONFA_FSPROVIDER_MODULE", TestModulePath().c_str(), 1);
    EXPECT_EQ(ondrix::konfa::GetStandardPluginModulePath(), TestModulePath());
    VirtualFileSystemRegistryWin32 registry;
    registry.LoadPluginList((m_dir / "none.ini").string(), kTestRoot);
    ComPtr<IFileSystem> fileSystem;
    // "Konfa7.Win32VFS.1" is registered nowhere in the class registry.
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"Konfa7.Win32VFS.1", &clsid), CO_E_CLASSSTRING);
    ASSERT_TRUE(registry.CreateFileSystemForUrl(u"/any/path", &fileSystem));
    EXPECT_TRUE(fileSystem.As<IFileSystemRevisions>());
    // The base class knows no such shortcut.
    VirtualFileSystemRegistry base;
    base.LoadPluginList((m_dir / "none.ini").string(), kTestRoot);
    EXPECT_FALSE(base.CreateFileSystemForUrl(u"/any/path", &fileSystem));
}

TEST_F(PluginModuleTest, WithoutTheStandardModuleRegisteredClassesStillWork) {
    ::setenv("KONFA_FSPROVIDER_MODULE", (m_dir / "missing.so").c_str(), 1);
    RegisterTestClasses({u"Konfa7.FTPFS.1"});
    VirtualFileSystemRegistryWin32 registry;
    registry.LoadPluginList(WriteList("[ftp]\nprogid=Konfa7.FTPFS.1\n[.]\nprogid=Konfa7.Win32VFS.1\n"),
                            kTestRoot);
    ComPtr<IFileSystem> fileSystem;
    EXPECT_TRUE(registry.CreateFileSystemForUrl(u"ftp://host/a", &fileSystem));
    EXPECT_FALSE(registry.CreateFileSystemForUrl(u"/local", &fileSystem));
    FileException e = Thrown([&] { registry.BindFile(u"/local", false, nullptr, 0); });
    EXPECT_EQ(e.GetErrorCode(), static_cast<uint32_t>(REGDB_E_CLASSNOTREG));
}

TEST_F(PluginModuleTest, ModulesOutsideTheProgramFolderAreNotLoaded) {
    // A copy of the real module in a temporary folder, registered for the class: never loaded.
    std::filesystem::copy_file(TestModulePath(), m_dir / "copy.so");
    ondrix::platform::ClassRegistration r{CLSID_TestFileSystem, u"copy", (m_dir / "copy.so").string()};
    r.progId = u"KonfaTest.TestFS.1";
    ASSERT_EQ(ondrix::platform::RegisterInprocServer(ondrix::platform::RegistrationScope::User, r), S_OK);
    ComPtr<IFileSystem> fileSystem;
    EXPECT_EQ(CoCreateInstance(CLSID_TestFileSystem, nullptr, CLSCTX_SERVER, IID_IFileSystem,
                               reinterpret_cast<void**>(&fileSystem)),
              E_ACCESSDENIED);
    auto registry = Load(kTestList);
    FileException e = Thrown([&] { registry->BindFile(u"test://files/a", false, nullptr, 0); });
    EXPECT_EQ(e.GetErrorCode(), static_cast<uint32_t>(REGDB_E_CLASSNOTREG));
}

TEST_F(PluginModuleTest, ALoadedModuleIsStillRefusedThroughFoldersThatDoNotHoldIt) {
    const std::string path = TestModulePath();
    const std::string folder = path.substr(0, path.rfind('/'));
    for (int round = 0; round < 2; ++round) {
        // Trusted in its own folder, once loaded and again from what was learnt then.
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(ondrix::platform::GetClassObjectFromModule(path, {folder}, CLSID_TestFileSystem,
                                                             IID_IClassFactory,
                                                             reinterpret_cast<void**>(&factory)),
                  S_OK);
        EXPECT_TRUE(factory);
        // Named through folders it is not in, it is refused, loaded or not.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(ondrix::platform::GetClassObjectFromModule(
                      path, {m_dir.Path().string()}, CLSID_TestFileSystem, IID_IClassFactory, &object),
                  E_ACCESSDENIED);
        EXPECT_EQ(object, nullptr);
    }
}
