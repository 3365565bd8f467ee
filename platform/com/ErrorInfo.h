// Rich error information travelling beside an HRESULT, one slot per thread.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"

// Rich error information travelling beside an HRESULT, one slot per thread.

inline constexpr IID IID_IErrorInfo = ondrix::platform::GuidLiteral("1CF2B120-547D-101B-8E65-08002B2BD119");
inline constexpr IID IID_ICreateErrorInfo =
    ondrix::platform::GuidLiteral("22F03340-547D-101B-8E65-08002B2BD119");
inline constexpr IID IID_ISupportErrorInfo =
    ondrix::platform::GuidLiteral("DF0B3D60-548F-101B-8E65-08002B2BD119");

struct IErrorInfo : IUnknown {
    static constexpr IID Iid = IID_IErrorInfo;
    // The interface that raised the error.
    virtual HRESULT GetGUID(GUID* guid) = 0;
    // The out strings are new BSTRs the caller frees; null when the field was never set.
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT GetHelpContext(uint32_t* helpContext) = 0;

protected:
    ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown {
    static constexpr IID Iid = IID_ICreateErrorInfo;
    virtual HRESULT SetGUID(const GUID& guid) = 0;
    virtual HRESULT SetSource(const char16_t* source) = 0;
    virtual HRESULT SetDescription(const char16_t* description) = 0;
    virtual HRESULT SetHelpFile(const char16_t* helpFile) = 0;
    virtual HRESULT SetHelpContext(uint32_t helpContext) = 0;

protected:
    ~ICreateErrorInfo() = default;
};

struct ISupportErrorInfo : IUnknown {
    static constexpr IID Iid = IID_ISupportErrorInfo;
    // S_OK when errors raised through interface `iid` come with error info, else S_FALSE.
    virtual HRESULT InterfaceSupportsErrorInfo(const IID& iid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

// A new, empty error object; it also answers IErrorInfo.
HRESULT CreateErrorInfo(ICreateErrorInfo** errorInfo) noexcept;
// Stores `errorInfo` (may be null to clear) in the calling thread's slot, replacing what was there.
// `reserved` must be 0.
HRESULT SetErrorInfo(uint32_t reserved, IErrorInfo* errorInfo) noexcept;
// Takes the calling thread's error object out of its slot: S_OK with it, or S_FALSE and null when the
// slot is empty. The slot is empty afterwards either way.
HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo** errorInfo) noexcept;
