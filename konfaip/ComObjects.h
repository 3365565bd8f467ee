// How the in-process library makes the objects it hands out, with the module lock each one holds.
#pragma once

#include "platform/com/ClassFactory.h"

#include <new>
#include <utility>

namespace ondrix::konfa::inprocess {

// A new object of class T (holding a module lock while it lives) queried for interface I into *out;
// E_OUTOFMEMORY, out null, when it cannot be made. `fill` gets the new object before it is handed out.
template <class T, class I, class Fill> HRESULT MakeObject(I** out, Fill&& fill) noexcept {
    *out = nullptr;
    T* object = nullptr;
    try {
        object = new platform::ModuleObject<T>();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    object->AddRef();
    HRESULT hr = S_OK;
    try {
        fill(*object);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    if (SUCCEEDED(hr)) {
        hr = object->QueryInterface(I::Iid, reinterpret_cast<void**>(out));
    }
    object->Release();
    return hr;
}

template <class T, class I> HRESULT MakeObject(I** out) noexcept {
    return MakeObject<T>(out, [](T&) {});
}

} // namespace ondrix::konfa::inprocess
