// The error object CreateErrorInfo hands out.
#include "platform/com/ErrorInfo.h"

#include <new>

using ondrix::platform::Bstr;
using ondrix::platform::ComObject;
using ondrix::platform::ComPtr;

namespace {

// The error object CreateErrorInfo hands out: written through ICreateErrorInfo, read through IErrorInfo.
class ErrorObject final : public ComObject<ICreateErrorInfo, IErrorInfo> {
public:
    HRESULT SetGUID(const GUID& guid) override {
        m_guid = guid;
        return S_OK;
    }
    HRESULT SetSource(const char16_t* source) override { return Store(m_source, source); }
    HRESULT SetDescription(const char16_t* description) override { return Store(m_description, description); }
    HRESULT SetHelpFile(const char16_t* helpFile) override { return Store(m_helpFile, helpFile); }
    HRESULT SetHelpContext(uint32_t helpContext) override {
        m_helpContext = helpContext;
        return S_OK;
    }

    // The getters answer E_INVALIDARG for a null out pointer, unlike CreateErrorInfo and
    // GetErrorInfo, which answer E_POINTER.
    HRESULT GetGUID(GUID* guid) override {
        if (!guid) {
            return E_INVALIDARG;
        }
        *guid = m_guid;
        return S_OK;
    }
    HRESULT GetSource(BSTR* source) override { return Copy(m_source, source); }
    HRESULT GetDescription(BSTR* description) override { return Copy(m_description, description); }
    HRESULT GetHelpFile(BSTR* helpFile) override { return Copy(m_helpFile, helpFile); }
    HRESULT GetHelpContext(uint32_t* helpContext) override {
        if (!helpContext) {
            return E_INVALIDARG;
        }
        *helpContext = m_helpContext;
        return S_OK;
    }

private:
    // The copy is made before the field changes, so running out of memory keeps the previous text.
    // SysAllocString returns null both for null text and on failure; only the second is an error,
    // and null text stores a null string.
    static HRESULT Store(Bstr& field, const char16_t* text) {
        BSTR copy = SysAllocString(text);
        if (text && !copy) {
            return E_OUTOFMEMORY;
        }
        field.Attach(copy);
        return S_OK;
    }
    // A null field gives S_OK with a null result, so callers must accept null on success.
    // Otherwise the caller receives its own BSTR and frees it with SysFreeString.
    static HRESULT Copy(const Bstr& field, BSTR* out) {
        if (!out) {
            return E_INVALIDARG;
        }
        *out = nullptr;
        if (field.IsNull()) {
            return S_OK;
        }
        *out = SysAllocStringLen(field.Get(), field.Length());
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    GUID m_guid = GUID_NULL;
    Bstr m_source;
    Bstr m_description;
    Bstr m_helpFile;
    uint32_t m_helpContext = 0;
};

// One slot per thread; released when the thread ends.
thread_local ComPtr<IErrorInfo> t_errorInfo;

} // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** errorInfo) noexcept {
    if (!errorInfo) {
        return E_POINTER;
    }
    *errorInfo = nullptr;
    // The function is noexcept, so a throwing new would end the process; the nothrow form lets
    // exhaustion be reported as E_OUTOFMEMORY.
    auto* object = new (std::nothrow) ErrorObject;
    if (!object) {
        return E_OUTOFMEMORY;
    }
    // Objects start with a count of zero, so this reference is the one the caller receives and
    // must release.
    object->AddRef();
    *errorInfo = object;
    return S_OK;
}

HRESULT SetErrorInfo(uint32_t reserved, IErrorInfo* errorInfo) noexcept {
    if (reserved != 0) {
        return E_INVALIDARG;
    }
    // The assignment takes a new reference, leaving the caller's own untouched, and then releases
    // the object held before. Passing null empties this thread's slot.
    t_errorInfo = errorInfo;
    return S_OK;
}

HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo** errorInfo) noexcept {
    if (!errorInfo) {
        return E_POINTER;
    }
    *errorInfo = nullptr;
    if (reserved != 0) {
        return E_INVALIDARG;
    }
    *errorInfo = t_errorInfo.Detach();
    // Detach moved the slot's reference to the caller and emptied the slot, so each stored error
    // is delivered once: a second call on the same thread gives S_FALSE and null until
    // SetErrorInfo stores another.
    return *errorInfo ? S_OK : S_FALSE;
}
