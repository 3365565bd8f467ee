// How automation failures travel: an HRESULT with its text, and the D-Bus error name it becomes.
#include "automation/AutomationErrors.h"

#include "foundation/Url.h"
#include "platform/Utf.h"

#include <cstdio>
#include <cstdlib>

namespace ondrix::konfa::automation {

namespace {

// Turns an HRESULT into the D-Bus error name and message a client receives, and turns such a pair
// back into the code. Both directions share one table of codes and names, so a row added there
// serves both. Going out, the name carries the symbol and the message carries the number. Coming
// back, the message is tried first because it holds the exact code, then the name, and E_FAIL is
// the last resort.
struct NamedCode {
    HRESULT code;
    const char* name;
};

// The codes the automation objects answer with.
constexpr NamedCode kNamedCodes[] = {
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {E_POINTER, "E_POINTER"},
    {E_ABORT, "E_ABORT"},
    {E_FAIL, "E_FAIL"},
    {E_UNEXPECTED, "E_UNEXPECTED"},
    {E_ACCESSDENIED, "E_ACCESSDENIED"},
    {E_HANDLE, "E_HANDLE"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
    {MakeHResult(0x800704C7u), "Cancelled"},
};

} // namespace

std::string HresultName(HRESULT code) {
    for (const auto& named : kNamedCodes)
        if (named.code == code)
            return named.name;
    // A code outside the table still gets a distinct name: 0x80070002 gives HRESULT_80070002.
    // HresultFromError cannot look such a name up, so it recovers the code from the message alone.
    char buffer[32];
    snprintf(buffer, sizeof buffer, "HRESULT_%08X", static_cast<unsigned>(code));
    return buffer;
}

std::string ErrorNameFor(HRESULT code) {
    return kErrorPrefix + HresultName(code);
}

std::string ErrorMessageFor(HRESULT code, const std::string& text) {
    char buffer[16];
    snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(code));
    // Clients log these texts: a location in them keeps its user but not its password.
    return text.empty() ? std::string(buffer)
                        : std::string(buffer) + ": " +
                              platform::Utf16ToUtf8(base::StripUrlPassword(platform::Utf8ToUtf16(text)));
}

HRESULT HresultFromError(const std::string& name, const std::string& message) {
    // Ten characters are "0x" and eight digits, the least that can hold a code.
    if (message.size() >= 10 && message.compare(0, 2, "0x") == 0) {
        const std::string digits = message.substr(2, 8);
        char* end = nullptr;
        unsigned long value = std::strtoul(digits.c_str(), &end, 16);
        // All eight characters must be digits: "0x8007zzzz" stops early and falls through to the
        // name.
        if (end != nullptr && *end == '\0')
            return MakeHResult(static_cast<uint32_t>(value));
    }
    std::string prefix = kErrorPrefix;
    if (name.compare(0, prefix.size(), prefix) == 0) {
        std::string symbol = name.substr(prefix.size());
        for (const auto& named : kNamedCodes)
            if (symbol == named.name)
                return named.code;
    }
    return E_FAIL;
}

} // namespace ondrix::konfa::automation
