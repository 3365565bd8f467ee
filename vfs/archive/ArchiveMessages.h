// The error codes and string ids of the archive file system's messages.
#pragma once

#include "platform/com/Unknown.h"

#include <cstdint>
#include <string>

namespace ondrix::konfa {

// A name that names nothing in the archive.
inline constexpr HRESULT STG_E_PATHNOTFOUND = ::MakeHResult(0x80030003u);

// String ids of the archive file system, its readers and streams.
enum : uint32_t {
    IDS_ARCHIVE_NULL_POINTER = 767,
    IDS_ARCHIVE_TEMPORARY_OPEN_FAILED = 921,
    IDS_ARCHIVE_STREAM_NOT_OPEN = 922,
    IDS_ARCHIVE_STREAM_READ_FAILED = 923,
    IDS_ARCHIVE_STREAM_SEEK_FAILED = 925,
    IDS_ARCHIVE_STREAM_SET_SIZE_FAILED = 926,
    IDS_ARCHIVE_STREAM_WRITE_FAILED = 927,
    IDS_ARCHIVE_MEMBER_READ_ONLY = 928,
    IDS_ARCHIVE_OUTPUT_NOT_SEQUENTIAL = 929,
    IDS_ARCHIVE_EXTRACTION_CANCELLED = 930,
    // %1 index, %2 count.
    IDS_ARCHIVE_EXTRACTING_MEMBER_OF = 931,
    IDS_ARCHIVE_READ_ONLY = 932,
    IDS_ARCHIVE_OUT_OF_MEMORY = 933,
    IDS_ARCHIVE_CONTENTS_FAILED = 934,
    IDS_ARCHIVE_OPEN_FAILED = 935,
    IDS_ARCHIVE_ITEM_FAILED = 936,
    IDS_ARCHIVE_BIND_FOLDER_FAILED = 937,
    IDS_ARCHIVE_BIND_FILE_FAILED = 938,
    IDS_ARCHIVE_UNKNOWN_CAPABILITY = 939,
    IDS_ARCHIVE_DOWNLOADING = 940,
    // %1 local path.
    IDS_ARCHIVE_OPENING = 941,
    IDS_ARCHIVE_OPENED = 942,
    // %1 member name.
    IDS_ARCHIVE_EXTRACTING = 943,
    // %1 local path, %2 error number, %3 library text.
    IDS_ARCHIVE_DAMAGED = 944,
    // %1 member index.
    IDS_ARCHIVE_EXTRACTING_INDEX = 945,
    // %1 member, %2 local path, %3 error number, %4 library text.
    IDS_ARCHIVE_MEMBER_UNREADABLE = 946,
    // %1 library path, %2 what differs.
    IDS_ARCHIVE_LIBRARY_LAYOUT = 64690,
};

// Sets the thread's error information (description = `description`, interface `iid`) and returns hr.
HRESULT ReportArchiveError(HRESULT hr, const std::u16string& description, const IID& iid);
// The same with the text of message `messageId`.
HRESULT ReportArchiveMessage(HRESULT hr, uint32_t messageId, const IID& iid);

} // namespace ondrix::konfa
