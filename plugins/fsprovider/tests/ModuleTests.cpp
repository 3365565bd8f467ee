// The built module, loaded as the program loads it: through dlopen and its exported entries.

#include "platform/com/Module.h"
#include "plugins/fsprovider/interfaceimpl/ClassIds.h"
#include "plugins/fsprovider/tests/LocalTestSupport.h"

#include <dlfcn.h>
#include <thread>

using namespace ondrix::fsprovider;
using namespace ondrix::fsprovider::testing;

namespace {

class FsproviderModule : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_handle = ::dlopen(FSPROVIDER_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(s_handle, nullptr) << ::dlerror();
        s_getClassObject =
            reinterpret_cast<DllGetClassObjectFunction>(::dlsym(s_handle, kDllGetClassObjectName));
        s_canUnloadNow = reinterpret_cast<DllCanUnloadNowFunction>(::dlsym(s_handle, kDllCanUnloadNowName));
        ASSERT_NE(s_getClassObject, nullptr);
        ASSERT_NE(s_canUnloadNow, nullptr);
    }

    static ComPtr<IClassFactory> Factory(const CLSID& clsid) {
        void* raw = nullptr;
        EXPECT_EQ(s_getClassObject(clsid, IID_IClassFactory, &raw), S_OK);
        ComPtr<IClassFactory> factory;
        factory.Attach(static_cast<IClassFactory*>(raw));
        return factory;
    }

    static ComPtr<IFileSystem> LocalFileSystem() {
        auto factory = Factory(CLSID_Win32FileSystem);
        void* raw = nullptr;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IFileSystem, &raw), S_OK);
        ComPtr<IFileSystem> fs;
        fs.Attach(static_cast<IFileSystem*>(raw));
        return fs;
    }

    static inline void* s_handle = nullptr;
    static inline DllGetClassObjectFunction s_getClassObject = nullptr;
    static inline DllCanUnloadNowFunction s_canUnloadNow = nullptr;
};

TEST_F(FsproviderModule, ExportsTheComEntriesAndNeverAgreesToUnload) {
    EXPECT_NE(::dlsym(s_handle, kDllRegisterServerName), nullptr);
    EXPECT_NE(::dlsym(s_handle, kDllUnregisterServerName), nullptr);
    EXPECT_EQ(s_canUnloadNow(), S_FALSE);
    auto fs = LocalFileSystem();
    EXPECT_EQ(s_canUnloadNow(), S_FALSE);
}

TEST_F(FsproviderModule, ClassesOutsideTheTableAreNotAvailable) {
    const CLSID classes[] = {CLSID_VSSFileSystem, CLSID_FTPFile, CLSID_OtherRevisions, CLSID_Win32File,
                             GUID_NULL};
    for (const CLSID& clsid : classes) {
        void* raw = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(s_getClassObject(clsid, IID_IClassFactory, &raw), CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(raw, nullptr);
    }
    EXPECT_EQ(s_getClassObject(CLSID_Win32FileSystem, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(FsproviderModule, TwoThreadsGetTheSameFactory) {
    IClassFactory* first = nullptr;
    IClassFactory* second = nullptr;
    std::thread a([&] {
        s_getClassObject(CLSID_Win32FileSystem, IID_IClassFactory, reinterpret_cast<void**>(&first));
    });
    std::thread b([&] {
        s_getClassObject(CLSID_Win32FileSystem, IID_IClassFactory, reinterpret_cast<void**>(&second));
    });
    a.join();
    b.join();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    first->Release();
    second->Release();
}

// An outer object that aggregates the file system and counts the references it is given.
class Outer final : public ondrix::platform::ComObject<IFileSystemItemVersionInformation> {
public:
    HRESULT get_Version(BSTR* version) override {
        *version = nullptr;
        return S_OK;
    }
};

TEST_F(FsproviderModule, AggregationAsksForIUnknownOnly) {
    auto factory = Factory(CLSID_Win32FileSystem);
    ComPtr<Outer> outer(new Outer);
    void* raw = nullptr;
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IFileSystem, &raw), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(raw, nullptr);
    ASSERT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, &raw), S_OK);
    ComPtr<IUnknown> inner;
    inner.Attach(static_cast<IUnknown*>(raw));
    // The inner object hands out the file system; its references go to the outer object.
    void* fsRaw = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IFileSystem, &fsRaw), S_OK);
    auto* fs = static_cast<IFileSystem*>(fsRaw);
    void* back = nullptr;
    ASSERT_EQ(fs->QueryInterface(IID_IFileSystemItemVersionInformation, &back), S_OK);
    static_cast<IUnknown*>(back)->Release();
    fs->Release();
}

TEST_F(FsproviderModule, ErrorDescriptionsCrossTheModuleBoundaryIntact) {
    konfa::testing::TempDir dir;
    dir.Write("present.txt", "read through the module");
    auto fs = LocalFileSystem();
    ComPtr<IFile> file;
    ASSERT_EQ(BindFile(fs.Get(), U16(dir / "present.txt"), true, file), S_OK);
    ComPtr<IFileStream> stream;
    ASSERT_EQ(Open(file.Get(), kGenericRead, kOpenExisting, stream), S_OK);
    EXPECT_EQ(ReadAll(stream.Get()), "read through the module");
    EXPECT_EQ(stream->Close(), S_OK);

    std::u16string missing = U16(dir / "missing file.txt");
    ::SetErrorInfo(0, nullptr);
    EXPECT_EQ(BindFile(fs.Get(), missing, true, file), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    GUID iid{};
    std::u16string description = TakeErrorDescription(&iid);
    EXPECT_EQ(description.rfind(u"Failed to open \"" + missing + u"\". ", 0), 0u);
    EXPECT_GT(description.size(), (u"Failed to open \"" + missing + u"\". ").size());
    EXPECT_EQ(iid, IID_IFileSystem);
    EXPECT_EQ(fs.As<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IID_IFileSystem), S_OK);
}

} // namespace
