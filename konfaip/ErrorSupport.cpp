// Error information, out-value checks and the object bases every class of the in-process library uses.
#include "konfaip/ErrorSupport.h"

#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"

namespace ondrix::konfa::inprocess {

// Gives the library's methods their error reporting and their string conversions. The RecordError
// overloads and RecordNullPointer end in the first one, which attaches a COM error object to the
// calling thread and returns the code unchanged, so a method can record and return in one
// statement. If the error object cannot be made, the code is still returned.
HRESULT RecordError(const IID& iid, HRESULT code, const std::u16string& description) {
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create)) && create) {
        create->SetGUID(iid);
        create->SetSource(u"");
        create->SetDescription(description.c_str());
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))) && info) {
            SetErrorInfo(0, info);
            // SetErrorInfo takes its own reference, so the one from the query is given back here.
            info->Release();
        }
        create->Release();
    }
    return code;
}

HRESULT RecordError(const IID& iid, HRESULT code) {
    return RecordError(iid, code, base::GetSystemErrorMessage(static_cast<uint32_t>(code)));
}

HRESULT RecordNullPointer(const IID& iid) {
    return RecordError(iid, E_POINTER, base::MessageFormatter(stringid::kArchiveNullPointer).Str());
}

HRESULT CopyToBstr(const std::u16string& text, BSTR* out) {
    *out = nullptr;
    // The limit is 2147483647 characters. At two bytes each that makes 4294967294 bytes, which
    // still fits the 32-bit byte count of a BSTR.
    if (text.size() > UINT32_MAX / 2) {
        return E_OUTOFMEMORY;
    }
    BSTR copy = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
    if (!copy) {
        return E_OUTOFMEMORY;
    }
    *out = copy;
    return S_OK;
}

std::u16string FromBstr(BSTR text) {
    // The stored length is used instead of a search for the terminator, so text with embedded null
    // characters is kept whole.
    return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

} // namespace ondrix::konfa::inprocess
