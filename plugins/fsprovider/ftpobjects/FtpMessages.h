// Ids of the module's messages that the FTP file system and the snapshot revisions speak.
#pragma once

// Ids of the module's messages that the FTP file system and the snapshot revisions speak.

#include "plugins/fsprovider/misc/StringTable.h"

namespace ondrix::fsprovider {

enum FtpMessageId : uint32_t {
    IDS_FTP_ERROR_WITH_REPLY = 140,
    IDS_FTP_OPEN_INTERNET_FAILED = 141,
    IDS_FTP_CONNECT_FAILED = 142,
    IDS_FTP_LOGIN_INCORRECT = 144,
    IDS_STREAM_INTERFACE_MISSING = 148,
    IDS_WORKING_COPY = 155,
};

} // namespace ondrix::fsprovider
