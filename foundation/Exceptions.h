// The exceptions thrown inside every deliverable.
#pragma once

#include "platform/Errors.h"
#include "platform/Event.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct IUnknown;
struct GUID;

namespace ondrix::base {

// The exceptions thrown inside every deliverable: a 32-bit code (an HRESULT or a plain Win32 error) and
// an optional detail text. They carry no finished text: a catcher asks for a message by the string id
// of a template, which is filled with the code, the system text for it, the detail and the subject.
class Win32Exception {
public:
    explicit Win32Exception(uint32_t code);
    Win32Exception(uint32_t code, std::u16string detail);
    virtual ~Win32Exception() = default;

    virtual std::u16string GetDetail() const;
    virtual uint32_t GetErrorCode() const;
    // True for the codes of a user's cancellation: 0x800703E3 and E_ABORT.
    virtual bool IsCancellation() const;
    virtual std::u16string GetSystemMessage() const;
    // %1 code, %2 system text, %3 detail.
    virtual std::u16string GetFullMessage(uint32_t templateId) const;
    // %1 code, %2 detail (or the system text when there is none).
    virtual std::u16string GetShortMessage(uint32_t templateId) const;

private:
    uint32_t m_code;
    std::u16string m_detail;
};

class OutOfMemoryException : public Win32Exception {
public:
    OutOfMemoryException();
    explicit OutOfMemoryException(std::u16string detail);
};

class FileException : public Win32Exception {
public:
    FileException(uint32_t code, std::u16string subject, std::u16string detail);

    // %1 code, %2 system text, %3 detail, %4 subject.
    std::u16string GetFullMessage(uint32_t templateId) const override;
    // %1 code, %2 detail (or the system text), %3 subject.
    std::u16string GetShortMessage(uint32_t templateId) const override;
    virtual std::u16string GetSubject() const;

private:
    std::u16string m_subject;
};

// A failure to write a file: the subject is the sentence of template 540 naming the file.
class FileWriteException : public FileException {
public:
    FileWriteException(uint32_t code, const std::u16string& fileName);
};

// The system's text for a code, folded into one line; "Error: 0x…" when the system has none.
std::u16string GetSystemErrorMessage(uint32_t code);
// A system text made fit for one line: each run of CR/LF becomes one space (none at the start or after
// a space), and one space at the end is dropped.
std::u16string ToOneLine(std::u16string_view text);

// After a failed call on a COM object: the description of the thread's error object, taken out of its
// slot, when the object says it raises error information through the interface and there is one.
std::optional<std::u16string> TakeComErrorDescription(IUnknown* object, const GUID& interfaceId);

// After a failed call on a COM object: throws Win32Exception(hr, description) when the object offers
// error information for the interface, else returns.
void ThrowComError(HRESULT hr, IUnknown* object, const GUID& interfaceId);

// Owner of one event object shared between threads.
class CEventSemaphore {
public:
    struct SemError {};
    struct SemCreateError : SemError {};
    struct SemSetError : SemError {};
    struct SemWaitError : SemError {};
    struct SemTimeout {};

    explicit CEventSemaphore(bool manualReset);
    virtual ~CEventSemaphore() = default;
    CEventSemaphore(const CEventSemaphore&) = delete;
    CEventSemaphore& operator=(const CEventSemaphore&) = delete;

    void Set();
    void Reset();
    void Wait();
    // Throws SemTimeout when the event is not signalled; on an automatic-reset event a true result
    // consumes the signal.
    bool IsSignalled();
    // The same look as an answer: false when the event is not signalled (or cannot be looked at).
    bool TestSignalled() noexcept;

private:
    platform::Event m_event;
};

} // namespace ondrix::base
