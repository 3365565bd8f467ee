// String ids of the messages of the file-system registry and its host.
#pragma once

#include <cstdint>

namespace ondrix::konfa {

// String ids of the messages of the file-system registry and its host.
enum : uint32_t {
    IDS_VFS_ITEM_NOT_DELETABLE = 223,
    IDS_VFS_COPY_NOT_STARTED = 224,
    IDS_VFS_CREATE_FOLDER_FAILED = 326,
    IDS_VFS_DELETE_ITEM_FAILED = 327,
    IDS_VFS_DELETE_ITEMS_FAILED = 328,
    IDS_VFS_ITEM_ICON_FAILED = 329,
    IDS_VFS_TEMPORARY_NAME_FAILED = 330,
    IDS_VFS_BIND_FILE_FAILED = 331,
    IDS_VFS_BIND_FOLDER_FAILED = 332,
    IDS_VFS_CONNECT_FAILED = 336,
    IDS_VFS_OPEN_FAILED = 338,
    IDS_VFS_COPY_OPEN_FAILED = 339,
    IDS_VFS_SET_ATTRIBUTES_FAILED = 340,
    IDS_VFS_SHOW_PROPERTIES_FAILED = 341,
    IDS_VFS_PLUGIN_COPY_FAILED = 373,
    // %1 source, %2 destination.
    IDS_VFS_PLUGIN_COPY_SUBJECT = 374,
    IDS_VFS_NO_FILE_SYSTEM = 527,
    IDS_VFS_COMPARABLE_NAME_FAILED = 947,
    IDS_CREDENTIALS_PAGE_TITLE = 753,
    IDS_CREDENTIALS_PROBLEM_HINT = 915,
    // %1 user name, %2 server.
    IDS_CREDENTIALS_NEEDED = 916,
    IDS_CREDENTIALS_NEEDED_PERFORCE = 917,
    IDS_CREDENTIALS_HEADING = 2461,
    // %1 source, %2 destination.
    IDS_VFS_COPY_CANCELLED = 64610,
    IDS_VFS_DELETE_CANCELLED = 64611,
    // %1 destination, %2 system text.
    IDS_VFS_COPY_REPLACE_FAILED = 64612,
};

} // namespace ondrix::konfa
