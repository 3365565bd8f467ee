// The errors of failed plug-in calls, and whether a result means the user cancelled.
#pragma once

#include "interfaces/Konfa70VFS.h"

#include <cstdint>
#include <string>

namespace ondrix::konfa {

// After a failed plug-in call: throws FileException(hr, subject, text) whose text is the plug-in's error
// description when the object gives one for the interface, else the message of `messageId`, a blank
// line, the subject (when there is one), a blank line and the system text for hr. User names and
// passwords of URLs are removed from the subject and the text.
[[noreturn]] void ThrowPluginFailure(HRESULT hr, const std::u16string& subject, uint32_t messageId,
                                     IUnknown* object, const IID& interfaceId);

// True for the results by which a plug-in reports that the user cancelled: 0x800703E3
// (ERROR_OPERATION_ABORTED), 0x800704C7 (ERROR_CANCELLED) and E_ABORT.
bool IsCancelledResult(HRESULT hr);

// Throws the FileException of a cancelled operation: code 0x800703E3, the subject and the text, both
// with URL credentials removed. Drops any error information the plug-in left on the thread.
[[noreturn]] void ThrowCancelled(const std::u16string& subject, const std::u16string& text);

} // namespace ondrix::konfa
