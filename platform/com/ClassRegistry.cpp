// Class and ProgID registrations in the registry store and creation of registered classes.
#include "platform/com/ClassRegistry.h"

#include "platform/TrustedPaths.h"
#include "platform/Utf.h"
#include "platform/com/Module.h"
#include "platform/com/ModuleHandle.h"
#include "platform/registry/Registry.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>

using ondrix::platform::ComPtr;
using ondrix::platform::GuardedCall;
using ondrix::platform::GuidFromString;
using ondrix::platform::GuidToString;

namespace {

constexpr const char16_t* kClasses = u"Software\\Classes\\";

// Closes a key handle when it goes.
class KeyOwner {
public:
    KeyOwner() = default;
    KeyOwner(const KeyOwner&) = delete;
    KeyOwner& operator=(const KeyOwner&) = delete;
    ~KeyOwner() {
        if (m_key) {
            RegCloseKey(m_key);
        }
    }
    HKEY* Out() { return &m_key; }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// The default value (REG_SZ) of a key below HKEY_CLASSES_ROOT; false when missing or of another type.
bool ReadClassesDefault(const std::u16string& subKey, std::u16string& value) {
    KeyOwner key;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_READ, key.Out()) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueEx(key.Get(), nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return false;
    }
    // Registrations are short; a huge value is not a registration.
    if (size > 64 * 1024) {
        return false;
    }
    std::u16string text(size / sizeof(char16_t), u'\0');
    if (RegQueryValueEx(key.Get(), nullptr, nullptr, &type, reinterpret_cast<uint8_t*>(text.data()), &size) !=
        ERROR_SUCCESS) {
        return false;
    }
    text.resize(size / sizeof(char16_t));
    while (!text.empty() && text.back() == u'\0') {
        text.pop_back();
    }
    value = std::move(text);
    return true;
}

uint32_t WriteString(HKEY root, const std::u16string& subKey, const char16_t* name,
                     const std::u16string& value) {
    KeyOwner key;
    uint32_t error = RegCreateKeyEx(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                    nullptr, key.Out(), nullptr);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    return RegSetValueEx(key.Get(), name, 0, REG_SZ, reinterpret_cast<const uint8_t*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
}

HKEY RootOf(ondrix::platform::RegistrationScope scope) {
    return scope == ondrix::platform::RegistrationScope::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// A module loaded for class objects: its entry, and the lists of installation folders it was checked
// against and found trusted in before it was loaded or used.
struct LoadedModule {
    DllGetClassObjectFunction entry = nullptr;
    std::set<std::vector<std::string>> trustedIn;
};

// The modules loaded for class objects, by path. Never unloaded: objects of a module may live until the
// process ends, and unloading code under them would crash.
struct LoadedModules {
    std::mutex lock;
    std::map<std::string, LoadedModule> entries;
};

LoadedModules& Modules() {
    static auto* modules = new LoadedModules;
    return *modules;
}

} // namespace

HRESULT CLSIDFromProgID(const char16_t* progId, CLSID* clsid) noexcept {
    if (!clsid) {
        return E_POINTER;
    }
    *clsid = GUID_NULL;
    if (!progId || !*progId) {
        return CO_E_CLASSSTRING;
    }
    return GuardedCall([&]() -> HRESULT {
        std::u16string text;
        std::u16string name(progId);
        // A ProgID is one key name: a backslash would reach into another part of the registry.
        if (name.find(u'\\') != std::u16string::npos || !ReadClassesDefault(name + u"\\CLSID", text)) {
            return CO_E_CLASSSTRING;
        }
        return GuidFromString(text, *clsid) ? S_OK : CO_E_CLASSSTRING;
    });
}

HRESULT CoGetClassObject(const CLSID& clsid, uint32_t context, void* reserved, const IID& iid,
                         void** object) noexcept {
    if (!object) {
        return E_POINTER;
    }
    *object = nullptr;
    if (reserved) {
        return E_INVALIDARG;
    }
    if ((context & CLSCTX_INPROC_SERVER) == 0) {
        return REGDB_E_CLASSNOTREG;
    }
    std::string path;
    HRESULT hr = ondrix::platform::GetInprocServerPath(clsid, path);
    if (FAILED(hr)) {
        return hr;
    }
    return GuardedCall([&] {
        return ondrix::platform::GetClassObjectFromModule(path, ondrix::platform::TrustedModuleFolders(),
                                                          clsid, iid, object);
    });
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t context, const IID& iid,
                         void** object) noexcept {
    if (!object) {
        return E_POINTER;
    }
    *object = nullptr;
    ComPtr<IClassFactory> factory;
    HRESULT hr =
        CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) {
        return hr;
    }
    if (!factory) {
        return E_POINTER;
    }
    return factory->CreateInstance(outer, iid, object);
}

namespace ondrix::platform {

HRESULT RegisterInprocServer(RegistrationScope scope, const ClassRegistration& registration) noexcept {
    if (registration.modulePath.empty() || registration.modulePath[0] != '/') {
        return E_INVALIDARG;
    }
    return GuardedCall([&]() -> HRESULT {
        HKEY root = RootOf(scope);
        std::u16string clsidText = GuidToString(registration.clsid);
        std::u16string classKey = std::u16string(kClasses) + u"CLSID\\" + clsidText;
        uint32_t error = WriteString(root, classKey, nullptr, registration.description);
        if (error == ERROR_SUCCESS) {
            error = WriteString(root, classKey + u"\\InprocServer32", nullptr,
                                Utf8ToUtf16(registration.modulePath));
        }
        if (error == ERROR_SUCCESS) {
            error = WriteString(root, classKey + u"\\InprocServer32", u"ThreadingModel",
                                registration.threadingModel);
        }
        for (const auto& [progId, keyName] :
             {std::pair{&registration.progId, u"\\ProgID"},
              std::pair{&registration.versionIndependentProgId, u"\\VersionIndependentProgID"}}) {
            if (error != ERROR_SUCCESS || progId->empty()) {
                continue;
            }
            if (progId->find(u'\\') != std::u16string::npos) {
                return E_INVALIDARG;
            }
            error = WriteString(root, classKey + keyName, nullptr, *progId);
            if (error == ERROR_SUCCESS) {
                error =
                    WriteString(root, std::u16string(kClasses) + *progId + u"\\CLSID", nullptr, clsidText);
            }
        }
        return HRESULT_FROM_WIN32(error);
    });
}

HRESULT UnregisterInprocServer(RegistrationScope scope, const ClassRegistration& registration) noexcept {
    return GuardedCall([&]() -> HRESULT {
        HKEY root = RootOf(scope);
        uint32_t first = ERROR_SUCCESS;
        auto remove = [&](const std::u16string& subKey) {
            uint32_t error = RegDeleteTree(root, subKey.c_str());
            if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND && first == ERROR_SUCCESS) {
                first = error;
            }
        };
        remove(std::u16string(kClasses) + u"CLSID\\" + GuidToString(registration.clsid));
        for (const std::u16string* progId : {&registration.progId, &registration.versionIndependentProgId}) {
            if (!progId->empty() && progId->find(u'\\') == std::u16string::npos) {
                remove(std::u16string(kClasses) + *progId);
            }
        }
        return HRESULT_FROM_WIN32(first);
    });
}

HRESULT GetInprocServerPath(const CLSID& clsid, std::string& modulePath) noexcept {
    return GuardedCall([&]() -> HRESULT {
        std::u16string text;
        if (!ReadClassesDefault(u"CLSID\\" + GuidToString(clsid) + u"\\InprocServer32", text) ||
            text.empty()) {
            return REGDB_E_CLASSNOTREG;
        }
        modulePath = Utf16ToUtf8(text);
        return S_OK;
    });
}

HRESULT GetClassObjectFromModule(const std::string& modulePath,
                                 const std::vector<std::string>& trustedFolders, const CLSID& clsid,
                                 const IID& iid, void** object) noexcept {
    if (!object) {
        return E_POINTER;
    }
    *object = nullptr;
    DllGetClassObjectFunction entry = nullptr;
    HRESULT hr = GuardedCall([&]() -> HRESULT {
        LoadedModules& modules = Modules();
        {
            // A module already loaded and checked against the same folders is used as it is: its code is
            // in the process, and checking the file on the disk again (every link and folder of its path)
            // would only cost time on each object made, such as one per file a folder scan opens.
            std::lock_guard lock(modules.lock);
            auto found = modules.entries.find(modulePath);
            if (found != modules.entries.end() && found->second.trustedIn.contains(trustedFolders)) {
                entry = found->second.entry;
                return S_OK;
            }
        }
        bool trusted = trustedFolders.empty() ? IsTrustedFile(modulePath)
                                              : IsTrustedFileInFolders(modulePath, trustedFolders);
        if (!trusted) {
            return E_ACCESSDENIED;
        }
        std::lock_guard lock(modules.lock);
        auto found = modules.entries.find(modulePath);
        if (found == modules.entries.end()) {
            ModuleHandle module = ModuleHandle::Load(modulePath);
            if (!module) {
                return CO_E_DLLNOTFOUND;
            }
            auto getClassObject = module.Find<DllGetClassObjectFunction>(kDllGetClassObjectName);
            if (!getClassObject) {
                return CO_E_ERRORINDLL;
            }
            module.KeepLoaded();
            found = modules.entries.emplace(modulePath, LoadedModule{getClassObject, {}}).first;
        }
        found->second.trustedIn.insert(trustedFolders);
        entry = found->second.entry;
        return S_OK;
    });
    if (FAILED(hr)) {
        return hr;
    }
    // The module's own entry never lets an exception out (it is a C entry of another module).
    return entry(clsid, iid, object);
}

} // namespace ondrix::platform
