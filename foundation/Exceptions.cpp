// The exceptions thrown inside every deliverable.
#include "foundation/Exceptions.h"

#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/Url.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Unknown.h"

#include <system_error>

namespace ondrix::base {

using platform::ComPtr;

// Carries failures as a numeric code with optional detail and subject, and turns them into text
// only when a catcher supplies a template id. The message methods read their parts through virtual
// getters, so an override changes the messages too, and they strip URL passwords from the finished
// text. Free functions fetch the system's text for a code and move a COM object's error
// description into an exception. The semaphore wraps one shared event and turns std::system_error
// from creating, setting and waiting into its own error types.
Win32Exception::Win32Exception(uint32_t code) : m_code(code) {}

Win32Exception::Win32Exception(uint32_t code, std::u16string detail)
    : m_code(code), m_detail(std::move(detail)) {}

std::u16string Win32Exception::GetDetail() const {
    return m_detail;
}

uint32_t Win32Exception::GetErrorCode() const {
    return m_code;
}

// The whole 32-bit value is compared: 0x800703E3 is Win32 error 995 wrapped as an HRESULT, so a
// plain 995 answers false.
bool Win32Exception::IsCancellation() const {
    uint32_t code = GetErrorCode();
    return code == 0x800703E3u || code == static_cast<uint32_t>(E_ABORT);
}

std::u16string Win32Exception::GetSystemMessage() const {
    return GetSystemErrorMessage(GetErrorCode());
}

std::u16string Win32Exception::GetFullMessage(uint32_t templateId) const {
    // A message is shown or printed: a URL in it loses its password.
    return StripUrlPassword(
        MessageFormatter(templateId).ArgCode(GetErrorCode()).Arg(GetSystemMessage()).Arg(GetDetail()).Str());
}

// An empty detail gives way to the system text in %2. In a full message %2 is the system text and
// the detail is %3, so templates of the two kinds are not interchangeable.
std::u16string Win32Exception::GetShortMessage(uint32_t templateId) const {
    std::u16string detail = GetDetail();
    // A message is shown or printed: a URL in it loses its password.
    return StripUrlPassword(MessageFormatter(templateId)
                                .ArgCode(GetErrorCode())
                                .Arg(detail.empty() ? GetSystemMessage() : detail)
                                .Str());
}

OutOfMemoryException::OutOfMemoryException() : Win32Exception(static_cast<uint32_t>(E_OUTOFMEMORY)) {}

OutOfMemoryException::OutOfMemoryException(std::u16string detail)
    : Win32Exception(static_cast<uint32_t>(E_OUTOFMEMORY), std::move(detail)) {}

FileException::FileException(uint32_t code, std::u16string subject, std::u16string detail)
    : Win32Exception(code, std::move(detail)), m_subject(std::move(subject)) {}

// The subject comes last, so %1 to %3 mean the same as in the base class and a template written
// for it still fits.
std::u16string FileException::GetFullMessage(uint32_t templateId) const {
    // A message is shown or printed: a URL in it loses its password.
    return StripUrlPassword(MessageFormatter(templateId)
                                .ArgCode(GetErrorCode())
                                .Arg(GetSystemMessage())
                                .Arg(GetDetail())
                                .Arg(GetSubject())
                                .Str());
}

std::u16string FileException::GetShortMessage(uint32_t templateId) const {
    std::u16string detail = GetDetail();
    // A message is shown or printed: a URL in it loses its password.
    return StripUrlPassword(MessageFormatter(templateId)
                                .ArgCode(GetErrorCode())
                                .Arg(detail.empty() ? GetSystemMessage() : detail)
                                .Arg(GetSubject())
                                .Str());
}

std::u16string FileException::GetSubject() const {
    return m_subject;
}

// The subject is already a finished sentence and the detail stays empty, so a short message shows
// the system text as %2 and that sentence as %3.
FileWriteException::FileWriteException(uint32_t code, const std::u16string& fileName)
    : FileException(code, MessageFormatter(stringid::kFileWriteFailed).Arg(fileName).Str(),
                    std::u16string()) {}

std::u16string ToOneLine(std::u16string_view text) {
    // Each line break becomes a space unless it would start the text or follow a space.
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        // For "a\r\nb" the '\r' adds a space, and the '\n' then finds that space and adds nothing,
        // giving "a b".
        if (c == u'\r' || c == u'\n') {
            if (!out.empty() && out.back() != u' ') {
                out.push_back(u' ');
            }
        } else {
            out.push_back(c);
        }
    }
    // A closing line break has become a space by now: "Done.\r\n" ends as "Done.".
    if (!out.empty() && out.back() == u' ') {
        out.pop_back();
    }
    return out;
}

