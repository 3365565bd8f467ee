// The entries of libkonfaip.so: class objects, unloading, type-library registration.
#include "platform/com/Module.h"
#include "interfaces/Konfa70IP.h"
#include "konfaip/Encodings.h"
#include "konfaip/Filters.h"
#include "konfaip/LibraryState.h"
#include "konfaip/Preferences.h"
#include "konfaip/TextComparison.h"
#include "platform/Utf.h"
#include "platform/registry/Registry.h"
#include "reports/SlideShowReport.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <pthread.h>
#include <span>
#include <string>
#include <vector>

using namespace ondrix::konfa::inprocess;
using ondrix::platform::ClassEntry;
using ondrix::platform::CreateComInstance;

namespace {

// The classes of the library in map order; only the creatable ones have a creator, so the others cannot
// be had through DllGetClassObject (their objects hand them out).
struct MapEntry {
    CLSID clsid;
    ondrix::platform::InstanceCreator create;
};

const std::array<MapEntry, 13> kObjectMap = {{
    {CLSID_LongPreferences, nullptr},
    {CLSID_Encoding, nullptr},
    {CLSID_ComparisonErrors, nullptr},
    {CLSID_ThreeWayMergeActions, nullptr},
    {CLSID_DoublePreferences, nullptr},
    {CLSID_ThreeWayMergeAction, nullptr},
    {CLSID_StringPreferences, nullptr},
    {CLSID_TextComparison, CreateComInstance<CTextComparison>},
    {CLSID_Encodings, CreateComInstance<CEncodings>},
    {CLSID_Preferences, CreateComInstance<CPreferences>},
    {CLSID_Filter, CreateComInstance<CFilter>},
    {CLSID_Filters, nullptr},
    {CLSID_FilterPattern, CreateComInstance<CFilterPattern>},
}};

std::vector<ClassEntry> CreatableClasses() {
    std::vector<ClassEntry> classes;
    for (const MapEntry& entry : kObjectMap) {
        if (entry.create) {
            classes.push_back({entry.clsid, entry.create});
        }
    }
    return classes;
}

const std::vector<ClassEntry> kCreatable = CreatableClasses();
ondrix::platform::ComModule g_module{std::span<const ClassEntry>(kCreatable)};

// Set by DllInstall with "user": registrations go to the user's hive for the rest of the process.
std::atomic<bool> g_perUser{false};

HRESULT FromStatus(LSTATUS status) {
    return status == 0 ? S_OK : HRESULT_FROM_WIN32(static_cast<uint32_t>(status));
}

HRESULT SetText(HKEY key, const char16_t* name, const std::u16string& value) {
    return FromStatus(RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const uint8_t*>(value.c_str()),
                                    static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))));
}

std::u16string TypeLibraryKey() {
    return u"Software\\Classes\\TypeLib\\" + ondrix::platform::GuidToString(LIBID_Konfa70IP);
}

// TypeLib\{libid}\7.0: the description, FLAGS, HELPDIR (the library's folder) and 0\linux64, the module.
HRESULT RegisterTypeLibrary() {
    HKEY root = g_perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    HKEY version = nullptr;
    HRESULT hr = FromStatus(RegCreateKeyEx(root, (TypeLibraryKey() + u"\\7.0").c_str(), 0, nullptr,
                                           REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &version, nullptr));
    if (FAILED(hr)) {
        return hr;
    }
    hr = SetText(version, nullptr, u"Konfa70IP 7.0 Type Library");
    const std::u16string folder = GetModuleFolder();
    HKEY flags = nullptr;
    if (SUCCEEDED(hr)) {
        hr = FromStatus(RegCreateKeyEx(version, u"FLAGS", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                       nullptr, &flags, nullptr));
    }
    if (SUCCEEDED(hr)) {
        hr = SetText(flags, nullptr, u"0");
        RegCloseKey(flags);
    }
    HKEY help = nullptr;
    if (SUCCEEDED(hr)) {
        hr = FromStatus(RegCreateKeyEx(version, u"HELPDIR", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                       nullptr, &help, nullptr));
    }
    if (SUCCEEDED(hr)) {
        hr = SetText(help, nullptr, folder);
        RegCloseKey(help);
    }
    HKEY module = nullptr;
    if (SUCCEEDED(hr)) {
        hr = FromStatus(RegCreateKeyEx(version, u"0\\linux64", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                       nullptr, &module, nullptr));
    }
    if (SUCCEEDED(hr)) {
        hr = SetText(module, nullptr, folder + u"/libkonfaip.so");
        RegCloseKey(module);
    }
    RegCloseKey(version);
    return hr;
}

HRESULT UnregisterTypeLibrary() {
    HKEY root = g_perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    LSTATUS status = RegDeleteTree(root, TypeLibraryKey().c_str());
    // ERROR_FILE_NOT_FOUND: nothing was registered, which is what was asked.
    return status == 2 ? S_OK : FromStatus(status);
}

// "user" in any letter case, exactly: a longer text that begins with it does not count.
bool IsUserCommandLine(const char16_t* text) {
    static constexpr char16_t kUser[] = u"user";
    for (int i = 0; i < 5; ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
        if (c != kUser[i]) {
            return false;
        }
        if (c == 0) {
            break;
        }
    }
    return true;
}

// Unload's steps also run as the library is closed or the process ends when DllCanUnloadNow did not run
// them. They are registered once the library has started, so they run before the objects start-up made
// are destroyed (a destructor function would run after).
void UnloadLibrary() {
    g_module.ReleaseFactories();
    StopLibrary();
}

pthread_once_t g_unloadOnce = PTHREAD_ONCE_INIT;

} // namespace

KONFA_MODULE_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
    if (!object) {
        return E_POINTER;
    }
    *object = nullptr;
    if (!EnsureLibraryStarted()) {
        return E_UNEXPECTED;
    }
    pthread_once(&g_unloadOnce, [] { std::atexit(UnloadLibrary); });
    return g_module.GetClassObject(clsid, iid, object);
}

// When nothing of the library lives any more, unload's steps run before the answer: the client may close
// the library now. One that goes on using it instead gets a library that starts again.
KONFA_MODULE_EXPORT HRESULT DllCanUnloadNow() {
    LibraryGuard guard;
    if (g_module.CanUnloadNow() != S_OK) {
        return S_FALSE;
    }
    g_module.ReleaseFactories();
    StopLibrary();
    return S_OK;
}

KONFA_MODULE_EXPORT HRESULT DllRegisterServer() {
    return ondrix::platform::GuardedCall([] { return RegisterTypeLibrary(); });
}

KONFA_MODULE_EXPORT HRESULT DllUnregisterServer() {
    return ondrix::platform::GuardedCall([] { return UnregisterTypeLibrary(); });
}

KONFA_MODULE_EXPORT HRESULT DllInstall(int32_t install, const char16_t* commandLine) {
    if (commandLine && IsUserCommandLine(commandLine)) {
        g_perUser = true;
    }
    if (install) {
        HRESULT hr = DllRegisterServer();
        if (FAILED(hr)) {
            DllUnregisterServer();
        }
        return hr;
    }
    return DllUnregisterServer();
}
