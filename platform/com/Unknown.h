// IUnknown and the helpers every interface and object of the component runtime builds on.
#pragma once

#include "platform/Errors.h"
#include "platform/com/Guid.h"

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

inline constexpr IID IID_IUnknown = ondrix::platform::GuidLiteral("00000000-0000-0000-C000-000000000046");

// Marks a function that calls an interface of an object another module made: the object may be written in
// C (a table of functions, no C++ type information), which the sanitizers' type check of member calls
// would take for a broken object.
#define KONFA_CALLS_FOREIGN_OBJECTS __attribute__((no_sanitize("vptr")))

// Every interface derives from IUnknown, declares `static constexpr IID Iid` and, when it extends an
// interface other than IUnknown, `using BaseInterface = ThatInterface;` so QueryInterface finds the base.
// Objects are never deleted through an interface pointer: the last Release() destroys the object, so the
// destructor is protected and not virtual, which keeps the vtable to the three methods and the interface's
// own ones in declaration order.
struct IUnknown {
    static constexpr IID Iid = IID_IUnknown;

    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

namespace ondrix::platform {

template <class T> constexpr const IID& IidOf() {
    return T::Iid;
}

// Owns one reference to a COM object.
template <class T> class ComPtr {
public:
    using InterfaceType = T;

    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Takes a new reference (AddRef); use Attach() to adopt one already owned.
    ComPtr(T* p) noexcept : m_p(p) { AddRefIfAny(); }
    ComPtr(const ComPtr& other) noexcept : m_p(other.m_p) { AddRefIfAny(); }
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    template <class U>
    requires std::convertible_to<U*, T*> ComPtr(const ComPtr<U>& other)
    noexcept : m_p(other.Get()) { AddRefIfAny(); }
    template <class U>
    requires std::convertible_to<U*, T*> ComPtr(ComPtr<U>&& other)
    noexcept : m_p(other.Detach()) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept {
        Reset();
        return *this;
    }

    T* Get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    T& operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    void Reset() noexcept {
        if (T* p = std::exchange(m_p, nullptr)) {
            p->Release();
        }
    }
    // Adopts a reference the caller owns (no AddRef).
    void Attach(T* p) noexcept {
        Reset();
        m_p = p;
    }
    // Hands the reference to the caller (no Release).
    [[nodiscard]] T* Detach() noexcept { return std::exchange(m_p, nullptr); }

    // For out parameters: drops the current reference and returns where the callee stores the new one.
    T** ReleaseAndGetAddressOf() noexcept {
        Reset();
        return &m_p;
    }
    T** operator&() noexcept { return ReleaseAndGetAddressOf(); }

    // Gives the caller a new reference in an out parameter.
    HRESULT CopyTo(T** out) const noexcept {
        if (!out) {
            return E_POINTER;
        }
        *out = m_p;
        if (m_p) {
            m_p->AddRef();
        }
        return S_OK;
    }

    // QueryInterface for interface U into `out` (null on failure).
    template <class U> HRESULT As(ComPtr<U>& out) const noexcept {
        out.Reset();
        if (!m_p) {
            return E_POINTER;
        }
        void* raw = nullptr;
        HRESULT hr = m_p->QueryInterface(IidOf<U>(), &raw);
        if (SUCCEEDED(hr)) {
            out.Attach(static_cast<U*>(raw));
        }
        return hr;
    }
    template <class U> ComPtr<U> As() const noexcept {
        ComPtr<U> out;
        As(out);
        return out;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.m_p == b.m_p; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.m_p == nullptr; }

private:
    void AddRefIfAny() noexcept {
        if (m_p) {
            m_p->AddRef();
        }
    }

    T* m_p = nullptr;
};

namespace detail {

template <class I>
concept HasBaseInterface = requires {
    typename I::BaseInterface;
};

// The pointer for `iid` when it names I or one of the interfaces I extends, else null.
template <class I> void* MatchInterface(I* self, const IID& iid) {
    if (iid == I::Iid) {
        return self;
    }
    if constexpr (HasBaseInterface<I>) {
        return MatchInterface<typename I::BaseInterface>(self, iid);
    }
    return nullptr;
}

template <class First, class... Rest> struct FirstOf { using type = First; };

} // namespace detail

// Reference counting and QueryInterface for an object implementing the listed interfaces:
//   class Thing final : public ComObject<IStream, ISupportErrorInfo> { ... };
//   ComPtr<IStream> s = new Thing(...);   // the count starts at zero; the first ComPtr owns it
// Extra interfaces can be answered by overriding QueryInterface and falling back to this one.
template <class... Interfaces> class ComObject : public Interfaces... {
    static_assert(sizeof...(Interfaces) > 0, "a COM object implements at least one interface");
    static_assert((std::is_base_of_v<IUnknown, Interfaces> && ...), "interfaces derive from IUnknown");

public:
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object) {
            return E_POINTER;
        }
        *object = nullptr;
        void* found = nullptr;
        if (iid == IID_IUnknown) {
            found = Identity();
        } else {
            // The pointer converted to exactly the interface asked for, so a caller casting the void*
            // back to that interface gets the right subobject.
            ((found =
                  found ? found : detail::MatchInterface<Interfaces>(static_cast<Interfaces*>(this), iid)),
             ...);
        }
        if (!found) {
            return E_NOINTERFACE;
        }
        AddRef();
        *object = found;
        return S_OK;
    }
    uint32_t AddRef() override { return m_references.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override {
        uint32_t left = m_references.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    // The canonical IUnknown: the one QueryInterface(IID_IUnknown) returns, the object's identity.
    IUnknown* Identity() { return static_cast<typename detail::FirstOf<Interfaces...>::type*>(this); }

private:
    std::atomic<uint32_t> m_references{0};
};

} // namespace ondrix::platform
