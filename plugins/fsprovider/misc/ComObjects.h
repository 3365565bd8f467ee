#pragma once

// Creation of the module's own COM objects.

#include "platform/com/ClassFactory.h"
#include "platform/com/Unknown.h"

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

} // namespace ondrix::fsprovider
