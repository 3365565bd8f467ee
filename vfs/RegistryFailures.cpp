// The errors of failed plug-in calls, and whether a result means the user cancelled.
#include "vfs/RegistryFailures.h"

#include "foundation/Exceptions.h"
#include "foundation/StringTable.h"
#include "foundation/Url.h"
#include "foundation/VirtualFileSystem.h"
#include "platform/com/ErrorInfo.h"
#include "vfs/VirtualFileSystemRegistry.h"

namespace ondrix::konfa {

// Turns failed or cancelled plug-in results into a FileException whose subject and text have
// passed through StripUrlCredentials. IsCancelledResult tells the two cases apart, so a caller can
// choose between ThrowCancelled and ThrowPluginFailure.
void ThrowPluginFailure(HRESULT hr, const std::u16string& subject, uint32_t messageId, IUnknown* object,
                        const IID& interfaceId) {
    // The foundation fills %1 with the subject and %2 with the system text.
    std::u16string composed = base::LoadResourceString(messageId);
    // With a subject the text becomes message, %1 and %2, parted by blank lines; without one the
    // null entry is skipped and %2 follows the message.
    for (const char16_t* part : {subject.empty() ? nullptr : u"%1", u"%2"}) {
        if (part) {
            composed += (composed.empty() ? u"" : u"\n\n") + std::u16string(part);
        }
    }
    try {
        base::ThrowFileExceptionFromErrorInfo(hr, subject, composed, object, interfaceId);
    } catch (const base::FileException& e) {
        // Stripped here rather than before the call, because the detail is complete once the
        // foundation has filled in the subject.
        throw base::FileException(e.GetErrorCode(), base::StripUrlCredentials(e.GetSubject()),
                                  base::StripUrlCredentials(e.GetDetail()));
    }
}

bool IsCancelledResult(HRESULT hr) {
    return hr == HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED) || hr == HRESULT_FROM_WIN32(ERROR_CANCELLED) ||
           hr == E_ABORT;
}

void ThrowCancelled(const std::u16string& subject, const std::u16string& text) {
    platform::ComPtr<IErrorInfo> stale;
    // GetErrorInfo hands over the thread's error object and clears it, so a later failure cannot
    // pick up this description.
    GetErrorInfo(0, &stale);
    throw base::FileException(static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED)),
                              base::StripUrlCredentials(subject), base::StripUrlCredentials(text));
}

} // namespace ondrix::konfa
