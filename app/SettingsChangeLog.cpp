// A record of the settings changes handed to the views, for the program's own tests and benchmarks.
#include "app/SettingsChangeLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace ondrix::konfa {

namespace {

const char* LogPath() {
    static const char* path = [] {
        const char* named = std::getenv("KONFA_SETTINGS_CHANGE_LOG");
        return named != nullptr && named[0] == '/' ? named : nullptr;
    }();
    return path;
}

} // namespace

bool IsSettingsChangeLogOn() {
    return LogPath() != nullptr;
}

void AppendToSettingsChangeLog(const std::string& lines) {
    if (LogPath() == nullptr || lines.empty())
        return;
    int file = open(LogPath(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file < 0)
        return;
    // O_APPEND puts the one write at the end whole.
    ssize_t written = write(file, lines.data(), lines.size());
    (void)written;
    close(file);
}

int64_t MonotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

} // namespace ondrix::konfa
