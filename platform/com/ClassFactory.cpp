// Class factories, module lock counting and aggregation.
#include "platform/com/ClassFactory.h"

namespace ondrix::platform {

namespace {
// Counts what keeps the module loaded and checks creation requests before handing them to the
// factory's creator; LockServer moves the same count as live objects do.
std::atomic<uint32_t> g_moduleLocks{0};
}

void LockModule() noexcept {
    g_moduleLocks.fetch_add(1, std::memory_order_relaxed);
}

void UnlockModule() noexcept {
    // Pairs with the acquire load in ModuleLockCount: whoever reads the lowered count also sees
    // the writes made before it.
    g_moduleLocks.fetch_sub(1, std::memory_order_acq_rel);
}

uint32_t ModuleLockCount() noexcept {
    return g_moduleLocks.load(std::memory_order_acquire);
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, const IID& iid, void** object) {
    if (!object) {
        return E_POINTER;
    }
    *object = nullptr;
    if (outer && iid != IID_IUnknown) {
        return CLASS_E_NOAGGREGATION;
    }
    return m_creator(outer, iid, object);
}

HRESULT ClassFactory::LockServer(BOOL lock) {
    if (lock) {
        LockModule();
    } else {
        UnlockModule();
    }
    return S_OK;
}

} // namespace ondrix::platform
