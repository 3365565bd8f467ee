// In-process server modules.
#include "platform/com/Module.h"

namespace ondrix::platform {

ComModule::ComModule(std::span<const ClassEntry> classes) noexcept {
    try {
        m_slots.reserve(classes.size());
        for (const ClassEntry& entry : classes) {
            m_slots.push_back(Slot{entry, nullptr});
        }
    } catch (...) {
        // A partly built table is dropped whole, so no class is served from it. After construction
        // the slots are never added or removed, which lets GetClassObject walk them without the
        // lock.
        m_slots.clear();
        m_failed = true;
    }
}

ComModule::~ComModule() {
    ReleaseFactories();
}

HRESULT ComModule::GetClassObject(const CLSID& clsid, const IID& iid, void** object) noexcept {
    if (!object) {
        return E_POINTER;
    }
    *object = nullptr;
    if (m_failed) {
        return E_UNEXPECTED;
    }
    for (Slot& slot : m_slots) {
        if (slot.entry.clsid != clsid) {
            continue;
        }
        ComPtr<IClassFactory> factory;
        {
            std::lock_guard lock(m_lock);
            if (!slot.factory) {
                // If creation fails the slot stays null, so a later request tries again.
                HRESULT hr = GuardedCall([&] {
                    slot.factory = new ClassFactory(slot.entry.create);
                    return S_OK;
                });
                if (FAILED(hr)) {
                    return hr;
                }
            }
            // This extra reference keeps the factory alive once the lock is released, even if
            // ReleaseFactories clears the slot before QueryInterface runs.
            factory = slot.factory;
        }
        return factory->QueryInterface(iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ComModule::CanUnloadNow() const noexcept {
    return ModuleLockCount() == 0 ? S_OK : S_FALSE;
}

void ComModule::ReleaseFactories() noexcept {
    std::lock_guard lock(m_lock);
    // Only the cached references go; the slots stay, so a later GetClassObject makes a new
    // factory.
    for (Slot& slot : m_slots) {
        slot.factory = nullptr;
    }
}

} // namespace ondrix::platform
