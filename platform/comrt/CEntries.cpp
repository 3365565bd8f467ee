// The string and error-information functions under C names, for clients written in C or Python.
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"

// The string and error-information functions under C names: clients of the in-process library that are
// not written in C++ (a C program, Python's ctypes) find them with dlsym.

extern "C" __attribute__((visibility("default"))) BSTR KonfaSysAllocStringLen(const char16_t* text,
                                                                              uint32_t length) {
    return SysAllocStringLen(text, length);
}

extern "C" __attribute__((visibility("default"))) uint32_t KonfaSysStringLen(BSTR text) {
    return SysStringLen(text);
}

extern "C" __attribute__((visibility("default"))) void KonfaSysFreeString(BSTR text) {
    SysFreeString(text);
}

extern "C" __attribute__((visibility("default"))) HRESULT KonfaGetErrorInfo(uint32_t reserved,
                                                                            IErrorInfo** errorInfo) {
    return GetErrorInfo(reserved, errorInfo);
}
