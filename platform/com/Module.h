// In-process server modules.
#pragma once

#include "platform/com/ClassFactory.h"

#include <mutex>
#include <span>
#include <vector>

// In-process server modules: shared libraries found with dlopen whose classes are reached through the
// exported C entries below. A module defines them with KONFA_MODULE_EXPORT, usually by handing each to
// its ComModule:
//
//   KONFA_MODULE_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
//       return g_module.GetClassObject(clsid, iid, object);
//   }
//
// No C++ exception may leave an exported entry; ComModule's members never throw, and any other code in
// an entry runs inside GuardedCall.

#define KONFA_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// The exported entries and the symbol names they are looked up by.
using DllGetClassObjectFunction = HRESULT (*)(const CLSID& clsid, const IID& iid, void** object);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();
using DllUnregisterServerFunction = HRESULT (*)();

inline constexpr const char* kDllGetClassObjectName = "DllGetClassObject";
inline constexpr const char* kDllCanUnloadNowName = "DllCanUnloadNow";
inline constexpr const char* kDllRegisterServerName = "DllRegisterServer";
inline constexpr const char* kDllUnregisterServerName = "DllUnregisterServer";

namespace ondrix::platform {

// One creatable class of a module.
struct ClassEntry {
    CLSID clsid;
    InstanceCreator create;
};

// The module object: the class table and the cached class factories. DllGetClassObject searches the
// table in order; a class's factory is made on first request under the module's lock (checked again
// inside it, so two threads get the same factory) and kept until the module object goes.
class ComModule {
public:
    // Never throws: a table that cannot be set up marks the module as failed, and GetClassObject then
    // answers E_UNEXPECTED.
    explicit ComModule(std::span<const ClassEntry> classes) noexcept;
    ~ComModule();
    ComModule(const ComModule&) = delete;
    ComModule& operator=(const ComModule&) = delete;

    // The class factory of `clsid` queried for `iid`; CLASS_E_CLASSNOTAVAILABLE (and null) for a class
    // outside the table. Never throws.
    HRESULT GetClassObject(const CLSID& clsid, const IID& iid, void** object) noexcept;
    // S_OK when no object of the module lives and no LockServer holds it, else S_FALSE.
    HRESULT CanUnloadNow() const noexcept;
    // Drops the cached factories (a module does this as it unloads).
    void ReleaseFactories() noexcept;

private:
    struct Slot {
        ClassEntry entry;
        ComPtr<IClassFactory> factory;
    };
    std::mutex m_lock;
    std::vector<Slot> m_slots;
    bool m_failed = false;
};

} // namespace ondrix::platform
