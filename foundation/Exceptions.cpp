#include "foundation/Exceptions.h"

#include "foundation/MessageFormatter.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Unknown.h"

namespace ondrix::base {

using platform::ComPtr;

Win32Exception::Win32Exception(uint32_t code) : m_code(code) {}

Win32Exception::Win32Exception(uint32_t code, std::u16string detail) : m_code(code), m_detail(std::move(detail)) {}

std::u16string Win32Exception::GetDetail() const { return m_detail; }

uint32_t Win32Exception::GetErrorCode() const { return m_code; }

bool Win32Exception::IsCancellation() const {
    uint32_t code = GetErrorCode();
    return code == 0x800703E3u || code == static_cast<uint32_t>(E_ABORT);
}

std::u16string Win32Exception::GetSystemMessage() const { return GetSystemErrorMessage(GetErrorCode()); }

std::u16string Win32Exception::GetFullMessage(uint32_t templateId) const {
    return MessageFormatter(templateId).ArgCode(GetErrorCode()).Arg(GetSystemMessage()).Arg(GetDetail()).Str();
}

std::u16string Win32Exception::GetShortMessage(uint32_t templateId) const {
    std::u16string detail = GetDetail();
    return MessageFormatter(templateId)
        .ArgCode(GetErrorCode())
        .Arg(detail.empty() ? GetSystemMessage() : detail)
        .Str();
}

OutOfMemoryException::OutOfMemoryException() : Win32Exception(static_cast<uint32_t>(E_OUTOFMEMORY)) {}

OutOfMemoryException::OutOfMemoryException(std::u16string detail)
    : Win32Exception(static_cast<uint32_t>(E_OUTOFMEMORY), std::move(detail)) {}

FileException::FileException(uint32_t code, std::u16string subject, std::u16string detail)
    : Win32Exception(code, std::move(detail)), m_subject(std::move(subject)) {}

std::u16string FileException::GetFullMessage(uint32_t templateId) const {
    return MessageFormatter(templateId)
        .ArgCode(GetErrorCode())
        .Arg(GetSystemMessage())
        .Arg(GetDetail())
        .Arg(GetSubject())
        .Str();
}

std::u16string FileException::GetShortMessage(uint32_t templateId) const {
    std::u16string detail = GetDetail();
    return MessageFormatter(templateId)
        .ArgCode(GetErrorCode())
        .Arg(detail.empty() ? GetSystemMessage() : detail)
        .Arg(GetSubject())
        .Str();
}

std::u16string FileException::GetSubject() const { return m_subject; }

FileWriteException::FileWriteException(uint32_t code, const std::u16string& fileName)
    : FileException(code, MessageFormatter(IDS_FILE_WRITE_FAILED).Arg(fileName).Str(), std::u16string()) {}

std::u16string GetSystemErrorMessage(uint32_t code) {
    auto text = platform::SystemErrorText(code);
    if (!text || text->empty()) {
        return MessageFormatter(u"Error: %1").ArgCode(code).Str();
    }
    // One line: each line break becomes a space unless it would start the text or double a space.
    std::u16string out;
    out.reserve(text->size());
    for (char16_t c : *text) {
        if (c == u'\r' || c == u'\n') {
            if (!out.empty() && out.back() != u' ') {
                out.push_back(u' ');
            }
        } else {
            out.push_back(c);
        }
    }
    if (!out.empty() && out.back() == u' ') {
        out.pop_back();
    }
    return out;
}

void ThrowComError(HRESULT hr, IUnknown* object, const GUID& interfaceId) {
    if (hr >= 0 || object == nullptr) {
        return;
    }
    ComPtr<ISupportErrorInfo> support;
    if (object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)) != S_OK ||
        !support) {
        return;
    }
    if (support->InterfaceSupportsErrorInfo(interfaceId) != S_OK) {
        return;
    }
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info) {
        return;
    }
    BSTR description = nullptr;
    if (FAILED(info->GetDescription(&description))) {
        SysFreeString(description);
        return;
    }
    std::u16string text = description ? std::u16string(description, SysStringLen(description)) : std::u16string();
    SysFreeString(description);
    throw Win32Exception(static_cast<uint32_t>(hr), std::move(text));
}

CEventSemaphore::CEventSemaphore(bool manualReset) : m_event(manualReset) {}

void CEventSemaphore::Set() { m_event.Set(); }

void CEventSemaphore::Reset() { m_event.Reset(); }

void CEventSemaphore::Wait() { m_event.Wait(); }

bool CEventSemaphore::IsSignalled() {
    if (!m_event.WaitFor(std::chrono::milliseconds(0))) {
        throw SemTimeout();
    }
    return true;
}

} // namespace ondrix::base