std::u16string GetSystemErrorMessage(uint32_t code) {
    auto text = platform::SystemErrorText(code);
    if (!text || text->empty()) {
        return MessageFormatter(u"Error: %1").ArgCode(code).Str();
    }
    return ToOneLine(*text);
}

// Asks the object before touching the thread's error slot. GetErrorInfo empties that slot, so an
// object without support leaves it alone, and a description left there by another object is not
// taken for its own. Call it on the thread of the failed call, before other COM calls can replace
// the error.
std::optional<std::u16string> TakeComErrorDescription(IUnknown* object, const GUID& interfaceId) {
    if (object == nullptr) {
        return std::nullopt;
    }
    ComPtr<ISupportErrorInfo> support;
    if (object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)) != S_OK ||
        !support) {
        return std::nullopt;
    }
    // S_FALSE means no but is a success code, so only S_OK counts; the same holds for GetErrorInfo
    // below.
    if (support->InterfaceSupportsErrorInfo(interfaceId) != S_OK) {
        return std::nullopt;
    }
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info) {
        return std::nullopt;
    }
    platform::Bstr description;
    if (FAILED(info->GetDescription(&description))) {
        return std::nullopt;
    }
    return description.ToString();
}

// Success codes, S_FALSE included, return at once. A failure without a description also returns,
// so the caller must still handle hr after the call. An empty description does throw, and a short
// message then falls back to the system text.
void ThrowComError(HRESULT hr, IUnknown* object, const GUID& interfaceId) {
    if (hr >= 0) {
        return;
    }
    // The description is freed and both interfaces released before the exception leaves.
    if (std::optional<std::u16string> text = TakeComErrorDescription(object, interfaceId)) {
        throw Win32Exception(static_cast<uint32_t>(hr), std::move(*text));
    }
}

// The event's own failures (a lock that cannot be taken) surface as the semaphore's error types.
CEventSemaphore::CEventSemaphore(bool manualReset) try : m_event(manualReset) {
} catch (const std::system_error&) {
    // The handler of a constructor cannot end normally, because the member was never built; it has
    // to leave with an exception.
    throw SemCreateError();
}

void CEventSemaphore::Set() {
    try {
        m_event.Set();
    } catch (const std::system_error&) {
        throw SemSetError();
    }
}

void CEventSemaphore::Reset() {
    m_event.Reset();
}

void CEventSemaphore::Wait() {
    try {
        m_event.Wait();
    } catch (const std::system_error&) {
        throw SemWaitError();
    }
}

// A zero wait polls without blocking. The outcome is true or an exception, never false, and
// SemTimeout does not derive from SemError, so a handler for SemError lets the unsignalled case
// pass.
bool CEventSemaphore::IsSignalled() {
    bool signalled = false;
    try {
        signalled = m_event.WaitFor(std::chrono::milliseconds(0));
    } catch (const std::system_error&) {
        throw SemWaitError();
    }
    if (!signalled) {
        throw SemTimeout();
    }
    return true;
}

// Makes the same zero wait, so a true answer also consumes the signal of an automatic-reset event.
bool CEventSemaphore::TestSignalled() noexcept {
    try {
        return m_event.WaitFor(std::chrono::milliseconds(0));
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace ondrix::base
