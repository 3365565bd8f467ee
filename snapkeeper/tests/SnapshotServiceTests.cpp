// The snapshot worker in this process: the switch and the interval read in every cycle with their
// defaults, snapshot failures reported, and waits of any stored length ended at once by a stop.
#include "snapkeeper/SnapshotService.h"

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <sstream>
#include <thread>

using namespace ondrix::snapkeeper;
using ondrix::platform::Event;
using ondrix::platform::RegistryStore;

namespace {

// Stores raw bytes under any type, so a test can give a value the wrong type for its readers. A
// failed ASSERT_EQ leaves this helper only; the calling test goes on.
void SetValue(const char16_t* name, DWORD type, std::vector<uint8_t> data) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Ondrix\\Konfa\\7.0", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
    RegCloseKey(key);
}

void SetDword(const char16_t* name, uint32_t value) {
    // The bytes go in low byte first: 7 becomes 7, 0, 0, 0.
    SetValue(name, REG_DWORD,
             {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)});
}

// Puts the registry in memory before the test body and back on files after it, also when an
// assertion in the body failed.
class SnapshotService : public ::testing::Test {
protected:
    void SetUp() override { RegistryStore::UseInMemory(); }
    void TearDown() override { RegistryStore::UseFiles(); }
};

TEST_F(SnapshotService, ValuesAreUsedOnlyAsDwords) {
    // Nothing has been stored yet, so these are the defaults: 120 minutes and switched off.
    EXPECT_EQ(ReadIntervalMinutes(), 120u);
    EXPECT_FALSE(ReadSnapshotsEnabled());
    // Four bytes, the size of a DWORD, so only the type can rule the value out. Taken as a number,
    // '5' would give 53.
    SetValue(u"SnapshotIntervalMins", REG_SZ, {'5', 0, 0, 0});
    SetValue(u"EnableSnapshots", REG_SZ, {'1', 0, 0, 0});
    EXPECT_EQ(ReadIntervalMinutes(), 120u);
    EXPECT_FALSE(ReadSnapshotsEnabled());
    SetValue(u"EnableSnapshots", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(ReadSnapshotsEnabled());
    // A stored zero is handed back as zero and not replaced by the default, and a switch value
    // other than 1 still counts as on.
    SetDword(u"SnapshotIntervalMins", 0);
    SetDword(u"EnableSnapshots", 7);
    EXPECT_EQ(ReadIntervalMinutes(), 0u);
    EXPECT_TRUE(ReadSnapshotsEnabled());
    SetDword(u"SnapshotIntervalMins", 0xFFFFFFFFu);
    EXPECT_EQ(ReadIntervalMinutes(), 0xFFFFFFFFu);
}

TEST(SnapshotServiceWait, AStopEndsAnyWaitAtOnce) {
    // The longest stored interval in milliseconds, and no limit at all: neither overflows the clock.
    for (auto total :
         {std::chrono::milliseconds(int64_t{0xFFFFFFFF} * 60000), std::chrono::milliseconds(0)}) {
        Event stop(true, false);
        // The stop may come before the wait begins or during it; both must end it with true.
        std::thread stopper([&] { stop.Set(); });
        auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(WaitForStop(stop, total));
        stopper.join();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }
    Event never(true, false);
    EXPECT_FALSE(WaitForStop(never, std::chrono::milliseconds(20)));
}

TEST_F(SnapshotService, EachCycleReadsTheSwitchAndTheInterval) {
    SetDword(u"SnapshotIntervalMins", 1);
    SetDword(u"EnableSnapshots", 1);
    std::mutex lock;
    std::condition_variable changed;
    int snapshots = 0;
    uint32_t failure = 0;
    Event stop(true, false);
    std::ostringstream err;
    WorkerOptions options;
    options.minute = std::chrono::milliseconds(5);
    options.err = &err;
    options.errorPrefix = "<3>";
    // Runs on the worker thread, so the counter and the code to return are touched under the lock.
    options.takeSnapshot = [&] {
        std::lock_guard guard(lock);
        ++snapshots;
        changed.notify_all();
        return failure;
    };
    std::thread worker([&] { RunSnapshotWorker(stop, options); });
    // Gives up after 30 seconds, so a stuck worker fails the test instead of hanging it. The test
    // is >= because the worker may run past the count before this thread wakes.
    auto waitFor = [&](int count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(30), [&] { return snapshots >= count; });
    };
    EXPECT_TRUE(waitFor(2));
    {
        std::lock_guard guard(lock);
        failure = 0x80070005u;
    }
    // The second further call comes after the first has returned its failure, which shows that the
    // worker carries on.
    EXPECT_TRUE(waitFor(snapshots + 2));
    stop.Set();
    worker.join();
    // The stream is read after the join, when the worker can no longer write to it. The number in
    // brackets is the same 32 bits as a signed value.
    EXPECT_NE(err.str().find("<3>SRSetRestorePoint failed with error code 0x80070005 (-2147024891).\n"),
              std::string::npos)
        << err.str();
}

TEST(SnapshotServiceCommand, SnapperMakesATimelineSnapshotOfTheRootConfiguration) {
    EXPECT_EQ(SnapshotCommand(), (std::vector<std::string>{"snapper", "-c", "root", "create", "--description",
                                                           "Periodic Snapshot (Ondrix Snapshot Service)",
                                                           "--cleanup-algorithm", "timeline"}));
    // 0x4c7 is 4 * 256 + 12 * 16 + 7 = 1223.
    EXPECT_EQ(FormatErrorCode(1223), "0x000004c7 (1223)");
}

} // namespace
