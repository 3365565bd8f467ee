// Class factories, module lock counting and aggregation.
#pragma once

#include "platform/com/Unknown.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <new>
#include <utility>

// Class factories, module lock counting and aggregation: what a module that hands out COM classes needs.

inline constexpr IID IID_IClassFactory =
    ondrix::platform::GuidLiteral("00000001-0000-0000-C000-000000000046");

// The 32-bit boolean of Win32 calls (LockServer).
using BOOL = int32_t;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

struct IClassFactory : IUnknown {
    static constexpr IID Iid = IID_IClassFactory;
    // A new object of the factory's class queried for `iid`. With an outer object the new object is
    // aggregated into it and `iid` must be IID_IUnknown (else CLASS_E_NOAGGREGATION); the result is then
    // the inner, non-delegating IUnknown the outer object keeps.
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
    // TRUE keeps the module loaded until a matching FALSE.
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

namespace ondrix::platform {

// The lock count of the module this code is linked into: every live object made by a class factory
// and every LockServer(TRUE) holds one, so DllCanUnloadNow can tell when nothing refers to the module.
// Each module links its own copy (plug-in modules export only their entries), so each counts its own.
void LockModule() noexcept;
void UnlockModule() noexcept;
uint32_t ModuleLockCount() noexcept;

// Holds one module lock for its lifetime; a member or base of every object a module creates.
class ModuleLockHolder {
public:
    ModuleLockHolder() noexcept { LockModule(); }
    ModuleLockHolder(const ModuleLockHolder&) noexcept { LockModule(); }
    ModuleLockHolder& operator=(const ModuleLockHolder&) noexcept { return *this; }
    ~ModuleLockHolder() { UnlockModule(); }
};

// Runs `body` (returning an HRESULT) so that no C++ exception leaves it: out of memory becomes
// E_OUTOFMEMORY and anything else E_UNEXPECTED. Every exported entry and every COM method whose code
// may throw goes through it.
template <class Body> HRESULT GuardedCall(Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// The object T aggregated into an outer object: every interface it hands out delegates QueryInterface,
// AddRef and Release to the outer object, while the inner IUnknown (Inner()) answers IUnknown itself,
// owns the object's lifetime and hands every other request to T's own QueryInterface.
template <class T> class AggregatedObject final : public T {
public:
    template <class... Args>
    explicit AggregatedObject(IUnknown* outer, Args&&... args)
        : T(std::forward<Args>(args)...), m_outer(outer), m_inner(this) {}

    KONFA_CALLS_FOREIGN_OBJECTS HRESULT QueryInterface(const IID& iid, void** object) override {
        return m_outer->QueryInterface(iid, object);
    }
    KONFA_CALLS_FOREIGN_OBJECTS uint32_t AddRef() override { return m_outer->AddRef(); }
    KONFA_CALLS_FOREIGN_OBJECTS uint32_t Release() override { return m_outer->Release(); }

    // The non-delegating IUnknown; it starts with no reference.
    IUnknown* Inner() noexcept { return &m_inner; }

private:
    class InnerUnknown final : public IUnknown {
    public:
        explicit InnerUnknown(AggregatedObject* owner) : m_owner(owner) {}
        HRESULT QueryInterface(const IID& iid, void** object) override {
            if (!object) {
                return E_POINTER;
            }
            *object = nullptr;
            if (iid == IID_IUnknown) {
                AddRef();
                *object = static_cast<IUnknown*>(this);
                return S_OK;
            }
            // T's own answer; the reference it takes goes to the outer object, as the rules of
            // aggregation want for every interface but the inner IUnknown.
            return m_owner->T::QueryInterface(iid, object);
        }
        uint32_t AddRef() override { return m_references.fetch_add(1, std::memory_order_relaxed) + 1; }
        uint32_t Release() override {
            uint32_t left = m_references.fetch_sub(1, std::memory_order_acq_rel) - 1;
            if (left == 0) {
                delete m_owner;
            }
            return left;
        }

    private:
        AggregatedObject* m_owner;
        std::atomic<uint32_t> m_references{0};
    };

    IUnknown* m_outer;
    InnerUnknown m_inner;
};

// T with the module's lock held while it lives.
template <class T> class ModuleObject : public T {
public:
    template <class... Args> explicit ModuleObject(Args&&... args) : T(std::forward<Args>(args)...) {}

private:
    ModuleLockHolder m_moduleLock;
};

// Creates a T (a ComObject with a default constructor, not final) for a class factory: plain with no outer
// object, aggregated with one (then only IID_IUnknown may be asked for). Never throws.
template <class T> HRESULT CreateComInstance(IUnknown* outer, const IID& iid, void** object) noexcept {
    if (!object) {
        return E_POINTER;
    }
    *object = nullptr;
    if (outer && iid != IID_IUnknown) {
        return CLASS_E_NOAGGREGATION;
    }
    return GuardedCall([&]() -> HRESULT {
        if (outer) {
            auto* aggregated = new AggregatedObject<ModuleObject<T>>(outer);
            IUnknown* inner = aggregated->Inner();
            inner->AddRef();
            *object = inner;
            return S_OK;
        }
        auto* plain = new ModuleObject<T>();
        plain->AddRef();
        HRESULT hr = plain->QueryInterface(iid, object);
        plain->Release();
        return hr;
    });
}

// How a class table creates one class's objects (CreateComInstance<T> fits).
using InstanceCreator = HRESULT (*)(IUnknown* outer, const IID& iid, void** object);

// The standard class factory over an instance creator; LockServer counts on the module's lock.
class ClassFactory final : public ComObject<IClassFactory> {
public:
    explicit ClassFactory(InstanceCreator creator) : m_creator(creator) {}

    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override;
    HRESULT LockServer(BOOL lock) override;

private:
    InstanceCreator m_creator;
};

} // namespace ondrix::platform
