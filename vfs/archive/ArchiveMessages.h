// The error codes of the archive file system and how its messages are reported.
#pragma once

#include "platform/com/Unknown.h"

#include <cstdint>
#include <string>

namespace ondrix::konfa {

// A name that names nothing in the archive.
inline constexpr HRESULT STG_E_PATHNOTFOUND = ::MakeHResult(0x80030003u);

// Sets the thread's error information (description = `description`, interface `iid`) and returns hr.
HRESULT ReportArchiveError(HRESULT hr, const std::u16string& description, const IID& iid);
// The same with the text of message `messageId`.
HRESULT ReportArchiveMessage(HRESULT hr, uint32_t messageId, const IID& iid);

} // namespace ondrix::konfa
