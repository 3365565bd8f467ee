// What a comparison knows of a file on disk when it read it, and what it does when the file changed.
#pragma once

#include <cstdint>
#include <string>

// What a comparison knows of a file on disk when it read it, and what it does when the file changed
// since: changes made by other programs are noticed by the file's size, time and identity (a file
// saved by replacing it gets a new inode with the same size and even the same time).

namespace ondrix::konfa {

struct DiskStamp {
    // False when nothing could be learned (no URL, a file system that does not answer): such a stamp
    // never tells of a change.
    bool known = false;
    bool exists = false;
    uint64_t size = 0;
    // The modification time: seconds and nanoseconds for local files; for plug-in files the FILETIME
    // their file system reports, in seconds.
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    uint64_t inode = 0;
    uint64_t device = 0;

    bool operator==(const DiskStamp&) const = default;
};

// The file's present stamp: local paths are asked of the system directly, plug-in and archive URLs of
// the file-system registry (size and time only).
DiskStamp ReadDiskStamp(const std::u16string& url);

// True when both stamps are known and differ.
bool ChangedOnDisk(const DiskStamp& taken, const DiskStamp& now);

// The sides (bit 0 side 0, bit 1 side 1, bit 2 side 2) a comparison reloads at once, asks about with
// the plain reload question, and asks about with the question that warns of losing edits.
struct DiskChangePlan {
    int reload = 0;
    int askToReload = 0;
    int askToDiscardEdits = 0;
};

// What to do about sides changed on disk. A side without edits reloads unasked when
// AutomaticallyReloadExternallyModifiedFiles is on, is asked about when CheckForExternallyModifiedFiles
// is on, and is left alone otherwise; a side with edits is never reloaded unasked: it is asked about
// when either setting is on.
DiskChangePlan PlanDiskChanges(int changedSides, int editedSides, bool checkForChanges,
                               bool reloadAutomatically);

} // namespace ondrix::konfa
