// Earlier versions of local files kept in file-system snapshots, found from the file's own path.
#pragma once

// Earlier versions of local files kept in file-system snapshots, found from the file's own path:
// btrfs snapshots managed by snapper (".snapshots/N/snapshot" beside the subvolume's root, with the
// snapshot's time in ".snapshots/N/info.xml") and ZFS snapshots (".zfs/snapshot/NAME" at the dataset's
// root, with the time of the snapshot's folder). Each revision's URL is the ordinary local path of the
// file's copy in the snapshot. Nothing is kept between calls.

#include "interfaces/Konfa70VFS.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace ondrix::fsprovider {

struct SnapshotEntry {
    // The file's path inside the snapshot.
    std::u16string path;
    // The snapshot's time (FILETIME count, UTC); 0 when unknown.
    uint64_t time = 0;
};

// A path inside a snapshot (".../.snapshots/N/snapshot/rest" or ".../.zfs/snapshot/NAME/rest") gives
// the live path it is a copy of; false, with `live` untouched, for any other path.
bool ParseSnapshotPath(const std::u16string& path, std::u16string& live);

// The time of a snapper "info.xml": its <date> element, "YYYY-MM-DD HH:MM:SS" in UTC; 0 when missing
// or not a date.
uint64_t SnapperInfoTime(const std::string& xml);

// The snapshots of the nearest folder above the live path that has any, each entry pointing at the
// file's copy (which need not exist), newest first. Empty for a path that is not absolute.
std::vector<SnapshotEntry> EnumerateSnapshots(const std::u16string& livePath);

// How long a look-up may take before it is given up (a snapshot back end that does not answer must
// not hold up the caller); tests shorten it.
void SetSnapshotLookupLimit(std::chrono::milliseconds limit);

// The two answers of the local file system's IFileSystemRevisions. Both take the URL (mapped back to
// the live file when it points into a snapshot), show no window, and answer "none" on any failure of
// the look-up.
HRESULT SnapshotHasRevisions(const std::u16string& url, VARIANT_BOOL* hasRevisions);
HRESULT SnapshotGetRevisions(const std::u16string& url, IRevisions** revisions);

} // namespace ondrix::fsprovider
