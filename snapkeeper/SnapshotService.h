// The snapshot service: a snapper snapshot per interval while snapshots are switched on.
#pragma once

#include "platform/Event.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace ondrix::snapkeeper {

// The snapshot service: while "EnableSnapshots" is a non-zero REG_DWORD under the machine hive's
// Software\Ondrix\Konfa\7.0, a snapshot of the root configuration is made with snapper once every
// "SnapshotIntervalMins" minutes (a REG_DWORD; 120 when missing or of another type; 0: never). Both are
// read again in every cycle, so setup's switch takes effect from the next interval without a restart.
// The first snapshot comes one full interval after the start. Only failures are reported, on standard
// error (the journal, when systemd runs the service).

inline constexpr const char* kServiceName = "OndrixSnapshotService";
inline constexpr const char* kDisplayName = "Ondrix Snapshot Service";
inline constexpr const char* kSnapshotDescription = "Periodic Snapshot (Ondrix Snapshot Service)";
inline constexpr uint32_t kDefaultIntervalMinutes = 120;

// The interval as stored, or the default.
uint32_t ReadIntervalMinutes();
bool ReadSnapshotsEnabled();

// The snapper command line of one snapshot.
std::vector<std::string> SnapshotCommand();

// "0x%08x (%d)": the code in hexadecimal and in decimal.
std::string FormatErrorCode(uint32_t code);

struct WorkerOptions {
    // The length of a minute; tests shorten it.
    std::chrono::milliseconds minute{60000};
    // Makes one snapshot; returns 0 or the failure's code.
    std::function<uint32_t()> takeSnapshot;
    std::ostream* err = nullptr;
    // Put before each line written to `err` (the journal's priority prefix under systemd).
    std::string errorPrefix;
};

// Runs cycles until `stop` is set; a stop during a snapshot takes effect when it has ended.
void RunSnapshotWorker(platform::Event& stop, const WorkerOptions& options);

// Runs the snapper command: 0, the Win32 code of a program that could not start, or the exit status.
uint32_t TakeSnapperSnapshot();

// Waits for the stop event at most `total` (0: without limit), in steps that no clock arithmetic
// overflows. True when the event was set.
bool WaitForStop(platform::Event& stop, std::chrono::milliseconds total);

} // namespace ondrix::snapkeeper
