// A new object of class T holding the module's lock while it lives, with one reference owned by the result.
#pragma once

// Creation of the module's own COM objects, and the text out parameters of their methods.

#include "platform/com/Bstr.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/Unknown.h"

#include <string>
#include <utility>

namespace ondrix::fsprovider {

// A new object of class T holding the module's lock while it lives, with one reference owned by the
// result. Throws std::bad_alloc.
template <class T, class... Args> platform::ComPtr<T> MakeComObject(Args&&... args) {
    return platform::ComPtr<T>(new platform::ModuleObject<T>(std::forward<Args>(args)...));
}

// Queries `object` for interface I into `out` (which must not be null).
template <class I, class T> HRESULT QueryOut(const platform::ComPtr<T>& object, I** out) {
    return object->QueryInterface(I::Iid, reinterpret_cast<void**>(out));
}

// Copies `text` into a new BSTR at *out (which must not be null); an empty text gives an empty string,
// not a null one. E_OUTOFMEMORY, with *out null, when it cannot be allocated.
inline HRESULT CopyOutText(const std::u16string& text, BSTR* out) {
    *out = nullptr;
    if (text.size() > UINT32_MAX / 2) {
        return E_OUTOFMEMORY;
    }
    *out = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

} // namespace ondrix::fsprovider
