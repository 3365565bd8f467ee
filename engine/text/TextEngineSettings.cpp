// The settings the text engine reads itself, at the moment it uses them.
#include "engine/text/TextEngineSettings.h"
#include "engine/SettingIds.h"

#include <atomic>
#include <mutex>

namespace ondrix::konfa::engine {

namespace {

// Answers setting lookups through two replaceable reader functions, falling back to built-in
// defaults when none is installed, and holds two process-wide switches. The mutex guards both
// readers, which are replaced together but copied out one at a time. The switches are separate
// atomics outside that lock, so reading one says nothing about the order of changes to the other.
std::mutex g_readerMutex;
IntegerSettingReader g_integers;
FloatingPointSettingReader g_doubles;
std::atomic<bool> g_parallelTasks{true};
std::atomic<bool> g_fileThreads{false};

int32_t DefaultInteger(int index) {
    switch (index) {
    case longsetting::kAutodetectResourceEncodings:
        return 1;
    case longsetting::kSoftLineBreakLimit:
        return 5120;
    default:
        return 0;
    }
}

double DefaultFloatingPoint(int index) {
    return index == doublesetting::kNumericTolerance ? 0.002 : 0.0;
}

} // namespace

void SetTextEngineSettingReaders(IntegerSettingReader integers, FloatingPointSettingReader doubles) {
    std::lock_guard lock(g_readerMutex);
    g_integers = std::move(integers);
    g_doubles = std::move(doubles);
}

int32_t ReadIntegerSetting(int index) {
    IntegerSettingReader reader;
    {
        std::lock_guard lock(g_readerMutex);
        // The copy is called after the lock is released, so a reader may itself read or install
        // settings without deadlock, and one replaced meanwhile stays alive until its call ends.
        reader = g_integers;
    }
    return reader ? reader(index) : DefaultInteger(index);
}

double ReadFloatingPointSetting(int index) {
    FloatingPointSettingReader reader;
    {
        std::lock_guard lock(g_readerMutex);
        reader = g_doubles;
    }
    return reader ? reader(index) : DefaultFloatingPoint(index);
}

void SetEngineParallelTasks(bool enabled) {
    g_parallelTasks.store(enabled, std::memory_order_relaxed);
}

bool GetEngineParallelTasks() {
    return g_parallelTasks.load(std::memory_order_relaxed);
}

void SetEngineFileThreads(bool enabled) {
    g_fileThreads.store(enabled, std::memory_order_relaxed);
}

bool GetEngineFileThreads() {
    return g_fileThreads.load(std::memory_order_relaxed);
}

} // namespace ondrix::konfa::engine
