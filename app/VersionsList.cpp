// The earlier versions of one location as the versions dialog lists them.
#include "app/VersionsList.h"

#include "foundation/DateTime.h"
#include "foundation/VirtualFileSystem.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <ctime>

namespace ondrix::konfa {

namespace {

// A zero time means the revision has no such date. BuildVersionsList relies on this to fall back
// from one date to the next.
bool IsZero(const FILETIME& time) {
    return time.dwLowDateTime == 0 && time.dwHighDateTime == 0;
}

// 100-nanosecond ticks since 1601 as local date and time.
std::u16string FormatFileTime(const FILETIME& time) {
    constexpr uint64_t kTicksPerSecond = 10000000;
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 bits is
    // undefined.
    uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // The subtraction is signed, so times before 1970 come out negative instead of wrapping. For
    // example, 116444736010000000 ticks are 11644473601 seconds since 1601, which gives second 1
    // of 1970.
    std::time_t seconds =
        static_cast<std::time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970);
    std::tm utc{};
    if (gmtime_r(&seconds, &utc) == nullptr)
        return {};
    SYSTEMTIME system{};
    // tm counts years from 1900 and months from 0, SYSTEMTIME takes the full year and months from
    // 1: 124 and 0 become 2024 and 1.
    system.wYear = static_cast<uint16_t>(utc.tm_year + 1900);
    system.wMonth = static_cast<uint16_t>(utc.tm_mon + 1);
    system.wDayOfWeek = static_cast<uint16_t>(utc.tm_wday);
    system.wDay = static_cast<uint16_t>(utc.tm_mday);
    system.wHour = static_cast<uint16_t>(utc.tm_hour);
    system.wMinute = static_cast<uint16_t>(utc.tm_min);
    system.wSecond = static_cast<uint16_t>(utc.tm_sec);
    // The ticks left over below a full second, at 10000 to the millisecond: 1234567 gives 123.
    system.wMilliseconds = static_cast<uint16_t>(ticks % kTicksPerSecond / 10000);
    return base::FormatLocalDateTime(system, false);
}

} // namespace

std::vector<VersionsListGroup> BuildVersionsList(const std::vector<RevisionGroup>& groups,
                                                 const std::u16string& location) {
    std::vector<VersionsListGroup> list;
    for (const RevisionGroup& group : groups) {
        VersionsListGroup listed;
        listed.heading = group.heading.empty() ? u"<Missing VFS Description>" : group.heading;
        for (const RevisionDetails& revision : group.revisions) {
            // Only failed reads drop a revision. A date that was read successfully but is zero
            // passes, and may leave the row's date empty.
            if (FAILED(revision.numberResult) || FAILED(revision.modificationDateResult) ||
                FAILED(revision.snapshotDateResult) || FAILED(revision.urlResult))
                continue;
            VersionsListRow row;
            row.number = std::u16string(revision.number.View());
            row.url = std::u16string(revision.url.View());
            // Paths name files exactly here: the version compared now is the one with the very same address.
            row.current = row.url == location;
            if (!IsZero(revision.modificationDate))
                row.date = FormatFileTime(revision.modificationDate);
            else if (!IsZero(revision.snapshotDate))
                row.date = FormatFileTime(revision.snapshotDate);
            // Name and comment are optional: a failed read leaves the field empty and keeps the
            // row.
            if (SUCCEEDED(revision.nameResult))
                row.name = std::u16string(revision.name.View());
            // The snapshot text replaces a comment that is empty or could not be read, even when
            // the date column shows the modification date.
            if (SUCCEEDED(revision.commentResult) && revision.comment.Length() != 0)
                row.comment = std::u16string(revision.comment.View());
            else if (!IsZero(revision.snapshotDate))
                row.comment = u"Snapshot from " + FormatFileTime(revision.snapshotDate);
            listed.rows.push_back(std::move(row));
        }
        if (!listed.rows.empty())
            list.push_back(std::move(listed));
    }
    return list;
}

void RunVersionsJob(const std::shared_ptr<ComparisonInfo>& info) {
    auto* job = dynamic_cast<VersionsDiffInfo*>(info->GetJob().get());
    if (job == nullptr)
        return;
    // Collected in a local list without the lock, so a slow file system does not hold up others
    // needing the mutex; location is const and can be read without it.
    std::vector<VersionsListGroup> versions;
    try {
        auto registry =
            std::dynamic_pointer_cast<VirtualFileSystemRegistry>(base::GetVirtualFileSystemRegistry());
        if (registry != nullptr)
            versions = BuildVersionsList(registry->GetVersions(job->location, false), job->location);
    } catch (...) {
        versions.clear();
    }
    // CVersionsDialog::OnComparisonComplete takes the same mutex before it moves the list out.
    std::lock_guard lock(info->GetMutex());
    job->versions = std::move(versions);
}

} // namespace ondrix::konfa
