// How automation failures travel: an HRESULT with its text, and the D-Bus error name it becomes.
#pragma once

#include "platform/Errors.h"

#include <stdexcept>
#include <string>

// A member that fails throws AutomationError; the dispatcher answers the call with the D-Bus error
// com.ondrix.konfa.Error.<name> whose message starts with the code in hexadecimal, so a client reads the
// same HRESULT a COM client would have seen.

namespace ondrix::konfa::automation {

inline constexpr const char* kErrorPrefix = "com.ondrix.konfa.Error.";

class AutomationError : public std::runtime_error {
public:
    AutomationError(HRESULT code, const std::string& text) : std::runtime_error(text), m_code(code) {}
    HRESULT code() const { return m_code; }

private:
    HRESULT m_code;
};

// The symbolic name of the code (E_INVALIDARG, ...), or "HRESULT_XXXXXXXX" for one without a name.
std::string HresultName(HRESULT code);
// com.ondrix.konfa.Error.<name>.
std::string ErrorNameFor(HRESULT code);
// "0x80070057: <text>"; the code alone when there is no text.
std::string ErrorMessageFor(HRESULT code, const std::string& text);
// The code back from an error name and message as a client receives them; E_FAIL when neither says.
HRESULT HresultFromError(const std::string& name, const std::string& message);

} // namespace ondrix::konfa::automation
