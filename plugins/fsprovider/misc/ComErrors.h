// The one exception type inside the plug-in, its translation into HRESULT plus COM error information at.
#pragma once

// The one exception type inside the plug-in, its translation into HRESULT plus COM error information
// at every COM method, and the module's message functions.

#include "platform/com/ErrorInfo.h"
#include "platform/com/Unknown.h"
#include "plugins/fsprovider/misc/StringTable.h"

#include <cstdint>
#include <initializer_list>
#include <new>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::fsprovider {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// Compilers whose library has no source_location yet (the fuzzing build's clang): no position.
struct SourceLocation {
    static constexpr SourceLocation current() noexcept { return {}; }
    constexpr const char* file_name() const noexcept { return nullptr; }
    constexpr uint_least32_t line() const noexcept { return 0; }
};
#endif

// The name of a source file as error texts show it: its path inside the plug-in's sources
// ("misc/Helpers.cpp"), never the folder the build ran in. Null stays null.
const char* SourceUnitName(const char* file) noexcept;

class ComException {
public:
    // `file` is the source file that raised the exception (null for none), `line` its line.
    ComException(HRESULT result, std::u16string message, const char* file, int line);
    // Names the throwing statement itself.
    ComException(HRESULT result, std::u16string message, SourceLocation where = SourceLocation::current());
    ComException(const ComException&) = default;
    ComException& operator=(const ComException&) = default;
    virtual ~ComException() = default;

    HRESULT GetHResult() const { return m_result; }
    const std::u16string& Message() const { return m_message; }
    // The message, then " [file@line]" when a file is known.
    std::u16string Description() const;
    // Publishes the exception as the thread's error object for `clsid` and `iid` and returns the HRESULT
    // the COM method returns (DISP_E_EXCEPTION for a result of S_OK). An empty description sets nothing.
    HRESULT SetErrorInfo(const CLSID& clsid, const IID& iid) const;

private:
    HRESULT m_result;
    std::u16string m_message;
    const char* m_file;
    int m_line;
};

// The module's message `id` in the user's language, formatted with `inserts` as %1, %2, ...; empty when
// the id does not exist or the template needs an insert that is missing.
std::u16string FormatResourceMessage(uint32_t id, const std::vector<std::u16string_view>& inserts);
inline std::u16string LoadMessage(uint32_t id, std::initializer_list<std::u16string_view> inserts = {}) {
    return FormatResourceMessage(id, std::vector<std::u16string_view>(inserts));
}

// Message `id` with `inserts`, a blank and the system's text for `code` (without its closing line break).
std::u16string FormatErrorMessage(uint32_t id, HRESULT code,
                                  std::initializer_list<std::u16string_view> inserts = {});

// The formatter of the system message table as the module uses it: %1 to %99 take inserts (an optional
// !printf-format! after the number is read and ignored), %% a percent sign, %n a line break, %0 ends
// the text. Returns false when an insert is missing or a % escape is malformed.
bool FormatMessageTemplate(std::u16string_view text, const std::vector<std::u16string_view>& inserts,
                           std::u16string& result);

// The system's text for an HRESULT or Win32 code without its trailing line break; empty when unknown.
std::u16string SystemText(HRESULT code);

// Creates an error object naming `iid`, with the ProgID registered for `clsid` as its source (empty when
// none is registered) and `description`, makes it the thread's error object and returns `result`
// (DISP_E_EXCEPTION when `result` is S_OK).
HRESULT AtlSetErrorInfo(const CLSID& clsid, std::u16string_view description, const IID& iid, HRESULT result);

// The ProgID registered for a class (HKEY_CLASSES_ROOT\CLSID\{...}\ProgID), or empty.
std::u16string ProgIdFromClassId(const CLSID& clsid);

// Returns when `result` succeeded; otherwise throws a ComException with FormatErrorMessage(id, result,
// insert), where the insert carries `source`'s error description when it offers one for `iid`, and the
// caller's position.
void ThrowIfFailed(HRESULT result, uint32_t id, IUnknown* source, const IID& iid,
                   SourceLocation caller = SourceLocation::current());

// Runs a COM method's body so that no C++ exception leaves it: a ComException becomes its HRESULT and
// error object, running out of memory E_OUTOFMEMORY, anything else E_UNEXPECTED.
template <class Body> HRESULT GuardComMethod(const CLSID& clsid, const IID& iid, Body&& body) noexcept {
    try {
        return body();
    } catch (const ComException& e) {
        try {
            return ComException(e).SetErrorInfo(clsid, iid);
        } catch (...) {
            return e.GetHResult() == S_OK ? DISP_E_EXCEPTION : e.GetHResult();
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// Sets error information without throwing and returns `result`; no exception leaves it.
HRESULT ReportError(const CLSID& clsid, const IID& iid, HRESULT result,
                    const std::u16string& description) noexcept;
// E_POINTER with the null-argument message.
HRESULT ReportNullPointer(const CLSID& clsid, const IID& iid) noexcept;

} // namespace ondrix::fsprovider
