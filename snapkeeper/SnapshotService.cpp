// The snapshot service: a snapper snapshot per interval while snapshots are switched on.
#include "snapkeeper/SnapshotService.h"

#include "platform/ChildProcess.h"
#include "platform/Errors.h"
#include "platform/registry/Registry.h"

#include <cstdio>

namespace ondrix::snapkeeper {

namespace {

// Runs a loop that waits one interval, checks the switch and then has snapper make a snapshot.
// RunSnapshotWorker reads both settings from the registry in each cycle and keeps no copy between
// cycles. WaitForStop is the only place where the loop ends, so a stop is noticed between
// snapshots, not during one. A failure is written to the error stream, if there is one, and the
// loop goes on.
constexpr const char16_t* kSettingsKey = u"Software\\Ondrix\\Konfa\\7.0";

// Leaves the value untouched unless the key opens and the entry is a REG_DWORD of exactly four
// bytes.
bool ReadDword(const char16_t* name, uint32_t& value) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    uint8_t data[4] = {};
    DWORD size = sizeof data;
    bool read = RegQueryValueEx(key, name, nullptr, &type, data, &size) == ERROR_SUCCESS &&
                type == REG_DWORD && size == sizeof data;
    RegCloseKey(key);
    if (read) {
        // The lowest byte is stored first: 78 00 00 00 gives 120.
        value =
            uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
    }
    return read;
}

} // namespace

uint32_t ReadIntervalMinutes() {
    uint32_t minutes = kDefaultIntervalMinutes;
    return ReadDword(u"SnapshotIntervalMins", minutes) ? minutes : kDefaultIntervalMinutes;
}

bool ReadSnapshotsEnabled() {
    uint32_t enabled = 0;
    return ReadDword(u"EnableSnapshots", enabled) && enabled != 0;
}

std::vector<std::string> SnapshotCommand() {
    return {"snapper", "-c", "root", "create", "--description", kSnapshotDescription, "--cleanup-algorithm",
            "timeline"};
}

std::string FormatErrorCode(uint32_t code) {
    char text[48];
    // The longest text, "0x80000000 (-2147483648)", has 24 characters and fits. Codes from
    // 0x80000000 up show as negative decimals.
    std::snprintf(text, sizeof text, "0x%08x (%d)", code, static_cast<int32_t>(code));
    return text;
}

uint32_t TakeSnapperSnapshot() {
    platform::ChildResult child = platform::RunAndWait(SnapshotCommand());
    if (!child.started) {
        return platform::Win32ErrorFromErrno(child.error);
    }
    return static_cast<uint32_t>(child.status);
}

bool WaitForStop(platform::Event& stop, std::chrono::milliseconds total) {
    // One step at most a day: a deadline far in the future would overflow the clock's nanoseconds.
    constexpr std::chrono::milliseconds kStep = std::chrono::hours(24);
    // Without a limit only the event ends the wait; a step that times out just starts the next.
    if (total.count() <= 0) {
        while (!stop.WaitFor(kStep)) {
        }
        return true;
    }
    // Counted down by the time that passed, so no deadline is ever formed from a huge interval.
    auto remaining = total;
    auto last = std::chrono::steady_clock::now();
    // A total of 60 hours waits in steps of 24, 24 and 12 hours, and a stop ends any of them
    // early.
    while (remaining.count() > 0) {
        if (stop.WaitFor(std::min(remaining, kStep))) {
            return true;
        }
        auto now = std::chrono::steady_clock::now();
        remaining -= std::chrono::duration_cast<std::chrono::milliseconds>(now - last);
        last = now;
    }
    return false;
}

void RunSnapshotWorker(platform::Event& stop, const WorkerOptions& options) {
    for (;;) {
        // In 64 bits: every stored number of minutes waits as long as it says.
        uint64_t minutes = ReadIntervalMinutes();
        // The largest stored value, 4294967295 minutes of 60000 ms, is about 2.6e14 ms and fits in
        // 64 bits. A stored 0 gives 0 ms, which WaitForStop takes as no limit.
        auto interval = std::chrono::milliseconds(static_cast<int64_t>(minutes) * options.minute.count());
        if (WaitForStop(stop, interval)) {
            return;
        }
        // The wait stands at the top of the loop, so skipping a cycle here costs a full interval
        // and does not spin.
        if (!ReadSnapshotsEnabled()) {
            continue;
        }
        uint32_t error = options.takeSnapshot ? options.takeSnapshot() : TakeSnapperSnapshot();
        if (error != 0 && options.err) {
            *options.err << options.errorPrefix << "SRSetRestorePoint failed with error code "
                         << FormatErrorCode(error) << "." << '\n';
            options.err->flush();
        }
    }
}

} // namespace ondrix::snapkeeper
