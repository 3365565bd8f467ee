// Error information, out-value checks and the object bases every class of the in-process library uses.
#pragma once

#include "foundation/Exceptions.h"
#include "interfaces/Konfa70IP.h"
#include "konfaip/LibraryState.h"

#include <exception>
#include <new>
#include <string>

// Error information, out-value checks and the object bases every class of the in-process library uses.
// A failing method records error information for its class and the interface it was called through:
// the system's text for the code, or for a missing out pointer message 767.

namespace ondrix::konfa::inprocess {

// Records error information (class id as the source is left empty: the classes register no ProgID) and
// returns the code.
HRESULT RecordError(const IID& iid, HRESULT code, const std::u16string& description);
// The same with the system's text for the code.
HRESULT RecordError(const IID& iid, HRESULT code);
// E_POINTER with message 767.
HRESULT RecordNullPointer(const IID& iid);

// A new BSTR of the text in *out; E_OUTOFMEMORY when it cannot be made.
HRESULT CopyToBstr(const std::u16string& text, BSTR* out);
// The text of a BSTR argument (null is the empty text).
std::u16string FromBstr(BSTR text);

constexpr VARIANT_BOOL kTrue = -1;
constexpr VARIANT_BOOL kFalse = 0;
inline VARIANT_BOOL ToVariantBool(bool value) {
    return value ? kTrue : kFalse;
}

// InterfaceSupportsErrorInfo for the interfaces a class reports errors through.
template <class... Interfaces> class SupportsErrorInfoFor : public ISupportErrorInfo {
public:
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override {
        return ((iid == Interfaces::Iid) || ...) ? S_OK : S_FALSE;
    }
};

// Runs a method's body under the library lock; no exception leaves it (a foundation exception becomes
// its code, with its text as the description when it has one).
template <class Body> HRESULT RunMethod(const IID& iid, Body&& body) noexcept {
    try {
        LibraryGuard guard;
        return body();
    } catch (const std::bad_alloc&) {
        return RecordError(iid, E_OUTOFMEMORY);
    } catch (const base::Win32Exception& error) {
        // Foundation exceptions carry Win32 codes or HRESULTs; a Win32 code is a failure all the same.
        HRESULT code = HRESULT_FROM_WIN32(error.GetErrorCode());
        if (code >= 0) {
            return code;
        }
        return RecordError(iid, code, error.GetSystemMessage());
    } catch (...) {
        return RecordError(iid, E_UNEXPECTED);
    }
}

} // namespace ondrix::konfa::inprocess
