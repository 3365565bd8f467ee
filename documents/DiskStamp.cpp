// What a comparison knows of a file on disk when it read it, and what it does when the file changed.
#include "documents/DiskStamp.h"

#include "foundation/Exceptions.h"
#include "foundation/FileSystemItemInfo.h"
#include "foundation/Url.h"
#include "foundation/VirtualFileSystem.h"
#include "platform/Utf.h"

#include <cerrno>
#include <sys/stat.h>

namespace ondrix::konfa {

// Takes stamps of files and turns changed sides into a plan for reloading. ReadDiskStamp uses stat
// for local paths and the registry for archive and plug-in URLs; ChangedOnDisk compares an earlier
// stamp with a present one. PlanDiskChanges takes the changed and edited sides as bit masks.
DiskStamp ReadDiskStamp(const std::u16string& url) {
    DiskStamp stamp;
    if (url.empty()) {
        return stamp;
    }
    if (!base::IsArchiveOrPluginUrl(url)) {
        struct stat status {};
        if (::stat(platform::Utf16ToUtf8(url).c_str(), &status) != 0) {
            // These two errors prove that the file is absent, so a deletion counts as a change.
            // Other errors, such as EACCES, leave the stamp unknown.
            stamp.known = errno == ENOENT || errno == ENOTDIR;
            return stamp;
        }
        stamp.known = true;
        stamp.exists = true;
        stamp.size = static_cast<uint64_t>(status.st_size);
        stamp.seconds = status.st_mtim.tv_sec;
        stamp.nanoseconds = status.st_mtim.tv_nsec;
        stamp.inode = status.st_ino;
        stamp.device = status.st_dev;
        return stamp;
    }
    auto registry = base::GetVirtualFileSystemRegistry();
    if (!registry) {
        return stamp;
    }
    try {
        base::FileSystemItemInfo info;
        registry->GetFileInfo(url, true, info);
        stamp.known = true;
        stamp.exists = info.Exists();
        stamp.size = info.size;
        stamp.seconds = static_cast<int64_t>(info.modificationTime);
    } catch (const base::FileException&) {
        // A FileException is taken to mean an absent file: known is set while exists stays false.
        stamp.known = true;
    } catch (const base::Win32Exception&) {
        // The file system could not tell: nothing is known.
    }
    return stamp;
}

bool ChangedOnDisk(const DiskStamp& taken, const DiskStamp& now) {
    return taken.known && now.known && !(taken == now);
}

DiskChangePlan PlanDiskChanges(int changedSides, int editedSides, bool checkForChanges,
                               bool reloadAutomatically) {
    DiskChangePlan plan;
    // With changedSides 5 (sides 0 and 2) and editedSides 4, edited is 4 and unedited is 1; under
    // reloadAutomatically side 0 reloads and side 2 is asked about.
    const int edited = changedSides & editedSides;
    const int unedited = changedSides & ~editedSides;
    if (reloadAutomatically) {
        plan.reload = unedited;
    } else if (checkForChanges) {
        plan.askToReload = unedited;
    }
    if (reloadAutomatically || checkForChanges) {
        plan.askToDiscardEdits = edited;
    }
    return plan;
}

} // namespace ondrix::konfa
